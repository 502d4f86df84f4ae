// Formatting of the object page's figures.

/** Cuts a text to `max` code points, adding the mark only when something was cut. */
export function cut(text: string, max: number, mark: string): { text: string; cut: boolean } {
  const points = [...text];
  if (points.length <= max) return { text, cut: false };
  return { text: points.slice(0, max).join('') + mark, cut: true };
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
