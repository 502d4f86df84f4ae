import { describe, expect, it } from 'vitest';
import { dockPlace } from './dock';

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
