// The page's times: ages ("刚刚", "<n> 分钟前"), calendar days, local dates,
// durations, and business times, which are read and shown in Asia/Shanghai
// whatever the machine's zone (a date alone means that day in UTC+8).
import { TIME_TEXT as T } from './strings';
import { bounded, oneLine } from '../displayText';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const UTC8_MS = 8 * HOUR;
export const SHANGHAI = 'Asia/Shanghai';

/** How many characters a time the page cannot read shows at most. */
const UNREAD_TIME_LIMIT = 40;

/**
 * A time the page cannot read ("昨天下午", a label of the runtime's) as it is
 * shown: on one line, without controls and direction characters, and short.
 */
function unreadTime(value: unknown): string {
  return typeof value === 'string' ? bounded(oneLine(value).trim(), UNREAD_TIME_LIMIT) : '';
}

/** A moment in ms from epoch milliseconds or a text Date.parse reads, else null. */
export function readInstant(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

// ---------------------------------------------------------------- ages and days

/**
 * "刚刚", "<n> 分钟前", "<n> 小时前" or the local month, day and time (with
 * the year when it is not this year). A time ahead of ours — a runtime clock
 * running fast — reads "刚刚" rather than a negative age. The literals
 * "刚刚" and "待确认" pass unchanged; anything unreadable shows as given,
 * cleaned and cut short.
 */
export function relativeTime(value: unknown, now: number): string {
  if (value === T.justNow || value === T.unconfirmed) return value;
  const at = readInstant(value);
  if (at === null) return unreadTime(value);
  const age = now - at;
  if (age < MINUTE) return T.justNow;
  if (age < HOUR) return T.minutesAgo(Math.floor(age / MINUTE));
  if (age < DAY) return T.hoursAgo(Math.floor(age / HOUR));
  const date = new Date(at);
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  return date.toLocaleString('zh-CN', {
    ...(sameYear ? {} : { year: 'numeric' }),
    month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit',
  });
}

/** The full local date and time, for tooltips. */
export function fullLocalTime(value: unknown): string {
  const at = readInstant(value);
  return at === null ? '' : new Date(at).toLocaleString('zh-CN');
}

/** "刚刚", "<n>分钟前", "<n>小时前", "<n>天前" under a week, else relativeTime's form. */
export function outputTime(value: unknown, now: number): string {
  const at = readInstant(value);
  if (at === null) return unreadTime(value);
  const age = now - at;
  if (age < MINUTE) return T.justNow;
  if (age < HOUR) return T.compact.minutesAgo(Math.floor(age / MINUTE));
  if (age < DAY) return T.compact.hoursAgo(Math.floor(age / HOUR));
  if (age < 7 * DAY) return T.compact.daysAgo(Math.floor(age / DAY));
  return relativeTime(at, now);
}

/** "刚刚" within the hour (and for a time ahead of ours), then by local calendar day. */
export function dayLabel(value: unknown, now: number): string {
  const at = readInstant(value);
  if (at === null) return '';
  if (now - at < HOUR) return T.justNow;
  const a = new Date(at);
  const n = new Date(now);
  const days = Math.round((new Date(n.getFullYear(), n.getMonth(), n.getDate()).getTime() - new Date(a.getFullYear(), a.getMonth(), a.getDate()).getTime()) / DAY);
  if (days <= 0) return T.day.today;
  if (days === 1) return T.day.yesterday;
  if (days === 2) return T.day.dayBefore;
  if (days <= 6) return T.day.daysAgo(days);
  return a.getFullYear() === n.getFullYear() ? T.day.monthDay(a.getMonth() + 1, a.getDate()) : T.day.yearMonthDay(a.getFullYear(), a.getMonth() + 1, a.getDate());
}

/** "<n>ms" (at least 1), "<n>s", "<m>m<s>s" or "<m>m"; null for no usable value. */
export function formatDuration(ms: unknown): string | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return null;
  if (ms < 1000) return `${Math.max(1, Math.round(ms))}ms`;
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return s > 0 ? `${m}m${s}s` : `${m}m`;
}

// ---------------------------------------------------------------- business times (Asia/Shanghai)

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;
const LOCAL_TIME = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/;
const ZONED_TIME = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$/i;

// Formatters are built on first use: setting one up (a time zone above all)
// costs tens of ms, which loading the app should not pay for.
let shanghaiPartsFormat: Intl.DateTimeFormat | undefined;
const shanghaiParts = () => (shanghaiPartsFormat ??= new Intl.DateTimeFormat('en-GB', {
  timeZone: SHANGHAI, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
}));

function partsOf(ms: number): Record<string, string> {
  const out: Record<string, string> = {};
  for (const p of shanghaiParts().formatToParts(new Date(ms))) out[p.type] = p.value;
  return out;
}

/** "YYYY-MM-DD HH:MM" in Shanghai time. */
function shanghaiMinute(ms: number): string {
  const p = partsOf(ms);
  return `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}`;
}

/**
 * A time of the brief as shown: a date stays a date; a local date-time is
 * shown to the minute; a zoned time is shown to the minute in Shanghai time;
 * anything else as given, cleaned and cut short.
 */
export function formatTime(value: unknown): string {
  if (typeof value !== 'string') return '';
  const v = value.trim();
  if (DATE_ONLY.test(v)) return v;
  const local = LOCAL_TIME.exec(v);
  if (local) return `${local[1]}-${local[2]}-${local[3]} ${local[4]}:${local[5]}`;
  if (ZONED_TIME.test(v)) {
    const ms = Date.parse(v.replace(' ', 'T').replace(/([+-]\d{2})(\d{2})$/, '$1:$2'));
    if (Number.isFinite(ms)) return shanghaiMinute(ms);
  }
  return unreadTime(value);
}

/** The instant of a business date or time; a date alone (or a time without zone) is read in UTC+8. */
export function instantOf(value: unknown): number | null {
  if (typeof value !== 'string') return null;
  const v = value.trim();
  const d = DATE_ONLY.exec(v);
  if (d) return Date.UTC(+d[1], +d[2] - 1, +d[3]) - UTC8_MS;
  const local = LOCAL_TIME.exec(v);
  if (local) return Date.UTC(+local[1], +local[2] - 1, +local[3], +local[4], +local[5], +(local[6] ?? 0)) - UTC8_MS;
  if (ZONED_TIME.test(v)) {
    const ms = Date.parse(v.replace(' ', 'T').replace(/([+-]\d{2})(\d{2})$/, '$1:$2'));
    return Number.isFinite(ms) ? ms : null;
  }
  return null;
}

/** Whole days (rounded) since a past close date; null when it has not passed or cannot be read. */
export function overdueDays(closeDate: unknown, nowMs: number): number | null {
  const t = instantOf(closeDate);
  if (t === null || t >= nowMs) return null;
  const days = Math.round((nowMs - t) / DAY);
  return days > 0 ? days : null;
}

/** Calendar days from today to a date, both as Shanghai calendar days. */
export function calendarDaysUntil(date: unknown, nowMs: number): number | null {
  const t = instantOf(date);
  if (t === null) return null;
  const day = (ms: number) => Math.floor((ms + UTC8_MS) / DAY);
  return day(t) - day(nowMs);
}

let zhDiagnosisFormat: Intl.DateTimeFormat | undefined;
const zhDiagnosis = () => (zhDiagnosisFormat ??= new Intl.DateTimeFormat('zh-CN', {
  timeZone: SHANGHAI, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
}));

/** The diagnosis time: zh-CN date and 24-hour time in Shanghai, or null when unreadable. */
export function formatDiagnosisTime(value: unknown): string | null {
  if (typeof value !== 'string' || !value.trim()) return null;
  const ms = instantOf(value) ?? Date.parse(value);
  if (!Number.isFinite(ms)) return null;
  return zhDiagnosis().format(new Date(ms));
}
