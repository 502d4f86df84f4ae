// The open conversation has several readers at once: the poll of its events,
// the snapshot read after a send, a stop and a finished run, and the lists.
// Their replies may come back in any order. This model drives the store
// through a run, a follow-up, a stop, a switch of conversation and a restart
// of the page, with every reply released in an order fast-check chooses, and
// checks after every step that each answer shows the fold of its own run's
// events so far.
import fc from 'fast-check';
import { storedText } from '../displayText';
import { describe, expect, it } from 'vitest';
import type { Clock } from '../clock';
import type { DesktopApi, SessionEvent } from '../desktopApi';
import { makeSubscribeSession } from '../poll';
import type { Message, Snapshot } from '../reducer';
import { streamPlacement } from '../conversation/view';
import { visibleTools } from '../conversation/steps';
import type { KeyValueStore } from '../storage';
import { WorkspaceStore } from '../workspaceStore';

type Ev = Record<string, unknown> & { type: string };

// ---- the runtime ------------------------------------------------------

/** The events of one run, in the order the runtime emits them. */
function runScript(runId: string, sessionId: string): Ev[] {
  const r = { run_id: runId };
  return [
    { type: 'run.started', ...r },
    { type: 'agent.progress', ...r, step: { id: 'plan', title: '读资料', active: true } },
    { type: 'agent.tool.started', ...r, tool_call_id: `${runId}-t1`, tool_name: 'read_table', args: '{"path":"pipeline-q4.csv"}' },
    { type: 'agent.tool.ended', ...r, tool_call_id: `${runId}-t1`, tool_name: 'read_table' },
    { type: 'agent.progress', ...r, step: { id: 'plan', title: '读资料', done: true } },
    { type: 'agent.tool.started', ...r, tool_call_id: `${runId}-t2`, tool_name: 'grep', args: '{"pattern":"续约 回款"}' },
    { type: 'agent.text_delta', ...r, delta: '第一段', artifact_id: `${runId}-a` },
    { type: 'agent.text_delta', ...r, delta: '，第二段', artifact_id: `${runId}-a` },
    { type: 'agent.tool.ended', ...r, tool_call_id: `${runId}-t2`, tool_name: 'grep' },
    { type: 'artifact.created', ...r, artifact: { id: `${runId}-a`, session_id: sessionId, title: '周报' } },
    { type: 'agent.progress', ...r, step: { id: 'write', title: '写周报', done: true } },
    { type: 'agent.text_delta', ...r, delta: '。', artifact_id: `${runId}-a` },
    { type: 'run.timing', ...r, total_ms: 4200, first_text_ms: 900 },
    { type: 'run.usage', ...r, model_call_count: 3, sum_prompt: 1200 },
    { type: 'run.completed', ...r },
  ];
}

interface RuntimeSession {
  id: string;
  events: Ev[];
  script: Ev[];
  runs: number;
}

/** The runtime's own fold: answers keep their text and tools; the steps and figures are the latest run's only. */
function runtimeSnapshot(s: RuntimeSession): Record<string, unknown> {
  const conversation: Array<Record<string, unknown>> = [];
  let stream: Record<string, unknown> = { output: '', tools: [], completed: false };
  let progressSteps: Array<Record<string, unknown>> = [];
  let runDiagnostics: Record<string, unknown> = { warnings: [] };
  const artifacts: Array<Record<string, unknown>> = [];
  let status = 'done';
  let trace: unknown = null;
  const answer = (runId: unknown) => conversation.find((m) => m.id === `assistant-${String(runId)}`);
  const mergeTool = (list: Array<Record<string, unknown>>, tool: Record<string, unknown>) => {
    const i = list.findIndex((t) => t.id === tool.id);
    if (i < 0) list.push(tool); else list[i] = { ...list[i], ...tool };
  };
  for (const e of s.events) {
    switch (e.type) {
      case 'user_message.submitted':
        trace = e.trace_id;
        conversation.push({ id: `user-${String(e.trace_id)}`, role: 'user', text: (e.input as { text: string }).text, created_at: e.created_at, trace_id: e.trace_id });
        break;
      case 'session.status_changed': status = String((e.session as { status: string }).status); break;
      case 'run.started':
        stream = { output: '', tools: [], completed: false };
        progressSteps = [];
        runDiagnostics = { warnings: [] };
        conversation.push({ id: `assistant-${String(e.run_id)}`, role: 'assistant', text: '', tools: [], completed: false, trace_id: trace });
        break;
      case 'agent.text_delta':
        stream = { ...stream, output: String(stream.output) + String(e.delta) };
        answer(e.run_id)!.text = String(answer(e.run_id)!.text) + String(e.delta);
        break;
      case 'agent.tool.started':
      case 'agent.tool.ended': {
        const tool = { id: e.tool_call_id, name: e.tool_name, args: e.args, status: e.type === 'agent.tool.started' ? 'running' : 'completed' };
        mergeTool(stream.tools as Array<Record<string, unknown>>, tool);
        mergeTool(answer(e.run_id)!.tools as Array<Record<string, unknown>>, tool);
        break;
      }
      case 'agent.progress': {
        const step = e.step as Record<string, unknown>;
        const i = progressSteps.findIndex((p) => p.id === step.id);
        progressSteps = i < 0 ? [...progressSteps, step] : progressSteps.map((p, k) => (k === i ? step : p));
        break;
      }
      case 'run.timing': { const { type: _t, run_id: _r, ...rest } = e; runDiagnostics = { ...runDiagnostics, timing: rest }; break; }
      case 'run.usage': { const { type: _t, run_id: _r, ...rest } = e; runDiagnostics = { ...runDiagnostics, usage: rest }; break; }
      case 'artifact.created': artifacts.push(e.artifact as Record<string, unknown>); break;
      case 'run.completed': stream = { ...stream, completed: true }; answer(e.run_id)!.completed = true; break;
      case 'run.failed':
        stream = { ...stream, failure: e.failure };
        Object.assign(answer(e.run_id) ?? {}, { completed: true, failure: e.failure });
        break;
      default: break;
    }
  }
  return {
    session: { session_id: s.id, title: s.id, status, updatedAt: String(s.events.length) },
    eventCursor: s.events.length,
    conversation: JSON.parse(JSON.stringify(conversation)),
    artifacts: JSON.parse(JSON.stringify(artifacts)),
    agentStream: JSON.parse(JSON.stringify(stream)),
    progressSteps, runDiagnostics, plans: [],
  };
}

class Runtime {
  sessions = new Map<string, RuntimeSession>();

  constructor(ids: string[]) {
    for (const id of ids) {
      const s: RuntimeSession = { id, events: [], script: [], runs: 0 };
      this.sessions.set(id, s);
      this.submit(id, '上周的周报');
      while (this.emit(id));
    }
  }

  session(id: string): RuntimeSession { return this.sessions.get(id)!; }
  running(id: string): boolean { return this.session(id).script.length > 0; }

  private status(s: RuntimeSession, status: string): void {
    s.events.push({ type: 'session.status_changed', session: { session_id: s.id, title: s.id, status, updatedAt: String(s.events.length) } });
  }

  submit(id: string, text: string): void {
    const s = this.session(id);
    if (s.script.length > 0) throw new Error('session_busy');
    s.runs += 1;
    const runId = `${id}-r${s.runs}`;
    s.events.push({ type: 'user_message.submitted', trace_id: `trace-${runId}`, input: { text }, created_at: `t${s.events.length}` });
    this.status(s, 'running');
    s.script = runScript(runId, id);
  }

  /** The next event of the session's run; false when none runs. */
  emit(id: string): boolean {
    const s = this.session(id);
    const next = s.script.shift();
    if (!next) return false;
    s.events.push(next);
    if (next.type === 'run.completed') this.status(s, 'done');
    return true;
  }

  abort(id: string): void {
    const s = this.session(id);
    if (s.script.length === 0) return;
    const runId = s.script[0].run_id;
    const started = s.events.some((e) => e.type === 'run.started' && e.run_id === runId);
    s.script = [];
    if (started) s.events.push({ type: 'run.failed', run_id: runId, failure: { kind: 'cancelled', message: '用户已停止本轮' } });
    this.status(s, 'done');
  }
}

// ---- what each answer should show ------------------------------------------

interface Shown {
  text: string;
  tools: string[];
  steps: string[];
  figures: string;
  completed: boolean;
}

/** Each run's answer as the fold of that run's own events among the first `applied`. */
function expectedAnswers(events: Ev[], applied: number): Map<string, Shown> {
  const out = new Map<string, Shown>();
  for (const e of events.slice(0, applied)) {
    const id = `assistant-${String(e.run_id)}`;
    if (e.type === 'run.started') out.set(id, { text: '', tools: [], steps: [], figures: '', completed: false });
    const a = out.get(id);
    if (!a) continue;
    if (e.type === 'agent.text_delta') a.text += String(e.delta);
    if (e.type === 'agent.tool.started' || e.type === 'agent.tool.ended') {
      const entry = `${String(e.tool_call_id)}:${e.type === 'agent.tool.started' ? 'running' : 'completed'}`;
      const i = a.tools.findIndex((t) => t.startsWith(`${String(e.tool_call_id)}:`));
      if (i < 0) a.tools.push(entry); else a.tools[i] = entry;
    }
    if (e.type === 'agent.progress') {
      const step = e.step as { id: string; title: string; done?: boolean };
      const entry = `${step.id}:${step.title}:${step.done ? 'done' : 'active'}`;
      const i = a.steps.findIndex((t) => t.startsWith(`${step.id}:`));
      if (i < 0) a.steps.push(entry); else a.steps[i] = entry;
    }
    if (e.type === 'run.timing') a.figures = `total ${String(e.total_ms)}`;
    if (e.type === 'run.completed' || e.type === 'run.failed') a.completed = true;
  }
  return out;
}

const toolsShown = (tools: Message['tools']) => visibleTools(tools).map((t) => `${t.id}:${t.status}`);
const stepsShown = (steps: Array<Record<string, unknown>> | undefined) =>
  (steps ?? []).map((p) => `${String(p.id)}:${String(p.title)}:${p.done ? 'done' : 'active'}`);
const figuresShown = (d: { timing?: Record<string, unknown> } | undefined) => (d?.timing ? `total ${String(d.timing.total_ms)}` : '');

/** What the view shows of each answer: the live run's steps for the answer it streams into, the answer's own for the others. */
function shownAnswers(snap: Snapshot): { answers: Map<string, Shown & { detail: boolean }>; trailing: { tools: string[]; steps: string[] } | null } {
  const running = snap.session.status === 'running';
  const place = streamPlacement(snap.conversation, running);
  const answers = new Map<string, Shown & { detail: boolean }>();
  for (const m of snap.conversation) {
    if (m.role !== 'assistant') continue;
    const live = place.kind === 'message' && place.messageId === m.id;
    answers.set(m.id, {
      text: storedText(m.text),
      tools: toolsShown(live ? snap.agentStream.tools : m.tools),
      steps: stepsShown(live ? snap.progressSteps : m.progress),
      figures: figuresShown(live ? snap.runDiagnostics : m.diagnostics),
      completed: m.completed === true,
      detail: live ? snap.agentStream.developerDetail : m.devToolsDetail === true,
    });
  }
  const trailing = place.kind === 'trailing' ? { tools: toolsShown(snap.agentStream.tools), steps: stepsShown(snap.progressSteps) } : null;
  return { answers, trailing };
}

// ---- the page under a scheduler --------------------------------------------

function memoryStorage(): KeyValueStore & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => { data.set(k, v); },
    removeItem: (k) => { data.delete(k); },
  };
}

type Command =
  | { kind: 'release'; n: number }
  | { kind: 'emit'; n: number }
  | { kind: 'send' }
  | { kind: 'stop' }
  | { kind: 'switch' }
  | { kind: 'restart' };

const commandArb: fc.Arbitrary<Command> = fc.oneof(
  { weight: 6, arbitrary: fc.integer({ min: 1, max: 4 }).map((n) => ({ kind: 'release' as const, n })) },
  { weight: 5, arbitrary: fc.integer({ min: 1, max: 5 }).map((n) => ({ kind: 'emit' as const, n })) },
  { weight: 3, arbitrary: fc.constant({ kind: 'send' as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'stop' as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'switch' as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'restart' as const }) },
);

const settle = () => new Promise<void>((resolve) => { setTimeout(resolve, 0); });

class Page {
  store!: WorkspaceStore;
  /** The conversation the user opened last. */
  open = 'A';
  private applied = new Map<string, number>();
  /** The answers seen finished, as first shown. */
  private finished = new Map<string, string>();
  /** The answers seen with the developer's detail. */
  private detailed = new Set<string>();

  constructor(private readonly s: fc.Scheduler, private readonly runtime: Runtime, private readonly storage: KeyValueStore, private readonly developer: boolean) {
    this.mount();
  }

  mount(): void {
    const { s, runtime } = this;
    const reply = <T>(value: T, label: string): Promise<T> => s.schedule(Promise.resolve(value), label);
    const clock: Clock = {
      now: () => 1_700_000_000_000,
      setTimeout: (fn) => {
        const handle = { cancelled: false };
        void s.schedule(Promise.resolve(), 'poll timer').then(() => { if (!handle.cancelled) fn(); });
        return handle;
      },
      clearTimeout: (h) => { (h as { cancelled: boolean }).cancelled = true; },
    };
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd !== 'quor_poll_session_events') throw new Error(cmd);
      const session = runtime.session(String(args!.sessionId));
      const cursor = Number(args!.cursor);
      const events = session.events.slice(cursor);
      return reply({ cursor: session.events.length, events: JSON.parse(JSON.stringify(events)) }, `poll ${session.id}@${cursor}→${session.events.length}`);
    };
    const snapshot = (id: string) => reply(runtimeSnapshot(runtime.session(id)), `snapshot ${id}@${runtime.session(id).events.length}`);
    const api = {
      subscribeSession: makeSubscribeSession({ invoke: invoke as never }, clock, () => {}),
      getSessionSnapshot: (id: string) => snapshot(id),
      listSessions: () => reply([...runtime.sessions.values()].map((x) => runtimeSnapshot(x).session), 'sessions'),
      listSessionGroups: () => reply({ version: 1, groups: [], ungrouped_session_ids: ['A', 'B'] }, 'groups'),
      getWorkspaceOverview: () => reply({ entries: [] }, 'overview'),
      submitUserMessage: (input: { session_id: string; text: string }) => {
        runtime.submit(input.session_id, input.text);
        return snapshot(input.session_id);
      },
      abortSession: (id: string) => {
        runtime.abort(id);
        return reply({}, `abort ${id}`);
      },
    };
    this.store = new WorkspaceStore({
      api: api as unknown as DesktopApi, variant: 'upgrade', clock, log: () => {},
      developerMode: () => this.developer, storage: this.storage,
    });
  }

  /** Everything the page shows of the open conversation agrees with the runtime's events it has applied. */
  check(): void {
    const snap = this.store.getState().activeSnapshot;
    if (!snap) return;
    const id = snap.session.session_id;
    expect(['A', 'B']).toContain(id);
    const events = this.runtime.session(id).events;
    const cursor = typeof snap.eventCursor === 'number' ? snap.eventCursor : 0;
    const applied = Math.max(this.store.resumeCursorOf(id) ?? 0, cursor);
    expect(applied, `the page never goes back in ${id}'s events`).toBeGreaterThanOrEqual(this.applied.get(id) ?? 0);
    this.applied.set(id, applied);
    const expected = expectedAnswers(events as SessionEvent[] as Ev[], applied);
    const { answers, trailing } = shownAnswers(snap);
    for (const key of answers.keys()) expect(key.startsWith(`assistant-${id}-`), `${key} belongs to ${id}`).toBe(true);
    expect([...answers.keys()].sort(), 'one answer per started run').toEqual([...expected.keys()].sort());
    for (const a of snap.artifacts) expect(a.session_id).toBe(id);
    for (const [key, want] of expected) {
      const got = answers.get(key);
      expect(got, `${key} is shown`).toBeDefined();
      const { detail, ...shown } = got!;
      expect(shown, `${key} shows its run's events`).toEqual(want);
      // An answer shown with the developer's detail keeps it, also after a restart.
      if (detail) this.detailed.add(key);
      else expect(this.detailed.has(key), `${key} keeps its developer detail`).toBe(false);
      if (want.completed) {
        const frozen = JSON.stringify(shown);
        const seen = this.finished.get(key);
        if (seen === undefined) this.finished.set(key, frozen);
        else expect(frozen, `${key} never changes once finished`).toBe(seen);
      }
    }
    if (trailing) expect(trailing, 'a new run\'s group starts empty').toEqual({ tools: [], steps: [] });
  }

  async run(command: Command): Promise<void> {
    const { s, runtime, store } = this;
    switch (command.kind) {
      case 'release':
        for (let i = 0; i < command.n && s.count() > 0; i++) {
          await s.waitNext(1);
          await settle();
          this.check();
        }
        return;
      case 'emit':
        for (let i = 0; i < command.n; i++) runtime.emit(this.open);
        return;
      case 'send': {
        const snap = store.getState().activeSnapshot;
        if (!snap || snap.session.session_id !== this.open || runtime.running(this.open)) return;
        void store.sendCurrentMessage({ text: '再补充一下' }).catch(() => {});
        break;
      }
      case 'stop':
        void store.abortCurrentRun();
        break;
      case 'switch':
        this.open = this.open === 'A' ? 'B' : 'A';
        void store.openSession(this.open);
        break;
      case 'restart':
        // The page goes away with whatever it had in flight; a new one opens the same conversation.
        store.dispose();
        this.applied.clear();
        this.mount();
        void this.store.openSession(this.open);
        break;
    }
    await settle();
    this.check();
  }

  /** Lets the runtime finish and releases replies until the page holds every event. */
  async drain(): Promise<void> {
    while (this.runtime.emit(this.open));
    for (let i = 0; i < 400 && this.s.count() > 0; i++) {
      await this.s.waitNext(1);
      await settle();
      this.check();
      const snap = this.store.getState().activeSnapshot;
      const id = snap?.session.session_id;
      if (id === this.open && this.applied.get(id) === this.runtime.session(id).events.length) break;
    }
    expect(this.store.getState().activeSnapshot?.session.session_id).toBe(this.open);
    expect(this.applied.get(this.open)).toBe(this.runtime.session(this.open).events.length);
  }
}

describe('the conversation\'s readers under every order of their replies', () => {
  it('each answer shows its own run\'s events, whatever order the replies come back in', async () => {
    await fc.assert(
      fc.asyncProperty(fc.scheduler(), fc.boolean(), fc.array(commandArb, { minLength: 4, maxLength: 40 }), async (s, developer, commands) => {
        const runtime = new Runtime(['A', 'B']);
        const page = new Page(s, runtime, memoryStorage(), developer);
        await page.run({ kind: 'restart' });
        // The first follow-up is always there, with a stop or a switch where the commands put them.
        await page.run({ kind: 'send' });
        for (const command of commands) await page.run(command);
        await page.drain();
        // A restart at the end reads every answer back as it was last shown.
        await page.run({ kind: 'restart' });
        await page.drain();
        page.store.dispose();
      }),
      { seed: 72, numRuns: 150, endOnFailure: true },
    );
  }, 120_000);
});
