// The classic UI never reaches into the upgrade UI: that would pull in a
// chunk and a style sheet the classic page does not have.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { expect, it } from 'vitest';

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : /\.(ts|tsx|css)$/.test(name) ? [path] : [];
  });
}

it('no classic module imports from src/upgrade', () => {
  const root = resolve(__dirname);
  const offenders = files(root).filter((f) => /from\s+['"][^'"]*\/upgrade\/|@import\s+['"][^'"]*\/upgrade\//.test(readFileSync(f, 'utf8')));
  expect(offenders).toEqual([]);
});
