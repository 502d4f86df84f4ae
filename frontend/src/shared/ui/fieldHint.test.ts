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
    ['a cut past the separators a hint starts with', ['（、搜索客户'], 5, '（、搜索…'],
    ['only the ellipsis where a hint is all separators', ['（、，'], 2, '…'],
  ])('%s', (_name, hints, room, shown) => {
    expect(hintThatFits(hints, room, width)).toBe(shown);
  });

  it('cuts a hint of thousands of characters to the field with a few measures', () => {
    const long = `问问远航物流续约${'字'.repeat(3000)}`;
    const measured: number[] = [];
    const counting = (t: string) => { measured.push([...t].length); return width(t); };
    expect(hintThatFits([long], 12, counting)).toBe('问问远航物流续约字字字…');
    // Measuring every shorter start in turn (thousands of texts of thousands of characters) stalls the page.
    expect(measured.length).toBeLessThan(30);
  });
});
