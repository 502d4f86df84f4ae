// The stand-in runtime's sample world: one owner per action, state that
// outlives the process, and runs scripted over time.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { loadWorld } from '../world.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const STAND_IN = path.dirname(HERE);
const DEPLOYMENT = { deployment_id: 'dep_glimhaven_local', company_slug: 'glimhaven' };

const folders = [];
after(() => {
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});

function scratch() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-world-'));
  folders.push(folder);
  return folder;
}

/** The stand-in as the core runs it: request lines in, reply lines out. */
function startRuntime(workspace, { bundle = path.join(STAND_IN, 'bundle.mjs'), env = {} } = {}) {
  const child = spawn(process.execPath, [bundle, 'serve'], {
    env: { ...process.env, QUOR_WORKSPACE_ROOT: workspace, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const waiting = new Map();
  let stderr = '';
  let next = 1;
  child.stderr.on('data', (d) => { stderr += d; });
  const lines = readline.createInterface({ input: child.stdout });
  const banner = new Promise((resolve) => {
    lines.once('line', (line) => {
      resolve(JSON.parse(line));
      lines.on('line', (reply) => {
        const parsed = JSON.parse(reply);
        waiting.get(parsed.id)?.(parsed);
      });
    });
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    banner,
    exited,
    stderr: () => stderr,
    request(action, input = {}) {
      const id = `req-${next++}`;
      const reply = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin.write(JSON.stringify({ action, id, input }) + '\n');
      return reply;
    },
    async stop() {
      child.stdin.end();
      return exited;
    },
  };
}

async function ok(runtime, action, input) {
  const reply = await runtime.request(action, input);
  assert.equal(reply.ok, true, `${action}: ${JSON.stringify(reply.error)}`);
  return reply.result;
}

/** A world on a fake clock whose timers the test fires. */
async function worldAt(workspace, start = Date.parse('2026-12-14T09:00:00Z')) {
  let now = start;
  const timers = [];
  const world = await loadWorld({
    workspace, now: () => now, schedule: (ms, fn) => timers.push({ at: now + ms, fn }),
  });
  return {
    world,
    call: (action, input = {}) => world.handle(action, input),
    advance(ms) {
      now += ms;
      for (const t of timers.splice(0).filter((x) => {
        if (x.at <= now) return true;
        timers.push(x);
        return false;
      })) t.fn();
    },
  };
}

function sessionJson(workspace, user, id) {
  return JSON.parse(fs.readFileSync(path.join(workspace, 'quor', 'users', user, 'sessions', id, 'session.json'), 'utf8'));
}

test('a second module answering an action fails the load and the runtime start', async () => {
  const dir = scratch();
  fs.writeFileSync(path.join(dir, 'alpha.mjs'), "export const actions = { 'list-sessions': () => [] };\n");
  fs.writeFileSync(path.join(dir, 'beta.mjs'), "export const actions = { 'list-sessions': () => [1], other: () => 2 };\n");
  await assert.rejects(loadWorld({ dir, workspace: dir }), /world action "list-sessions" is answered by both alpha\.mjs and beta\.mjs/);
  fs.rmSync(path.join(dir, 'beta.mjs'));
  fs.writeFileSync(path.join(dir, 'gamma.mjs'), 'export const nothing = 1;\n');
  await assert.rejects(loadWorld({ dir, workspace: dir }), /world module gamma\.mjs exports no actions/);

  // The runtime refuses to start (no banner) when its own world holds a duplicate.
  const copy = scratch();
  fs.cpSync(STAND_IN, copy, { recursive: true, filter: (src) => !src.startsWith(HERE) });
  fs.writeFileSync(path.join(copy, 'world', 'zz-late.mjs'), "export const actions = { login: () => ({}) };\n");
  const runtime = startRuntime(scratch(), { bundle: path.join(copy, 'bundle.mjs') });
  assert.equal(await runtime.exited, 1);
  assert.match(runtime.stderr(), /world action "login" is answered by both identity\.mjs and zz-late\.mjs/);
});

test('the world persists per user across a restart of the runtime', async () => {
  const ws = scratch();
  const env = { QUOR_STAND_IN_TIME_SCALE: '0.01' };
  let runtime = startRuntime(ws, { env });
  await runtime.banner;
  await ok(runtime, 'login', { username: 'quor-preview', password: 'pw', _quor_private_deployment: DEPLOYMENT });
  const first = await ok(runtime, 'list-sessions');
  assert.equal(first.length, 11);
  await ok(runtime, 'rename-session', { session_id: 'sess_sample_09', title: '渠道激励（改）' });
  await ok(runtime, 'delete-session', { session_id: 'sess_sample_10' });
  const created = await ok(runtime, 'create-session-group', { title: '渠道' });
  await ok(runtime, 'move-session-to-group', { session_id: 'sess_sample_09', group_id: created.group.id });
  await ok(runtime, 'move-session-to-group', { session_id: 'sess_sample_01', group_id: null });
  await ok(runtime, 'delete-session-group', { group_id: 'g-quarter' });
  const sent = await ok(runtime, 'send-message', { input: { session_id: 'sess_sample_07', text: '再看一眼', defer_runner: true } });
  await ok(runtime, 'resume-deferred-agent-turn', { session_id: 'sess_sample_07', run_id: sent.session.current_run_id });
  assert.equal(await runtime.stop(), 0);

  // Another user's world is separate; the first one's comes back unchanged.
  runtime = startRuntime(ws, { env });
  await runtime.banner;
  await ok(runtime, 'login', { username: 'ana', password: 'pw' });
  assert.equal((await ok(runtime, 'list-sessions')).length, 11);
  await ok(runtime, 'login', { username: 'quor-preview', password: 'pw' });
  const sessions = await ok(runtime, 'list-sessions');
  assert.deepEqual(sessions.map((s) => s.session_id).sort(), first.map((s) => s.session_id).filter((id) => id !== 'sess_sample_10').sort());
  assert.equal(sessions.find((s) => s.session_id === 'sess_sample_09').title, '渠道激励（改）');
  const groups = await ok(runtime, 'list-session-groups');
  assert.deepEqual(groups.groups.map((g) => [g.title, g.session_ids]), [
    ['远航物流续约', ['sess_sample_02', 'sess_sample_03']],
    ['渠道', ['sess_sample_09']],
  ]);
  assert.deepEqual(groups.ungrouped_session_ids.sort(), ['sess_sample_01', 'sess_sample_04', 'sess_sample_05', 'sess_sample_06', 'sess_sample_07', 'sess_sample_08', 'sess_sample_11']);
  // The run went on while nobody listened: its answer is in the snapshot once.
  const snapshot = await ok(runtime, 'session', { session_id: 'sess_sample_07' });
  assert.equal(snapshot.session.status, 'done');
  const answers = snapshot.conversation.filter((m) => m.id === `assistant-${sent.session.current_run_id}`);
  assert.equal(answers.length, 1);
  assert.equal(answers[0].completed, true);
  const more = await ok(runtime, 'events', { session_id: 'sess_sample_07', cursor: snapshot.eventCursor });
  assert.deepEqual(more, { cursor: snapshot.eventCursor, events: [] });
  assert.equal(await runtime.stop(), 0);
});

test('a sent message streams a scripted run over time; stopping ends it cancelled', async () => {
  const ws = scratch();
  const { call, advance } = await worldAt(ws);
  call('login', { username: 'quor-preview' });
  const sent = call('send-message', { input: { session_id: 'sess_sample_08', text: '本周重点是什么？', defer_runner: true } });
  const runId = sent.session.current_run_id;
  assert.match(runId, /^run_/);
  assert.equal(sent.session.session_id, 'sess_sample_08');
  assert.equal(sent.session.status, 'running');
  assert.equal(sent.conversation.at(-1).text, '本周重点是什么？');

  // Nothing runs before the core resumes the deferred turn.
  advance(2000);
  assert.deepEqual(call('events', { session_id: 'sess_sample_08', cursor: sent.eventCursor }).events, []);
  call('resume-deferred-agent-turn', { session_id: 'sess_sample_08', run_id: runId });
  assert.equal(sessionJson(ws, 'quor-preview', 'sess_sample_08').status, 'running');

  let cursor = sent.eventCursor;
  const seen = [];
  for (let t = 0; t < 4500; t += 500) {
    advance(500);
    const reply = call('events', { session_id: 'sess_sample_08', cursor });
    assert.equal(reply.cursor, cursor + reply.events.length);
    cursor = reply.cursor;
    seen.push(reply.events.map((e) => e.type));
  }
  const types = seen.flat();
  assert.ok(seen.filter((batch) => batch.length > 0).length >= 6, 'the run arrives in several polls');
  assert.equal(types[0], 'run.started');
  assert.deepEqual(types.slice(-2), ['run.completed', 'session.status_changed']);
  const tools = call('session', { session_id: 'sess_sample_08' }).conversation.at(-1).tools;
  const kinds = new Set(tools.map((tool) => tool.displayKind));
  assert.deepEqual([...kinds].sort(), ['command', 'edit', 'list', 'other', 'read', 'search', 'write']);

  const snapshot = call('session', { session_id: 'sess_sample_08' });
  const answer = snapshot.conversation.at(-1);
  assert.equal(answer.id, `assistant-${runId}`);
  assert.equal(answer.completed, true);
  assert.match(answer.trace_id, /^trace_/);
  assert.match(answer.text, /\| 客户 \| 阶段 \|/);
  assert.match(answer.text, /artifacts\/weekly-brief-w50\.md/);
  assert.match(answer.text, /:::action-card/);
  assert.equal(snapshot.session.status, 'done');
  assert.equal(snapshot.eventCursor, cursor);
  assert.ok(snapshot.artifacts.some((a) => a.run_id === runId));
  assert.equal(sessionJson(ws, 'quor-preview', 'sess_sample_08').status, 'done');

  // A second run, stopped half-way: the partial answer stays, marked cancelled.
  const again = call('send-message', { input: { session_id: 'sess_sample_08', text: '再细一点', defer_runner: true } });
  call('resume-deferred-agent-turn', { session_id: 'sess_sample_08', run_id: again.session.current_run_id });
  advance(2900);
  const stopped = call('abort-session', { session_id: 'sess_sample_08', summary: '用户已停止本轮' });
  assert.equal(stopped.status, 'cancelled');
  advance(5000);
  const after = call('session', { session_id: 'sess_sample_08' });
  const partial = after.conversation.at(-1);
  assert.equal(partial.id, `assistant-${again.session.current_run_id}`);
  assert.deepEqual(partial.failure, { kind: 'cancelled', message: '用户已停止本轮' });
  assert.ok(partial.text.length > 0 && !partial.text.includes(':::'), 'only what was streamed before the stop');
  assert.equal(after.session.status, 'done');
  assert.equal(after.conversation.filter((m) => m.id === `assistant-${runId}`).length, 1);
  const tail = call('events', { session_id: 'sess_sample_08', cursor: after.eventCursor - 2 }).events.map((e) => e.type);
  assert.deepEqual(tail, ['run.failed', 'session.status_changed']);
});

test('the sample running session never marks the workspace as running; a new session streams by itself', async () => {
  const ws = scratch();
  const { call, advance } = await worldAt(ws);
  call('login', { username: 'quor-preview' });
  const running = call('list-sessions').find((s) => s.status === 'running');
  assert.equal(running.session_id, 'sess_sample_06');
  assert.notEqual(sessionJson(ws, 'quor-preview', running.session_id).status, 'running');
  const statuses = new Set(call('list-sessions').map((s) => s.status));
  assert.deepEqual([...statuses].sort(), ['done', 'failed', 'running', 'waiting_user']);
  advance(60_000);
  assert.equal(call('session', { session_id: running.session_id }).session.status, 'running');

  // create-session with a draft starts its run at once (no deferred turn).
  const created = call('create-session', { seed: { intent_id: 'weekly', draft_text: '整理周报', intent_explicit: true } });
  assert.equal(created.session.status, 'running');
  assert.equal(created.session.title, '整理周报');
  assert.equal(created.session.intent.title, '我有一份周报');
  advance(5000);
  assert.equal(call('session', { session_id: created.session.session_id }).session.status, 'done');
});

test('preview accounts: an overview for quor-preview, a first run for quor-preview-new', async () => {
  const ws = scratch();
  const { call } = await worldAt(ws);
  const login = call('login', { username: 'quor-preview', _quor_private_deployment: DEPLOYMENT });
  assert.equal(login.user.userId, 'quor-preview');
  assert.equal(login._quor_private_service_auth.canonical_user_id, 'quor-preview');
  const boot = call('bootstrap', {});
  assert.equal(boot.setupState.status, 'ready');
  assert.equal(boot.profile.username, 'quor-preview');
  assert.equal(boot.profile.avatar_initial, Array.from(boot.profile.display_name)[0]);
  assert.ok(boot.profile.operating_unit_name);
  for (const id of ['weekly', 'feedback']) {
    const intent = boot.intents.find((i) => i.id === id);
    assert.ok(intent.placeholder && intent.seed_text && intent.task_brief, id);
  }
  assert.ok(fs.existsSync(path.join(ws, 'quor', 'users', 'quor-preview', 'quor', 'operating-overview.md')));

  call('logout', {});
  assert.equal(call('bootstrap', {}).profile, null);
  call('login', { username: 'quor-preview-new' });
  const fresh = call('bootstrap', {});
  assert.equal(fresh.profile.user_id, 'quor-preview-new');
  assert.deepEqual(fresh.sessions, []);
  assert.ok(!fs.existsSync(path.join(ws, 'quor', 'users', 'quor-preview-new', 'quor', 'operating-overview.md')));
});

test('scenario rules still come first, and "world": false gives the bare answers', async () => {
  for (const [scenario, want] of [
    [{ world: false }, { items: [], total: 0 }],
    [{ actions: { 'list-sessions': { result: ['pinned'] } } }, ['pinned']],
    [{}, []],
  ]) {
    const ws = scratch();
    fs.writeFileSync(path.join(ws, 'stand-in-scenario.json'), JSON.stringify(scenario));
    const runtime = startRuntime(ws);
    await runtime.banner;
    assert.deepEqual(await ok(runtime, 'list-sessions'), want, JSON.stringify(scenario));
    assert.equal(await runtime.stop(), 0);
  }
});

test('world errors reach the core as error replies', async () => {
  const runtime = startRuntime(scratch());
  await runtime.banner;
  await ok(runtime, 'login', { username: 'quor-preview' });
  const reply = await runtime.request('session', { session_id: 'sess_missing' });
  assert.deepEqual(reply.error, { code: 'session_not_found', message: '会话不存在：sess_missing' });
  assert.equal(await runtime.stop(), 0);
});

test('received lines are logged only in scenario mode or when QUOR_STAND_IN_LOG asks for them', async () => {
  const log = (ws) => path.join(ws, 'stand-in-received.log');
  for (const [name, env, logged] of [['off by default', {}, false], ['switched by the environment', { QUOR_STAND_IN_LOG: '1' }, true]]) {
    const ws = scratch();
    const runtime = startRuntime(ws, { env: { QUOR_STAND_IN_LOG: '', ...env } });
    await runtime.banner;
    await ok(runtime, 'list-sessions');
    await runtime.stop();
    assert.equal(fs.existsSync(log(ws)), logged, name);
    if (logged) assert.equal(JSON.parse(fs.readFileSync(log(ws), 'utf8').trim()).action, 'list-sessions', name);
  }
});

test('a scenario from QUOR_STAND_IN_SCENARIO applies from the start, and the workspace file wins over it', async () => {
  const ws = scratch();
  const rule = (n) => ({ actions: { 'list-skills': { result: { items: [], total: n } } } });
  const runtime = startRuntime(ws, { env: { QUOR_STAND_IN_SCENARIO: JSON.stringify(rule(7)) } });
  await runtime.banner;
  assert.equal((await ok(runtime, 'list-skills')).total, 7);
  fs.writeFileSync(path.join(ws, 'stand-in-scenario.json'), JSON.stringify(rule(9)));
  assert.equal((await ok(runtime, 'list-skills')).total, 9);
  await runtime.stop();
  assert.ok(fs.existsSync(path.join(ws, 'stand-in-received.log')), 'scenario mode records what it received');
});
