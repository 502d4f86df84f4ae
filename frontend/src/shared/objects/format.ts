// Formatting of the object page's figures and times. Business times are
// shown in the Asia/Shanghai zone; a date alone means that day in UTC+8.

export const SHANGHAI = 'Asia/Shanghai';
const DAY_MS = 86_400_000;
const UTC8_MS = 8 * 3_600_000;

/** Cuts a text to `max` code points, adding the mark only when something was cut. */
export function cut(text: string, max: number, mark: string): { text: string; cut: boolean } {
  const points = [...text];
  if (points.length <= max) return { text, cut: false };
  return { text: points.slice(0, max).join('') + mark, cut: true };
}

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
 * anything else unchanged.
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
  return value;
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
  const days = Math.round((nowMs - t) / DAY_MS);
  return days > 0 ? days : null;
}

/** Calendar days from today to a date, both as Shanghai calendar days. */
export function calendarDaysUntil(date: unknown, nowMs: number): number | null {
  const t = instantOf(date);
  if (t === null) return null;
  const day = (ms: number) => Math.floor((ms + UTC8_MS) / DAY_MS);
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

let groupingFormat: Intl.NumberFormat | undefined;
const grouping = () => (groupingFormat ??= new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 }));

/** A number in the reply as a number, or null; accepts numbers and numeric texts with grouping commas. */
export function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const v = value.trim().replace(/,/g, '');
  if (!/^-?\d+(\.\d+)?$/.test(v)) return null;
  return Number(v);
}

/** zh-CN grouping with at most two decimals; texts that are not numbers unchanged. */
export function formatNumber(value: unknown): string {
  const n = numberOf(value);
  if (n === null) return typeof value === 'string' ? value : '';
  return grouping().format(n);
}

/**
 * An amount in whole cents, or null. Decimal digits are read from the text,
 * so 1.005 is 101 cents rather than what binary floating point makes of it.
 */
export function cents(value: unknown): number | null {
  if (numberOf(value) === null) return null;
  const text = typeof value === 'number' ? String(value) : String(value).trim().replace(/,/g, '');
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text);
  if (!m) return Math.round((numberOf(value) as number) * 100);
  const frac = (m[3] ?? '').padEnd(3, '0');
  const whole = Number(m[2]) * 100 + Number(frac.slice(0, 2)) + (Number(frac[2]) >= 5 ? 1 : 0);
  return m[1] ? -whole : whole;
}

export const formatCents = (c: number): string => grouping().format(c / 100);
