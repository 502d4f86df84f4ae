import { describe, expect, it } from 'vitest';
import type { SessionEvent } from './desktopApi';
import { figuresOf, mergeTextDeltas, normalizeSnapshot, reduceEvents, withFigures, type ReduceState, type Snapshot } from './reducer';

const ctx = { now: () => 1000, developerMode: () => true };

function state(conversation: Snapshot['conversation'] = []): ReduceState {
  return {
    sessions: [],
    activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', updatedAt: '2026-01-01' }, conversation }),
  };
}

const reduce = (events: SessionEvent[], s = state()) => reduceEvents(s, events, ctx);
const snap = (s: ReduceState) => s.activeSnapshot!;

describe('event reducer', () => {
  it('merges consecutive text deltas, keeping the first artifact id', () => {
    const merged = mergeTextDeltas([
      { type: 'agent.text_delta', delta: 'a', artifact_id: 'x' },
      { type: 'agent.text_delta', delta: 'b', artifact_id: 'y' },
      { type: 'run.timing', ms: 1 },
      { type: 'agent.text_delta', delta: 'c' },
    ]);
    expect(merged.map((e) => e.delta ?? e.type)).toEqual(['ab', 'run.timing', 'c']);
    expect(merged[0].artifact_id).toBe('x');
  });

  it('streams a run: user message, start, deltas, tools, completion', () => {
    const s = reduce([
      { type: 'user_message.submitted', trace_id: 't1', created_at: 'c1', input: { text: '  你好 ', source_drafts: [{ name: 'a.pdf' }] } },
      { type: 'run.started', run_id: 'r1' },
      { type: 'agent.text_delta', delta: '第一' },
      { type: 'agent.text_delta', delta: '段' },
      { type: 'agent.tool.started', tool_call_id: 'k', tool_name: 'read', display_title: '读取' },
      { type: 'agent.tool.ended', tool_call_id: 'k', result: 'ok' },
      { type: 'run.completed' },
    ]);
    const c = snap(s).conversation;
    expect(c.map((m) => [m.id, m.role, m.text])).toEqual([['user-1000-0', 'user', '你好'], ['assistant-r1', 'assistant', '第一段']]);
    expect(c[0].sources).toEqual([{ source_id: 'source-1', session_id: '', kind: 'document', file_name: 'a.pdf', ingestion_status: 'uploaded' }]);
    expect(c[1]).toMatchObject({ trace_id: 't1', completed: true });
    expect(c[1].tools).toEqual([{ id: 'k', name: 'read', displayTitle: '读取', result: 'ok', status: 'completed' }]);
    expect(snap(s).agentStream).toMatchObject({ output: '第一段', completed: true, developerDetail: true });
    expect(snap(s).pendingTraceId).toBeUndefined();
  });

  it.each([
    ['hidden input', { hidden: true, text: 'x' }],
    ['hidden user message', { hidden_user_message: true, text: 'x' }],
    ['no text and no sources', { text: '   ' }],
  ])('adds no user message for %s but keeps the trace id', (_name, input) => {
    const s = reduce([{ type: 'user_message.submitted', trace_id: 't', input }]);
    expect(snap(s).conversation).toEqual([]);
    expect(snap(s).pendingTraceId).toBe('t');
  });

  it('skips a duplicate user message with the same text, time and source set', () => {
    const event = { type: 'user_message.submitted', created_at: 'c', input: { text: 'q', sources: [{ source_id: 'a' }, { source_id: 'b' }] } };
    const once = reduce([event]);
    const twice = reduce([{ ...event, input: { text: 'q', sources: [{ source_id: 'b' }, { source_id: 'a' }] } }], once);
    expect(snap(twice).conversation.length).toBe(1);
  });

  it('a retry empties the visible answer, which then refills', () => {
    const s1 = reduce([{ type: 'run.started', run_id: 'r' }, { type: 'agent.text_delta', delta: 'old' }]);
    const s2 = reduce([{ type: 'model.response_retry_started' }, { type: 'agent.text_delta', delta: 'new' }], s1);
    expect(snap(s2).conversation.at(-1)!.text).toBe('new');
    expect(snap(s2).agentStream.output).toBe('new');
  });

  it('run.failed marks the run message with the failure', () => {
    const s = reduce([{ type: 'run.started', run_id: 'r' }, { type: 'run.failed', run_id: 'r', failure: { message: 'boom' } }]);
    expect(snap(s).conversation[0]).toMatchObject({ completed: true, failure: { message: 'boom' } });
    expect(snap(s).agentStream).toMatchObject({ completed: false, failure: { message: 'boom' } });
  });

  it('does not start a second assistant message while one is open', () => {
    const s = reduce([{ type: 'agent.text_delta', delta: 'x', artifact_id: 'a1' }, { type: 'run.started', run_id: 'r' }]);
    expect(snap(s).conversation.map((m) => m.id)).toEqual(['assistant-a1']);
  });

  it('a tool without an open message starts one for it', () => {
    const s = reduce([{ type: 'agent.tool.updated', tool_call_id: 't9', partial_result: 'p' }]);
    expect(snap(s).conversation[0]).toMatchObject({ id: 'assistant-tool-t9', tools: [{ id: 't9', status: 'running', partialResult: 'p' }] });
  });

  it('collects diagnostics, progress, artifacts and plans', () => {
    const s = reduce([
      { type: 'run.timing', total_ms: 5 },
      { type: 'run.usage', tokens: 3, warnings: [{ code: 'w', message: 'm' }] },
      { type: 'run.context_warning', warning: { code: 'w', message: 'm' } },
      { type: 'agent.progress', step: { id: 1, label: 'a' } },
      { type: 'agent.progress', step: { id: 1, label: 'b' } },
      { type: 'artifact.created', artifact: { id: 'a', title: 'x' } },
      { type: 'artifact.updated', artifact_id: 'a', patch: { title: 'y' } },
      { type: 'morvane.plan.created', plan: { plan_id: 'p', status: 'new' }, action_required_text: '请确认', created_at: 'c' },
      { type: 'morvane.plan.status_updated', plan: { plan_id: 'p', status: 'done' }, action_required_text: '请确认', created_at: 'c' },
      { type: 'model.response_fallback_succeeded' },
      { type: 'unknown.type' },
    ]);
    const x = snap(s);
    expect(x.runDiagnostics).toEqual({ timing: { total_ms: 5 }, usage: { tokens: 3, warnings: [{ code: 'w', message: 'm' }] }, warnings: [{ code: 'w', message: 'm' }] });
    // A step's id is read as a text, as a snapshot's steps are.
    expect(x.progressSteps).toEqual([{ id: '1', label: 'b' }]);
    expect(x.artifacts).toEqual([{ id: 'a', title: 'y' }]);
    expect(x.plans).toEqual([{ plan_id: 'p', status: 'done' }]);
    expect(x.conversation.map((m) => m.id)).toEqual(['morvane-plan-action-p-c']);
  });

  it('an answer keeps its own steps and figures when a later run starts', () => {
    const run = (id: string, steps: number, tokens: number): SessionEvent[] => [
      { type: 'user_message.submitted', created_at: `c-${id}`, input: { text: `问题 ${id}` } },
      { type: 'run.started', run_id: id },
      ...Array.from({ length: steps }, (_, i) => ({ type: 'agent.progress', step: { id: `s${i}`, title: `步骤${i}`, active: true } })),
      ...Array.from({ length: steps }, (_, i) => ({ type: 'agent.progress', step: { id: `s${i}`, title: `步骤${i}`, active: false } })),
      { type: 'agent.text_delta', delta: `回答 ${id}` },
      { type: 'run.completed', run_id: id },
      // Figures may come after the end of their run.
      { type: 'run.usage', run_id: id, model_call_count: tokens },
      { type: 'run.timing', total_ms: tokens * 1000 },
    ];
    const first = reduce(run('r1', 3, 2));
    const both = reduce(run('r2', 1, 5), first);
    const answers = snap(both).conversation.filter((m) => m.role === 'assistant');
    expect(answers.map((m) => m.id)).toEqual(['assistant-r1', 'assistant-r2']);
    expect(answers.map((m) => m.progress?.map((p) => p.id))).toEqual([['s0', 's1', 's2'], ['s0']]);
    expect(answers.map((m) => [m.diagnostics?.usage?.model_call_count, m.diagnostics?.timing?.total_ms])).toEqual([[2, 2000], [5, 5000]]);
    // The first answer's record is the one it had before the second run.
    expect(answers[0]).toEqual(snap(first).conversation.find((m) => m.id === 'assistant-r1'));
    // The live figures are the latest run's.
    expect(snap(both).progressSteps.map((p) => p.id)).toEqual(['s0']);
  });

  it('session.status_changed updates the list through the filter and the open session', () => {
    const base = state();
    const s = reduce([
      { type: 'session.status_changed', session: { session_id: 's1', status: 'running', updatedAt: '2026-02-01' } },
      { type: 'session.status_changed', session: { session_id: 'quor-x', updatedAt: '2026-03-01' } },
      { type: 'session.status_changed', session: { session_id: 's2', updatedAt: '2026-01-15' } },
    ], base);
    expect(s.sessions.map((x) => x.session_id)).toEqual(['s1', 's2']);
    expect(snap(s).session.status).toBe('running');
    const closed = reduceEvents({ sessions: [], activeSnapshot: null }, [{ type: 'run.started' }], ctx);
    expect(closed.activeSnapshot).toBeNull();
  });

  it('a text delta keeps the id list and every other message identical, changing only the streaming one', () => {
    const before = reduce([
      { type: 'user_message.submitted', created_at: 'c', input: { text: 'q' } },
      { type: 'run.started', run_id: 'r1' },
      { type: 'agent.text_delta', delta: 'a' },
      { type: 'run.completed' },
      { type: 'user_message.submitted', created_at: 'd', input: { text: 'q2' } },
      { type: 'run.started', run_id: 'r2' },
      { type: 'agent.text_delta', delta: 'x' },
    ]);
    const after = reduce([{ type: 'agent.text_delta', delta: 'y' }], before);
    const [b, a] = [snap(before).conversation, snap(after).conversation];
    expect(a.map((m) => m.id)).toEqual(b.map((m) => m.id));
    expect(a.slice(0, -1).every((m, i) => m === b[i])).toBe(true);
    expect(a.at(-1)).not.toBe(b.at(-1));
    expect(a.at(-1)!.text).toBe('xy');
    expect(snap(after).session).toBe(snap(before).session);
    expect(snap(after).artifacts).toBe(snap(before).artifacts);
    expect(after.sessions).toBe(before.sessions);
  });
});


describe('messages without an id of their own', () => {
  it('are known by their trace id, else by role and place, never clashing with another message', () => {
    const snap = normalizeSnapshot({
      conversation: [
        { role: 'user', text: 'q', trace_id: 'tr-1' },
        { role: 'assistant', text: 'a', trace_id: 'tr-1' },
        { role: 'assistant', text: 'b', trace_id: 'tr-1' },
        { id: null, role: 'assistant', text: 'c' },
        { id: 'assistant-at-5', role: 'assistant', text: 'd' },
        { role: 'assistant', text: 'e' },
      ],
    });
    const ids = snap.conversation.map((m) => m.id);
    expect(ids.slice(0, 4)).toEqual(['user-trace-tr-1', 'assistant-trace-tr-1', 'assistant-at-2', 'assistant-at-3']);
    expect(new Set(ids).size).toBe(ids.length);
    // The same snapshot read again gives the same ids.
    expect(normalizeSnapshot({ conversation: snap.conversation.map(({ id: _id, ...m }) => m) }).conversation.slice(0, 4).map((m) => m.id)).toEqual(ids.slice(0, 4));
  });
});

describe('the steps and figures an answer was shown with', () => {
  const STEPS = [{ id: 'sources', title: '查看资料', meta: '3 份资料' }];
  const TIMING = { timing: { total_ms: 4000 }, warnings: [] };
  const user = { id: 'u1', role: 'user', text: '问' };
  const answer = { id: 'assistant-r1', role: 'assistant', text: '答', completed: true, trace_id: 'tr-1' };
  const read = (status: string, conversation: unknown[]) => normalizeSnapshot({
    session: { session_id: 's1', status }, conversation, progressSteps: STEPS, runDiagnostics: TIMING,
  });
  const figures = (snapshot: Snapshot) => snapshot.conversation.map((m) => [m.id, m.progress?.length ?? 0, m.diagnostics?.timing?.total_ms ?? null]);

  it.each([
    ['a finished session: its last answer', 'done', [user, answer], [['u1', 0, null], ['assistant-r1', 1, 4000]]],
    ['an answer being written', 'running', [user, { ...answer, completed: false }], [['u1', 0, null], ['assistant-r1', 1, 4000]]],
    // A run starts by adding its answer: before that, the figures are still the answer before's.
    ['a new run before its answer: the answer before', 'running', [answer, user], [['assistant-r1', 1, 4000], ['u1', 0, null]]],
    ['an answer with its own keeps them', 'done', [user, { ...answer, progress: [], diagnostics: { timing: { total_ms: 9000 } } }], [['u1', 0, null], ['assistant-r1', 1, 9000]]],
  ])('a snapshot\'s latest-run figures go to the answer that run wrote: %s', (_name, status, conversation, expected) => {
    expect(figures(read(status, conversation))).toEqual(expected);
  });

  it('a re-read keeps what each answer showed: a finished one its own, one being written the fresher, matched by id or trace', () => {
    const shown = read('running', [user, { ...answer, progress: STEPS, diagnostics: TIMING }, { id: 'u2', role: 'user', text: '再问' }, { id: 'assistant-r2', role: 'assistant', text: '', completed: false, trace_id: 'tr-2', progress: [{ id: 'a' }] }]);
    const kept = figuresOf(shown);
    // The runtime's reply: figures of its latest run only, and the first answer known by its trace alone.
    const fresh = normalizeSnapshot({
      session: { session_id: 's1', status: 'running' },
      conversation: [user, { ...answer, id: '' }, { id: 'u2', role: 'user', text: '再问' }, { id: 'assistant-r2', role: 'assistant', text: '', completed: false, trace_id: 'tr-2' }],
      progressSteps: [{ id: 'a' }, { id: 'b' }], runDiagnostics: { warnings: [] },
    });
    const kept2 = withFigures(fresh, kept);
    expect(kept2.conversation.map((m) => m.progress?.map((p) => p.id) ?? null)).toEqual([null, ['sources'], null, ['a', 'b']]);
    expect(kept2.conversation[1].diagnostics?.timing).toEqual({ total_ms: 4000 });
    // Nothing to keep: the same snapshot back.
    expect(withFigures(fresh, null)).toBe(fresh);
    expect(withFigures(kept2, kept)).toBe(kept2);
  });
});
