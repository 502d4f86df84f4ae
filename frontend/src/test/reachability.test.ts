// Every module under src is part of the app: reachable from the entry through
// static and dynamic imports. Tests and their helpers are the only exception,
// so code no screen uses is removed instead of left to build up.
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { ENTRY, SRC, isTestModule, listModules, reachableFrom, specifiersOf } from './moduleGraph';

/** One import circle among `files`, as the modules along it (the first again at the end); null when there is none. */
export function importCircle(files: readonly string[], importsOf: (file: string) => string[]): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const trail: string[] = [];
  const visit = (file: string): string[] | null => {
    state.set(file, 'open');
    trail.push(file);
    for (const next of importsOf(file)) {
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

describe('modules of the app', () => {
  it('reads every kind of import', () => {
    const source = [
      "import a from './a';", "import { b } from \"./b\";", "import type { C } from './c';", "export * from './d';",
      "export { e } from './e';", "import './f.css';", "const g = await import('./g');", "new URL('./h.js', import.meta.url);",
      "// import x from './commented';", "/* import y from './blocked'; */", "const s = 'http://x';",
      "import {\n  i,\n  j,\n} from './ij';",
    ].join('\n');
    expect(specifiersOf(source)).toEqual(['./a', './b', './c', './d', './e', './ij', './f.css', './g', './h.js']);
  });

  it('are all reachable from the entry, tests and their helpers aside', () => {
    const reachable = reachableFrom(ENTRY);
    const unreachable = listModules(SRC)
      .filter((file) => !isTestModule(file) && !reachable.has(file))
      .map((file) => path.relative(SRC, file).split(path.sep).join('/'))
      .sort();
    expect(unreachable).toEqual([]);
  });

  it('finds an import circle, type imports included', () => {
    const graph: Record<string, string[]> = { a: ['b'], b: ['c'], c: ['d'], d: ['b'], e: [] };
    expect(importCircle(['a', 'e'], (f) => graph[f])).toEqual(['b', 'c', 'd', 'b']);
    expect(importCircle(['a', 'e'], (f) => (f === 'd' ? [] : graph[f]))).toBeNull();
  });

  it('import no module that imports them back, however far round', () => {
    const modules = listModules(SRC).filter((file) => !isTestModule(file));
    const importsOf = (file: string) => specifiersOf(readFileSync(file, 'utf8'))
      .map((specifier) => resolveModule(file, specifier))
      .filter((target): target is string => target !== null && isModule(target));
    const circle = importCircle(modules, importsOf);
    expect(circle?.map((file) => path.relative(SRC, file).split(path.sep).join('/')) ?? null).toBeNull();
  });
});
