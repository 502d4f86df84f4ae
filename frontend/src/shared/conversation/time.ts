// Times, durations and token counts as the conversation shows them.
import { CONVERSATION_TEXT as T } from './strings';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

function toMillis(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

/**
 * "刚刚", "<n> 分钟前", "<n> 小时前" or the local month, day and time (with
 * the year when it is not this year). A time ahead of ours — a runtime clock
 * running fast — reads "刚刚" rather than a negative age. The literals
 * "刚刚" and "待确认" pass unchanged; anything unreadable shows as given.
 */
export function relativeTime(value: unknown, now: number): string {
  if (value === T.justNow || value === T.unconfirmed) return value;
  const at = toMillis(value);
  if (at === null) return typeof value === 'string' ? value : '';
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
  const at = toMillis(value);
  return at === null ? '' : new Date(at).toLocaleString('zh-CN');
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

/** Integers under 10,000, then thousands: "12.3k", and "123k" from 100,000. */
export function formatTokens(count: unknown): string | null {
  if (typeof count !== 'number' || !Number.isFinite(count) || count < 0) return null;
  if (count < 10_000) return String(Math.round(count));
  if (count < 100_000) return `${(count / 1000).toFixed(1)}k`;
  return `${Math.round(count / 1000)}k`;
}
