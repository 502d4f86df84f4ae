// The work panel's, to-do and S2M parts of the sample world.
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

async function signedIn(username = 'quor-preview', scenario = {}) {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-wp-'));
  folders.push(workspace);
  const now = Date.parse('2026-12-14T09:00:00Z');
  const world = await loadWorld({ workspace, now: () => now, schedule: () => () => {}, scenario: () => scenario });
  world.handle('login', { username, password: 'x', _quor_private_deployment: { deployment_id: 'dep', company_slug: 'glimhaven' } });
  return { world, workspace, call: (a, i = {}) => world.handle(a, i) };
}

test('login seeds the overview (3 groups, 5 cards) and entry outputs as files', async () => {
  const { call, workspace } = await signedIn();
  const user = path.join(workspace, 'quor', 'users', 'quor-preview');
  const memo = fs.readFileSync(path.join(user, 'quor', 'operating-overview.md'), 'utf8');
  assert.equal(memo.match(/^# /gm).length, 3);
  assert.equal(memo.match(/^## /gm).length, 5);
  const ws = call('entry-workspace', { entry: { stable_id: '远航物流续约', title: '远航物流续约', group: '客户' } });
  assert.deepEqual(ws.artifacts.map((a) => a.fileType).sort(), ['csv', 'html', 'md', 'md', 'pdf', 'pptx', 'pptx']);
  for (const a of ws.artifacts) assert.ok(fs.existsSync(a.filePath), a.filePath);
  assert.deepEqual(ws.sessions.map((s) => s.session_id).sort(), ['sess_sample_01', 'sess_sample_02', 'sess_sample_03']);
  const pdf = call('artifact-content', { session_id: 'sess_sample_01', artifact_id: 'art_contract_pdf' });
  assert.equal(Buffer.from(pdf.data_base64, 'base64').subarray(0, 5).toString(), '%PDF-');
  for (const id of ['art_review_pptx', 'art_linked_pptx']) {
    const deck = call('artifact-content', { session_id: 'sess_sample_01', artifact_id: id });
    assert.equal(deck.kind, 'pptx');
    assert.equal(Buffer.from(deck.data_base64, 'base64').readUInt32LE(0), 0x04034b50);
  }
  assert.equal(call('artifact-content', { session_id: 'sess_sample_01', artifact_id: 'art_collect_csv' }).kind, 'table');
  assert.equal(call('artifact-content', { session_id: 'sess_sample_01', file_path: 'artifacts/远航物流续约报价方案.md' }).kind, 'markdown');
  assert.throws(() => call('artifact-content', { session_id: 'sess_sample_01', file_path: '../../x.md' }), { code: 'artifact_path' });
});

test('the inbox: twelve material items and a notification; read and archive persist; the shared ones resolve', async () => {
  const { call } = await signedIn();
  const { items, unread_count } = call('list-inbox-items');
  const material = items.filter((i) => !i.notification_id);
  assert.equal(material.length, 12);
  assert.equal(unread_count, material.filter((i) => i.unread).length);
  const shared = material.find((i) => i.type === 'shared' && i.unread);
  const report = material.find((i) => i.type === 'report');
  for (const item of [shared, report]) {
    const resolved = call('resolve-business-material-ref', { kind: 'shared', id: item.rel_path, source_id: item.source_id, source_ref: item.source_ref });
    assert.equal(resolved.filePath, item.rel_path);
    assert.ok(fs.existsSync(resolved.localPath));
  }
  call('mark-inbox-item-read', { path: shared.rel_path });
  call('archive-inbox-item', { path: report.rel_path });
  const after = call('list-inbox-items').items;
  assert.equal(after.find((i) => i.id === shared.id).unread, false);
  assert.equal(after.some((i) => i.id === report.id), false);
  assert.equal(call('home-brief-feed').has_summary, true);
  call('home-brief-feed-mark-read');
  assert.equal(call('home-brief-feed').unread, false);
});

test('business flows: tabs, a timed-out submit recorded once per key, refused totals', async () => {
  const scenario = { flow_submit_timeout_once: true };
  const { call } = await signedIn('quor-preview', scenario);
  assert.deepEqual(['pending', 'in_progress', 'completed', 'failed'].map((s) => call('business-flows', { status: s }).flows.length), [2, 1, 1, 3]);
  const form = { orderNumber: 'SO-1', splits: [{ salesUserId: 'person_01', ratio: 33.33 }, { salesUserId: 'person_02', ratio: 33.33 }, { salesUserId: 'person_03', ratio: 33.33 }] };
  assert.throws(() => call('business-flow-submit', { task_id: 'task_flow_101', idempotency_key: 'k0', form_data: form }), { code: 'flow_split_total_invalid' });
  form.splits[2].ratio = 33.34;
  assert.throws(() => call('business-flow-submit', { task_id: 'task_flow_101', idempotency_key: 'k1', form_data: form }), { code: 'runtime_timeout' });
  assert.deepEqual(call('business-flow-submit', { task_id: 'task_flow_101', idempotency_key: 'k1', form_data: form }), { ok: true, status: 'done' });
  assert.throws(() => call('business-flow-submit', { task_id: 'task_flow_101', idempotency_key: 'k2', form_data: form }), { code: 'flow_task_not_found' });
  const people = call('business-flow-people', { q: '', limit: 20, cursor: 40 });
  assert.deepEqual([people.people.length, people.next_cursor], [5, null]);
  assert.deepEqual(call('users-by-ids', { user_ids: ['person_chen_mo'] }).users, [{ user_id: 'person_chen_mo', display_name: '陈墨' }]);
});

test('S2M: one item per case; decisions leave the pending list and are recorded', async () => {
  const { call } = await signedIn();
  const inbox = call('s2m-inbox');
  assert.equal(inbox.items.length, 10);
  call('owner-material-review', { id: 's2m_owner_ready', action: 'accept_candidate', adjusted_content: null });
  call('s2m-inbox-adopt', { id: 's2m_proposal' });
  call('s2m-inbox-seen', { ids: inbox.items.map((i) => i.item_id) });
  const next = call('s2m-inbox');
  assert.deepEqual([next.items.length, next.handled_count, next.unread_count], [8, 2, 0]);
});

test('an entry reference set on a conversation is kept', async () => {
  const { call } = await signedIn();
  const entry = { stable_id: 'yh', slug: '远航物流续约', group: '客户', title: '远航物流续约', contextFiles: [] };
  call('update-session-entry', { session_id: 'sess_sample_04', entry });
  assert.deepEqual(call('list-sessions').find((s) => s.session_id === 'sess_sample_04').entry, entry);
});

test('every output of the sample world is registered and lies where an artifact reference reaches', async () => {
  const { call, workspace } = await signedIn();
  const user = path.join(workspace, 'quor', 'users', 'quor-preview');
  // The user-relative forms the core resolves: workspace/… and sources/processed/….
  const reachable = (file) => /^(workspace|sources\/processed)\/./.test(path.relative(user, file).split(path.sep).join('/'));
  const entry = call('entry-workspace', { entry: { stable_id: '远航物流续约', title: '远航物流续约', group: '客户' } }).artifacts;
  const materials = [false, true].flatMap((archived) => (
    call('business-materials', { category: 'output', limit: 100, time_range: 'all', read_state: 'all', include_archived: archived }).items
  ));
  const outputs = [
    ...entry.map((a) => ({ title: a.title, file: a.filePath, session: a.session_id, artifact: a.id })),
    ...materials.filter((m) => !m.missingFile).map((m) => ({ title: m.title, file: m.filePath, session: m.sessionId, artifact: m.artifactId })),
  ];
  assert.equal(outputs.length, entry.length + 23);
  for (const o of outputs) {
    assert.ok(fs.existsSync(o.file), `${o.title}: ${o.file}`);
    assert.ok(reachable(o.file), `${o.title}: ${o.file}`);
    const content = call('artifact-content', { session_id: o.session, artifact_id: o.artifact });
    assert.equal(content.local_path, o.file, o.title);
  }
  // A conversation's own path to its output still reads it.
  assert.equal(call('artifact-content', { session_id: 'sess_sample_01', file_path: 'artifacts/续约要点.html' }).kind, 'html');
  // An output of one conversation is not another's.
  assert.throws(() => call('artifact-content', { session_id: 'sess_sample_02', artifact_id: materials.find((m) => m.sessionId === 'sess_sample_01').artifactId }),
    { code: 'artifact_not_registered' });
});

test("every to-do tied to a card carries the stable id the page gives that card, so a renamed card keeps its to-dos", async () => {
  const { call, workspace } = await signedIn();
  const memo = fs.readFileSync(path.join(workspace, 'quor', 'users', 'quor-preview', 'quor', 'operating-overview.md'), 'utf8');
  // The page's slug of a card's first title is its stable id (lower case, spaces to "-", punctuation dropped).
  const slug = (text) => text.trim().toLowerCase().replace(/[\s/|]+/g, '-').replace(/[\\`~!@#$%^&*()+=[\]{};:'",.<>?]/g, '')
    .replace(/-{2,}/g, '-').replace(/^-+|-+$/g, '') || 'entry';
  const cards = new Map();
  let group = '';
  for (const line of memo.split('\n')) {
    if (line.startsWith('# ')) group = line.slice(2).trim();
    if (line.startsWith('## ')) cards.set(`${group}/${line.slice(3).trim()}`, slug(line.slice(3)));
  }
  const tied = [...call('list-action-items', {}).items, ...call('list-action-items', { status: 'done' }).items]
    .filter((i) => i.frontmatter.origin_entry);
  assert.ok(tied.length >= 4);
  for (const item of tied) {
    const { stable_id: id, group: g, title } = item.frontmatter.origin_entry;
    assert.ok(cards.has(`${g}/${title}`), `${item.id}: no card ${g}/${title}`);
    assert.equal(id, cards.get(`${g}/${title}`), item.id);
  }
});
