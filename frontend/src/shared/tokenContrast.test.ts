// The colour tokens read well in both themes of both UIs: text on every ground
// at 4.5:1, field edges and the focus ring at 3:1 (the real-app tour checks the
// screens; this catches a token changed to an unreadable value at once).
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '..');

type Vars = Record<string, string>;

function block(file: string, selector: string): Vars {
  const text = readFileSync(join(SRC, file), 'utf8');
  const body = new RegExp(`^${selector.replace(/[[\]]/g, '\\$&')} \\{([^}]*)\\}`, 'm').exec(text)?.[1] ?? '';
  return Object.fromEntries([...body.matchAll(/(--q-[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const LIGHT = ':root, [data-theme=light]';
const DARK = '[data-theme=dark]';
const base = { light: block('shared/tokens.css', LIGHT), dark: block('shared/tokens.css', DARK) };
const upgrade = { light: block('upgrade/styles.css', LIGHT), dark: block('upgrade/styles.css', DARK) };
const THEMES: [string, Vars][] = [
  ['classic light', base.light],
  ['classic dark', { ...base.light, ...base.dark }],
  ['upgrade light', { ...base.light, ...upgrade.light }],
  ['upgrade dark', { ...base.light, ...base.dark, ...upgrade.dark }],
];

type Rgba = [number, number, number, number];

function parse(value: string): Rgba {
  const hex = /^#([0-9a-f]{6})$/i.exec(value);
  if (hex) return [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16)).concat(1) as Rgba;
  const fn = /^rgba\(([^)]*)\)$/.exec(value);
  if (fn) return fn[1].split(',').map(Number) as Rgba;
  throw new Error(`not a colour: ${value}`);
}

const over = (top: Rgba, under: Rgba): Rgba => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1) as Rgba;

function luminance([r, g, b]: Rgba): number {
  const f = (v: number) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
}

function ratio(a: Rgba, b: Rgba): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

const GROUNDS = ['--q-bg', '--q-surface', '--q-sunken', '--q-hover'];
const TEXTS = ['--q-text', '--q-muted', '--q-accent', '--q-danger-text', '--q-success-text', '--q-warning-text'];

/** [foreground, background (a soft fill is laid over each ground), at least]. */
function pairs(vars: Vars): [string, string, number][] {
  const hues = Object.keys(vars).filter((k) => k.startsWith('--q-hue-'));
  return [
    ...GROUNDS.flatMap((g) => [...TEXTS, ...hues].map((t): [string, string, number] => [t, g, 4.5])),
    ...GROUNDS.flatMap((g) => [['--q-field-border', g, 3], ['--q-accent', g, 3]] as [string, string, number][]),
    ['--q-on-accent', '--q-accent', 4.5],
    ['--q-on-danger', '--q-danger', 4.5],
    ['--q-toast-text', '--q-toast-bg', 4.5],
    ...['--q-bg', '--q-surface'].flatMap((g) => [
      ['--q-danger-text', `--q-danger-soft over ${g}`, 4.5],
      ['--q-success-text', `--q-success-soft over ${g}`, 4.5],
      ['--q-warning-text', `--q-warning-soft over ${g}`, 4.5],
    ] as [string, string, number][]),
  ];
}

describe('colour tokens', () => {
  it.each(THEMES)('%s: text, field edges and fills reach their contrast', (_name, vars) => {
    const colour = (name: string): Rgba => {
      const [top, , ground] = name.split(' ');
      return ground ? over(parse(vars[top]), parse(vars[ground])) : parse(vars[name]);
    };
    const short = pairs(vars)
      .map(([fg, bg, need]) => ({ fg, bg, need, got: ratio(colour(fg), colour(bg)) }))
      .filter(({ got, need }) => got < need)
      .map(({ fg, bg, need, got }) => `${fg} on ${bg}: ${got.toFixed(2)} < ${need}`);
    expect(short).toEqual([]);
  });
});
