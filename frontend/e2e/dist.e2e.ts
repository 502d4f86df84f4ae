// The production build's layout: which files it emits, what the start
// document and the entry chunk load first, and how large each chunk may grow.
// The core embeds exactly these files, so a new chunk, a lost one or a chunk
// that suddenly carries a whole library shows up here.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DIST, openApp, servedApp } from './harness';
import { StandInCore } from './standInCore';

const KiB = 1024;

// Base name and extension → how many files of it the build emits, and the
// largest size each may have (bytes, uncompressed).
const LAYOUT: Record<string, { min: number; max: number; budget: number }> = {
  'index.js': { min: 3, max: 3, budget: 0 }, // the entry and the two plugin clients, budgeted below
  'App.js': { min: 1, max: 1, budget: 1024 * KiB },
  'QuorV2App.js': { min: 1, max: 1, budget: 1536 * KiB },
  'styles.css': { min: 2, max: 2, budget: 200 * KiB },
  'skill-options.js': { min: 1, max: 1, budget: 832 * KiB }, // with the dialog, pop-over and menu primitives, the page's tooltip, its one Esc order, and the shared answer, time, display-text and error-reading modules both UIs use
  'vendor-icons.js': { min: 1, max: 1, budget: 120 * KiB },
  'PdfDocumentView.js': { min: 1, max: 2, budget: 60 * KiB },
  'PptxDocumentView.js': { min: 1, max: 2, budget: 80 * KiB },
  'pdfWorker.js': { min: 1, max: 1, budget: 450 * KiB },
  'pdf.worker.min.mjs': { min: 1, max: 1, budget: 1150 * KiB },
  'browser.js': { min: 1, max: 1, budget: 640 * KiB },
  '32x32.png': { min: 1, max: 1, budget: 8 * KiB },
  'quor-avatar.png': { min: 0, max: 1, budget: 64 * KiB },
  'obsidian-logo.png': { min: 0, max: 1, budget: 64 * KiB },
};
const ENTRY_BUDGET = 180 * KiB; // boot code with React's DOM renderer
const PLUGIN_CLIENT_BUDGET = 8 * KiB;

const ASSET = /^assets\/(.+)-[\w-]{8}\.(js|mjs|css|png)$/;

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [relative(DIST, path)];
  });
}

/** The chunks a module imports statically (dynamic `import(...)` excluded). */
function staticImports(code: string): string[] {
  const out = new Set<string>();
  const pattern = /\b(?:import|export)\s*(?:\{[^}]*\}|\*(?:\s*as\s*[\w$]+)?|[\w$]+(?:\s*,\s*\{[^}]*\})?)?\s*(?:from)?\s*["']\.\/([^"']+)["']/g;
  for (const m of code.matchAll(pattern)) out.add(m[1]);
  return [...out];
}

const baseOf = (file: string) => ASSET.exec(`assets/${file}`)?.[1];

describe('build layout', () => {
  const files = listFiles(DIST).map((f) => f.split('\\').join('/')).sort();
  const html = readFileSync(join(DIST, 'index.html'), 'utf8');
  const entry = /<script type="module"[^>]*src="\.\/assets\/([^"]+)"/.exec(html)?.[1] ?? '';
  const size = (file: string) => statSync(join(DIST, file)).size;

  it('emits only the known files, each as often as expected', () => {
    const strays: string[] = [];
    const counts = new Map<string, number>();
    for (const file of files) {
      if (file === 'index.html') continue;
      const m = ASSET.exec(file);
      const key = m ? `${m[1]}.${m[2]}` : '';
      if (!(key in LAYOUT)) strays.push(file);
      else counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    expect(strays).toEqual([]);
    const wrong = Object.entries(LAYOUT)
      .filter(([key, { min, max }]) => (counts.get(key) ?? 0) < min || (counts.get(key) ?? 0) > max)
      .map(([key]) => `${key}: ${counts.get(key) ?? 0}`);
    expect(wrong).toEqual([]);
  });

  it('the start document loads the entry chunk and preloads vendor-icons only', () => {
    expect(baseOf(entry)).toBe('index');
    const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*href="\.\/assets\/([^"]+)"/g)].map((m) => baseOf(m[1]));
    expect(preloads).toEqual(['vendor-icons']);
    expect([...html.matchAll(/<script type="module"/g)]).toHaveLength(1);
  });

  it('the entry chunk imports vendor-icons and nothing else', () => {
    const imports = staticImports(readFileSync(join(DIST, 'assets', entry), 'utf8'));
    expect(imports.map(baseOf)).toEqual(['vendor-icons']);
  });

  it('every chunk stays within its budget', () => {
    const over: string[] = [];
    for (const file of files) {
      const m = ASSET.exec(file);
      if (!m) continue;
      const key = `${m[1]}.${m[2]}`;
      const budget = key !== 'index.js' ? LAYOUT[key]?.budget : file.endsWith(entry) ? ENTRY_BUDGET : PLUGIN_CLIENT_BUDGET;
      if (budget !== undefined && size(file) > budget) over.push(`${file}: ${size(file)} > ${budget}`);
    }
    expect(over).toEqual([]);
  });
});

describe('a shared chunk that fails to load', () => {
  const app = servedApp();

  it('shows the asset diagnostic instead of leaving the boot text up', async () => {
    const session = await openApp(app.browser, 'about:blank', new StandInCore());
    try {
      await session.page.route(/skill-options-[\w-]{8}\.js$/, (route) => route.fulfill({ status: 404, body: '' }));
      await session.page.goto(app.url);
      await session.page.getByTestId('boot-diagnostic').waitFor();
      expect(await session.page.locator('h1').textContent()).toBe('Quor 前端资源加载失败');
    } finally {
      await session.close();
    }
  });
});
