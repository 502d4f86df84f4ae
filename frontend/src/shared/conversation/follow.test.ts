import { describe, expect, it } from 'vitest';
import { atEnd, followTo } from './follow';

describe('following the end of the message list', () => {
  it.each([
    ['exactly at the end', { top: 600, height: 1000, client: 400 }, true],
    ['a fraction short (zoom rounding)', { top: 599.5, height: 1000, client: 400 }, true],
    ['within the slack', { top: 577, height: 1000, client: 400 }, true],
    ['just beyond the slack', { top: 575, height: 1000, client: 400 }, false],
    ['scrolled to the top', { top: 0, height: 1000, client: 400 }, false],
    ['content shorter than the list', { top: 0, height: 300, client: 400 }, true],
  ])('%s: at the end is %s', (_n, box, want) => expect(atEnd(box)).toBe(want));

  it.each([
    ['at the end, the answer grew by 300 px', true, { top: 600, height: 1300, client: 400 }, 900],
    ['at the end, the actions appeared (40 px)', true, { top: 600, height: 1040, client: 400 }, 640],
    ['at the end, the window got shorter', true, { top: 600, height: 1000, client: 300 }, 700],
    ['at the end and still there', true, { top: 600, height: 1000, client: 400 }, null],
    ['at the end, content now shorter than the list', true, { top: 0, height: 300, client: 400 }, null],
    ['scrolled away, the answer grew', false, { top: 100, height: 1300, client: 400 }, null],
  ])('%s', (_n, wasAtEnd, now, want) => expect(followTo(wasAtEnd, now)).toBe(want));

  it.each([
    ['the reader wheeled up 100 px from the end and the answer grew before the scroll was reported', 600, { top: 500, height: 1300, client: 400 }, null],
    ['the reader wheeled to the top while the answer was being laid out', 600, { top: 0, height: 5000, client: 400 }, null],
    ['the list shrank and its place was clamped to its new end', 600, { top: 500, height: 900, client: 400 }, null],
    ['the list is where it was last seen and the answer grew', 600, { top: 600, height: 1300, client: 400 }, 900],
  ])('at the end, %s', (_n, seen, now, want) => expect(followTo(true, now, seen)).toBe(want));
});
