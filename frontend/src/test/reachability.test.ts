// Every module under src is part of the app: reachable from the entry through
// static and dynamic imports. Tests and their helpers are the only exception,
// so code no screen uses is removed instead of left to build up.
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { ENTRY, SRC, isTestModule, listModules, reachableFrom, specifiersOf } from './moduleGraph';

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
});
