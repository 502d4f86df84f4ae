// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdPageUnderLayers } from './pageUnderLayer';

// The engine here lays nothing out: a scroller's overflow is given by hand.
function overflowing(e: HTMLElement, sizes: { scrollWidth?: number; scrollHeight?: number }): void {
  Object.defineProperty(e, 'clientWidth', { configurable: true, value: 100 });
  Object.defineProperty(e, 'clientHeight', { configurable: true, value: 100 });
  Object.defineProperty(e, 'scrollWidth', { configurable: true, value: sizes.scrollWidth ?? 100 });
  Object.defineProperty(e, 'scrollHeight', { configurable: true, value: sizes.scrollHeight ?? 100 });
}

function el(html: string): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = html;
  return box.firstElementChild as HTMLElement;
}

let frames: FrameRequestCallback[] = [];
/** Lets the observer hear the changes made so far, then draws the frame it asked for. */
async function nextFrame(): Promise<void> {
  await Promise.resolve();
  const due = frames;
  frames = [];
  for (const f of due) f(0);
}

let undo: () => void = () => {};
beforeEach(() => {
  document.body.innerHTML = `
    <main>
      <div id="list" style="overflow-y: auto"></div>
      <div id="chips" style="overflow-x: auto"></div>
      <div id="quiet" style="overflow-y: auto"></div>
      <div id="plain"></div>
    </main>`;
  frames = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
  overflowing(document.getElementById('list')!, { scrollHeight: 400 });
  overflowing(document.getElementById('chips')!, { scrollWidth: 300 });
  overflowing(document.getElementById('quiet')!, {});
});
afterEach(() => {
  undo();
  vi.restoreAllMocks();
});

const marks = () => Object.fromEntries(['list', 'chips', 'quiet', 'plain'].map((id) => [id, document.getElementById(id)!.getAttribute('data-under-layer')]));

describe('the page under an open layer', () => {
  it.each([
    ['a dialog', '<div class="q-modal"><div style="overflow-y: auto">设置</div></div>'],
    ['a drawer', '<aside class="q-drawer">待跟进事项</aside>'],
    ['the object directory unfolded over its page', '<aside class="u-objects-column" data-over="true">经营本体</aside>'],
  ])('%s: the scrollers showing a bar are held, and let go once it closes', async (_name, html) => {
    undo = holdPageUnderLayers(document);
    expect(marks()).toEqual({ list: null, chips: null, quiet: null, plain: null });
    const layer = el(html);
    document.body.append(layer);
    await nextFrame();
    expect(marks()).toEqual({ list: 'upright', chips: 'sideways', quiet: null, plain: null });
    layer.remove();
    await nextFrame();
    expect(marks()).toEqual({ list: null, chips: null, quiet: null, plain: null });
  });

  it('the directory column docked beside the page is no layer; unfolded over it, it is', async () => {
    const column = el('<aside class="u-objects-column">经营本体</aside>');
    document.body.append(column);
    undo = holdPageUnderLayers(document);
    expect(marks().list).toBeNull();
    column.setAttribute('data-over', 'true');
    await nextFrame();
    expect(marks().list).toBe('upright');
    column.removeAttribute('data-over');
    await nextFrame();
    expect(marks().list).toBeNull();
  });

  it('while an answer streams under a dialog, only what was added is read, and a scroller that comes to overflow is held', async () => {
    document.querySelector('main')!.append(...Array.from({ length: 40 }, (_, i) => el(`<section><span>第 ${i} 条</span></section>`)));
    undo = holdPageUnderLayers(document);
    document.body.append(el('<div class="q-modal">设置</div>'));
    await nextFrame();
    const page = document.querySelectorAll('body *').length;
    const read = vi.spyOn(window, 'getComputedStyle');
    const answer = document.getElementById('plain')!;
    for (let i = 0; i < 5; i++) {
      answer.append(el(`<p>第 ${i} 段<b>回款</b></p>`));
      await nextFrame();
    }
    // Two elements a change, not the page's every element each frame.
    expect(read.mock.calls.length).toBe(10);
    expect(page).toBeGreaterThan(80);

    // The quiet list grows past its box: held at the next change.
    overflowing(document.getElementById('quiet')!, { scrollHeight: 300 });
    answer.append(el('<p>再一段</p>'));
    await nextFrame();
    expect(marks().quiet).toBe('upright');

    // A table that scrolls sideways arrives with the answer, overflowing: held too.
    const table = el('<div class="q-table-scroll" style="overflow-x: auto"><table></table></div>');
    overflowing(table, { scrollWidth: 500 });
    answer.append(table);
    await nextFrame();
    expect(table.getAttribute('data-under-layer')).toBe('sideways');
  });

  it('a window made smaller under an open dialog holds a scroller that comes to overflow', async () => {
    undo = holdPageUnderLayers(document);
    document.body.append(el('<div class="q-modal">设置</div>'));
    await nextFrame();
    expect(marks().quiet).toBeNull();
    overflowing(document.getElementById('quiet')!, { scrollWidth: 100, scrollHeight: 300 });
    window.dispatchEvent(new Event('resize'));
    await nextFrame();
    expect(marks().quiet).toBe('upright');

    // A row that wrapped at the larger size scrolls sideways at the smaller one (a rule of the window's size).
    const row = document.getElementById('plain')!;
    row.style.overflowX = 'auto';
    overflowing(row, { scrollWidth: 300 });
    window.dispatchEvent(new Event('resize'));
    await nextFrame();
    expect(marks().plain).toBe('sideways');
  });

  it('what the layer itself holds is never held, nor what holds the layer', async () => {
    undo = holdPageUnderLayers(document);
    const host = el('<div id="host" style="overflow-y: auto"><div class="q-sheet"><div id="inner" style="overflow-y: auto"></div></div></div>');
    overflowing(host, { scrollHeight: 900 });
    overflowing(host.querySelector<HTMLElement>('#inner')!, { scrollHeight: 900 });
    document.body.append(host);
    await nextFrame();
    expect(host.getAttribute('data-under-layer')).toBeNull();
    expect(host.querySelector('#inner')!.getAttribute('data-under-layer')).toBeNull();
    expect(marks().list).toBe('upright');
  });
});
