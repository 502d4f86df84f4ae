// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnswerRenderer } from './AnswerRenderer';

// Lets a test make the Markdown library throw, as a malformed input might.
const md = vi.hoisted(() => ({ fail: false }));
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  const Real = real.default;
  return {
    ...real,
    default: (props: Parameters<typeof Real>[0]) => {
      if (md.fail) throw new Error('renderer failed');
      return <Real {...props} />;
    },
  };
});

afterEach(() => {
  cleanup();
  md.fail = false;
  vi.restoreAllMocks();
});

const LINKS = [
  '[js](javascript:alert(1)) [js2](JaVaScRiPt:alert(2)) [vb](vbscript:x) [data](data:text/html,<b>x</b>)',
  '[file](file:///tmp/a.md) [ftp](ftp://example.com/x) [irc](irc://example.com) [frag](#top) [bad](nowhere)',
  '[open](quor-pmo-material://open?project_id=p1&material_id=m.1) [third](quor-pmo-material://open?project_id=p&material_id=m&x=1)',
  '[web](https://example.com/a) [mail](mailto:a@example.com) [tel](tel:+8610) <javascript:alert(3)>',
  '![img](javascript:alert(4)) [ref][r]',
  '',
  '[r]: javascript:alert(5)',
].join('\n');

function renderBoth(text: string, props: Partial<Parameters<typeof AnswerRenderer>[0]> = {}) {
  // Blocks already rendered are kept by their text; a text of its own makes the failing renderer run.
  return render(<AnswerRenderer text={md.fail ? `${text}\n\n<!-- plain -->` : text} {...props} />);
}

describe.each([
  ['Markdown', false],
  ['plain fallback', true],
])('answer links and paths (%s)', (_name, fail) => {
  beforeEach(() => {
    md.fail = fail;
    if (fail) vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('gives an href only to http, https, mailto and tel, and hands clicks to the opener', () => {
    const onOpenUrl = vi.fn();
    const { container } = renderBoth(LINKS, { onOpenUrl });
    expect(!!container.querySelector('.q-answer-plain')).toBe(fail);
    const hrefs = Array.from(container.querySelectorAll('[href]')).map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['https://example.com/a', 'mailto:a@example.com', 'tel:+8610']);
    expect(container.querySelectorAll('[src]')).toHaveLength(0);
    const attributes = Array.from(container.querySelectorAll('*')).flatMap((el) => Array.from(el.attributes, (a) => a.value));
    expect(attributes.filter((v) => /javascript:|vbscript:|data:|file:|quor-pmo-material:/i.test(v))).toEqual([]);

    fireEvent.click(screen.getByText('web'));
    expect(onOpenUrl).toHaveBeenCalledWith('https://example.com/a');

    const tooltip = (label: string) => screen.getByText(label).closest('[title]')?.getAttribute('title');
    for (const label of ['js', 'js2', 'vb', 'ftp', 'bad']) expect(tooltip(label)).toBe('链接无效或不是当前会话文件');
    expect(tooltip('third')).toBe('无效的材料原件操作');
    expect(screen.getAllByRole('button', { name: '打开原件' })).toHaveLength(1);
  });

  it('turns paths in prose, inline code and link targets into file buttons, never inside fenced code', () => {
    const onOpenPath = vi.fn();
    const text = [
      '见 /tmp/a.md。另有 `sources/b%20c.csv` 与 [报告](outbox/r.pdf)，以及 报表.xlsx',
      '',
      '```',
      'cat /home/u/secret.md',
      '```',
      '',
      '~~~sh',
      'ls workspace/x.md',
      '~~~',
      '',
      '访问 https://example.com/a.md',
    ].join('\n');
    const { container } = renderBoth(text, { onOpenPath });
    const buttons = Array.from(container.querySelectorAll('button[data-path]'));
    expect(buttons.map((b) => b.getAttribute('data-path'))).toEqual(['/tmp/a.md', 'sources/b c.csv', 'outbox/r.pdf', '报表.xlsx']);
    for (const b of buttons) expect(b.textContent).toBe('打开本地文件');
    // The punctuation right after a path or a link to a file is laid out with its button, never alone on a line.
    expect(buttons.map((b) => b.parentElement!.textContent)).toEqual(['打开本地文件。', '打开本地文件', '打开本地文件，', '打开本地文件']);
    expect(container.textContent).toContain('。另有');
    const code = Array.from(container.querySelectorAll('pre'));
    expect(code.map((p) => p.textContent)).toEqual([expect.stringContaining('cat /home/u/secret.md'), expect.stringContaining('ls workspace/x.md')]);
    for (const p of code) expect(p.querySelector('button')).toBeNull();

    fireEvent.click(buttons[1]);
    expect(onOpenPath).toHaveBeenCalledWith('sources/b c.csv');

    // Outside answers a bare document name is just a word.
    cleanup();
    const note = renderBoth(text, { onOpenPath, answer: false });
    expect(Array.from(note.container.querySelectorAll('button[data-path]'), (b) => b.getAttribute('data-path')))
      .toEqual(['/tmp/a.md', 'sources/b c.csv', 'outbox/r.pdf']);
  });
});

describe('content rules', () => {
  const card = [
    '结论如下。', '', ':::action-card', 'pending_id: p-1', 'title: 调整预算', '会发生什么：预算下调', '一句话判断', '  值得做', '关键依据：', '- 去年超支', ':::', '', '尾段',
  ].join('\n');
  const broken = ['开头', '', ':::action-card', 'status: rejected', '正文'].join('\n');
  const deep = `${'>'.repeat(5000)} 最深处\n\n之后`;
  const ramp = Array.from({ length: 300 }, (_, i) => `${'>'.repeat(i + 1)} 第${i}行`).join('\n');

  it.each([
    ['a card that parses is taken out and not shown', card, ['结论如下。', '尾段'], ['调整预算', '预算下调', '值得做', '去年超支', 'pending_id', ':::']],
    ['a card that does not parse stays as written', broken, ['开头', ':::action-card', 'status: rejected', '正文'], []],
    ['quotes past the renderer\'s depth show their text flat', deep, ['最深处', '之后'], ['>']],
    ['every line of a deepening quote keeps its text', ramp, ['第0行', '第17行', '第299行'], ['>']],
    ['an image whose address holds markup leaves nothing behind', '前文 ![svg图](data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg"/>) 后文',
      ['前文', '后文'], ['![', 'svg图', 'data:', ')']],
    ['markup in a table cell leaves nothing behind', '| 客户 | 备注 |\n| --- | --- |\n| 远航 | <img src=x onerror=alert(1)> 正常 |', ['远航', '正常'], ['<img', 'onerror']],
  ])('%s', async (_name, text, shown, hidden) => {
    const { container } = render(<AnswerRenderer text={text} />);
    // A long one shows its beginning first and the rest in slices.
    await waitFor(() => { for (const s of shown) expect(container.textContent).toContain(s); });
    expect(container.querySelector('.q-answer-plain')).toBeNull();
    const visible = container.textContent ?? '';
    for (const s of hidden) expect(visible).not.toContain(s);
    if (text === ramp) {
      const lines = Array.from({ length: 300 }, (_, i) => `第${i}行`);
      expect(lines.filter((l) => !visible.includes(l))).toEqual([]);
    }
  });

  it.each([
    ['an image of the app\'s file scheme', '![图](asset://localhost/%2Ftmp%2Fa.png)', null, '链接无效或不是当前会话文件'],
    ['an inline data image', '![图](data:image/png;base64,AAAA)', null, '链接无效或不是当前会话文件'],
    ['a remote image', '![图](https://example.com/a.png)', 'https://example.com/a.png', null],
    ['an image at a local path', '![图](/tmp/a.png)', null, null],
  ])('%s is offered by the rules of links, never drawn', (_name, text, href, tooltip) => {
    const { container } = render(<AnswerRenderer text={text} />);
    expect(container.querySelectorAll('img, [src]')).toHaveLength(0);
    expect(container.textContent).toContain('图');
    expect(container.querySelector('[href]')?.getAttribute('href') ?? null).toBe(href);
    if (tooltip) expect(screen.getByText('图').closest('[title]')?.getAttribute('title')).toBe(tooltip);
    if (text.includes('/tmp/a.png')) expect(container.querySelector('button[data-path]')?.getAttribute('data-path')).toBe('/tmp/a.png');
  });

  it.each([
    ['a path at the end of a streaming answer may be cut short', '见 /tmp/rep', true, []],
    ['a path followed by a delimiter is complete', '见 /tmp/report.md。 然后', true, ['/tmp/report.md']],
    ['a path at the end of a finished answer is complete', '见 /tmp/report.md', false, ['/tmp/report.md']],
    ['earlier paths stay offered while the last one arrives', '见 `sources/a.csv` 和 /tmp/b.md 与 /tmp/rep', true, ['sources/a.csv', '/tmp/b.md']],
    ['inline code closes its path', '见 `sources/a.csv`', true, ['sources/a.csv']],
  ])('%s', (_name, text, streaming, paths) => {
    const { container } = render(<AnswerRenderer text={text} streaming={streaming} />);
    expect(Array.from(container.querySelectorAll('button[data-path]'), (b) => b.getAttribute('data-path'))).toEqual(paths);
    expect(container.textContent!.replace(/打开本地文件/g, '')).toBe(text.replace(/`/g, ''));
  });

  const openCard = ['结论如下。', '', ':::action-card', 'pending_id: act-1', 'status: confir'].join('\n');
  it.each([
    ['an unfinished directive is held back while streaming', openCard, true, '结论如下。'],
    ['an unfinished directive of a finished answer stays in the text', openCard, false, '结论如下。:::action-cardpending_id: act-1status: confir'],
    ['a table\'s first line is held back while streaming', '客户如下。\n\n| 客户', true, '客户如下。'],
    ['a table without its separator is held back while streaming', '客户如下。\n\n| 客户 | 金额 |\n| --- |', true, '客户如下。'],
    ['a table with its header and separator shows while streaming', '客户如下。\n\n| 客户 | 金额 |\n| --- | --- |\n| 远航', true, '客户如下。客户金额远航'],
  ])('%s', (_name, text, streaming, shown) => {
    const { container } = render(<AnswerRenderer text={text} streaming={streaming} />);
    expect(container.textContent!.replace(/\n/g, '')).toBe(shown);
  });
});

describe('raw HTML', () => {
  it.each([
    ['a script inside a paragraph', '结论：<script>alert("x")</script>周三前发出。', '结论：周三前发出。'],
    ['a style inside a paragraph, its tags in capitals', '前<STYLE type="text/css">p { color: red }</STYLE>后', '前后'],
    ['Markdown between the tags goes with them', '甲<script>**粗体** 与 `代码`</script>乙', '甲乙'],
    ['a script never closed takes the rest of its paragraph only', '甲<script>var a = 1;\n仍在脚本里\n\n下一段', '甲下一段'],
    ['a script in a table cell', '| 项 | 值 |\n|---|---|\n| 甲 | <script>alert(1)</script>一 |', '项值甲一'],
    ['a script block of its own', '开头\n\n<script>\nalert(1)\n</script>\n\n尾段', '开头尾段'],
    ['other tags are dropped and their text kept', '甲<b>粗</b><span>乙</span>', '甲粗乙'],
  ])('%s: the text of a dropped script or style element is not shown', async (_name, text, shown) => {
    for (const answer of [true, false]) {
      const { container } = render(<AnswerRenderer text={text} answer={answer} />);
      await waitFor(() => expect(container.textContent!.replace(/\s+/g, '')).toBe(shown));
      cleanup();
    }
  });
});

describe('controls and direction characters', () => {
  // Minutes, a card's body or an answer written by someone else: none of them reach the screen.
  const text = '# \u202e纪要\u0007\n\n- \u2066要点\u2069一\u0085\n\n| 客户\u200f | 备注 |\n| --- | --- |\n| 远航\u0000 | \u202e正常 |\n\n```\n代码\u202e行\n```';
  const BAD = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

  it.each([
    ['an answer', true, false],
    ['a note', false, false],
    ['the plain fallback', true, true],
  ])('%s shows the words only', async (_n, answer, fail) => {
    md.fail = fail;
    const { container } = renderBoth(text, { answer });
    await waitFor(() => { for (const s of ['纪要', '要点一', '远航', '正常', '代码行']) expect(container.textContent).toContain(s); });
    expect(container.textContent).not.toMatch(BAD);
  });
});

describe('Markdown that is not an answer', () => {
  const card = ['开头', '', ':::action-card', 'pending_id: p-1', '会发生什么：下调', '一句话判断：值得', '关键依据：去年', ':::', '', '尾段'].join('\n');
  const images = '![logo](https://evil.example/t.png)\n\n![ok](data:image/png;base64,AAAA)\n\n![a](asset://localhost/%2Ftmp%2Fa.png) ![r](./a.png)\n\n<img src="https://evil.example/x"><script>alert(1)</script>';

  it.each([
    ['an action card', card, { answer: ['开头', '尾段'], note: ['开头', 'pending_id: p-1', '会发生什么：下调', '尾段'] }],
    ['a relative document name', '见 报告.md 与 /tmp/a.md', { answer: ['报告.md', '/tmp/a.md'], note: ['/tmp/a.md'] }],
  ])('%s: an answer takes what only answers get, other text keeps it as written', (_name, text, want) => {
    const onOpenPath = vi.fn();
    for (const answer of [true, false]) {
      const { container } = render(<AnswerRenderer text={text} answer={answer} onOpenPath={onOpenPath} />);
      const paths = Array.from(container.querySelectorAll('button[data-path]'), (b) => b.getAttribute('data-path'));
      const shown = text === card ? want[answer ? 'answer' : 'note'].filter((s) => container.textContent!.includes(s)) : paths;
      expect(shown).toEqual(want[answer ? 'answer' : 'note']);
      if (text === card) expect(container.textContent!.includes('pending_id')).toBe(!answer);
      expect(container.firstElementChild!.className).toBe(answer ? 'markdown-body q-answer' : 'markdown-body q-markdown');
      cleanup();
    }
  });

  it('draws only image data it carries, keeps raw HTML out and offers remote images as links', () => {
    const { container } = render(<AnswerRenderer text={images} answer={false} />);
    expect(Array.from(container.querySelectorAll('img'), (i) => i.getAttribute('src'))).toEqual(['data:image/png;base64,AAAA']);
    expect(container.querySelector('a[href="https://evil.example/t.png"]')!.textContent).toBe('logo');
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelectorAll('[src]')).toHaveLength(1);
  });
});

describe('the plain fallback', () => {
  it('engages only for the text that failed and keeps the answer readable', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    md.fail = true;
    const text = '## 结论\n\n| 项 | 值 |\n|---|---|\n| a | **1** |\n\n- 一\n- 二\n\n> 引用';
    const { container, rerender } = render(<AnswerRenderer text={text} />);
    const plain = container.querySelector('.q-answer-plain')!;
    expect(plain.querySelector('h2')!.textContent).toBe('结论');
    expect(plain.querySelector('td strong')!.textContent).toBe('1');
    expect(Array.from(plain.querySelectorAll('li')).map((li) => li.textContent)).toEqual(['一', '二']);
    expect(plain.querySelector('blockquote')!.textContent).toBe('引用');

    md.fail = false;
    rerender(<AnswerRenderer text={`${text}\n\n更多`} />);
    expect(container.querySelector('.q-answer-plain')).toBeNull();
    expect(container.querySelector('table')).not.toBeNull();
  });
});

describe('project material buttons', () => {
  function deferred() {
    let resolve!: (v: unknown) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<unknown>((res, rej) => { resolve = res; reject = rej; });
    return { promise, resolve, reject };
  }

  it('goes busy, back to idle when cancelled, to a check on success, and offers a retry after a failure', async () => {
    const calls: Array<ReturnType<typeof deferred>> = [];
    const onMaterialAction = vi.fn(() => { const d = deferred(); calls.push(d); return d.promise; });
    render(<AnswerRenderer
      text={'[a](quor-pmo-material://open?project_id=p&material_id=m) [b](quor-pmo-material://download?material_id=m2&project_id=p)'}
      onMaterialAction={onMaterialAction}
    />);
    const open = screen.getByRole('button', { name: '打开原件' });
    const download = screen.getByRole('button', { name: '下载原件' });

    fireEvent.click(open);
    fireEvent.click(open);
    expect(onMaterialAction).toHaveBeenCalledTimes(1);
    expect(onMaterialAction).toHaveBeenLastCalledWith({ action: 'open', projectId: 'p', materialId: 'm' });
    expect(open.getAttribute('aria-busy')).toBe('true');
    expect((open as HTMLButtonElement).disabled).toBe(true);

    await act(async () => { calls[0].resolve({ status: 'cancelled' }); });
    expect(open.getAttribute('data-state')).toBe('idle');
    expect(open.textContent).toBe('打开原件');

    fireEvent.click(open);
    await act(async () => { calls[1].resolve({ status: 'opened' }); });
    expect(open.getAttribute('data-state')).toBe('done');
    expect(open.textContent).toBe('打开原件 ✓');

    fireEvent.click(download);
    expect(onMaterialAction).toHaveBeenLastCalledWith({ action: 'download', projectId: 'p', materialId: 'm2' });
    await act(async () => { calls[2].reject(new Error('磁盘已满')); });
    expect(download.textContent).toBe('操作失败');
    expect(download.getAttribute('title')).toBe('下载原件失败，请重试');
    expect(download.nextElementSibling?.textContent).toBe('磁盘已满');

    fireEvent.click(download);
    expect(onMaterialAction).toHaveBeenCalledTimes(4);
    expect(download.getAttribute('data-state')).toBe('busy');
  });
});
