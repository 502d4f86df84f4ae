// The sample world's business materials, home feed, overview preparation and
// settings data: filtering, paging, month groups in Asia/Shanghai,
// references, downloads and deletion.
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

// Monday 2026-12-14 17:00 in Shanghai.
const NOW = Date.parse('2026-12-14T09:00:00Z');

async function signedIn(scenario = {}) {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-materials-'));
  folders.push(workspace);
  const world = await loadWorld({ workspace, now: () => NOW, schedule: () => () => {}, scenario: () => scenario });
  world.handle('login', { username: 'quor-preview', password: 'pw' });
  return { world, workspace, call: (action, input = {}) => world.handle(action, input) };
}

const list = (call, input) => call('business-materials', { category: 'output', limit: 20, time_range: 'all', read_state: 'all', include_archived: null, ...input });

const codeOf = (fn) => {
  try {
    fn();
  } catch (e) {
    return e.code;
  }
  return null;
};

test('outputs page by cursor without archived ones, newest first', async () => {
  const { call } = await signedIn();
  const first = list(call, {});
  assert.equal(first.total, 21);
  assert.equal(first.items.length, 20);
  assert.equal(first.next_cursor, '20');
  const second = list(call, { cursor: first.next_cursor });
  assert.equal(second.items.length, 1);
  assert.equal(second.next_cursor, null);
  const ids = [...first.items, ...second.items].map((m) => m.id);
  assert.equal(new Set(ids).size, 21);
  const times = [...first.items, ...second.items].map((m) => m.occurredAt);
  assert.deepEqual(times, [...times].sort().reverse());
  assert.equal(list(call, { include_archived: true }).total, 3);
});

test('filters by query, unread, group and time; month groups are Shanghai days', async () => {
  const { call } = await signedIn();
  assert.deepEqual(list(call, { query: '周报' }).items.map((m) => m.title).sort(), ['华东区第48周周报', '华东区第49周周报', '华东区第50周周报']);
  const unread = call('business-materials', { category: 'shared', read_state: 'unread', include_archived: false, limit: 20 });
  assert.deepEqual(unread.items.map((m) => m.id), ['sh_01', 'sh_02', 'sh_03']);
  const reports = call('business-materials', { category: 'report', group: 'submitted_by_others', limit: 20 });
  assert.deepEqual(reports.groups, { mine: 4, submitted_by_others: 5 });
  assert.equal(reports.total, 5);
  const groups = list(call, {}).time_groups;
  assert.ok(groups.length >= 3, 'three months at least');
  assert.equal(groups.reduce((n, g) => n + g.count, 0), 21);
  const [month] = groups;
  assert.equal(month.month, '2026-12');
  assert.equal(list(call, { time_range: month.month }).total, month.count);
  const day = month.days[0];
  assert.equal(list(call, { time_range: day.day }).total, day.count);
  // This week runs Monday 12-14 to Sunday 12-20: only today's outputs.
  assert.equal(list(call, { time_range: 'week' }).total, list(call, { time_range: 'today' }).total);
});

test('an inbox material resolves to its inbox file, and marking that file read is seen by both lists', async () => {
  const { call, workspace } = await signedIn();
  const user = path.join(workspace, 'quor', 'users', 'quor-preview');
  const unread = (category, id) => call('business-materials', { category, limit: 50, time_range: 'all', read_state: 'all' }).items.find((m) => m.id === id).unread;
  const inboxUnread = (relPath) => call('list-inbox-items').items.find((i) => i.rel_path === relPath)?.unread;
  // [kind, id, inbox file, category]
  for (const [kind, id, file, category] of [
    ['report', 'rep_05', 'inbox/reports/rep_05.md', 'report'],
    ['shared', 'sh_01', 'inbox/shared/sh_01.md', 'shared'],
    ['shared', 'sh_04', 'inbox/shared/sh_04.csv', 'shared'],
  ]) {
    const resolved = call('resolve-business-material-ref', { kind, id });
    assert.equal(resolved.filePath, file, id);
    assert.equal(resolved.localPath, path.join(user, file), id);
    assert.ok(fs.readFileSync(resolved.localPath, 'utf8').length > 0, id);
    if (id === 'sh_04') continue;
    assert.equal(unread(category, id), true, id);
    assert.equal(inboxUnread(file), true, id);
    assert.equal(call('mark-inbox-item-read', { path: resolved.filePath }).ok, true, id);
    assert.equal(unread(category, id), false, id);
    assert.equal(inboxUnread(file), false, id);
  }
  // The same file, resolved by the inbox's own path, and an unknown one refused.
  assert.equal(call('resolve-business-material-ref', { kind: 'shared', id: 'inbox/reports/rep_06.md' }).filePath, 'inbox/reports/rep_06.md');
  assert.equal(codeOf(() => call('mark-inbox-item-read', { path: 'rep_06' })), 'inbox_item_not_found');
});

test("a project material's original is downloaded into the user's cache; an unknown one is refused", async () => {
  const { call, workspace } = await signedIn();
  const got = call('project-material-download', { project_id: 'pj-yuanhang-renewal', material_id: 'mat-contract-2027' });
  assert.equal(got.file_path, path.join(workspace, 'quor', 'users', 'quor-preview', '.state', 'quillmart-project-material-downloads',
    'pj-yuanhang-renewal', 'mat-contract-2027', '远航物流续约合同（2027 版草案）.pdf'));
  assert.equal(got.file_name, '远航物流续约合同（2027 版草案）.pdf');
  assert.equal(fs.readFileSync(got.file_path).subarray(0, 5).toString('latin1'), '%PDF-');
  for (const ids of [{ project_id: 'pj-yuanhang-renewal', material_id: 'mat-nope' }, { project_id: 'toString', material_id: 'x' }, { project_id: 'pj-yuanhang-renewal', material_id: 'toString' }, {}]) {
    assert.equal(codeOf(() => call('project-material-download', ids)), 'project_material_not_found', JSON.stringify(ids));
  }
});

test('references resolve to files, or fail with one code per reason', async () => {
  const { call, workspace } = await signedIn();
  const out = call('resolve-business-material-ref', { kind: 'output', id: 'out_01', source_id: null, source_ref: null });
  assert.equal(out.title, '远航物流续约报价策略');
  assert.ok(out.localPath.startsWith(workspace));
  assert.equal(fs.readFileSync(out.localPath, 'utf8').length > 0, true);
  assert.equal(out.byteSize, fs.statSync(out.localPath).size);
  const shared = call('resolve-business-material-ref', { kind: 'shared', id: 'sh_04' });
  assert.match(shared.localPath, /sh_04\.csv$/);
  assert.match(fs.readFileSync(shared.localPath, 'utf8'), /^客户,合同额/);

  const cases = [
    [{ kind: 'output', id: 'out_24' }, 'material_ref_unavailable'],
    [{ kind: 'shared', id: 'sh_05' }, 'material_ref_fetch_failed'],
    [{ kind: 'shared', id: 'sh_06' }, 'material_ref_fetch_failed'],
    [{ kind: 'report', id: 'rep_09' }, 'material_ref_not_readable'],
    [{ kind: 'bogus', id: 'x' }, 'material_ref_invalid'],
    [{ kind: 'recording', id: 'job_1' }, 'recording_note_missing'],
    [{ kind: 'session', id: 'sess_missing' }, 'session_ref_unreadable'],
  ];
  for (const [input, code] of cases) assert.equal(codeOf(() => call('resolve-business-material-ref', input)), code, JSON.stringify(input));
});

test('a source is fetched, refused once, and saved to the chosen path', async () => {
  const { call, workspace } = await signedIn();
  assert.deepEqual(call('fetch-source', { sourceId: 'src_forbidden', locator: null }), { ok: false, reason: 'permission_denied' });
  const fetched = call('fetch-source', { sourceId: 'src_sh_01', locator: null });
  assert.equal(fetched.ok, true);
  assert.match(fetched.text, /^---\ntitle:/);
  const target = path.join(os.tmpdir(), `quor-save-${process.pid}`, '远航物流历史合同摘要.md');
  folders.push(path.dirname(target));
  const saved = call('save-fetched-source', { kind: 'shared', id: 'sh_01', source_id: 'src_sh_01', target_path: target });
  assert.deepEqual(saved, { status: 'saved', file_path: target, file_name: '远航物流历史合同摘要.md' });
  assert.equal(fs.readFileSync(target, 'utf8'), fetched.text);
  assert.equal(codeOf(() => call('save-fetched-source', { kind: 'shared', id: 'sh_01', target_path: path.join(workspace, 'quor', 'x.md') })), 'save_fetched_source_forbidden');
  assert.equal(codeOf(() => call('save-fetched-source', { kind: 'shared', id: 'sh_01', target_path: 'relative.md' })), 'save_fetched_source_invalid');
});

test('only archived outputs are deleted; archive, restore and delete persist', async () => {
  const { call } = await signedIn();
  assert.equal(codeOf(() => call('delete-output-material', { id: 'out_01' })), 'business_material_not_archived');
  call('archive-output-material', { id: 'out_01' });
  assert.equal(list(call, { include_archived: true }).total, 4);
  const file = call('resolve-business-material-ref', { kind: 'output', id: 'out_01' }).localPath;
  assert.deepEqual(call('delete-output-material', { id: 'out_01' }), { ok: true, already_deleted: false, file_removed: true });
  assert.equal(fs.existsSync(file), false);
  assert.deepEqual(call('delete-output-material', { id: 'out_01' }), { ok: true, already_deleted: true, file_removed: false });
  assert.equal(list(call, { include_archived: true }).total, 3);
  assert.equal(codeOf(() => call('restore-output-material', { id: 'out_01' })), 'business_material_deleted');
  call('restore-output-material', { id: 'out_06' });
  assert.equal(list(call, {}).total, 21);
  call('restore-inbox-item', { path: 'inbox/shared/sh_08.md' });
  assert.equal(call('business-materials', { category: 'shared', include_archived: true, limit: 20 }).total, 0);
});

test('the home feed carries the radar, or its status alone by scenario', async () => {
  const { call } = await signedIn();
  const radar = call('home-brief-feed').attention_radar;
  assert.equal(radar.status, 'ready');
  assert.deepEqual(radar.items.map((i) => i.destination.kind).sort(), ['conversation', 'conversation', 'object', 's2m']);
  assert.equal(radar.items.filter((i) => i.route_status === 'unavailable').length, 1);
  assert.equal(radar.standing[0].cohort.members.length, 12);
  const statuses = radar.items.map((i) => i.title.split(' · ').pop());
  assert.ok(statuses.some((s) => [...s].length === 11), 'an 11-character status');
  assert.ok(statuses.some((s) => [...s].length <= 3), 'a short status tag');
  for (const status of ['empty', 'unavailable', 'absent']) {
    const other = await signedIn({ home_radar: status });
    assert.deepEqual(other.call('home-brief-feed').attention_radar.items, []);
    assert.equal(other.call('home-brief-feed').attention_radar.status, status);
  }
});

test('settings: a Lark login completes on the second try; folders connect; the prompt keeps its limit', async () => {
  const { call, workspace } = await signedIn();
  assert.equal(call('lark-auth-status', { verify: false }).connected, false);
  const login = call('start-lark-login');
  assert.match(login.verification_url, /^https:\/\/lark\.glimhaven\.test\//);
  assert.equal(call('lark-auth-status').pending_login.login_id, login.login_id);
  assert.equal(call('complete-lark-login', { login_id: login.login_id }).status, 'pending');
  assert.equal(call('complete-lark-login', { login_id: login.login_id }).status, 'success');
  assert.deepEqual(call('lark-auth-status', { verify: true }).identity, { display_name: '林晓岚', lark_open_id: 'ou_stand_in_lin' });

  const vault = path.join(workspace, 'vault');
  fs.mkdirSync(path.join(vault, '客户'), { recursive: true });
  fs.mkdirSync(path.join(vault, '.obsidian'), { recursive: true });
  assert.deepEqual(call('knowledge-folder-list-children', { root_path: vault }).children, ['客户']);
  assert.deepEqual(call('knowledge-folder-connect', { root_path: vault, allow_relative_dirs: [] }), { connected: true, root_path: vault, allow_relative_dirs: [], error: null });

  const { max_chars: max } = call('get-user-profile-prompt');
  assert.equal(codeOf(() => call('set-user-profile-prompt', { text: 'x'.repeat(max + 1) })), 'profile_prompt_too_long');
  assert.equal(call('set-user-profile-prompt', { text: '先给结论' }).text, '先给结论');
  assert.equal(call('personal-token-usage').today.totals.totalTokens, 12_345);
});

/** A world on a clock the test moves, firing the timers that fall due. */
async function preparing(username, scenario = {}) {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-overview-'));
  folders.push(workspace);
  let now = NOW;
  const timers = [];
  const world = await loadWorld({ workspace, now: () => now, schedule: (ms, fn) => timers.push({ at: now + ms, fn }), scenario: () => scenario });
  world.handle('login', { username, password: 'pw' });
  const memo = path.join(workspace, 'quor', 'users', username, 'quor', 'operating-overview.md');
  return {
    memo,
    call: (action, input = {}) => world.handle(action, input),
    advance(ms) {
      now += ms;
      for (const t of timers.splice(0)) {
        if (t.at <= now) t.fn();
        else timers.push(t);
      }
    },
  };
}

test('the overview is prepared for a first-run user: running with progress, then the memo by itself', async () => {
  const w = await preparing('quor-preview-new');
  assert.ok(!fs.existsSync(w.memo));
  assert.deepEqual(w.call('operating-overview-bootstrap-status'), { status: 'not_started', runtime_credential_available: true });
  const started = w.call('operating-overview-bootstrap-start', { reason: 'ui-missing-overview', force: false });
  assert.deepEqual(started, { accepted: true, status: 'running', progress: '正在读取你的经营事实投影…', runtime_credential_available: true });
  w.advance(4000);
  assert.equal(w.call('operating-overview-bootstrap-status').progress, '正在理解你的经营范围…');
  // A second start while it runs changes nothing.
  assert.equal(w.call('operating-overview-bootstrap-start', { reason: 'ui-retry', force: true }).accepted, false);
  w.advance(4000);
  // Written by the timer, before anyone asks.
  const memo = fs.readFileSync(w.memo, 'utf8');
  assert.equal(memo.match(/^## /gm).length, 4);
  assert.match(memo, /^## 华南渠道组季度目标$/m);
  assert.equal(w.call('operating-overview-bootstrap-status').status, 'ready');

  // The preview account has its memo from the start, unless the scenario takes it away.
  assert.equal((await preparing('quor-preview')).call('operating-overview-bootstrap-status').status, 'ready');
  const absent = await preparing('quor-preview', { overview_absent: true });
  assert.ok(!fs.existsSync(absent.memo));
  assert.equal(absent.call('operating-overview-bootstrap-status').status, 'not_started');
});

test('the overview preparation fails or is blocked by scenario', async () => {
  const failing = await preparing('quor-preview-new', { overview_bootstrap: 'failed' });
  for (const reason of ['ui-missing-overview', 'ui-retry']) {
    assert.deepEqual(failing.call('operating-overview-bootstrap-start', { reason, force: reason === 'ui-retry' }),
      { accepted: true, status: 'failed', runtime_credential_available: true });
  }
  failing.advance(20_000);
  assert.ok(!fs.existsSync(failing.memo));
  for (const [scenario, want] of [
    ['blocked', { status: 'blocked', reason: 'missing_operating_brief', runtime_credential_available: true }],
    ['no_credential', { status: 'blocked', reason: 'missing_runtime_credential', runtime_credential_available: false }],
  ]) {
    const w = await preparing('quor-preview-new', { overview_bootstrap: scenario });
    assert.deepEqual(w.call('operating-overview-bootstrap-status'), want);
    assert.deepEqual(w.call('operating-overview-bootstrap-start', { reason: 'ui-retry', force: true }), { accepted: false, ...want });
  }
});
