// The sample world behind the conversation screens: the seeded sessions'
// special cases, feedback with its attribution, share links, skills and the
// aggregate search.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { loadWorld } from '../world.mjs';

const folders = [];
after(() => {
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});

async function signedIn(user = 'quor-preview') {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-conv-world-'));
  folders.push(workspace);
  let now = Date.parse('2026-12-14T09:00:00Z');
  const timers = [];
  let scenario = {};
  const world = await loadWorld({ workspace, now: () => now, schedule: (ms, fn) => timers.push({ at: now + ms, fn }), scenario: () => scenario });
  const call = (action, input = {}) => world.handle(action, input);
  call('login', { username: user });
  return {
    call,
    setScenario(value) {
      scenario = value;
    },
    advance(ms) {
      now += ms;
      for (const t of timers.splice(0)) (t.at <= now ? t.fn() : timers.push(t));
    },
  };
}

const bySeedTitle = (call, title) => call('list-sessions').find((s) => s.title === title);

test('seeded sessions carry the cases the conversation view shows', async () => {
  const { call } = await signedIn();
  const failed = call('session', { session_id: bySeedTitle(call, '远航物流合同条款风险').session_id });
  assert.equal(failed.session.status, 'waiting_user');
  assert.deepEqual([failed.session.last_run.terminal_status, failed.session.last_run.event_publish_status], ['completed', 'failed']);
  assert.deepEqual(failed.conversation.map((m) => m.role), ['user'], 'the unpublished reply is not in the conversation');
  assert.ok(failed.artifacts.length > 0, 'its output was saved');

  assert.equal(bySeedTitle(call, '渠道伙伴激励方案').agent_runtime, 'decision-poc');
  const short = bySeedTitle(call, '我想评估青禾新院区');
  assert.deepEqual([short.intent_explicit, short.intent.title], [true, '判断产品 / 方案机会']);
  assert.equal(bySeedTitle(call, '星河零售试点 · 当前状态').entry.title, '星河零售试点');

  // Trace ids: a legacy answer's is unknown, the others are listed.
  const legacy = call('session', { session_id: short.session_id });
  const legacyTrace = legacy.conversation.find((m) => m.role === 'assistant').trace_id;
  assert.ok(!call('list-session-trace-ids', { session_id: legacy.session.session_id }).includes(legacyTrace));
  const weekly = call('session', { session_id: 'sess_sample_04' });
  assert.deepEqual(call('list-session-trace-ids', { session_id: 'sess_sample_04' }), [weekly.conversation.at(-1).trace_id]);

  // The scripted answer: a one-line table, a material link and an action card; diagnostics with a warning.
  const answer = weekly.conversation.at(-1).text;
  assert.match(answer, /^\| 指标 \| 本周 \| 上周 \| \|---\|/m);
  assert.match(answer, /\(quor-pmo-material:\/\/open\?project_id=pj-yuanhang-renewal&material_id=mat-contract-2027\)/);
  assert.match(answer, /^:::action-card$/m);
  assert.equal(weekly.runDiagnostics.usage.model_call_count, 6);
  assert.deepEqual(weekly.runDiagnostics.warnings.map((w) => w.code), ['context_trimmed']);
});

test('feedback: recorded decisions, and a bad answer\'s attribution pending twice, then ready', async () => {
  const { call } = await signedIn();
  assert.deepEqual(call('list-adjudications', { session_id: 'sess_sample_04' }),
    [{ trace_id: 'trace_sample_4', state: 'finished', decision: 'good', scene: 'pmo', answer_bad_types: [] }]);
  assert.deepEqual(call('get-attribution', { session_id: 'sess_sample_07', trace_id: 'trace_sample_7' }), {}, 'nothing asked for yet');

  const verdict = call('adjudicate-answer', {
    session_id: 'sess_sample_07', trace_id: 'trace_sample_7', turn_end: 0, decision: 'bad', bm_caseset_type: 'failure',
    scene: 'core', answer_bad_types: ['BAD_FACT_INCORRECT'],
  });
  assert.equal(verdict.attribution_triggered, true);
  assert.equal(verdict.status, 'recorded');
  const asks = [1, 2, 3].map(() => call('get-attribution', { session_id: 'sess_sample_07', trace_id: 'trace_sample_7' }));
  assert.deepEqual(asks.slice(0, 2), [{ task: { state: 'pending', attempts: 1 } }, { task: { state: 'pending', attempts: 2 } }]);
  assert.equal(asks[2].result.status, 'attributed');
  assert.equal(call('list-adjudications', { session_id: 'sess_sample_07' })[0].decision, 'bad');
  assert.deepEqual(call('log-answer-feedback', { level: 'info', message: 'm', fields: {} }), { ok: true });
});

test('shares: running, then ready while the receipt is saved, then saved; cancel, revoke and regenerate', async () => {
  const { call } = await signedIn();
  const created = call('create-answer-document-share', { session_id: 'sess_sample_04', message_id: 'm', operation_id: 'op-1', duration_days: 30 });
  assert.deepEqual([created.status, created.phase, created.remote_state], ['running', 'creating', 'pending']);
  const seen = [1, 2, 3, 4, 5].map(() => call('document-share-creation-status', { operation_id: 'op-1' }));
  assert.deepEqual(seen.map((r) => `${r.status}/${r.persistence_state ?? '-'}`), ['running/-', 'running/-', 'ready/pending', 'ready/pending', 'ready/saved']);
  const ready = seen[4];
  assert.equal(ready.title, '华东区第50周周报');
  assert.equal(ready.duration_days, 30);
  assert.match(ready.url, /^https:\/\//);
  assert.match(ready.view_code, /^\d{6}$/);

  assert.equal(call('revoke-document-share', { ticket_id: ready.ticket_id }).status, 'revoked');
  const again = call('regenerate-document-share', { ticket_id: ready.ticket_id, duration_days: 7 });
  assert.deepEqual([again.status, again.persistence_state, again.duration_days], ['ready', 'saved', 7]);
  assert.notEqual(again.ticket_id, ready.ticket_id);
  assert.throws(() => call('revoke-document-share', { ticket_id: ready.ticket_id }), /找不到这个分享链接/);

  call('create-artifact-document-share', { session_id: 'sess_sample_04', artifact_id: 'a', operation_id: 'op-2', duration_days: 7 });
  assert.equal(call('cancel-document-share-creation', { operation_id: 'op-2' }).status, 'cancelled');
  assert.equal(call('document-share-creation-status', { operation_id: 'op-2' }).status, 'cancelled');
  assert.equal(call('document-share-creation-status', { operation_id: 'nope' }).status, 'not_found');
});

test('skills and the aggregate search', async () => {
  const { call } = await signedIn();
  const skills = call('list-skills', {});
  assert.ok(Array.isArray(skills) && skills.some((s) => s.name === 'customer-need-state'));
  assert.equal(call('list-skills', { agent_runtime: 'decision-poc' }).length, skills.length + 1);

  const all = call('search-aggregate', { query: '' });
  assert.equal(all.sessions.length, 5);
  assert.equal(all.totals.sessions, 11);
  assert.ok(all.totals.materials > all.materials.length);
  const found = call('search-aggregate', { query: '远航' });
  assert.ok(found.sessions.every((s) => typeof s.session_id === 'string' && /远航/.test(s.title + s.subtitle)));
  assert.deepEqual(found.actions.map((a) => a.title), ['给远航物流发出续约报价']);
  assert.equal(found.totals.sessions, found.sessions.length);
});

test('a hidden opening prompt is no conversation\'s last message: neither its second line nor a search\'s subtitle shows it', async () => {
  const { call } = await signedIn();
  const prompt = '用户点击了反馈意见按钮，请你主动开场打招呼，引导用户说出反馈。';
  const opened = call('create-session', { seed: { intent_id: 'question', draft_text: prompt, hidden_user_message: true, title_override: '反馈意见' } });
  const id = opened.session.session_id;
  const listed = call('list-sessions').find((s) => s.session_id === id);
  assert.equal(listed.last_message_text, '');
  assert.deepEqual(call('search', { query: '反馈意见' }).filter((r) => r.session_id === id).map((r) => r.subtitle), ['']);
  // What the user then writes is the last message again.
  call('abort-session', { session_id: id });
  call('send-message', { input: { session_id: id, text: '导出按钮太难找' } });
  assert.equal(call('list-sessions').find((s) => s.session_id === id).last_message_text, '导出按钮太难找');
});

test('a scenario read after sign-in gives the weekly report a long answer of ordinary Markdown, the stored one untouched', async () => {
  const { call, setScenario } = await signedIn();
  const stored = call('session', { session_id: 'sess_sample_04' }).conversation.at(-1).text;
  setScenario({ long_answer_bytes: 200_000 });
  const long = call('session', { session_id: 'sess_sample_04' }).conversation.at(-1);
  assert.ok(Buffer.byteLength(long.text) >= 200_000 && Buffer.byteLength(long.text) < 201_000, `${Buffer.byteLength(long.text)} bytes`);
  assert.match(long.text, /^## 第 1 部分/);
  assert.match(long.text, /^\| 客户 \| 阶段 \| 金额 \| 下一步 \|$/m);
  assert.equal(long.role, 'assistant');
  const other = call('session', { session_id: bySeedTitle(call, '下周团队安排').session_id }).conversation.at(-1).text;
  assert.ok(other.length < 10_000, 'other conversations keep their answers');
  setScenario({});
  assert.equal(call('session', { session_id: 'sess_sample_04' }).conversation.at(-1).text, stored);
});

test('a scenario cuts one conversation\'s last answer inside an emoji, on the reply line as a lone escape', async () => {
  const { call, setScenario } = await signedIn();
  const stored = call('session', { session_id: 'sess_sample_04' }).conversation.at(-1).text;
  setScenario({ cut_text_session: 'sess_sample_04' });
  const cut = call('session', { session_id: 'sess_sample_04' }).conversation.at(-1).text;
  assert.equal(cut, `${stored}\n\n好的，就这样\ud83d`);
  assert.match(JSON.stringify({ text: cut }), /\\ud83d"}$/);
  const other = call('session', { session_id: bySeedTitle(call, '下周团队安排').session_id }).conversation.at(-1).text;
  assert.ok(other.isWellFormed(), 'other conversations keep their answers');
  setScenario({});
  assert.equal(call('session', { session_id: 'sess_sample_04' }).conversation.at(-1).text, stored);
});
