import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { calendarDaysUntil, dayLabel, formatDiagnosisTime, formatDuration, formatTime, outputTime, overdueDays, relativeTime } from './format';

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

describe('durations', () => {
  it.each([
    [0.2, '1ms'], [640, '640ms'], [999.4, '999ms'], [1000, '1s'], [59_400, '59s'],
    [59_600, '1m'], [61_000, '1m1s'], [125_000, '2m5s'], [180_000, '3m'],
    [-1, null], [Number.NaN, null], ['12', null],
  ])('duration %s → %s', (ms, want) => expect(formatDuration(ms)).toBe(want));
});

describe('output times', () => {
  it.each<[number, string]>([
    [-30_000, '刚刚'], [59_000, '刚刚'], [60_000, '1分钟前'], [2 * 3_600_000, '2小时前'], [6 * 86_400_000, '6天前'],
  ])('%i ms ago → %s', (age, text) => expect(outputTime(new Date(NOW - age).toISOString(), NOW)).toBe(text));
  it('a week and more reads as the conversation does (local time)', () => {
    expect(outputTime('2026-12-01T15:00:00Z', NOW)).toMatch(/^12\/1 10:00$|12月1日/);
  });
});

// 2026-12-14 01:30 in New York: still the 14th there, already the 14th 14:30 in UTC+8.
const EARLY = Date.parse('2026-12-14T06:30:00Z');

describe('day labels', () => {
  it.each<[string, string, string]>([
    ['ahead of us', '2026-12-14T07:00:00Z', '刚刚'],
    ['59 minutes', '2026-12-14T05:31:00Z', '刚刚'],
    ['earlier today (local)', '2026-12-14T05:10:00Z', '今天'],
    ['yesterday local, today in UTC+8', '2026-12-14T04:00:00Z', '昨天'],
    ['day before', '2026-12-12T15:00:00Z', '前天'],
    ['three days', '2026-12-11T15:00:00Z', '3天前'],
    ['six days', '2026-12-08T15:00:00Z', '6天前'],
    ['seven days', '2026-12-07T15:00:00Z', '12月7日'],
    ['last year', '2025-12-31T15:00:00Z', '2025年12月31日'],
    ['unreadable', 'soon', ''],
  ])('%s', (_n, at, label) => expect(dayLabel(at, EARLY)).toBe(label));
});

describe('business times in Shanghai', () => {
  it.each([
    ['2026-03-05', '2026-03-05'],
    ['2026-03-05 09:07:33', '2026-03-05 09:07'],
    ['2026-03-05T09:07', '2026-03-05 09:07'],
    ['2026-03-05T01:07:33Z', '2026-03-05 09:07'],
    ['2026-03-05T23:30:00+00:00', '2026-03-06 07:30'],
    ['2026-03-05T09:07:00+0800', '2026-03-05 09:07'],
    ['下周', '下周'],
    // What cannot be read shows as given, without controls and direction characters, on one line and short.
    ['昨天\u202e午下\u0007', '昨天午下'],
    [' 周一\n上午\u0085 ', '周一 上午'],
    [`很久以前${'字'.repeat(3000)}`, `很久以前${'字'.repeat(36)}…`],
  ])('time %s', (input, shown) => {
    expect(formatTime(input)).toBe(shown);
  });

  it('an age or an output\'s time that cannot be read shows cleaned and short too', () => {
    for (const shown of [relativeTime('昨天\u202e午下\u0007', NOW), outputTime('昨天\u202e午下\u0007', NOW)]) expect(shown).toBe('昨天午下');
    expect(relativeTime(`很久${'字'.repeat(100)}`, NOW)).toHaveLength(41);
  });

  it('diagnosis time in Shanghai, or nothing when unreadable', () => {
    expect(formatDiagnosisTime('2026-12-13T18:05:00Z')).toBe('2026/12/14 02:05');
    expect(formatDiagnosisTime('昨晚')).toBeNull();
    expect(formatDiagnosisTime(undefined)).toBeNull();
  });

  it('overdue days: rounded days since a close date read at 00:00 UTC+8', () => {
    const now = Date.parse('2026-12-14T10:00:00+08:00');
    expect(overdueDays('2026-12-04', now)).toBe(10);
    expect(overdueDays('2026-12-13 20:00', now)).toBe(1);
    expect(overdueDays('2026-12-14 12:00', now)).toBeNull();
    expect(overdueDays('不详', now)).toBeNull();
  });

  it('deadline days count Shanghai calendar days', () => {
    const lateEvening = Date.parse('2026-12-14T23:30:00+08:00');
    expect([calendarDaysUntil('2026-12-14', lateEvening), calendarDaysUntil('2026-12-15', lateEvening), calendarDaysUntil('2026-12-10', lateEvening)]).toEqual([0, 1, -4]);
  });
});
