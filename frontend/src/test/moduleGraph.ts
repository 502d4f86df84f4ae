// The app's import graph as the checks on its modules read it: every module
// under src, the specifiers of a module's imports, and what a module reaches.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const ENTRY = path.join(SRC, 'main.tsx');
const EXTENSIONS = ['.ts', '.tsx', '.mts', '.js', '.mjs'];

/** Tests, and the helpers only tests use: the test folder and files named as test support. */
export function isTestModule(file: string): boolean {
  const rel = path.relative(SRC, file).split(path.sep).join('/');
  return /\.(test|spec)\.[cm]?[jt]sx?$/.test(rel) || rel.startsWith('test/') || /(^|\/)(__tests__|__mocks__)\//.test(rel)
    || /(^|\/)test[A-Z-_.][^/]*$|\.fixtures?\.[jt]sx?$/.test(rel);
}

const isModule = (file: string) => EXTENSIONS.includes(path.extname(file)) && !file.endsWith('.d.ts');

export function listModules(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? listModules(full) : isModule(full) ? [full] : [];
  });
}

/** Specifiers of import and export statements, dynamic imports and worker URLs; comments left out. */
export function specifiersOf(source: string): string[] {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');
  const found: string[] = [];
  const patterns = [
    /\b(?:import|export)\s+(?:type\s+)?[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
    /\bnew\s+URL\s*\(\s*['"]([^'"]+)['"]\s*,\s*import\.meta\.url/g,
  ];
  for (const pattern of patterns) for (const m of code.matchAll(pattern)) found.push(m[1]);
  return found;
}

function resolveModule(from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const bare = path.resolve(path.dirname(from), specifier.replace(/\?.*$/, ''));
  const candidates = [bare, ...EXTENSIONS.map((e) => bare + e), ...EXTENSIONS.map((e) => path.join(bare, `index${e}`))];
  for (const candidate of candidates) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch { /* next */ }
  }
  return null;
}

/** The modules a module imports (type imports included). */
export function importsOf(file: string): string[] {
  return specifiersOf(readFileSync(file, 'utf8'))
    .map((specifier) => resolveModule(file, specifier))
    .filter((target): target is string => target !== null && isModule(target));
}

export function reachableFrom(...entries: string[]): Set<string> {
  const seen = new Set<string>(entries);
  const queue = [...entries];
  while (queue.length > 0) {
    const file = queue.pop()!;
    for (const target of importsOf(file)) {
      if (!seen.has(target)) {
        seen.add(target);
        queue.push(target);
      }
    }
  }
  return seen;
}

/** One import circle among `files`, as the modules along it (the first again at the end); null when there is none. */
export function importCircle(files: readonly string[], importsOfFile: (file: string) => string[] = importsOf): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const trail: string[] = [];
  const visit = (file: string): string[] | null => {
    state.set(file, 'open');
    trail.push(file);
    for (const next of importsOfFile(file)) {
      if (state.get(next) === 'open') return [...trail.slice(trail.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    trail.pop();
    state.set(file, 'done');
    return null;
  };
  for (const file of files) {
    if (state.has(file)) continue;
    const found = visit(file);
    if (found) return found;
  }
  return null;
}
