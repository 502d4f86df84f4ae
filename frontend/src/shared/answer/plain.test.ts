import { describe, expect, it } from 'vitest';
import { plainBlocks, plainInline } from './plain';

describe('plain blocks', () => {
  it.each([
    ['headings stop at four marks', '#### 四\n##### 五', [
      { kind: 'heading', level: 4, text: '四' }, { kind: 'paragraph', lines: ['##### 五'] }]],
    ['an unterminated fence runs to the end, marks inside stay text', 'x\n```py\n# not a heading\n- nor a list', [
      { kind: 'paragraph', lines: ['x'] }, { kind: 'code', lang: 'py', text: '# not a heading\n- nor a list' }]],
    ['a fence closes only on its own marker', '~~~\n```\n~~~', [{ kind: 'code', lang: '', text: '```' }]],
    ['table rows take the header width', '| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |', [
      { kind: 'table', header: ['a', 'b'], rows: [['1', ''], ['1', '2']] }]],
    ['a bar line without a separator is prose', '| a | b |\n文字', [{ kind: 'paragraph', lines: ['| a | b |', '文字'] }]],
    ['lists keep their start and continuation lines', '3. 三\n   续\n4. 四\n\n- a\n* b', [
      { kind: 'list', ordered: true, start: 3, items: ['三\n续', '四'] },
      { kind: 'list', ordered: false, start: 1, items: ['a', 'b'] }]],
    ['a paragraph ends where a block begins', '一\n二\n---\n> 引\n> 用', [
      { kind: 'paragraph', lines: ['一', '二'] }, { kind: 'rule' }, { kind: 'quote', lines: ['引', '用'] }]],
  ])('%s', (_name, text, blocks) => {
    expect(plainBlocks(text)).toEqual(blocks);
  });
});

describe('plain inline marks', () => {
  it.each([
    ['code keeps marks as written', '`**x**` y', [{ kind: 'code', text: '**x**' }, { kind: 'text', text: ' y' }]],
    ['snake_case and paths stay whole', 'my_file_name sources/a_b_.md', [{ kind: 'text', text: 'my_file_name sources/a_b_.md' }]],
    ['bold, italics and a link with marks inside', '**粗** _斜_ [**报**告](https://x.example "t")', [
      { kind: 'strong', children: [{ kind: 'text', text: '粗' }] },
      { kind: 'text', text: ' ' },
      { kind: 'em', children: [{ kind: 'text', text: '斜' }] },
      { kind: 'text', text: ' ' },
      { kind: 'link', href: 'https://x.example', children: [{ kind: 'strong', children: [{ kind: 'text', text: '报' }] }, { kind: 'text', text: '告' }] }]],
  ])('%s', (_name, text, nodes) => {
    expect(plainInline(text)).toEqual(nodes);
  });
});
