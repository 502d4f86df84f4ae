// The style sheets' shape: one shared index gathers every sheet under
// src/shared, both UIs import it first, and colours come from the tokens.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '..');
const SHARED = resolve(__dirname);
const INDEX = join(SHARED, 'index.css');
const TOKENS = join(SHARED, 'tokens.css');
const UI_SHEETS = ['classic/styles.css', 'upgrade/styles.css'].map((f) => join(SRC, f));

function sheets(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sheets(path) : name.endsWith('.css') ? [path] : [];
  });
}

const importsOf = (file: string): string[] =>
  [...readFileSync(file, 'utf8').matchAll(/@import\s+['"]([^'"]+)['"]/g)].map((m) => resolve(dirname(file), m[1]));

/** The sheet without comments and without the palette rules a UI's styles.css may hold. */
function ruleText(file: string): string {
  let text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  if (UI_SHEETS.includes(file)) text = text.replace(/^(:root, \[data-theme=light\]|\[data-theme=dark\]) \{[^}]*\}/gm, '');
  return text;
}

/** A selector list cut at its own commas, not at those inside :is(), :not() or :has(). */
function splitList(list: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    if (list[i] === '(') depth++;
    else if (list[i] === ')') depth--;
    else if (list[i] === ',' && depth === 0) {
      out.push(list.slice(start, i));
      start = i + 1;
    }
  }
  return [...out, list.slice(start)];
}

/** Each selector of each rule (at-rule preludes and keyframe steps left out). */
function selectors(file: string): string[] {
  const text = ruleText(file).replace(/@keyframes[^{]*\{(?:[^{}]*\{[^}]*\})*[^}]*\}/g, '');
  return [...text.matchAll(/([^{}]+)\{[^{}]*\}/g)].flatMap((m) => splitList(m[1]).map((s) => s.trim())).filter((s) => s && !s.startsWith('@'));
}

const COLOUR = /#[0-9a-f]{3,8}\b|\b(rgba?|hsla?|hwb|lab|lch|oklch|oklab)\(|(?<![-\w])(white|black|red|green|blue|grey|gray|orange|yellow|purple|pink)(?![-\w])/gi;

describe('style sheets', () => {
  it('the shared index imports every sheet under src/shared, and only those', () => {
    const all = sheets(SHARED).filter((f) => f !== INDEX).map((f) => relative(SHARED, f)).sort();
    const imported = importsOf(INDEX).map((f) => relative(SHARED, f)).sort();
    expect(imported).toEqual(all);
  });

  it('both UIs import the shared index before anything else', () => {
    for (const file of UI_SHEETS) expect(importsOf(file)[0]).toBe(INDEX);
  });

  it('no shared sheet is imported from anywhere but the shared index', () => {
    const offenders = sheets(SRC).filter((f) => f !== INDEX)
      .flatMap((f) => importsOf(f).filter((i) => i.startsWith(SHARED) && i !== INDEX).map((i) => `${relative(SRC, f)} → ${relative(SRC, i)}`));
    expect(offenders).toEqual([]);
  });

  it('colours come from the tokens', () => {
    const offenders = sheets(SRC).filter((f) => f !== TOKENS).flatMap((f) =>
      ruleText(f).split('\n').flatMap((line, i) => (line.match(COLOUR) ? [`${relative(SRC, f)}:${i + 1}: ${line.trim().slice(0, 80)}`] : [])));
    expect(offenders).toEqual([]);
  });

  it('the tokens define every colour variable for both themes and set the colour scheme', () => {
    const text = readFileSync(TOKENS, 'utf8');
    const block = (selector: string) => new RegExp(`^${selector.replace(/[[\]]/g, '\\$&')} \\{([^}]*)\\}`, 'm').exec(text)?.[1] ?? '';
    const light = block(':root, [data-theme=light]');
    const dark = block('[data-theme=dark]');
    const colourVars = (body: string) => [...body.matchAll(/(--q-[\w-]+):\s*([^;]+);/g)].filter((m) => m[2].match(COLOUR)).map((m) => m[1]).sort();
    expect(light).toMatch(/color-scheme: light;/);
    expect(dark).toMatch(/color-scheme: dark;/);
    expect(colourVars(dark)).toEqual(colourVars(light));
  });

  it("a UI's own sheets never style a shared class", () => {
    const uiSheets = ['classic', 'upgrade'].flatMap((ui) => sheets(join(SRC, ui)));
    const offenders = uiSheets.flatMap((f) => selectors(f).filter((sel) => /\.q-(?!active\b)[\w-]+/.test(sel)).map((sel) => `${relative(SRC, f)}: ${sel}`));
    expect(offenders).toEqual([]);
  });

  it('each shared class has its own rule in one sheet only', () => {
    // A second sheet giving `.q-x` its own rule again wins or loses by import order alone.
    const owner = new Map<string, string[]>();
    for (const f of sheets(SHARED)) {
      for (const sel of selectors(f)) {
        const m = /^\.(q-[\w-]+)$/.exec(sel);
        if (m) owner.set(m[1], [...new Set([...(owner.get(m[1]) ?? []), relative(SRC, f)])]);
      }
    }
    expect([...owner].filter(([, files]) => files.length > 1).map(([cls, files]) => `${cls}: ${files.join(', ')}`)).toEqual([]);
  });

  it('the PDF text layer has its styles: its text is laid out by the page scale and never drawn', () => {
    const all = sheets(SHARED).map((f) => ruleText(f)).join('\n');
    expect(all).toMatch(/\.textLayer :is\(span, br\) \{[^}]*color: transparent;[^}]*position: absolute;/);
    expect(all).toMatch(/\.textLayer \{[^}]*--text-scale-factor: calc\(var\(--total-scale-factor\)/);
  });

  it('every variable a sheet reads is defined', () => {
    const defined = new Set(sheets(SRC).flatMap((f) => [...readFileSync(f, 'utf8').matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1])));
    const missing = sheets(SRC).flatMap((f) =>
      [...ruleText(f).matchAll(/var\((--[\w-]+)(,)?/g)].filter((m) => !m[2] && !defined.has(m[1]) && !/^--(u-rail|total-scale-factor|font-height|scale-x|rotate|min-font-size)/.test(m[1])).map((m) => `${relative(SRC, f)}: ${m[1]}`));
    expect([...new Set(missing)]).toEqual([]);
  });

  it('each animation name is defined once: the sheets share one page, where a later keyframe set replaces an earlier one', () => {
    const defined = sheets(SRC).flatMap((f) => [...ruleText(f).matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => `${m[1]} in ${relative(SRC, f)}`));
    const names = defined.map((d) => d.split(' ')[0]);
    expect(defined.filter((d) => names.filter((n) => n === d.split(' ')[0]).length > 1)).toEqual([]);
  });
});
