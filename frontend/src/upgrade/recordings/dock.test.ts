import { describe, expect, it } from 'vitest';
import { clearOfBar, dockPlace, keepInside } from './dock';

describe('where the dock stands', () => {
  const area = { bottom: 900, right: 1200 };
  it.each([
    ['without a bar the style\'s own place holds', null, null],
    ['above a centred composer, at its right edge', { top: 780, right: 1000 }, { bottom: 128, right: 200 }],
    ['a bar reaching the area\'s edge keeps the least room to it', { top: 780, right: 1190 }, { bottom: 128, right: 24 }],
    ['a bar below the area keeps the dock inside it', { top: 920, right: 1000 }, { bottom: 0, right: 200 }],
    ['fractions round to whole pixels', { top: 780.4, right: 999.6 }, { bottom: 128, right: 200 }],
  ] as const)('%s', (_name, bar, place) => {
    expect(dockPlace(area, bar)).toEqual(place);
  });
});

describe('a dragged dock kept inside its area', () => {
  const area = { width: 548, height: 504 };
  const dock = { width: 174, height: 40 };
  it.each([
    ['inside, it stays', { x: 100, y: 200 }, { x: 100, y: 200 }],
    ['past the right and bottom edges (placed in a larger window), it comes back to them', { x: 885, y: 701 }, { x: 374, y: 464 }],
    ['past the left and top edges, it comes back to them', { x: -30, y: -5 }, { x: 0, y: 0 }],
    ['a fraction inside stays as it is', { x: 10.6, y: 463.5 }, { x: 10.6, y: 463.5 }],
  ] as const)('%s', (_name, at, kept) => {
    expect(keepInside(at, area, dock)).toEqual(kept);
  });

  it('a dock larger than its area keeps to the area\'s left and top edges', () => {
    expect(keepInside({ x: 50, y: 50 }, { width: 100, height: 30 }, dock)).toEqual({ x: 0, y: 0 });
  });
});

describe('a dragged dock kept clear of the composer', () => {
  const dock = { width: 174, height: 40 };
  const bar = { left: 40, top: 400, right: 500, bottom: 504 };
  it.each([
    ['over the bar (its send button at the bottom right), it stands above it in its corner', { x: 374, y: 464 }, { x: 374, y: 352 }],
    ['overlapping the bar\'s top edge, it moves up clear of it', { x: 100, y: 380 }, { x: 100, y: 352 }],
    ['beside the bar, it stays', { x: 10, y: 300 }, { x: 10, y: 300 }],
    ['above the bar, it stays', { x: 300, y: 352 }, { x: 300, y: 352 }],
  ] as const)('%s', (_name, at, kept) => {
    expect(clearOfBar(at, dock, bar)).toEqual(kept);
  });

  it('no room above a bar that fills the area: the area\'s top', () => {
    expect(clearOfBar({ x: 0, y: 10 }, dock, { left: 0, top: 20, right: 500, bottom: 504 })).toEqual({ x: 0, y: 0 });
  });

  it('without a bar the place holds', () => {
    expect(clearOfBar({ x: 374, y: 464 }, dock, null)).toEqual({ x: 374, y: 464 });
  });
});
