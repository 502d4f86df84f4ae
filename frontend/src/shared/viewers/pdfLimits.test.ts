import { describe, expect, it } from 'vitest';
import { canvasFits, clampPixelRatio, currentPageFor, displayScale, pagesToRender } from './pdfLimits';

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

  it('takes the page whose centre is nearest the middle of the view', () => {
    const tops = [0, 516, 1032];
    const heights = [500, 500, 500];
    expect(currentPageFor(tops, heights, 0, 400)).toBe(1);
    expect(currentPageFor(tops, heights, 600, 400)).toBe(2);
    expect(currentPageFor(tops, heights, 5000, 400)).toBe(3);
  });
});
