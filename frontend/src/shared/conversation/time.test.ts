import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatDuration, formatTokens, relativeTime } from './time';

// Dates are read in a zone that is not the users' own, so a fixed +8 would show.
const zone = process.env.TZ;
beforeAll(() => { process.env.TZ = 'America/New_York'; });
afterAll(() => { if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone; });

// 2026-12-14 10:00 in New York (15:00 UTC).
const NOW = Date.parse('2026-12-14T15:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe('relative time', () => {
  it.each([
    ['just now', ago(30_000), '刚刚'],
    ['59 s', ago(59_999), '刚刚'],
    ['one minute', ago(60_000), '1 分钟前'],
    ['59 minutes', ago(59 * 60_000 + 59_000), '59 分钟前'],
    ['two hours', ago(2 * 3_600_000 + 5_000), '2 小时前'],
    ['half a minute ahead', ago(-30_000), '刚刚'],
    // A runtime clock running fast must never read as a negative age.
    ['three minutes ahead', ago(-3 * 60_000), '刚刚'],
    ['two days ahead', ago(-2 * 86_400_000), '刚刚'],
    ['epoch milliseconds', NOW - 5 * 60_000, '5 分钟前'],
    ['literal 刚刚', '刚刚', '刚刚'],
    ['literal 待确认', '待确认', '待确认'],
    ['unreadable', 'soon', 'soon'],
    ['missing', undefined, ''],
  ])('%s', (_, value, want) => expect(relativeTime(value, NOW)).toBe(want));

  it('older times show the local date, with the year only when it is not this one', () => {
    // 02:30 UTC on the 10th is still the 9th in New York.
    expect(relativeTime('2026-12-10T02:30:00Z', NOW)).toBe('12/9 21:30');
    expect(relativeTime('2025-03-01T15:05:00Z', NOW)).toBe('2025/3/1 10:05');
  });
});

describe('durations and tokens', () => {
  it.each([
    [0.2, '1ms'], [640, '640ms'], [999.4, '999ms'], [1000, '1s'], [59_400, '59s'],
    [59_600, '1m'], [61_000, '1m1s'], [125_000, '2m5s'], [180_000, '3m'],
    [-1, null], [Number.NaN, null], ['12', null],
  ])('duration %s → %s', (ms, want) => expect(formatDuration(ms)).toBe(want));

  it.each([
    [0, '0'], [9_999, '9999'], [10_000, '10.0k'], [12_345, '12.3k'], [99_940, '99.9k'],
    [100_000, '100k'], [123_456, '123k'], [-5, null], [undefined, null],
  ])('tokens %s → %s', (n, want) => expect(formatTokens(n)).toBe(want));
});
