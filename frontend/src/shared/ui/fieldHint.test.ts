import { describe, expect, it } from 'vitest';
import { hintThatFits } from './fieldHint';

// One unit of width a character, so room counts characters.
const width = (t: string) => [...t].length;

describe('hintThatFits', () => {
  it.each([
    ['the whole hint where it fits', ['搜索客户、商机', '搜索'], 7, '搜索客户、商机'],
    ['a shorter form where only it fits', ['搜索客户、商机', '搜索全部'], 5, '搜索全部'],
    ['the shortest form cut with an ellipsis where none fits', ['搜索客户、商机、行动、材料'], 8, '搜索客户、商机…'],
    ['a cut that does not end on a separator', ['搜索客户、商机'], 6, '搜索客户…'],
    ['a cut that does not end on an opening bracket', ['搜索全部（按标题）'], 6, '搜索全部…'],
    ['only the ellipsis in a box too small for one character and it', ['搜索'], 1, '…'],
  ])('%s', (_name, hints, room, shown) => {
    expect(hintThatFits(hints, room, width)).toBe(shown);
  });
});
