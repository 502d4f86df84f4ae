// Conversations of the sample world: the list, groups, snapshots, sending a
// message and the scripted run it starts, stopping it, and the events the
// page polls. Every session keeps the events it has served; its snapshot is
// the fold of those events, so an answer never vanishes when its run ends
// and never doubles when the session is opened again.
//
// A run started by `send-message` (deferred) waits for
// `resume-deferred-agent-turn`; its events then become visible as the clock
// passes their offsets (scaled by ctx.timeScale), whoever asks.
import fs from 'node:fs';
import path from 'node:path';
import { personFor } from '../lib/people.mjs';
import { runScript, scriptLength } from '../lib/runs.mjs';
import { isRecordingConversationSeed } from './recordings.mjs';
import { writeJson } from '../lib/workspace.mjs';

// ------------------------------------------------------------ long answers

/** About `bytes` of ordinary Markdown: headings, paragraphs, lists and tables. */
export function longAnswer(bytes) {
  const parts = [];
  let size = 0;
  for (let k = 0; size < bytes; k++) {
    const section = [
      `## 第 ${k + 1} 部分：区域经营`, '',
      `本部分整理第 ${k + 1} 个区域的商机、订单与回款，数据截至本周五，详见 workspace/region-${k}.md。`, '',
      '| 客户 | 阶段 | 金额 | 下一步 |', '| --- | --- | --- | --- |',
      ...Array.from({ length: 6 }, (_, r) => `| 客户${k}-${r} | 谈判 | ${(r + 1) * 37} 万 | 周${r + 1}前发出报价 |`), '',
      '1. 续约风险：**中**，采购确认了预算', '2. 回款：本月到账 `320 万`', '   - 其中 _两笔_ 逾期', '3. 下一步：约对方财务对一次口径', '', '',
    ].join('\n');
    parts.push(section);
    size += Buffer.byteLength(section);
  }
  return parts.join('');
}

/**
 * A scenario's long answers: `long_answer_bytes` gives the weekly-report
 * sample conversation an answer of that size (when it is seeded, and when it
 * is read while the scenario says so); `long_stream_bytes` makes every
 * new run stream an answer of that size in `long_stream_piece_bytes` pieces
 * (default 1,024), one every `long_stream_piece_ms` (default 50).
 */
function withLongStream(ctx, script) {
  const sc = ctx.scenario();
  const bytes = Number(sc.long_stream_bytes ?? 0);
  if (!(bytes > 0)) return script;
  const piece = Number(sc.long_stream_piece_bytes ?? 1024);
  const every = Number(sc.long_stream_piece_ms ?? 50);
  const text = longAnswer(bytes);
  const firstDelta = script.findIndex((s) => s.event.type === 'agent.text_delta');
  if (firstDelta < 0) return script;
  const runId = script[firstDelta].event.run_id;
  let at = script[firstDelta].at;
  const deltas = [];
  for (let i = 0; i < text.length; i += piece) {
    deltas.push({ at, event: { run_id: runId, type: 'agent.text_delta', delta: text.slice(i, i + piece) } });
    at += every;
  }
  const shift = at - script[firstDelta].at;
  const rest = script.filter((s, i) => i > firstDelta && s.event.type !== 'agent.text_delta').map((s) => ({ ...s, at: s.at + shift }));
  return [...script.slice(0, firstDelta), ...deltas, ...rest];
}

/** The weekly-report sample read while the scenario asks for a long answer: its last answer is one, the stored one untouched. */
function withLongAnswer(ctx, snapshot) {
  const bytes = Number(ctx.scenario().long_answer_bytes ?? 0);
  if (!(bytes > 0) || !/^sess_sample_/.test(snapshot.session.session_id) || snapshot.session.intent?.id !== 'weekly') return snapshot;
  const at = snapshot.conversation.findLastIndex((m) => m.role === 'assistant');
  if (at < 0) return snapshot;
  const conversation = [...snapshot.conversation];
  conversation[at] = { ...conversation[at], text: longAnswer(bytes) };
  return { ...snapshot, conversation };
}

/**
 * A scenario's `cut_text_session` names a conversation whose last answer is
 * read with one more paragraph, cut inside an emoji: it ends in the first
 * half of a surrogate pair, which the reply line carries as a lone `\ud83d`
 * escape.
 */
const CUT_TEXT = '好的，就这样\ud83d';

function withCutText(ctx, snapshot) {
  const id = ctx.scenario().cut_text_session;
  if (!id || snapshot.session.session_id !== id) return snapshot;
  const at = snapshot.conversation.findLastIndex((m) => m.role === 'assistant');
  if (at < 0) return snapshot;
  const conversation = [...snapshot.conversation];
  conversation[at] = { ...conversation[at], text: `${conversation[at].text}\n\n${CUT_TEXT}` };
  return { ...snapshot, conversation };
}

const STOP_SUMMARY = '用户已停止本轮';
const INTENT_TITLES = {
  weekly: '我有一份周报', meeting: '我刚开完一个会', interview: '我刚访谈了客户', opportunity: '分析客户 / 商机',
  offering: '判断产品 / 方案机会', quillmart: '经营分析 / 项目进展', feedback: '反馈意见', question: '提问',
};

const iso = (ms) => new Date(ms).toISOString();

// ------------------------------------------------------------------ state

function store(ctx, userId) {
  return ctx.userState('sessions', userId);
}

function emptyGroups(now) {
  return { version: 1, updated_at: iso(now), groups: [], ungrouped_session_ids: [], repaired: false };
}

function emptyState(now) {
  return { version: 1, next: 1, sessions: {}, groups: emptyGroups(now) };
}

function requireUser(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_signed_in', '请先登录');
  return userId;
}

/** Loads a user's sessions with every started run brought up to the clock. */
function load(ctx, userId) {
  const st = store(ctx, userId).read() ?? emptyState(ctx.now());
  let changed = false;
  for (const session of Object.values(st.sessions)) changed = advance(ctx, session) || changed;
  if (changed) save(ctx, userId, st);
  return st;
}

/** A run is live from its resume until its last scripted event. */
function liveRun(session) {
  const run = session.run;
  return run && !run.sample && run.started_at !== null ? run : null;
}

function save(ctx, userId, st) {
  store(ctx, userId).write(st);
  // session.json per session, as the core's exit and restart checks read it:
  // "running" only while a scripted run really is in progress.
  const base = path.join(ctx.userDir(userId), 'sessions');
  for (const session of Object.values(st.sessions)) {
    const r = session.record;
    const status = r.status === 'running' && !liveRun(session) ? 'idle' : r.status;
    writeJson(path.join(base, r.session_id, 'session.json'), {
      session_id: r.session_id, title: r.title, status, created_at: r.created_at, updatedAt: r.updatedAt,
    });
  }
}

function sessionOf(ctx, st, id) {
  const session = typeof id === 'string' ? st.sessions[id] : undefined;
  if (!session) throw new ctx.WorldError('session_not_found', `会话不存在：${id}`);
  return session;
}

// ------------------------------------------------------------- the fold

function toolRecord(event, status) {
  const tool = { id: String(event.tool_call_id ?? ''), status };
  const map = [
    ['name', 'tool_name'], ['skill', 'skill'], ['args', 'args'], ['result', 'result'], ['displayKind', 'display_kind'],
    ['displayTitle', 'display_title'], ['displaySubtitle', 'display_subtitle'], ['displayRef', 'display_ref'],
  ];
  for (const [field, key] of map) if (event[key] !== undefined) tool[field] = event[key];
  return tool;
}

function mergeTool(list, tool) {
  const i = list.findIndex((t) => t.id === tool.id);
  if (i < 0) list.push(tool);
  else list[i] = { ...list[i], ...tool };
}

function answerOf(snap, runId) {
  return snap.conversation.find((m) => m.id === `assistant-${runId}`);
}

function setStatus(session, status, at) {
  session.record.status = status;
  session.record.updatedAt = at;
}

/** Folds one event into the session's snapshot and record. */
function fold(session, event) {
  const snap = session.snapshot;
  const record = session.record;
  const runId = event.run_id;
  switch (event.type) {
    case 'user_message.submitted': {
      const input = event.input ?? {};
      const text = typeof input.text === 'string' ? input.text.trim() : '';
      const sources = Array.isArray(input.source_drafts) ? input.source_drafts : [];
      // A hidden prompt is the app's own opening, not something the user said.
      if (!input.hidden_user_message) record.last_message_text = text;
      if (!input.hidden_user_message && (text || sources.length > 0)) {
        snap.conversation.push({
          id: `user-${event.trace_id}`, role: 'user', text, created_at: event.created_at, sources, trace_id: event.trace_id,
        });
      }
      if (sources.length > 0) record.source_envelopes = [...(record.source_envelopes ?? []), ...sources];
      break;
    }
    case 'run.started':
      snap.agentStream = { output: '', tools: [], completed: false };
      snap.progressSteps = [];
      snap.runDiagnostics = { warnings: [] };
      snap.conversation.push({
        id: `assistant-${runId}`, role: 'assistant', text: '', tools: [], completed: false,
        trace_id: session.run?.trace_id ?? null, created_at: event.created_at,
      });
      break;
    case 'agent.text_delta': {
      snap.agentStream.output += String(event.delta ?? '');
      const answer = answerOf(snap, runId);
      if (answer) answer.text += String(event.delta ?? '');
      break;
    }
    case 'agent.tool.started':
    case 'agent.tool.ended': {
      const status = event.type === 'agent.tool.started' ? 'running' : event.is_error ? 'failed' : 'completed';
      const tool = toolRecord(event, status);
      mergeTool(snap.agentStream.tools, tool);
      const answer = answerOf(snap, runId);
      if (answer) mergeTool(answer.tools, tool);
      break;
    }
    case 'agent.progress': {
      const i = snap.progressSteps.findIndex((s) => s.id === event.step?.id);
      if (i < 0) snap.progressSteps.push(event.step);
      else snap.progressSteps[i] = event.step;
      break;
    }
    case 'artifact.created':
      snap.artifacts = [...snap.artifacts.filter((a) => a.id !== event.artifact.id), event.artifact];
      break;
    case 'morvane.plan.created':
    case 'morvane.plan.status_updated': {
      const plan = event.plan;
      if (!plan || typeof plan !== 'object') break;
      const plans = snap.plans ?? [];
      const i = plans.findIndex((p) => p.plan_id === plan.plan_id);
      snap.plans = i < 0 ? [...plans, plan] : plans.map((p, k) => (k === i ? { ...p, ...plan } : p));
      break;
    }
    case 'run.timing':
    case 'run.usage': {
      const { type, run_id: _r, created_at: _c, session_id: _s, ...rest } = event;
      const { warnings: _w, ...fields } = rest;
      snap.runDiagnostics[type === 'run.timing' ? 'timing' : 'usage'] = fields;
      break;
    }
    case 'run.context_warning':
      if (event.warning && typeof event.warning === 'object') snap.runDiagnostics.warnings.push(event.warning);
      break;
    case 'run.completed': {
      snap.agentStream.completed = true;
      const answer = answerOf(snap, runId);
      if (answer) answer.completed = true;
      record.last_run = { run_id: runId, terminal_status: 'completed', event_publish_status: 'published' };
      break;
    }
    case 'run.failed': {
      snap.agentStream.failure = event.failure;
      const answer = answerOf(snap, runId);
      if (answer) Object.assign(answer, { completed: true, failure: event.failure });
      const terminal = event.failure?.kind === 'cancelled' ? 'cancelled' : 'failed';
      record.last_run = { run_id: runId, terminal_status: terminal, event_publish_status: 'published' };
      break;
    }
    case 'session.status_changed':
      break;
    default:
      break;
  }
}

/** Appends an event (served to polls from now on) and folds it. */
function emit(session, event, at) {
  const full = { ...event, session_id: session.record.session_id, created_at: event.created_at ?? iso(at) };
  session.events.push(full);
  fold(session, full);
  if (full.type === 'run.completed' || full.type === 'run.failed') {
    const status = full.type === 'run.completed' ? (session.run?.ends_waiting ? 'waiting_user' : 'done')
      : full.failure?.kind === 'cancelled' ? 'done' : 'failed';
    setStatus(session, status, full.created_at);
    session.run = null;
    session.record.current_run_id = null;
    session.events.push({ type: 'session.status_changed', session_id: session.record.session_id, created_at: full.created_at, session: { ...session.record } });
  }
}

function statusChanged(session, status, at) {
  setStatus(session, status, iso(at));
  session.events.push({ type: 'session.status_changed', session_id: session.record.session_id, created_at: iso(at), session: { ...session.record } });
}

/** Emits the events of a started run whose time has come; true when any was. */
function advance(ctx, session) {
  const run = liveRun(session);
  if (!run) return false;
  const elapsed = ctx.now() - run.started_at;
  let changed = false;
  while (session.run === run && run.emitted < run.script.length && run.script[run.emitted].at * ctx.timeScale <= elapsed) {
    const { at, event } = run.script[run.emitted];
    run.emitted += 1;
    emit(session, event, run.started_at + at * ctx.timeScale);
    changed = true;
  }
  return changed;
}

function startRun(ctx, userId, session) {
  const run = session.run;
  run.started_at = ctx.now();
  const sessionId = session.record.session_id;
  // Brings the run to its end even when nobody polls (the session.json check).
  ctx.schedule(scriptLength(run.script) * ctx.timeScale + 20, () => {
    try {
      load(ctx, userId);
    } catch {
      /* the user's folder went away */
    }
  });
  advance(ctx, session);
  return sessionId;
}

// ---------------------------------------------------------- snapshots

function snapshotOf(session) {
  return {
    session: { ...session.record },
    eventCursor: session.events.length,
    conversation: session.snapshot.conversation,
    artifacts: session.snapshot.artifacts,
    agentStream: session.snapshot.agentStream,
    progressSteps: session.snapshot.progressSteps,
    runDiagnostics: session.snapshot.runDiagnostics,
    plans: session.snapshot.plans ?? [],
  };
}

function newSession(ctx, st, userId, fields) {
  const id = fields.session_id ?? `sess_${ctx.now().toString(36)}_${st.next}`;
  st.next += 1;
  const profile = personFor(userId, userId);
  const at = fields.created_at ?? iso(ctx.now());
  const intentId = fields.intent_id ?? 'question';
  const session = {
    record: {
      session_id: id,
      title: fields.title ?? '',
      status: 'waiting_user',
      intent: { id: intentId, title: INTENT_TITLES[intentId] ?? '提问' },
      intent_explicit: fields.intent_explicit ?? intentId !== 'question',
      session_kind: fields.session_kind ?? 'adhoc',
      agent_runtime: fields.agent_runtime ?? null,
      entry: fields.entry ?? null,
      last_message_text: '',
      source_envelopes: [],
      user_profile: {
        avatar_initial: profile.avatar_initial, display_name: profile.display_name, user_id: profile.user_id,
        operating_unit_name: profile.operating_unit_name,
      },
      operating_object_refs: fields.objects ?? [],
      last_run: null,
      current_run_id: null,
      created_at: at,
      updatedAt: at,
    },
    snapshot: {
      conversation: [], artifacts: [], agentStream: { output: '', tools: [], completed: false }, progressSteps: [],
      runDiagnostics: { warnings: [] },
    },
    events: [],
    run: null,
  };
  st.sessions[id] = session;
  st.groups.ungrouped_session_ids.push(id);
  return session;
}

/** Sends the user's message: it is served at once; the run waits for its start (or starts now). */
function submit(ctx, userId, st, session, message, { deferred }) {
  if (session.run) throw new ctx.WorldError('session_busy', '当前会话正在运行，请先停止或等待完成');
  const n = st.next;
  st.next += 1;
  const runId = `run_${ctx.now().toString(36)}_${n}`;
  const traceId = `trace_${ctx.now().toString(36)}_${n}`;
  const intentId = message.intent_id ?? session.record.intent.id;
  session.run = {
    run_id: runId, trace_id: traceId, started_at: null, emitted: 0,
    script: withLongStream(ctx, runScript({ runId, sessionId: session.record.session_id, question: message.text, intentId })),
  };
  session.record.current_run_id = runId;
  const input = { text: typeof message.text === 'string' ? message.text : '' };
  if (message.hidden_user_message) input.hidden_user_message = true;
  if (Array.isArray(message.source_drafts) && message.source_drafts.length > 0) input.source_drafts = message.source_drafts;
  emit(session, { type: 'user_message.submitted', trace_id: traceId, input }, ctx.now());
  if (!session.record.title && input.text && !input.hidden_user_message) session.record.title = Array.from(input.text.trim()).slice(0, 20).join('');
  statusChanged(session, 'running', ctx.now());
  if (!deferred) startRun(ctx, userId, session);
}

// --------------------------------------------------------------- groups

function groupsWith(st, now, change) {
  change(st.groups);
  const grouped = new Set(st.groups.groups.flatMap((g) => g.session_ids));
  st.groups.ungrouped_session_ids = Object.keys(st.sessions).filter((id) => !grouped.has(id));
  st.groups.updated_at = iso(now);
  return st.groups;
}

function groupOf(ctx, st, id) {
  const group = st.groups.groups.find((g) => g.id === id);
  if (!group) throw new ctx.WorldError('group_not_found', `分组不存在：${id}`);
  return group;
}

function titleOf(ctx, value) {
  const title = typeof value === 'string' ? value.trim() : '';
  if (!title) throw new ctx.WorldError('invalid_title', '名称不能为空');
  return title;
}

// ----------------------------------------------------------------- seed

const SEED = [
  { title: '远航物流续约报价策略', intent: 'opportunity', question: '远航物流续约报价怎么定？', hours: 2, group: 'g-yuanhang', objects: ['远航物流'] },
  { title: '远航物流采购会议纪要', intent: 'meeting', question: '帮我整理今天和远航物流采购的会议纪要', hours: 26, group: 'g-yuanhang', objects: ['远航物流'] },
  { title: '远航物流合同条款风险', intent: 'opportunity', question: '合同里的违约条款有没有风险？', hours: 30, group: 'g-yuanhang', waiting: true, publishFailed: true, objects: ['远航物流'] },
  { title: '华东区第50周周报', intent: 'weekly', question: '帮我把这周的周报整理成重点、风险和下周行动。', hours: 5, group: 'g-quarter' },
  { title: 'Q4 回款预测', intent: 'quillmart', question: '预测一下 Q4 的回款情况', hours: 8, group: 'g-quarter', failed: true },
  {
    title: '星河零售试点验收', intent: 'opportunity', question: '星河零售的试点验收还差什么？', hours: 0.2, group: 'g-quarter', running: true, objects: ['星河零售'],
    plans: [
      { plan_id: 'plan_xinghe_check', title: '星河零售门店验收数据口径核对', status: 'running', status_text: '执行中', agent_name: '数据核对助手', progress: 40,
        plan_url: 'https://plans.quor.example/matrix/agent/plans/plan_xinghe_check' },
      { plan_id: 'plan_xinghe_brief', title: '试点验收简报', status: 'completed', status_text: '已完成', agent_name: '简报助手', artifact_status: 'none' },
    ],
  },
  // A short title in the user's own words (the list shows the chosen intent's title), answered
  // before trace ids were kept: its answer no longer takes feedback.
  { title: '我想评估青禾新院区', intent: 'offering', question: '青禾医疗新院区值得投入方案资源吗？', hours: 50, legacy: true },
  { title: '客户访谈：星河零售门店负责人', intent: 'interview', question: '整理一下和星河零售门店负责人的访谈', hours: 74, sources: true },
  { title: '渠道伙伴激励方案', intent: 'question', question: '渠道伙伴的激励方案怎么设计比较好？', hours: 96, runtime: 'decision-poc' },
  { title: '下周团队安排', intent: 'question', question: '下周团队的重点安排是什么？', hours: 120 },
  // The conversation of an operating-overview entry: it belongs to the entry, not to the list.
  {
    title: '星河零售试点 · 当前状态', intent: 'opportunity', question: '从这张卡的当前状态继续：验收还差哪些数据口径？', hours: 1, objects: ['星河零售'],
    entry: { stable_id: '星河零售试点', slug: '星河零售试点', group: '客户', title: '星河零售试点', contextFiles: [] },
  },
];

const SEED_GROUPS = [
  { id: 'g-yuanhang', title: '远航物流续约' },
  { id: 'g-quarter', title: '季度经营复盘' },
];

const SAMPLE_SOURCE = (sessionId) => ({
  source_id: `src-${sessionId}`, kind: 'document', file_name: '门店负责人访谈记录.docx', size_bytes: 1_284_000,
  local_path: 'sources/门店负责人访谈记录.docx', mime_type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  ingestion_status: 'uploaded',
});

function seedSessions(ctx, userId) {
  const st = emptyState(ctx.now());
  const now = ctx.now();
  SEED.forEach((item, i) => {
    const start = now - item.hours * 3600_000;
    const session = newSession(ctx, st, userId, {
      session_id: `sess_sample_${String(i + 1).padStart(2, '0')}`, title: item.title, intent_id: item.intent,
      created_at: iso(start), objects: (item.objects ?? []).map((name) => ({ display_name: name })),
      agent_runtime: item.runtime ?? null, entry: item.entry ?? null,
    });
    const runId = `run_sample_${i + 1}`;
    const traceId = `trace_sample_${i + 1}`;
    const input = { text: item.question };
    if (item.sources) input.source_drafts = [SAMPLE_SOURCE(session.record.session_id)];
    session.run = {
      run_id: runId, trace_id: traceId, started_at: null, emitted: 0, sample: item.running === true,
      ends_waiting: item.waiting === true,
      script: runScript({ runId, sessionId: session.record.session_id, question: item.question, intentId: item.intent, outcome: item.failed ? 'failed' : 'completed' }),
    };
    session.record.current_run_id = runId;
    emit(session, { type: 'user_message.submitted', trace_id: traceId, input }, start);
    statusChanged(session, 'running', start);
    // A running sample stops half-way, with one tool still at work.
    const script = session.run.script;
    const upTo = item.running ? script.findIndex((s) => s.event.type === 'agent.tool.ended' && s.at > 800) : script.length;
    // A failed publish: the run completed and saved its output, but its reply never reached the page.
    const served = item.publishFailed ? script.slice(0, upTo).filter((s) => s.event.type !== 'agent.text_delta') : script.slice(0, upTo);
    for (const { at, event } of served) emit(session, event, start + at);
    // The plans its run set off, as the planning service reported them.
    for (const plan of item.plans ?? []) emit(session, { type: 'morvane.plan.created', run_id: runId, plan }, start + 500);
    if (item.publishFailed) {
      session.snapshot.conversation = session.snapshot.conversation.filter((m) => !(m.role === 'assistant' && m.text === ''));
      session.record.last_run = { ...session.record.last_run, event_publish_status: 'failed' };
    }
    if (item.legacy) session.unknown_traces = [traceId];
    const longBytes = Number(ctx.scenario().long_answer_bytes ?? 0);
    if (longBytes > 0 && item.intent === 'weekly') {
      const answer = session.snapshot.conversation.findLast((m) => m.role === 'assistant');
      if (answer) answer.text = longAnswer(longBytes);
    }
    if (!item.running) session.run = null;
  });
  groupsWith(st, now, (doc) => {
    doc.groups = SEED_GROUPS.map((g) => ({
      id: g.id, title: g.title, created_at: iso(now - 200 * 3600_000), updated_at: iso(now - 200 * 3600_000),
      session_ids: SEED.map((s, i) => (s.group === g.id ? `sess_sample_${String(i + 1).padStart(2, '0')}` : null)).filter(Boolean),
    }));
  });
  return st;
}

export function seedUser(ctx, userId) {
  if (store(ctx, userId).exists()) return;
  const st = personFor(userId, userId).first_run ? emptyState(ctx.now()) : seedSessions(ctx, userId);
  save(ctx, userId, st);
}

// -------------------------------------------------------------- actions

function listed(st) {
  return Object.values(st.sessions)
    .map((s) => ({ ...s.record }))
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

/** Runs `change` on the current user's sessions and saves them. */
function mutate(ctx, change) {
  const userId = requireUser(ctx);
  const st = load(ctx, userId);
  const result = change(st, userId);
  save(ctx, userId, st);
  return result;
}

export const actions = {
  'list-sessions'(_input, ctx) {
    const userId = ctx.currentUserId();
    return userId ? listed(load(ctx, userId)) : [];
  },

  session(input, ctx) {
    const st = load(ctx, requireUser(ctx));
    return withCutText(ctx, withLongAnswer(ctx, snapshotOf(sessionOf(ctx, st, input.session_id))));
  },

  overview(_input, ctx) {
    const userId = ctx.currentUserId();
    if (!userId) return null;
    const sessions = listed(load(ctx, userId));
    const profile = personFor(userId, userId);
    return {
      user_id: userId,
      display_name: profile.display_name,
      operating_unit_name: profile.operating_unit_name,
      generated_at: iso(ctx.now()),
      session_count: sessions.length,
      running_session_count: sessions.filter((s) => s.status === 'running').length,
      waiting_session_count: sessions.filter((s) => s.status === 'waiting_user').length,
      recent_session_ids: sessions.slice(0, 5).map((s) => s.session_id),
    };
  },

  'list-session-groups'(_input, ctx) {
    const userId = ctx.currentUserId();
    return userId ? load(ctx, userId).groups : emptyGroups(0);
  },

  'create-session-group'(input, ctx) {
    return mutate(ctx, (st) => {
      const title = titleOf(ctx, input.title);
      const n = st.next;
      st.next += 1;
      const group = { id: `group_${ctx.now().toString(36)}_${n}`, title, session_ids: [], created_at: iso(ctx.now()), updated_at: iso(ctx.now()) };
      return { ...groupsWith(st, ctx.now(), (doc) => doc.groups.push(group)), group };
    });
  },

  'rename-session-group'(input, ctx) {
    return mutate(ctx, (st) => {
      const group = groupOf(ctx, st, input.group_id);
      const title = titleOf(ctx, input.title);
      return { ...groupsWith(st, ctx.now(), () => Object.assign(group, { title, updated_at: iso(ctx.now()) })), group };
    });
  },

  'delete-session-group'(input, ctx) {
    return mutate(ctx, (st) => {
      groupOf(ctx, st, input.group_id);
      return groupsWith(st, ctx.now(), (doc) => {
        doc.groups = doc.groups.filter((g) => g.id !== input.group_id);
      });
    });
  },

  'move-session-to-group'(input, ctx) {
    return mutate(ctx, (st) => {
      sessionOf(ctx, st, input.session_id);
      const target = input.group_id == null ? null : groupOf(ctx, st, input.group_id);
      return groupsWith(st, ctx.now(), (doc) => {
        for (const g of doc.groups) g.session_ids = g.session_ids.filter((id) => id !== input.session_id);
        if (target) {
          target.session_ids.push(input.session_id);
          target.updated_at = iso(ctx.now());
        }
      });
    });
  },

  'rename-session'(input, ctx) {
    return mutate(ctx, (st) => {
      const session = sessionOf(ctx, st, input.session_id);
      session.record.title = titleOf(ctx, input.title);
      return { ...session.record };
    });
  },

  // The operating-overview entry a conversation belongs to ({stable_id, slug, group, title, contextFiles}).
  'update-session-entry'(input, ctx) {
    return mutate(ctx, (st) => {
      const session = sessionOf(ctx, st, input.session_id);
      session.record.entry = input.entry && typeof input.entry === 'object' ? input.entry : null;
      return { ...session.record };
    });
  },

  'delete-session'(input, ctx) {
    return mutate(ctx, (st, userId) => {
      sessionOf(ctx, st, input.session_id);
      delete st.sessions[input.session_id];
      groupsWith(st, ctx.now(), (doc) => {
        for (const g of doc.groups) g.session_ids = g.session_ids.filter((id) => id !== input.session_id);
      });
      fs.rmSync(path.join(ctx.userDir(userId), 'sessions', input.session_id), { recursive: true, force: true });
      return { ok: true, session_id: input.session_id };
    });
  },

  'create-session'(input, ctx) {
    return mutate(ctx, (st, userId) => {
      const seed = input.seed && typeof input.seed === 'object' ? input.seed : {};
      const text = typeof seed.draft_text === 'string' ? seed.draft_text.trim() : '';
      const intentId = typeof seed.intent_id === 'string' ? seed.intent_id : 'question';
      const session = newSession(ctx, st, userId, {
        title: typeof seed.title_override === 'string' && seed.title_override.trim() ? seed.title_override.trim() : '',
        intent_id: intentId, intent_explicit: seed.intent_explicit === true,
        session_kind: typeof seed.session_kind === 'string' ? seed.session_kind : 'adhoc',
        agent_runtime: seed.agent_runtime ?? null, entry: seed.entry ?? null,
      });
      if ((text || seed.hidden_user_message) && !isRecordingConversationSeed(seed)) {
        submit(ctx, userId, st, session, {
          text, intent_id: intentId, hidden_user_message: seed.hidden_user_message === true, source_drafts: seed.source_drafts,
        }, { deferred: false });
      }
      return snapshotOf(session);
    });
  },

  'send-message'(input, ctx) {
    return mutate(ctx, (st, userId) => {
      const message = input.input && typeof input.input === 'object' ? input.input : {};
      const session = sessionOf(ctx, st, message.session_id);
      submit(ctx, userId, st, session, message, { deferred: message.defer_runner === true });
      return snapshotOf(session);
    });
  },

  'resume-deferred-agent-turn'(input, ctx) {
    return mutate(ctx, (st, userId) => {
      const session = st.sessions[input.session_id];
      const run = session?.run;
      if (run && !run.sample && run.run_id === input.run_id && run.started_at === null) startRun(ctx, userId, session);
      return { ok: true };
    });
  },

  'abort-session'(input, ctx) {
    return mutate(ctx, (st) => {
      const session = sessionOf(ctx, st, input.session_id);
      const run = session.run;
      if (!run) return { ok: true, session_id: input.session_id, status: session.record.status };
      const summary = typeof input.summary === 'string' && input.summary !== '' ? input.summary : STOP_SUMMARY;
      emit(session, { type: 'run.failed', run_id: run.run_id, failure: { kind: 'cancelled', message: summary } }, ctx.now());
      return { ok: true, session_id: input.session_id, run_id: run.run_id, status: 'cancelled' };
    });
  },

  /** The trace ids of the session's runs, an array of strings (older runs may be missing). */
  'list-session-trace-ids'(input, ctx) {
    const st = load(ctx, requireUser(ctx));
    const session = sessionOf(ctx, st, input.session_id);
    const unknown = new Set(session.unknown_traces ?? []);
    const ids = session.events.filter((e) => e.type === 'user_message.submitted' && typeof e.trace_id === 'string').map((e) => e.trace_id);
    return [...new Set(ids)].filter((id) => !unknown.has(id));
  },

  events(input, ctx) {
    const userId = ctx.currentUserId();
    const cursor = Number.isSafeInteger(input.cursor) && input.cursor > 0 ? input.cursor : 0;
    const session = userId ? load(ctx, userId).sessions[input.session_id] : undefined;
    if (!session) return { cursor, events: [] };
    return { cursor: session.events.length, events: session.events.slice(cursor) };
  },
};
