import { describe, expect, it } from 'vitest';
import type { RunStep } from '../reducer';
import { read as fixture } from '../../test/runtimeTexts';
import { KEYS, type KeyValueStore } from '../storage';
import { ANSWER_DETAIL_LIMIT, readAnswerDetail, writeAnswerDetail } from './answerDetail';

function memory(initial?: string): KeyValueStore & { value: () => string | undefined } {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(KEYS.answerDetail, initial);
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => { data.set(k, v); },
    removeItem: (k) => { data.delete(k); },
    value: () => data.get(KEYS.answerDetail),
  };
}

const steps = fixture<RunStep[]>([{ id: 'plan', title: '读资料', done: true }]);
const diagnostics = { timing: { total_ms: 4200 }, warnings: [] };

describe('what the answers showed, kept across a restart', () => {
  it('reads back what it wrote: steps and figures by answer and trace, and the developer marks', () => {
    const storage = memory();
    writeAnswerDetail(storage, {
      developer: new Map([['s1', { ids: new Set(['assistant-r1']), traces: new Set(['tr-1']), stream: true }]]),
      figures: new Map([['s1', { ids: new Map([['assistant-r1', { progress: steps, diagnostics }]]), traces: new Map([['tr-1', { progress: steps }]]) }]]),
    }, ['s1']);
    const read = readAnswerDetail(storage);
    expect(read.developer.get('s1')).toEqual({ ids: new Set(['assistant-r1']), traces: new Set(['tr-1']), stream: false });
    expect(read.figures.get('s1')?.ids.get('assistant-r1')).toMatchObject({ progress: steps, diagnostics: { timing: { total_ms: 4200 } } });
    expect(read.figures.get('s1')?.traces.get('tr-1')).toMatchObject({ progress: steps });
  });

  it.each([
    ['nothing stored', undefined],
    ['not JSON', '{'],
    ['a list', '[1,2]'],
    ['sessions of the wrong shape', '{"s1":3,"s2":{"ids":[1],"devIds":"x"},"s3":{"ids":{"a":{"progress":"x","diagnostics":7}}}}'],
  ])('%s reads as nothing kept', (_name, stored) => {
    const read = readAnswerDetail(memory(stored));
    expect(read.developer.size + read.figures.size).toBe(0);
  });

  it(`keeps the ${ANSWER_DETAIL_LIMIT} conversations shown last`, () => {
    const storage = memory();
    const ids = Array.from({ length: ANSWER_DETAIL_LIMIT + 5 }, (_, i) => `s${i}`);
    const figures = new Map(ids.map((id) => [id, { ids: new Map([['a', { progress: steps }]]), traces: new Map() }]));
    writeAnswerDetail(storage, { developer: new Map(), figures }, ids);
    const kept = [...readAnswerDetail(storage).figures.keys()];
    expect(kept).toHaveLength(ANSWER_DETAIL_LIMIT);
    expect(kept[0]).toBe('s5');
  });
});
