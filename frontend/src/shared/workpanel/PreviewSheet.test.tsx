// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PreviewSheet } from './PreviewSheet';

afterEach(cleanup);

// A Markdown body the renderer cannot draw: it throws while rendering.
const UNDRAWABLE = '# 这份文档画不出来';
vi.mock('../answer/NoteMarkdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('../answer/NoteMarkdown')>();
  return {
    ...real,
    NoteMarkdown: (props: Parameters<typeof real.NoteMarkdown>[0]) => {
      if (props.text === UNDRAWABLE) throw new Error('null is not an object');
      return <real.NoteMarkdown {...props} />;
    },
  };
});

/** A frame with a centre region and a right panel whose preview can be opened and closed. */
function Frame() {
  const [open, setOpen] = useState(true);
  return (
    <div>
      <nav><button type="button">侧栏按钮</button></nav>
      <main><button type="button">对话按钮</button></main>
      <aside>
        <header><button type="button" onClick={() => setOpen(true)}>打开预览</button></header>
        <div className="body"><button type="button">产物操作</button></div>
        {open ? (
          <PreviewSheet title="续约经营回顾.md" preview={{ status: 'ready', content: { kind: 'markdown', body: '# 回顾' } }}
            allowSystemOpen onSystemOpen={() => {}} onClose={() => setOpen(false)} />
        ) : null}
        <div role="dialog" aria-label="分享">分享</div>
      </aside>
    </div>
  );
}

const inert = (name: string) => !!(screen.getByRole('button', { name }).closest('header, .body, main, nav') as HTMLElement & { inert?: boolean }).inert;

describe('preview sheet', () => {
  it('takes what it covers out of reach while open: its panel, and the centre while enlarged; the sidebar and dialogs stay live', () => {
    render(<Frame />);
    expect([inert('打开预览'), inert('产物操作'), inert('对话按钮'), inert('侧栏按钮')]).toEqual([true, true, false, false]);
    expect((screen.getByRole('dialog', { name: '分享' }) as HTMLElement & { inert?: boolean }).inert).toBeFalsy();

    fireEvent.click(screen.getByRole('button', { name: '放大到中间和右侧' }));
    expect([inert('打开预览'), inert('产物操作'), inert('对话按钮'), inert('侧栏按钮')]).toEqual([true, true, true, false]);

    fireEvent.click(screen.getByRole('button', { name: '缩小到右栏' }));
    expect(inert('对话按钮')).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: '返回文件列表' }));
    expect([inert('打开预览'), inert('产物操作'), inert('对话按钮')]).toEqual([false, false, false]);
  });

  it('enlarged, spans the centre region: from its left edge down to its foot, so a band under the frame stays in view', () => {
    render(<Frame />);
    // The centre region from x 240, ending 44 px above the window's foot (a notice band below the frame).
    const main = document.querySelector('main')!;
    main.getBoundingClientRect = () => ({ left: 240, right: 900, top: 0, bottom: window.innerHeight - 44, width: 660, height: window.innerHeight - 44, x: 240, y: 0, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole('button', { name: '放大到中间和右侧' }));
    const sheet = document.querySelector('.q-preview-sheet') as HTMLElement;
    expect([sheet.style.left, sheet.style.bottom]).toEqual(['240px', '44px']);
  });

  it('keeps the header controls as named icon buttons, the close control last, the full title in a tooltip', () => {
    render(<Frame />);
    const title = screen.getByText('续约经营回顾.md');
    expect(title.getAttribute('title')).toBe('续约经营回顾.md');
    for (const name of ['返回文件列表', '放大到中间和右侧', '使用系统应用打开']) {
      const button = screen.getByRole('button', { name });
      expect([button.textContent, button.getAttribute('title')]).toEqual(['', name]);
    }
    const close = screen.getByRole('button', { name: '返回文件列表' });
    expect(close === close.parentElement?.lastElementChild).toBe(true);
  });
});

describe('a Markdown preview', () => {
  const sheet = (body: string) => render(
    <PreviewSheet title="a.md" preview={{ status: 'ready', content: { kind: 'markdown', body } }} allowSystemOpen={false} onSystemOpen={() => {}} onClose={() => {}} />,
  );
  const deepQuote = `${'>'.repeat(3000)} 引用的原话\n\n之后的段落`;
  const deepList = Array.from({ length: 300 }, (_, i) => `${'  '.repeat(i)}- 第${i}层`).join('\n');
  const card = ['开头', '', ':::action-card', 'pending_id: p-1', '会发生什么：下调', '一句话判断：值得', '关键依据：去年', ':::', '', '尾段'].join('\n');

  it('shows quotes nested thousands deep once, at the bound, with their text', async () => {
    const { container } = sheet(deepQuote);
    await waitFor(() => expect(container.textContent).toContain('之后的段落'));
    const outer = Array.from(container.querySelectorAll('.markdown-body > blockquote'));
    expect(outer.map((q) => q.textContent!.trim())).toEqual(['引用的原话']);
  });

  it.each([
    ['quotes nested thousands deep keep their text', deepQuote, ['引用的原话', '之后的段落'], []],
    ['a list nested hundreds deep keeps every level', deepList, ['第0层', '第150层', '第299层'], []],
    ['an action card in a document is shown as written', card, ['开头', 'pending_id: p-1', '会发生什么：下调', '尾段'], []],
    ['a relative document name is no file; a workspace path is', '见 报告.md 与 workspace/周报.md', ['报告.md'], ['workspace/周报.md']],
  ])('%s', async (_name, body, shown, paths) => {
    const { container } = sheet(body);
    await waitFor(() => { for (const s of shown) expect(container.textContent).toContain(s); }, { timeout: 60_000 });
    // The sheet opens no files itself: a path shows as text, without a button that does nothing.
    expect(Array.from(container.querySelectorAll('.q-answer-path'), (b) => b.getAttribute('title'))).toEqual(paths);
    expect(container.querySelector('button[data-path]')).toBeNull();
  });

  it('shows the beginning of a long document first and the rest in later slices', async () => {
    const body = Array.from({ length: 120 }, (_, k) => [`## 第${k}节`, '', `段落${k}：`.repeat(40), '', '| 项 | 值 |', '|---|---|', `| ${k} | 1 |`, ''].join('\n')).join('\n');
    const { container } = sheet(body);
    await waitFor(() => expect(container.textContent).toContain('第0节'));
    expect(container.textContent).not.toContain('第119节');
    await waitFor(() => expect(container.textContent).toContain('第119节'), { timeout: 60_000 });
  });
});

describe('a preview body that cannot be shown', () => {
  it.each<[string, unknown]>([
    ['a body that fails while drawn', { kind: 'markdown', body: UNDRAWABLE }],
    ['an answer that is no object', null],
    ['a document without its bytes', { kind: 'pdf', name: 'a.pdf' }],
  ])('%s: the refusal with 使用系统应用打开 inside the sheet; its header stays; it tells it was not shown', async (_name, content) => {
    const shown = vi.fn();
    const systemOpen = vi.fn();
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <PreviewSheet title="报价方案.md" preview={{ status: 'ready', content: content as never }} allowSystemOpen onSystemOpen={systemOpen}
        onClose={() => {}} onShown={shown} />,
    );
    const refusal = await screen.findByTestId('preview-error');
    expect(refusal.closest('.q-preview-body')).not.toBeNull();
    expect(refusal.querySelector('p')?.textContent).toBe('打开失败：暂时无法读取此文件');
    fireEvent.click(within(refusal).getByRole('button', { name: '使用系统应用打开' }));
    expect(systemOpen).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '返回文件列表' })).toBeTruthy();
    expect(shown.mock.calls).toEqual([['refused']]);
    quiet.mockRestore();
  });
});

describe('a preview of a file with nothing in it', () => {
  it.each<[string, unknown]>([
    ['Markdown whose content is null', { kind: 'markdown', content: null }],
    ['text with an empty body', { kind: 'text', body: '' }],
    ['HTML of blank lines', { kind: 'html', body: '  \n\n ' }],
    ['a kind of its own without a body', { kind: 'docx' }],
  ])('%s: says the file is empty inside the sheet, with 使用系统应用打开, and tells it was empty', async (_name, content) => {
    const shown = vi.fn();
    const systemOpen = vi.fn();
    render(
      <PreviewSheet title="空白纪要.md" preview={{ status: 'ready', content: content as never }} allowSystemOpen onSystemOpen={systemOpen}
        onClose={() => {}} onShown={shown} />,
    );
    const empty = await screen.findByTestId('preview-empty');
    expect(empty.closest('.q-preview-body')).not.toBeNull();
    expect(empty.querySelector('p')?.textContent).toBe('文件内容为空');
    fireEvent.click(within(empty).getByRole('button', { name: '使用系统应用打开' }));
    expect(systemOpen).toHaveBeenCalledTimes(1);
    expect(shown.mock.calls).toEqual([['empty']]);
  });

  it('an empty sheet of a table stays the table\'s own note', async () => {
    const shown = vi.fn();
    render(<PreviewSheet title="空表.csv" preview={{ status: 'ready', content: { kind: 'table', sheets: [{ name: 'Sheet1', rows: [] }] } }}
      allowSystemOpen={false} onSystemOpen={() => {}} onClose={() => {}} onShown={shown} />);
    expect(await screen.findByText('工作表为空')).toBeTruthy();
    expect(screen.queryByTestId('preview-empty')).toBeNull();
    await waitFor(() => expect(shown.mock.calls).toEqual([['shown']]));
  });
});

