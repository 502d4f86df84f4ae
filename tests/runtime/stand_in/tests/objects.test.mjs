// The sample world's business objects: directory paging and filters,
// resolving, briefs, project overviews, bookmarks per user and following.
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

async function signedIn(username = 'quor-preview@glimhaven.test') {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-objects-'));
  folders.push(workspace);
  const world = await loadWorld({ workspace, now: () => Date.parse('2026-12-14T09:00:00Z') });
  world.handle('login', { username });
  return { world, workspace, call: (action, input = {}) => world.handle(action, input) };
}

const dir = (call, object_type, page = 1, filters = null) => call('object-workbench-directory', { object_type, page, page_size: 20, filters });

test('directory: default filters, paging over 25 projects, status filters and years', async () => {
  const { call } = await signedIn();
  const first = dir(call, 'project', 1, { project_statuses: ['交付中', '交付完待验收', '暂停中'] });
  const second = dir(call, 'project', 2, { project_statuses: ['交付中', '交付完待验收', '暂停中'] });
  assert.equal(first.total, 25);
  assert.equal(first.items.length, 20);
  assert.equal(second.items.length, 5);
  assert.equal(new Set([...first.items, ...second.items].map((i) => i.object_ref.id)).size, 25);
  assert.equal(dir(call, 'project').total, 22, 'the default is 交付中 only');
  const labels = first.items.map((i) => i.group_label);
  assert.ok(labels.filter((l) => l === '远航物流').length >= 2, 'group labels are shared');
  assert.equal(dir(call, 'project', 1, { project_statuses: [] }).status, 'empty');

  const open = dir(call, 'opportunity');
  assert.deepEqual(open.available_years, [2026, 2025]);
  assert.equal(open.selected_year, 2026);
  assert.ok(open.items.every((i) => !i.subtitle.includes('赢单')));
  const closed2025 = dir(call, 'opportunity', 1, { opportunity_year: 2025, opportunity_statuses: ['输单', '无效'] });
  assert.equal(closed2025.total, 2);
  assert.equal(dir(call, 'customer').attention_total, 2);
  assert.equal(dir(call, 'solution').total, 1);
});

test('resolve by name ignores case; orders resolve although they are not listed', async () => {
  const { call } = await signedIn();
  const r = call('object-workbench-resolve', { query: '远航物流', filters: null });
  assert.equal(r.status, 'ready');
  assert.equal(r.candidate_count, r.candidates.length);
  assert.ok(r.candidates.some((c) => c.object_ref.type === 'order'));
  assert.deepEqual(call('object-workbench-resolve', { query: '储能云运维方案' }).candidates.map((c) => c.object_ref.id), ['S-4001']);
  assert.equal(call('object-workbench-resolve', { query: '  ' }).candidate_count, 0);
});

test('briefs: every relation state appears, one object has unreadable artifacts, orders carry linked projects', async () => {
  const { call } = await signedIn();
  const read = (type, id) => call('object-workbench-read', { object_ref: { type, id, binding_digest: '' } });
  const states = new Set();
  for (const [type, id] of [['customer', 'C-1001'], ['customer', 'C-1005'], ['project', 'P-3001'], ['opportunity', 'O-2001'], ['order', 'SO-5001']]) {
    const reply = read(type, id);
    assert.equal(reply.status, 'ready', `${type} ${id}`);
    assert.equal(reply.brief.object_header.id, id);
    for (const s of reply.brief.relationship_sections) states.add(s.source.permission_state);
  }
  assert.deepEqual([...states].sort(), ['allowed', 'forbidden', 'missing_key', 'not_connected', 'not_found', 'query_failed']);
  assert.deepEqual(read('project', 'P-3002').brief.artifact_status, { diagnosis: 'unreadable', judgement: 'unreadable' });
  assert.deepEqual(read('order', 'SO-5001').linked_project_diagnoses.map((l) => l.status), ['ready', 'unreadable']);
  const nine = read('opportunity', 'O-2001').brief.nine_questions_view.questions.map((q) => q.status);
  assert.deepEqual([...new Set(nine)].sort(), ['no_data', 'ok', 'part', 'warn']);
  assert.equal(read('customer', 'nope').status, 'not_found');
});

test('project overview: ready for a known project, invalid id otherwise; one line lacks a cost', async () => {
  const { call } = await signedIn();
  const ok = call('project-api-overview-read', { project_id: 'P-3005' });
  assert.equal(ok.status, 'ready');
  assert.equal(ok.project_id, 'P-3005');
  assert.ok(ok.delivery_lines.some((l) => !('capital_cost' in l)));
  assert.deepEqual(call('project-api-overview-read', { project_id: 'X' }), { status: 'unavailable', reason: 'invalid_project_id', project_id: 'X' });
});

test('bookmarks are per user and toggle', async () => {
  const { world, call } = await signedIn();
  call('set-object-bookmark', { object_type: 'project', object_id: 'P-3001', display_name: '远航物流仓储调度二期', bookmarked: true });
  call('set-object-bookmark', { object_type: 'customer', object_id: 'C-1002', display_name: '星河零售', bookmarked: true });
  call('set-object-bookmark', { object_type: 'project', object_id: 'P-3001', display_name: null, bookmarked: false });
  assert.deepEqual(call('list-object-bookmarks').items.map((b) => b.object_ref.id), ['C-1002']);
  world.handle('login', { username: 'someone-else@glimhaven.test' });
  assert.deepEqual(call('list-object-bookmarks').items, []);
});

test('following adds the name\'s card to the operating overview and unfollowing removes it', async () => {
  const { call, workspace } = await signedIn();
  const file = path.join(workspace, 'quor', 'users', 'quor-preview', 'quor', 'operating-overview.md');
  const before = fs.readFileSync(file, 'utf8');
  call('follow-object', { objectName: '北辰能源', follow: true });
  call('follow-object', { objectName: '北辰能源', follow: true });
  const followed = fs.readFileSync(file, 'utf8');
  assert.equal(followed.match(/^## 北辰能源$/gm)?.length, 1);
  assert.match(followed, /^# 关注对象$/m);
  assert.ok(followed.includes('## 远航物流续约'), 'other cards stay');
  call('follow-object', { objectName: '北辰能源', follow: false });
  const after = fs.readFileSync(file, 'utf8');
  assert.doesNotMatch(after, /北辰能源/);
  assert.equal(after.replace(/\n# 关注对象\n/, '\n').trim(), before.trim());
  assert.throws(() => call('follow-object', { objectName: ' ', follow: true }), /关注对象名称不能为空/);
});
