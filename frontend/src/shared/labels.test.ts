import { describe, expect, it } from 'vitest';
import { kindLabel } from '../classic/cockpit/model';
import { labelOf } from './labels';
import { OBJECT_TEXT, TYPE_LABEL } from './objects/strings';
import { statusLabel } from './recordings/model';

describe('words for a runtime enum', () => {
  it.each([
    ['an object type', (v: string) => labelOf(TYPE_LABEL, v, OBJECT_TEXT.otherType), 'project', '项目交付', '对象'],
    ['a job status', statusLabel, 'completed', '已完成', '状态未知'],
    ['a cockpit kind', kindLabel, 'material', '材料', '报告'],
  ])('%s: a known value by its word, an unknown one by the neutral word', (_, label, known, word, neutral) => {
    expect(label(known)).toBe(word);
    for (const unknown of ['unheard_of_project', 'constructor', '__proto__', '\u202eproject', '']) expect(label(unknown)).toBe(neutral);
  });

  it('a cockpit report type keeps the materials\' name for it', () => {
    expect(kindLabel('weekly')).toBe('周报');
  });
});
