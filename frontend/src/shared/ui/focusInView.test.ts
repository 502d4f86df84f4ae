// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cutByScroller } from './focusInView';

afterEach(() => { document.body.innerHTML = ''; });

/** A field inside a scroller of 400 × 300 px at (0, 0) (its overflow: "y" or "y x"), the field at `at` (top, left, height, width). */
function fixture(overflow: string, at: [number, number, number, number]) {
  const [y, x = y] = overflow.split(' ');
  document.body.innerHTML = `<div id="s" style="overflow-y: ${y}; overflow-x: ${x}"><div><textarea id="f"></textarea></div></div>`;
  const s = document.getElementById('s')!;
  const f = document.getElementById('f')!;
  const box = (top: number, left: number, height: number, width: number) => () => ({ top, left, height, width, bottom: top + height, right: left + width, x: left, y: top, toJSON: () => ({}) });
  vi.spyOn(s, 'getBoundingClientRect').mockImplementation(box(0, 0, 300, 400));
  Object.defineProperty(s, 'clientHeight', { value: 300 });
  Object.defineProperty(s, 'clientWidth', { value: 400 });
  vi.spyOn(f, 'getBoundingClientRect').mockImplementation(box(...at));
  return f;
}

describe('cutByScroller', () => {
  it.each([
    ['whole inside its scroller', 'auto', [100, 20, 120, 300], false],
    ['its bottom under the scroller\'s edge (its caret shown)', 'auto', [250, 20, 120, 300], true],
    ['its top above the scroller\'s edge', 'auto', [-8, 20, 120, 300], true],
    ['past the end of a sideways scroller', 'hidden auto', [100, 380, 30, 60], true],
    ['cut by a box that only clips (no scroller: nothing to scroll)', 'hidden', [250, 20, 120, 300], false],
  ] as const)('a field %s: %s', (_name, overflow, at, cut) => {
    expect(cutByScroller(fixture(overflow, [...at]))).toBe(cut);
  });
});
