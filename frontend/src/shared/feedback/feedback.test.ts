import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AttributionPoll, attributionFailureText, readAttribution, type AttributionState } from './attributionPoll';
import { canSubmit, decisionsByTrace, failureText, LOG, staleTraceIds, submitFeedback, type FeedbackLogEntry, type FeedbackPort } from './model';
import { BAD_TYPE_PIECES, badTypeLabel, BAD_TYPE_ROWS, sceneLabel } from './strings';

const conversation = [
  { id: 'u1', role: 'user' as const }, { id: 'a1', role: 'assistant' as const },
  { id: 'u2', role: 'user' as const }, { id: 'a2', role: 'assistant' as const },
];

function port(adjudicate: () => Promise<unknown>, failLogs = false) {
  const logs: FeedbackLogEntry[] = [];
  const calls: Array<Record<string, unknown>> = [];
  const p: FeedbackPort = {
    log: async (e) => { logs.push(e); if (failLogs) throw new Error('log down'); },
    adjudicate: async (input) => { calls.push(input); return adjudicate(); },
  };
  return { p, logs, calls };
}

const base = { session: { session_id: 's1', status: 'done' }, conversation, traceId: 't2', messageId: 'a2' };

describe('feedback submission', () => {
  it('a bad answer: logs in order, sends the turn and its one type, reports attribution', async () => {
    const { p, logs, calls } = port(async () => ({ case_id: 'c1', status: 'recorded', target_path: '/x', attribution_triggered: true }));
    const outcome = await submitFeedback(p, { ...base, decision: 'bad', scene: 's2m', badType: 'BAD_FACT_INCORRECT' });
    expect(outcome).toEqual({ ok: true, caseId: 'c1', status: 'recorded', attributionTriggered: true });
    expect(calls).toEqual([{
      session_id: 's1', trace_id: 't2', turn_end: 1, decision: 'bad', bm_caseset_type: 'failure',
      scene: 'core', answer_bad_types: ['BAD_FACT_INCORRECT'],
    }]);
    expect(logs.map((l) => [l.level, l.message])).toEqual([
      ['info', LOG.submitted], ['info', LOG.invoking], ['info', LOG.succeeded],
    ]);
    expect(logs[0].fields).toEqual({ session_id: 's1', trace_id: 't2', message_id: 'a2', decision: 'bad', scene: 'core', answer_bad_types: ['BAD_FACT_INCORRECT'] });
    expect(logs[2].fields).toEqual({ case_id: 'c1', status: 'recorded', target_path: '/x' });
  });

  it('a good answer carries its scene and no types, and survives failing logs', async () => {
    const { p, calls } = port(async () => ({}), true);
    const outcome = await submitFeedback(p, { ...base, messageId: 'a1', traceId: 't1', decision: 'good', scene: 'pmo', badType: 'BAD_GOAL_NOT_MET' });
    expect(outcome).toMatchObject({ ok: true, attributionTriggered: false });
    expect(calls[0]).toMatchObject({ turn_end: 0, bm_caseset_type: 'good', scene: 'pmo', answer_bad_types: [] });
  });

  it.each([
    ['running session', { session_id: 's1', status: 'running' }, 'running'],
    ['no session', null, null],
  ])('%s: refused as adjudication_not_ready without a call', async (_, session, status) => {
    const { p, logs, calls } = port(async () => ({}));
    expect(await submitFeedback(p, { ...base, session, decision: 'good', scene: 'pmo' }))
      .toEqual({ ok: false, code: 'adjudication_not_ready', message: 'adjudication_not_ready', thrown: true });
    expect(calls).toEqual([]);
    expect(logs[1]).toEqual({ level: 'error', message: LOG.notReady, fields: { error_code: 'adjudication_not_ready', session_status: status } });
  });

  it('a message not in the conversation is logged twice before the call', async () => {
    const { p, logs, calls } = port(async () => ({}));
    await submitFeedback(p, { ...base, messageId: 'gone', decision: 'good', scene: 'pmo' });
    expect(logs.slice(1, 3)).toEqual([
      { level: 'info', message: LOG.noMessage, fields: { conversation_message_count: 4 } },
      { level: 'info', message: LOG.noTurn, fields: { message_index: -1, turn_end: -1 } },
    ]);
    expect(calls[0].turn_end).toBe(-1);
  });

  it.each([
    [{ code: 'case_write_failed', message: '写入失败' }, 'case_write_failed', '写入失败', true],
    [new Error('运行时已停止'), '运行时已停止', '运行时已停止', true],
    [new Error('runtime down'), 'runtime down', '操作没有完成（runtime down），请稍后重试', true],
    ['运行时拒绝', '运行时拒绝', '运行时拒绝', false],
    [null, 'unknown_error', '', false],
    ['{"code":"case_write_failed","message":""}', '{"code":"case_write_failed","message":""}', '操作没有完成（case_write_failed），请稍后重试', false],
  ])('a failed call %#', async (error, code, message, thrown) => {
    const { p, logs } = port(async () => { throw error; });
    expect(await submitFeedback(p, { ...base, decision: 'good', scene: 'pmo' })).toEqual({ ok: false, code, message, thrown });
    expect(logs.at(-1)).toEqual({ level: 'error', message: LOG.failed, fields: { error_code: code } });
  });

  it.each([
    ['the store\'s refusal while the run goes', { code: 'adjudication_not_ready', message: 'adjudication_not_ready', thrown: true }, '本轮回答结束后才能提交反馈。', null],
    ['an error object', { code: 'x', message: '写入失败', thrown: true }, '写入失败', '提交失败：写入失败'],
    ['an error without a message', { code: 'unknown_error', message: '', thrown: true }, '提交失败，请重试', '提交失败：'],
    ['a rejected text', { code: 'bare', message: 'bare', thrown: false }, '提交失败，请重试', '提交失败：bare'],
  ])('the failure line for %s', (_, failure, classic, upgrade) => {
    const outcome = { ok: false as const, ...failure };
    expect([failureText(outcome, 'classic'), failureText(outcome, 'upgrade')]).toEqual([classic, upgrade]);
  });

  it('submit needs a scene or a type', () => {
    expect(canSubmit('good', null, 'X')).toBe(false);
    expect(canSubmit('good', 'pmo', null)).toBe(true);
    expect(canSubmit('bad', 'pmo', null)).toBe(false);
    expect(canSubmit('bad', null, 'X')).toBe(true);
  });
});

describe('recorded feedback', () => {
  it.each([
    ['known list', ['t1', 7], ['t1', 't2'], ['t2']],
    ['unreadable list: every answer present is stale', null, ['t1', 't2'], ['t1', 't2']],
  ])('%s', (_, known, present, stale) => {
    expect([...staleTraceIds(known, present)]).toEqual(stale);
  });

  it('only finished adjudications count as decided', () => {
    const map = decisionsByTrace([
      { trace_id: 't1', state: 'finished', decision: 'bad', scene: 'core', answer_bad_types: ['BAD_CITATION_MISSING'] },
      { trace_id: 't2', state: 'pending', decision: 'good' },
      { trace_id: 't3', state: 'finished', decision: 'meh' }, null,
    ]);
    expect([...map.keys()]).toEqual(['t1']);
    expect(badTypeLabel(map.get('t1')!.badTypes[0])).toBe('缺少必要引用');
    expect(decisionsByTrace({ nope: 1 }).size).toBe(0);
  });

  it('labels', () => {
    expect(BAD_TYPE_ROWS.flat()).toHaveLength(10);
    // Every type has its three pieces, a middle one that is never empty, and they join into its label.
    expect(BAD_TYPE_ROWS.flat().map(([code, label]) => [label, BAD_TYPE_PIECES.get(code)?.join(''), !!BAD_TYPE_PIECES.get(code)?.[1]]))
      .toEqual(BAD_TYPE_ROWS.flat().map(([, label]) => [label, label, true]));
    expect(sceneLabel('core')).toBe('其他');
    expect(badTypeLabel('BAD_GOAL_NOT_MET')).toBe('执行用户要求但未解决');
    // A type or scene the page has no words for shows as it came, without its controls and direction characters.
    expect(badTypeLabel('\u202eBAD_NEW\u0007')).toBe('BAD_NEW');
    expect(sceneLabel('\u202e销售\u0085')).toBe('销售');
  });
});

describe('attribution', () => {
  const result = { status: 'attributed', cost: { llm_calls: 1, drilldown_rounds: 0, elapsed_ms: 5 }, provenance: { timeline: 'full', evidence_ledger: 'empty', thinking: 'absent' } };

  it.each([
    [{ result }, { kind: 'ready', result: { ...result, hypotheses: [], provenance: { ...result.provenance, degraded: [] } } }],
    // Unreadable results: no cost or provenance, or not an object.
    [{ result: { status: 'attributed', cost: result.cost } }, { kind: 'failed', message: '输出结果格式不对（结果文件不是合法 JSON）', attempts: null }],
    [{ result: { status: 'attributed', provenance: result.provenance } }, { kind: 'failed', message: '输出结果格式不对（结果文件不是合法 JSON）', attempts: null }],
    [{ result: [result] }, { kind: 'failed', message: '输出结果格式不对（结果文件不是合法 JSON）', attempts: null }],
    [{ task: { state: 'pending' } }, null],
    [{ state: 'running' }, null],
    [{ task: { state: 'failed', last_error: '模型超时', attempts: 3 } }, { kind: 'failed', message: '模型超时', attempts: 3 }],
    // The runtime's error is read like any failure: English and a bare code give the place's own text, controls go.
    [{ task: { state: 'failed', last_error: 'model down', attempts: 3 } }, { kind: 'failed', message: '归因任务执行失败（未知原因）', attempts: 3 }],
    [{ task: { state: 'failed', last_error: 'attribution_worker_crashed' } }, { kind: 'failed', message: '归因任务执行失败（未知原因）', attempts: null }],
    [{ task: { state: 'failed', last_error: '\u202e模型\u0007超时' } }, { kind: 'failed', message: '模型超时', attempts: null }],
    [{ task: { state: 'failed' } }, { kind: 'failed', message: '归因任务执行失败（未知原因）', attempts: null }],
    [{ task: { state: 'completed' } }, { kind: 'failed', message: '输出结果格式不对（结果文件不是合法 JSON）', attempts: null }],
    [{ exists: true, result: 'not json' }, { kind: 'failed', message: '输出结果格式不对（结果文件不是合法 JSON）', attempts: null }],
    [null, null], [{}, null],
  ])('reply %j', (reply, want) => expect(readAttribution(reply)).toEqual(want));

  it('failure line', () => {
    expect(attributionFailureText({ message: 'x', attempts: 2 })).toBe('x（已尝试 2 次）');
  });

  describe('polling', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('polls every 3 s until a result; errors keep it polling', async () => {
      const replies: unknown[] = [{ task: { state: 'pending' } }, new Error('busy'), { task: { state: 'running' } }, { result }];
      const get = vi.fn(async () => { const r = replies.shift(); if (r instanceof Error) throw r; return r; });
      const states: AttributionState[] = [];
      new AttributionPoll(get, (s) => states.push(s)).start('s1', 't1');
      await vi.advanceTimersByTimeAsync(0);
      expect(get).toHaveBeenCalledTimes(1);
      expect(get).toHaveBeenCalledWith({ session_id: 's1', trace_id: 't1' });
      await vi.advanceTimersByTimeAsync(2_999);
      expect(get).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(6_001);
      expect(get).toHaveBeenCalledTimes(4);
      expect(states.map((s) => s.kind)).toEqual(['polling', 'ready']);
      await vi.advanceTimersByTimeAsync(30_000);
      expect(get).toHaveBeenCalledTimes(4);
    });

    it('gives up silently after five minutes', async () => {
      const get = vi.fn(async () => ({ task: { state: 'pending' } }));
      const poll = new AttributionPoll(get, () => {});
      poll.start('s1', 't1');
      await vi.advanceTimersByTimeAsync(300_000);
      expect(get).toHaveBeenCalledTimes(101);
      expect(poll.current).toEqual({ kind: 'none' });
      await vi.advanceTimersByTimeAsync(60_000);
      expect(get).toHaveBeenCalledTimes(101);
    });

    it('a stopped poll drops a reply still on its way', async () => {
      let answer!: (v: unknown) => void;
      const get = vi.fn(() => new Promise((r) => { answer = r; }));
      const poll = new AttributionPoll(get, () => {});
      poll.start('s1', 't1');
      poll.stop();
      answer({ result });
      await vi.advanceTimersByTimeAsync(10_000);
      expect(poll.current).toEqual({ kind: 'none' });
      expect(get).toHaveBeenCalledTimes(1);
    });
  });
});
