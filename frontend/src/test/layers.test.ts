// Shared modules that others build on never reach back up into them: the
// arrows between these folders run one way, so either side can change
// without dragging the other into its imports. And no module imports one that
// imports it back.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { SRC, importCircle, isTestModule, listModules, reachableFrom } from './moduleGraph';

const rel = (file: string) => path.relative(SRC, file).split(path.sep).join('/');
const under = (folder: string) => (file: string) => file.startsWith(`${folder}/`);
const sharedFoldersBut = (own: string) => readdirSync(path.join(SRC, 'shared'), { withFileTypes: true })
  .filter((d) => d.isDirectory() && `shared/${d.name}` !== own).map((d) => `shared/${d.name}`);

// A folder, and the folders none of its modules may reach through any chain of imports.
const BELOW: Array<[string, string[]]> = [
  ['shared/answer', ['shared/conversation']],
  ['shared/todo', ['shared/workpanel']],
  ['shared/overview', ['shared/conversation']],
  // The page's times sit below every feature: they reach nothing outside their folder.
  ['shared/time', ['classic', 'upgrade', 'boot', ...sharedFoldersBut('shared/time')]],
];

describe('layers', () => {
  it.each(BELOW)('%s reaches nothing above it', (folder, above) => {
    const own = listModules(path.join(SRC, folder)).filter((f) => !isTestModule(f));
    expect(own.length).toBeGreaterThan(0);
    const reached = [...reachableFrom(...own)].map(rel);
    expect(reached.filter((f) => above.some((a) => under(a)(f)))).toEqual([]);
  });

  it('an import circle is found, however far round', () => {
    const graph: Record<string, string[]> = { a: ['b'], b: ['c'], c: ['d'], d: ['b'], e: [] };
    expect(importCircle(['a', 'e'], (f) => graph[f])).toEqual(['b', 'c', 'd', 'b']);
    expect(importCircle(['a', 'e'], (f) => (f === 'd' ? [] : graph[f]))).toBeNull();
  });

  it('no module imports one that imports it back, type imports included', () => {
    const circle = importCircle(listModules(SRC).filter((f) => !isTestModule(f)));
    expect(circle?.map(rel) ?? null).toBeNull();
  });
});
