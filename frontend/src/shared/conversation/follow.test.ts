import { describe, expect, it } from 'vitest';
import { atEnd, followTo, placeOnChange, type ListShows } from './follow';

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

describe('where the list goes when what it shows changes', () => {
  const base: ListShows = { session: 's1', entry: null, cardOpen: false, last: 'm2', lastHasText: true, running: false };
  const card: ListShows = { ...base, entry: '星河零售试点', cardOpen: true };
  it.each<[string, ListShows | null, ListShows, 'top' | 'end' | null]>([
    ['a conversation first shown', null, base, 'end'],
    ['an entry first shown with its card', null, card, 'top'],
    ['an entry opened over the conversation shown before', base, { ...card, session: 's1' }, 'top'],
    ['the entry\'s conversation opened under its card', { ...card, session: null, last: null }, card, 'top'],
    ['another entry opened, its card shown', card, { ...card, entry: '远航物流续约', session: 's2' }, 'top'],
    ['the card expanded again', { ...card, cardOpen: false }, card, 'top'],
    ['the card collapsed', card, { ...card, cardOpen: false }, 'end'],
    ['a first message under the card started the entry\'s conversation', { ...card, session: null, last: null }, { ...card, session: 's9', last: 'u1', running: true }, 'end'],
    ['a message added under the open card', card, { ...card, last: 'm3', running: true }, 'end'],
    ['the last message got its text', { ...base, lastHasText: false }, base, 'end'],
    ['another conversation opened', base, { ...base, session: 's2', last: 'x1' }, 'end'],
    ['only the run status changed', card, { ...card, running: true }, null],
    ['nothing changed', base, { ...base }, null],
  ])('%s', (_n, before, now, want) => expect(placeOnChange(before, now)).toBe(want));
});
