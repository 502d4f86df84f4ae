// Folds polled session events into the open conversation. Pure: returns new
// objects and never mutates its inputs.
import type { SessionEvent } from './desktopApi';
import { normalizeSession, normalizeSource, upsertSession, type SessionRecord } from './sessionFilter';
import { cleanText, runtimeText, storedText, type RuntimeText } from './displayText';
import { cleanShown, optText, record, recordOr, records, text, withTexts, type Rec, type ShownFields } from './shape';

export type ToolStatus = 'running' | 'completed' | 'failed';

/**
 * One tool call of a run. Its id, its kind and the path it names are
 * compared and opened; its name, skill, title, subtitle and fallback body are
 * runtime texts the steps show.
 */
export interface ToolCall {
  id: string;
  name?: RuntimeText;
  skill?: RuntimeText;
  args?: unknown;
  partialResult?: unknown;
  result?: unknown;
  status: ToolStatus;
  displayKind?: string;
  displayTitle?: RuntimeText;
  displaySubtitle?: RuntimeText;
  displayRef?: string;
  displayRefs?: unknown;
  displayPreviewable?: unknown;
  displayFallbackBody?: RuntimeText;
}

export interface MessageSource {
  source_id: string;
  session_id: string;
  kind: string;
  file_name: RuntimeText;
  local_path?: string;
  mime_type?: string;
  size_bytes?: number;
  ingestion_status: string;
}

export interface Message {
  id: string;
  role: 'user' | 'assistant';
  text: RuntimeText;
  created_at?: unknown;
  sources?: MessageSource[];
  tools?: ToolCall[];
  completed?: boolean;
  failure?: unknown;
  trace_id?: unknown;
  /** Started while developer mode was on: its steps name each tool's skill or tool. */
  devToolsDetail?: boolean;
  /** The progress steps of the run that wrote this answer. */
  progress?: RunStep[];
  /** The timing, usage and warnings of the run that wrote this answer. */
  diagnostics?: RunDiagnostics;
  /** Its text came in a shape that holds nothing to read (an object, a list without texts): it shows a placeholder. */
  otherShape?: boolean;
}

/** A run's step: its id is compared, its title and note are shown. */
export interface RunStep {
  id?: string;
  title?: RuntimeText;
  meta?: RuntimeText;
  active?: unknown;
  done?: unknown;
  [key: string]: unknown;
}

/** A run's warning: its code is compared, its message shown. */
export interface Warning {
  code?: string;
  message?: RuntimeText;
}

export interface AgentStream {
  output: RuntimeText;
  artifactId?: unknown;
  tools: ToolCall[];
  completed: boolean;
  failure?: unknown;
  developerDetail: boolean;
}

export interface RunDiagnostics {
  timing?: Record<string, unknown>;
  usage?: Record<string, unknown>;
  warnings: Warning[];
}

export interface Snapshot {
  session: SessionRecord;
  eventCursor?: unknown;
  artifacts: Array<Record<string, unknown>>;
  conversation: Message[];
  agentStream: AgentStream;
  progressSteps: RunStep[];
  runDiagnostics: RunDiagnostics;
  plans: Array<Record<string, unknown>>;
  pendingTraceId?: unknown;
  [key: string]: unknown;
}

export interface ReduceState {
  sessions: SessionRecord[];
  activeSnapshot: Snapshot | null;
}

export interface ReduceContext {
  now: () => number;
  developerMode: () => boolean;
}

const NO_TEXT = runtimeText('');

/** A streamed text with a cleaned piece added at its end. */
const joined = (sofar: RuntimeText, piece: string): RuntimeText => runtimeText(storedText(sofar) + piece);

export function emptyStream(developerDetail = false): AgentStream {
  return { output: NO_TEXT, tools: [], completed: false, developerDetail };
}

const ARTIFACT_TEXTS = [
  'id', 'session_id', 'origin_conversation_id', 'title', 'fileName', 'filePath', 'fileType', 'status', 'statusText', 'summary', 'meta',
  'materialType', 'provenance',
];
const TOOL_TEXTS = ['id', 'name', 'skill', 'status', 'displayKind', 'displayTitle', 'displaySubtitle', 'displayRef', 'displayFallbackBody'];
const STEP_TEXTS = ['id', 'title', 'meta'];

/** The texts of a snapshot's parts that the page only shows. */
export const ARTIFACT_SHOWN: ShownFields = { lines: ['summary', 'statusText', 'meta'], bodies: ['provenance'] };
export const TOOL_SHOWN: ShownFields = { lines: ['displayTitle', 'displaySubtitle'], bodies: ['displayFallbackBody'] };
export const MESSAGE_SHOWN: ShownFields = {
  bodies: ['text'],
  nested: { failure: { lines: ['message'] } },
  lists: { tools: TOOL_SHOWN, sources: { lines: ['file_name'] } },
};
export const STEP_SHOWN: ShownFields = { lines: ['title', 'meta'] };
export const WARNING_SHOWN: ShownFields = { lines: ['message'] };
export const PLAN_SHOWN: ShownFields = { lines: ['title', 'status_text', 'agent_name'] };

function normalizeTool(value: Rec): ToolCall {
  const tool = withTexts<Rec>(value, TOOL_TEXTS);
  if (typeof tool.id !== 'string') tool.id = '';
  if (tool.status !== 'running' && tool.status !== 'completed' && tool.status !== 'failed') tool.status = 'completed';
  return cleanShown<ToolCall>(tool, TOOL_SHOWN);
}

/** A message's text as far as it can be read: a text, or the texts of a list one per line; else "". */
function messageText(value: unknown): string {
  if (Array.isArray(value)) return value.filter((t): t is string => typeof t === 'string' && t !== '').join('\n');
  return text(value);
}

function normalizeMessage(value: Rec): Message {
  const m = withTexts<Rec>(value, ['id', 'trace_id']);
  if (typeof m.id !== 'string') m.id = '';
  m.role = m.role === 'user' ? 'user' : 'assistant';
  const raw = m.text;
  m.text = messageText(raw);
  if (m.text === '' && raw !== undefined && raw !== null && typeof raw !== 'string') m.otherShape = true;
  else delete m.otherShape;
  if ('created_at' in m && typeof m.created_at !== 'number') m.created_at = optText(m.created_at);
  if ('sources' in m) m.sources = records(m.sources).map(normalizeSource);
  if ('tools' in m) m.tools = records(m.tools).map(normalizeTool);
  if ('failure' in m && m.failure !== null && m.failure !== undefined) {
    const f = record(m.failure);
    m.failure = f ? withTexts(f, ['kind', 'message']) : { kind: 'failed', message: text(m.failure) };
  }
  if ('progress' in m) m.progress = normalizeSteps(m.progress);
  if ('diagnostics' in m) m.diagnostics = normalizeDiagnostics(m.diagnostics);
  return cleanShown<Message>(m, MESSAGE_SHOWN);
}

export function normalizeSteps(value: unknown): RunStep[] {
  return records(value).map(readStep);
}

function readStep(value: Rec): RunStep {
  return cleanShown<RunStep>(withTexts(value, STEP_TEXTS), STEP_SHOWN);
}

function readPlan(value: Rec): Rec {
  return cleanShown(withTexts(value, ['title', 'status_text', 'agent_name']), PLAN_SHOWN);
}

function readWarning(value: Rec): Warning {
  return cleanShown<Warning>(withTexts(value, ['code', 'message']), WARNING_SHOWN);
}

export function normalizeDiagnostics(value: unknown): RunDiagnostics {
  const diag = recordOr(value);
  return {
    ...diag,
    timing: record(diag.timing) ?? undefined,
    usage: record(diag.usage) ?? undefined,
    warnings: records(diag.warnings).map(readWarning),
  };
}

/** Whether a run's figures say anything: a timing, a usage or a warning. */
export function hasFigures(d: RunDiagnostics | undefined): d is RunDiagnostics {
  return !!d && (d.timing !== undefined || d.usage !== undefined || d.warnings.length > 0);
}

/**
 * The place in `messages` of the answer the latest run wrote: the last
 * answer, unless a running session's last message is the user's (its run has
 * written none yet); -1 when there is none.
 */
export function latestRunAnswerIndex(messages: readonly Pick<Message, 'role'>[], running: boolean): number {
  if (messages.length === 0 || (running && messages[messages.length - 1].role === 'user')) return -1;
  return lastAnswerIndex(messages);
}

function lastAnswerIndex(messages: readonly Pick<Message, 'role'>[]): number {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === 'assistant') return i;
  return -1;
}

/** The user's message is the last one: the live stream is that of a run still to come, and the last answer's run is over. */
export function awaitsRun(messages: readonly Pick<Message, 'role'>[]): boolean {
  return messages.length > 0 && messages[messages.length - 1].role === 'user';
}

/**
 * A snapshot carries the steps and figures of its latest run beside its
 * messages, not in them: the last answer takes them as its own (unless it
 * has its own), so they stay with it when the next run starts. A run starts
 * by adding its answer, so beside a user's message that ends the list they
 * are still those of the answer before it.
 */
function withLatestRunFigures(conversation: Message[], progress: RunStep[], diagnostics: RunDiagnostics): Message[] {
  const i = lastAnswerIndex(conversation);
  if (i < 0) return conversation;
  const m = conversation[i];
  const takeSteps = progress.length > 0 && !(m.progress && m.progress.length > 0);
  const takeFigures = hasFigures(diagnostics) && !hasFigures(m.diagnostics);
  if (!takeSteps && !takeFigures) return conversation;
  const next = [...conversation];
  next[i] = { ...m, ...(takeSteps ? { progress } : {}), ...(takeFigures ? { diagnostics } : {}) };
  return next;
}

/**
 * A conversation whose every message has an id of its own, as its rows are
 * keyed and looked up by id: one that came without (or with one that is no
 * text) is known by its trace id, else by its role and place in the list.
 */
function withMessageIds(conversation: Message[]): Message[] {
  const taken = new Set(conversation.map((m) => m.id).filter((id) => id !== ''));
  return conversation.map((m, i) => {
    if (m.id !== '') return m;
    const trace = typeof m.trace_id === 'string' && m.trace_id !== '' ? `${m.role}-trace-${m.trace_id}` : '';
    let id = trace && !taken.has(trace) ? trace : `${m.role}-at-${i}`;
    for (let n = 2; taken.has(id); n++) id = `${m.role}-at-${i}-${n}`;
    taken.add(id);
    return { ...m, id };
  });
}

/**
 * Fills the parts of a snapshot the core may leave out, so the reducer can
 * rely on them, and gives every field the view reads its expected shape
 * (texts as texts, lists of objects only).
 */
export function normalizeSnapshot(raw: unknown): Snapshot {
  const s = recordOr(raw);
  const stream = recordOr(s.agentStream);
  const session = normalizeSession(s.session);
  const progressSteps = normalizeSteps(s.progressSteps);
  const runDiagnostics = normalizeDiagnostics(s.runDiagnostics);
  const conversation = withMessageIds(records(s.conversation).map(normalizeMessage));
  // Beside a user's message that ends the list, a finished stream is the
  // previous run's, which its answer keeps: the run to come starts empty.
  const ended = stream.completed === true || (stream.failure !== undefined && stream.failure !== null);
  const fresh = awaitsRun(conversation) && ended;
  return {
    ...s,
    session,
    artifacts: records(s.artifacts).map((a) => cleanShown(withTexts(a, ARTIFACT_TEXTS), ARTIFACT_SHOWN)),
    conversation: withLatestRunFigures(conversation, progressSteps, runDiagnostics),
    agentStream: fresh ? emptyStream() : {
      ...emptyStream(),
      ...stream,
      output: runtimeText(cleanText(text(stream.output))),
      tools: records(stream.tools).map(normalizeTool),
      completed: stream.completed === true,
      developerDetail: stream.developerDetail === true,
    },
    progressSteps: fresh ? [] : progressSteps,
    runDiagnostics: fresh ? { warnings: [] } : runDiagnostics,
    plans: records(s.plans).map(readPlan),
  } as Snapshot;
}

/** Which answers of a session were given in developer mode, and whether its live stream was. */
export interface DeveloperDetail {
  ids: ReadonlySet<unknown>;
  traces: ReadonlySet<unknown>;
  stream: boolean;
}

/** The developer detail a snapshot shows, or null when it shows none. */
export function developerDetailOf(snap: Snapshot | null): DeveloperDetail | null {
  if (!snap) return null;
  const ids = new Set<unknown>();
  const traces = new Set<unknown>();
  for (const m of snap.conversation) {
    if (m && m.devToolsDetail === true) {
      // An answer without an id of its own is known by its trace only.
      if (typeof m.id === 'string' && m.id !== '') ids.add(m.id);
      if (m.trace_id !== undefined && m.trace_id !== null && m.trace_id !== '') traces.add(m.trace_id);
    }
  }
  const stream = snap.agentStream.developerDetail === true;
  return ids.size === 0 && !stream ? null : { ids, traces, stream };
}

/**
 * The marks remembered for a session (`a`) with those of its snapshot on
 * show (`b`): the answers of both, and the live stream's mark of `b` alone,
 * since the stream on show belongs to the latest run (one started with the
 * mode off has none, whatever an earlier run had).
 */
export function mergeDeveloperDetail(a: DeveloperDetail | null, b: DeveloperDetail | null): DeveloperDetail | null {
  if (!a) return b;
  if (!b) return a.stream ? { ...a, stream: false } : a;
  return { ids: new Set([...a.ids, ...b.ids]), traces: new Set([...a.traces, ...b.traces]), stream: b.stream };
}

/**
 * A snapshot read from the runtime knows nothing of developer mode: the
 * answers marked in `detail` keep theirs, matched by message id or trace id,
 * and so does the live stream.
 */
export function withDeveloperDetail(fresh: Snapshot, detail: DeveloperDetail | null): Snapshot {
  if (!detail) return fresh;
  const { ids, traces } = detail;
  const conversation = fresh.conversation.map((m) => (
    m && typeof m === 'object' && m.role === 'assistant' && m.devToolsDetail !== true && (ids.has(m.id) || traces.has(m.trace_id))
      ? { ...m, devToolsDetail: true } : m));
  // The stream is its answer's: it shows the detail when that answer does;
  // with no answer yet, when the stream on show did.
  const last = conversation[conversation.length - 1];
  const streamDetail = !fresh.agentStream.developerDetail && (
    last ? last.role === 'assistant' && last.devToolsDetail === true : detail.stream);
  if (ids.size === 0 && !streamDetail) return fresh;
  return {
    ...fresh, conversation,
    agentStream: streamDetail ? { ...fresh.agentStream, developerDetail: true } : fresh.agentStream,
  };
}

/** The steps and figures one answer was shown with. */
export interface AnswerFigures {
  progress?: RunStep[];
  diagnostics?: RunDiagnostics;
}

/** The steps and figures of a session's answers, by message id and by trace id. */
export interface ShownFigures {
  ids: ReadonlyMap<string, AnswerFigures>;
  traces: ReadonlyMap<unknown, AnswerFigures>;
}

const figuresIn = (m: Message): AnswerFigures | null => {
  const progress = m.progress && m.progress.length > 0 ? m.progress : undefined;
  const diagnostics = hasFigures(m.diagnostics) ? m.diagnostics : undefined;
  return progress || diagnostics ? { ...(progress ? { progress } : {}), ...(diagnostics ? { diagnostics } : {}) } : null;
};

/**
 * The steps and figures a snapshot's finished answers show, or null when none
 * shows any; an answer still being written has not shown all of its own yet.
 */
export function figuresOf(snap: Snapshot | null): ShownFigures | null {
  if (!snap) return null;
  const ids = new Map<string, AnswerFigures>();
  const traces = new Map<unknown, AnswerFigures>();
  for (const m of snap.conversation) {
    const figures = m && m.role === 'assistant' && m.completed === true ? figuresIn(m) : null;
    if (!figures) continue;
    if (m.id !== '') ids.set(m.id, figures);
    if (m.trace_id !== undefined && m.trace_id !== null && m.trace_id !== '') traces.set(m.trace_id, figures);
  }
  return ids.size === 0 && traces.size === 0 ? null : { ids, traces };
}

/** Those remembered (`a`) with those on show (`b`), which are the later. */
export function mergeFigures(a: ShownFigures | null, b: ShownFigures | null): ShownFigures | null {
  if (!a) return b;
  if (!b) return a;
  return { ids: new Map([...a.ids, ...b.ids]), traces: new Map([...a.traces, ...b.traces]) };
}

/**
 * A snapshot read again from the runtime carries the figures of its latest
 * run only: each answer keeps the steps and figures it was shown with,
 * matched by message id or trace id. An answer still being written takes
 * the fresher of the two, a finished one keeps what it showed.
 */
export function withFigures(fresh: Snapshot, kept: ShownFigures | null): Snapshot {
  if (!kept) return fresh;
  let changed = false;
  const conversation = fresh.conversation.map((m) => {
    if (!m || m.role !== 'assistant') return m;
    const old = kept.ids.get(m.id) ?? (m.trace_id !== undefined && m.trace_id !== null && m.trace_id !== '' ? kept.traces.get(m.trace_id) : undefined);
    if (!old) return m;
    const own = figuresIn(m) ?? {};
    const [first, second] = m.completed === true ? [old, own] : [own, old];
    const progress = first.progress ?? second.progress;
    const diagnostics = first.diagnostics ?? second.diagnostics;
    if (progress === m.progress && diagnostics === m.diagnostics) return m;
    changed = true;
    return { ...m, ...(progress ? { progress } : {}), ...(diagnostics ? { diagnostics } : {}) };
  });
  return changed ? { ...fresh, conversation } : fresh;
}

/** Merges runs of consecutive text deltas into one event. */
export function mergeTextDeltas(events: SessionEvent[]): SessionEvent[] {
  const out: SessionEvent[] = [];
  for (const event of events) {
    const last = out[out.length - 1];
    if (event.type === 'agent.text_delta' && last && last.type === 'agent.text_delta') {
      out[out.length - 1] = { ...last, delta: text(last.delta) + text(event.delta) };
    } else {
      out.push(event);
    }
  }
  return out;
}

function toolFromEvent(event: SessionEvent, status: ToolStatus): ToolCall {
  const tool: ToolCall = { id: text(event.tool_call_id), status };
  const map: Array<[keyof ToolCall, string]> = [
    ['name', 'tool_name'], ['skill', 'skill'], ['args', 'args'], ['partialResult', 'partial_result'],
    ['result', 'result'], ['displayKind', 'display_kind'], ['displayTitle', 'display_title'],
    ['displaySubtitle', 'display_subtitle'], ['displayRef', 'display_ref'], ['displayRefs', 'display_refs'],
    ['displayPreviewable', 'display_previewable'], ['displayFallbackBody', 'display_fallback_body'],
  ];
  for (const [field, key] of map) {
    if (event[key] !== undefined) (tool as unknown as Record<string, unknown>)[field] = event[key];
  }
  return cleanShown<ToolCall>(withTexts(tool as unknown as Rec, TOOL_TEXTS), TOOL_SHOWN);
}

function mergeTool(tools: ToolCall[] | undefined, tool: ToolCall): ToolCall[] {
  const list = tools ?? [];
  const i = list.findIndex((t) => t.id === tool.id);
  if (i < 0) return [...list, tool];
  const next = [...list];
  next[i] = { ...list[i], ...tool };
  return next;
}

const isOpenAssistant = (m: Message | undefined) => !!m && m.role === 'assistant' && !m.completed;

function lastOpenAssistantIndex(conversation: Message[]): number {
  for (let i = conversation.length - 1; i >= 0; i--) if (isOpenAssistant(conversation[i])) return i;
  return -1;
}

function addWarning(warnings: Warning[], w: unknown): Warning[] {
  const r = record(w);
  if (!r) return warnings;
  const { code, message } = readWarning(r);
  if (warnings.some((x) => x.code === code && storedText(x.message) === storedText(message))) return warnings;
  return [...warnings, { code, message }];
}

function withoutType(event: SessionEvent): Record<string, unknown> {
  const { type: _type, ...rest } = event;
  return rest;
}

/** The figures of a run after one of its timing, usage or warning events. */
function diagnosticsAfter(d: RunDiagnostics, event: SessionEvent): RunDiagnostics {
  if (event.type === 'run.timing') return { ...d, timing: withoutType(event) };
  if (event.type === 'run.usage') {
    let warnings = d.warnings;
    if (Array.isArray(event.warnings)) for (const w of event.warnings) warnings = addWarning(warnings, w);
    return { ...d, usage: withoutType(event), warnings };
  }
  return { ...d, warnings: addWarning(d.warnings, event.warning) };
}

function upsertStep(steps: RunStep[], step: RunStep): RunStep[] {
  const i = steps.findIndex((s) => s.id === step.id);
  return i < 0 ? [...steps, step] : steps.map((s, k) => (k === i ? step : s));
}

/**
 * The answer a run's event belongs to: the one named by its run id, else the
 * open answer, else the latest run's answer (figures may follow the end).
 */
function runMessageIndex(conversation: Message[], event: SessionEvent): number {
  if (event.run_id !== undefined && event.run_id !== null) {
    const i = conversation.findIndex((m) => m.id === `assistant-${String(event.run_id)}`);
    if (i >= 0) return i;
  }
  const open = lastOpenAssistantIndex(conversation);
  if (open >= 0) return open;
  for (let i = conversation.length - 1; i >= 0; i--) {
    if (conversation[i].role === 'assistant' && conversation[i].id.startsWith('assistant-')) return i;
  }
  return -1;
}

/** Steps and figures belong to their run: each answer keeps its own. */
function onRunMessage(conversation: Message[], event: SessionEvent, change: (m: Message) => Message): Message[] {
  const i = runMessageIndex(conversation, event);
  if (i < 0) return conversation;
  const next = [...conversation];
  next[i] = change(conversation[i]);
  return next;
}

export function sourcesOf(input: Record<string, unknown>): MessageSource[] {
  const list = Array.isArray(input.sources) && input.sources.length > 0
    ? input.sources
    : Array.isArray(input.source_drafts) ? input.source_drafts : [];
  return (list as Array<Record<string, unknown>>).map((s, i) => {
    const src: MessageSource = {
      source_id: optText(s.source_id ?? s.id) ?? `source-${i + 1}`,
      session_id: typeof s.session_id === 'string' ? s.session_id : '',
      kind: typeof s.kind === 'string' ? s.kind : 'document',
      file_name: runtimeText(optText(s.file_name ?? s.name) ?? `材料 ${i + 1}`),
      ingestion_status: typeof s.ingestion_status === 'string' ? s.ingestion_status : 'uploaded',
    };
    if (typeof s.local_path === 'string') src.local_path = s.local_path;
    if (typeof s.mime_type === 'string') src.mime_type = s.mime_type;
    if (typeof s.size_bytes === 'number') src.size_bytes = s.size_bytes;
    return src;
  });
}

function sameSourceSet(a: MessageSource[] = [], b: MessageSource[] = []): boolean {
  const x = new Set(a.map((s) => s.source_id));
  const y = new Set(b.map((s) => s.source_id));
  return x.size === y.size && [...x].every((id) => y.has(id));
}

function applyEvent(state: ReduceState, event: SessionEvent, ctx: ReduceContext): ReduceState {
  if (event.type === 'session.status_changed') {
    if (!record(event.session)) return state;
    const session = normalizeSession(event.session);
    const sessions = upsertSession(state.sessions, session);
    const snap = state.activeSnapshot;
    if (snap && snap.session?.session_id === session.session_id) {
      return { sessions, activeSnapshot: { ...snap, session } };
    }
    return { ...state, sessions };
  }
  const snap = state.activeSnapshot;
  if (!snap) return state;
  const next = applyToSnapshot(snap, event, ctx);
  return next === snap ? state : { ...state, activeSnapshot: next };
}

function applyToSnapshot(snap: Snapshot, event: SessionEvent, ctx: ReduceContext): Snapshot {
  const conversation = snap.conversation;
  switch (event.type) {
    case 'user_message.submitted': {
      const input = (event.input ?? {}) as Record<string, unknown>;
      const withTrace = { ...snap, pendingTraceId: event.trace_id };
      if (input.hidden || input.hidden_user_message) return withTrace;
      const text = typeof input.text === 'string' ? input.text.trim() : '';
      const sources = sourcesOf(input);
      if (!text && sources.length === 0) return withTrace;
      const duplicate = conversation.some((m) => m.role === 'user' && storedText(m.text) === text
        && m.created_at === event.created_at && sameSourceSet(m.sources, sources));
      if (duplicate) return withTrace;
      const message: Message = {
        id: `user-${ctx.now()}-${conversation.length}`, role: 'user', text: runtimeText(text), created_at: event.created_at, sources,
      };
      // The message starts a run: the answer before keeps the steps and
      // figures of its own, and the stream waits empty for the new run.
      return {
        ...withTrace,
        conversation: [...withLatestRunFigures(conversation, snap.progressSteps, snap.runDiagnostics), message],
        agentStream: emptyStream(),
        progressSteps: [],
        runDiagnostics: { warnings: [] },
      };
    }
    case 'run.started': {
      const last = conversation[conversation.length - 1];
      const developerDetail = ctx.developerMode();
      const next: Snapshot = {
        ...snap,
        agentStream: emptyStream(developerDetail),
        progressSteps: [],
        runDiagnostics: { warnings: [] },
        pendingTraceId: undefined,
      };
      if (!isOpenAssistant(last)) {
        next.conversation = [...conversation, {
          id: `assistant-${text(event.run_id)}`, role: 'assistant', text: NO_TEXT, tools: [], completed: false,
          trace_id: snap.pendingTraceId, ...(developerDetail ? { devToolsDetail: true } : {}),
        }];
      } else if (developerDetail) {
        next.conversation = [...conversation.slice(0, -1), { ...last, devToolsDetail: true }];
      }
      return next;
    }
    case 'agent.text_delta': {
      const delta = cleanText(text(event.delta));
      const agentStream = { ...snap.agentStream, output: joined(snap.agentStream.output, delta), artifactId: event.artifact_id };
      const last = conversation[conversation.length - 1];
      let nextConversation: Message[];
      if (isOpenAssistant(last)) {
        nextConversation = [...conversation.slice(0, -1), { ...last, text: joined(last.text, delta) }];
      } else {
        nextConversation = [...conversation, {
          id: `assistant-${text(event.artifact_id)}`, role: 'assistant', text: runtimeText(delta), tools: [], completed: false,
        }];
      }
      return { ...snap, agentStream, conversation: nextConversation };
    }
    case 'agent.tool.started':
    case 'agent.tool.updated':
    case 'agent.tool.ended': {
      const status: ToolStatus = event.type !== 'agent.tool.ended' ? 'running' : event.is_error ? 'failed' : 'completed';
      const tool = toolFromEvent(event, status);
      const agentStream = { ...snap.agentStream, tools: mergeTool(snap.agentStream.tools, tool) };
      const i = lastOpenAssistantIndex(conversation);
      let nextConversation: Message[];
      if (i >= 0) {
        nextConversation = [...conversation];
        nextConversation[i] = { ...conversation[i], tools: mergeTool(conversation[i].tools, tool) };
      } else {
        nextConversation = [...conversation, {
          id: `assistant-tool-${tool.id}`, role: 'assistant', text: NO_TEXT, tools: [tool], completed: false,
        }];
      }
      return { ...snap, agentStream, conversation: nextConversation };
    }
    case 'agent.progress': {
      const raw = record(event.step);
      if (!raw) return snap;
      const step = readStep(raw);
      return {
        ...snap,
        progressSteps: upsertStep(snap.progressSteps, step),
        conversation: onRunMessage(conversation, event, (m) => ({ ...m, progress: upsertStep(m.progress ?? [], step) })),
      };
    }
    case 'run.timing':
    case 'run.usage':
    case 'run.context_warning':
      return {
        ...snap,
        runDiagnostics: diagnosticsAfter(snap.runDiagnostics, event),
        conversation: onRunMessage(conversation, event, (m) => ({ ...m, diagnostics: diagnosticsAfter(m.diagnostics ?? { warnings: [] }, event) })),
      };
    case 'model.response_retry_started':
    case 'model.response_fallback_started': {
      const agentStream = { ...snap.agentStream, output: NO_TEXT, failure: undefined };
      const i = lastOpenAssistantIndex(conversation);
      if (i < 0) return { ...snap, agentStream };
      const nextConversation = [...conversation];
      nextConversation[i] = { ...conversation[i], text: NO_TEXT, failure: undefined };
      return { ...snap, agentStream, conversation: nextConversation };
    }
    case 'artifact.created': {
      const raw = record(event.artifact);
      if (!raw) return snap;
      const artifact = cleanShown(raw, ARTIFACT_SHOWN);
      const i = snap.artifacts.findIndex((a) => a.id === artifact.id);
      const artifacts = i < 0 ? [...snap.artifacts, artifact] : snap.artifacts.map((a, k) => (k === i ? artifact : a));
      return { ...snap, artifacts };
    }
    case 'artifact.updated': {
      const patch = cleanShown(recordOr(event.patch), ARTIFACT_SHOWN);
      const artifacts = snap.artifacts.map((a) => (a.id === event.artifact_id ? { ...a, ...patch } : a));
      return { ...snap, artifacts };
    }
    case 'morvane.plan.created':
    case 'morvane.plan.status_updated': {
      const plan = record(event.plan) ? readPlan(record(event.plan)!) : undefined;
      let next = snap;
      if (plan) {
        const i = snap.plans.findIndex((p) => p.plan_id === plan.plan_id);
        const plans = i < 0 ? [...snap.plans, plan] : snap.plans.map((p, k) => (k === i ? { ...p, ...plan } : p));
        next = { ...snap, plans };
      }
      const actionText = event.action_required_text;
      if (typeof actionText === 'string' && actionText !== '') {
        const planId = text(plan?.plan_id);
        const id = `morvane-plan-action-${planId}-${optText(event.created_at) ?? 'latest'}`;
        if (!next.conversation.some((m) => m.id === id)) {
          next = { ...next, conversation: [...next.conversation, { id, role: 'assistant', text: runtimeText(cleanText(actionText)), completed: true }] };
        }
      }
      return next;
    }
    case 'run.completed': {
      const agentStream = { ...snap.agentStream, completed: true };
      const i = lastOpenAssistantIndex(conversation);
      if (i < 0) return { ...snap, agentStream };
      const nextConversation = [...conversation];
      nextConversation[i] = { ...conversation[i], completed: true };
      return { ...snap, agentStream, conversation: nextConversation };
    }
    case 'run.failed': {
      const agentStream = { ...snap.agentStream, completed: false, failure: event.failure };
      let i = conversation.findIndex((m) => m.id === `assistant-${text(event.run_id)}`);
      if (i < 0) i = lastOpenAssistantIndex(conversation);
      if (i < 0) return { ...snap, agentStream };
      const nextConversation = [...conversation];
      nextConversation[i] = { ...conversation[i], completed: true, failure: event.failure };
      return { ...snap, agentStream, conversation: nextConversation };
    }
    default:
      return snap;
  }
}

export function reduceEvents(state: ReduceState, events: SessionEvent[], ctx: ReduceContext): ReduceState {
  let current = state;
  for (const event of mergeTextDeltas(events)) current = applyEvent(current, event, ctx);
  return current;
}

export function batchEndsRun(events: SessionEvent[]): boolean {
  return events.some((e) => e.type === 'run.completed' || e.type === 'run.failed');
}
