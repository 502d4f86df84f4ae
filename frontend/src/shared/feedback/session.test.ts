import { describe, expect, it, vi } from 'vitest';
import { SessionFeedback, type FeedbackApi } from './session';

function api(overrides: Partial<FeedbackApi> = {}): FeedbackApi {
  return {
    listAdjudications: vi.fn(async () => [{ trace_id: 't1', state: 'finished', decision: 'good', scene: 'pmo', answer_bad_types: [] }]),
    listSessionTraceIds: vi.fn(async () => ['t1', 't2']),
    logAnswerFeedback: vi.fn(async () => null),
    adjudicateAnswer: vi.fn(async () => ({ case_id: 'c1', status: 'recorded' })),
    getAttribution: vi.fn(async () => null),
    ...overrides,
  };
}

const conversation = [{ id: 'u1', role: 'user' as const }, { id: 'a1', role: 'assistant' as const }];

describe('session feedback', () => {
  it.each([
    ['known trace ids: only unknown answers are stale', async () => ['t1'], ['t1', 't3'], ['t3']],
    ['an unreadable list: every answer present then is stale', async () => { throw new Error('down'); }, ['t1', 't3'], ['t1', 't3']],
    ['a reply that is no list counts as unreadable', async () => ({ trace_ids: ['t1'] }), ['t1'], ['t1']],
  ])('%s', async (_name, list, present, stale) => {
    const fb = new SessionFeedback(api({ listSessionTraceIds: list }));
    await fb.load('s1', present);
    expect([...fb.getState().stale].sort()).toEqual(stale);
    // An answer that arrives later is never stale.
    expect(fb.getState().stale.has('t9')).toBe(false);
  });

  it('finished adjudications load as decisions; a reply for an earlier session is dropped', async () => {
    let release!: (v: unknown) => void;
    const slow = new Promise((ok) => { release = ok; });
    const listAdjudications = vi.fn().mockReturnValueOnce(slow).mockResolvedValueOnce([]);
    const fb = new SessionFeedback(api({ listAdjudications }));
    const first = fb.load('s1', []);
    await fb.load('s2', []);
    release([{ trace_id: 't1', state: 'finished', decision: 'bad', scene: 'core', answer_bad_types: ['BAD_GOAL_NOT_MET'] }]);
    await first;
    expect(fb.getState().sessionId).toBe('s2');
    expect(fb.getState().decisions.size).toBe(0);
  });

  it('feedback on a running session fails "adjudication_not_ready" and marks the answer stale; a success records the decision', async () => {
    const port = api();
    const fb = new SessionFeedback(port);
    await fb.load('s1', []);
    const notReady = await fb.submit({ session: { session_id: 's1', status: 'running' }, conversation, traceId: 't2', messageId: 'a1', decision: 'good', scene: 'pmo' });
    expect(notReady).toMatchObject({ ok: false, code: 'adjudication_not_ready' });
    expect(fb.getState().stale.has('t2')).toBe(true);
    expect(port.adjudicateAnswer).not.toHaveBeenCalled();

    const ok = await fb.submit({ session: { session_id: 's1', status: 'done' }, conversation, traceId: 't1', messageId: 'a1', decision: 'bad', badType: 'BAD_FACT_INCORRECT' });
    expect(ok.ok).toBe(true);
    expect(fb.getState().decisions.get('t1')).toEqual({ decision: 'bad', scene: 'core', badTypes: ['BAD_FACT_INCORRECT'] });
    expect(port.adjudicateAnswer).toHaveBeenCalledWith(expect.objectContaining({ turn_end: 0, bm_caseset_type: 'failure', answer_bad_types: ['BAD_FACT_INCORRECT'] }));
  });

  it('the classic UI reads no trace ids and keeps the widget on a refusal', async () => {
    const port = api();
    const fb = new SessionFeedback(port);
    await fb.load('s1', ['t1', 't9'], { traceIds: false });
    expect(port.listSessionTraceIds).not.toHaveBeenCalled();
    expect(fb.getState().stale.size).toBe(0);
    const refused = await fb.submit({ session: { session_id: 's1', status: 'running' }, conversation, traceId: 't9', messageId: 'a1', decision: 'good', scene: 'core' }, { staleOnNotReady: false });
    expect(refused).toMatchObject({ ok: false, code: 'adjudication_not_ready' });
    expect(fb.getState().stale.size).toBe(0);
  });
});
