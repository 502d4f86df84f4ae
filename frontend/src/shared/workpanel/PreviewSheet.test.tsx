// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { PreviewSheet } from './PreviewSheet';

afterEach(cleanup);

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

  it('keeps the header controls as named icon buttons, the full title in a tooltip', () => {
    render(<Frame />);
    const title = screen.getByText('续约经营回顾.md');
    expect(title.getAttribute('title')).toBe('续约经营回顾.md');
    for (const name of ['返回文件列表', '放大到中间和右侧', '使用系统应用打开']) {
      const button = screen.getByRole('button', { name });
      expect([button.textContent, button.getAttribute('title')]).toEqual(['', name]);
    }
  });
});
