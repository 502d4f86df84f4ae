import { describe, expect, it } from 'vitest';
import { canvasFits, clampPixelRatio, currentPageFor, displayScale, pagesToRender, pdfFailureText, scrollTopAfterRelayout } from './pdfLimits';

describe('PDF viewer limits', () => {
  it.each([[0.5, 1], [1.25, 1.25], [3, 1.5], [Number.NaN, 1], [Infinity, 1]])('pixel ratio %d → %d', (r, want) => {
    expect(clampPixelRatio(r)).toBe(want);
  });

  it('scales pages to the container width times the zoom, never below 0.1', () => {
    expect(displayScale(632, 600, 1)).toBe(1);
    expect(displayScale(632, 600, 2)).toBe(2);
    expect(displayScale(20, 600, 0.75)).toBe(0.75);
    expect(displayScale(33, 6000, 1)).toBe(0.1);
  });

  it('refuses canvases above 16 MP', () => {
    expect(canvasFits(4000, 4000)).toBe(true);
    expect(canvasFits(4001, 4000)).toBe(false);
  });

  it('draws only the current page and its neighbours', () => {
    expect(pagesToRender(1, 300)).toEqual([1, 2]);
    expect(pagesToRender(150, 300)).toEqual([149, 150, 151]);
    expect(pagesToRender(1, 1)).toEqual([1]);
  });

  it.each([
    // page tops and heights, scrolled to, view height → current page
    ['tall pages at the top', [0, 516, 1032], [500, 500, 500], 0, 400, 1],
    ['tall pages, the second under the middle', [0, 516, 1032], [500, 500, 500], 600, 400, 2],
    ['tall pages past the end', [0, 516, 1032], [500, 500, 500], 5000, 400, 3],
    // Short pages: the second page's centre is nearer the middle, but a view at its top is on page 1.
    ['short pages at the top', [0, 156, 312, 468, 624, 780, 936, 1092], Array(8).fill(140), 0, 500, 1],
    ['short pages a little down', [0, 156, 312, 468, 624, 780, 936, 1092], Array(8).fill(140), 40, 500, 2],
    ['short pages half-way', [0, 156, 312, 468, 624, 780, 936, 1092], Array(8).fill(140), 400, 500, 5],
    ['short pages a little above the end', [0, 156, 312, 468, 624, 780, 936, 1092], Array(8).fill(140), 700, 500, 7],
    // At its end (the last page's bottom in view), the view is on the last page.
    ['short pages at the end', [0, 156, 312, 468, 624, 780, 936, 1092], Array(8).fill(140), 732, 500, 8],
    ['short pages at the end with the scroller\'s padding below', [0, 156, 312, 468, 624, 780, 936, 1092], Array(8).fill(140), 764, 500, 8],
    ['every page in view: the top wins', [0, 156], [140, 140], 0, 500, 1],
  ])('%s', (_name, tops, heights, scrollTop, view, want) => {
    expect(currentPageFor(tops, heights, scrollTop, view)).toBe(want);
  });
});

describe('the reader\'s place across a relayout', () => {
  // Pages 100 px tall 10 apart, then twice the size (a zoom, a wider window).
  const before = Array.from({ length: 6 }, (_, i) => ({ top: i * 110, height: 100 }));
  const after = before.map((b) => ({ top: b.top * 2, height: b.height * 2 }));
  it.each([
    // The point at the middle of the view the reader saw (page 2, 90 % down) is at the middle of the view now.
    ['the same view', 100, 200, 200, 220 + 180 - 100],
    ['a view grown from 200 to 400 px', 100, 200, 400, 220 + 180 - 200],
    ['a view shrunk from 400 to 200 px', 0, 400, 200, 220 + 180 - 100],
  ])('%s', (_, scrollTop, viewBefore, viewAfter, want) => {
    expect(scrollTopAfterRelayout(before, after, scrollTop, viewBefore, viewAfter)).toBe(want);
  });
});

describe('why a PDF cannot be shown', () => {
  // The PDF library's failures carry its class name and an English message.
  const engine = (name: string, message: string) => Object.assign(new Error(message), { name });
  it.each([
    ['a broken file', engine('InvalidPDFException', 'Invalid PDF structure.'), '文件不是有效的 PDF，或内容已损坏'],
    ['a password', engine('PasswordException', 'No password given'), 'PDF 设有密码，这里无法预览'],
    ['bytes it could not read', engine('ResponseException', 'Unexpected server response (0).'), '读不到这个 PDF 的内容'],
    ['a failure inside its worker', engine('UnknownErrorException', 'Bad FCHECK in flate stream: 120, 253'), 'PDF 内容无法解析'],
    ['a thrown text', 'Setting up fake worker failed', 'PDF 内容无法解析'],
    ['the page limit', new Error('PDF 超过 300 页阅读上限'), 'PDF 超过 300 页阅读上限'],
    ['the canvas limit', new Error('页面画布超过 16MP 阅读上限'), '页面画布超过 16MP 阅读上限'],
    ['no drawing context', new Error('无法创建 PDF 画布'), '无法创建 PDF 画布'],
  ])('%s', (_name, error, shown) => {
    expect(pdfFailureText(error)).toBe(shown);
  });
});
