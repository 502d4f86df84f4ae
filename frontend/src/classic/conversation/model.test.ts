import { describe, expect, it } from 'vitest';
import { outputForPath } from './model';

const outputs = [
  { id: 'a1', file_path: '/home/u/quor/outputs/周报/华东区第50周周报.md' },
  { id: 'a2', local_path: 'C:\\ws\\outputs\\报价.xlsx' },
];

describe('answer paths', () => {
  it.each([
    ['the full path', '/home/u/quor/outputs/周报/华东区第50周周报.md', 'a1'],
    ['a relative path naming the end', 'outputs/周报/华东区第50周周报.md', 'a1'],
    ['a relative path with ./', './周报/华东区第50周周报.md', 'a1'],
    ['backslashes', 'outputs\\报价.xlsx', 'a2'],
    ['a partial file name is not a match', '50周周报.md', null],
    ['another absolute path with the same end', '/tmp/周报/华东区第50周周报.md', null],
    ['blank', '  ', null],
  ])('%s', (_, path, want) => expect(outputForPath(outputs, path)?.id ?? null).toBe(want));
});
