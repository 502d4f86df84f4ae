// What the classic cockpit reads of the sample world: report kinds with their
// period and bucket, and completions that fail and leave the item pending.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { userFolderName } from '../lib/workspace.mjs';
import { loadWorld } from '../world.mjs';

const folders = [];
after(() => {
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});

async function signedIn(scenario = {}) {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-cockpit-'));
  folders.push(workspace);
  const now = Date.parse('2026-12-14T09:00:00Z');
  const world = await loadWorld({ workspace, now: () => now, schedule: () => () => {}, scenario: () => scenario });
  world.handle('login', { username: 'quor-preview', password: 'x', _quor_private_deployment: { deployment_id: 'dep', company_slug: 'glimhaven' } });
  return (a, i = {}) => world.handle(a, i);
}

test('report inbox items carry their period and bucket, including a report type the client does not name', async () => {
  const call = await signedIn();
  const reports = call('list-inbox-items').items.filter((i) => i.type === 'report');
  assert.ok(reports.length >= 4);
  assert.ok(reports.every((r) => typeof r.period === 'string' && r.period !== '' && typeof r.bucket === 'string' && r.bucket !== ''));
  assert.ok(reports.some((r) => r.report_type === 'semiannual'));
  assert.ok(new Set(reports.map((r) => r.bucket)).size >= 4);
  assert.ok(call('list-inbox-items').items.some((i) => i.notification_id));
});

test('a completion refused for a conflict or an unreadable journal leaves the item pending', async () => {
  for (const [key, code] of [['action_item_conflict', 'action_item_state_conflict'], ['action_item_journal_invalid', 'sync_intent_journal_invalid']]) {
    const probe = await signedIn();
    const id = probe('list-action-items', { status: 'pending' }).items[0].id;
    const call = await signedIn({ [key]: id });
    assert.throws(() => call('update-action-item-status', { id, status: 'done', note: '用户在客户端标记完成' }), (e) => e.code === code && e.message.includes(code));
    assert.ok(call('list-action-items', { status: 'pending' }).items.some((i) => i.id === id));
  }
});

test('the aggregate search counts archived conversations in its total and reports an unreadable action index', async () => {
  const call = await signedIn();
  const yuanhang = call('search-aggregate', { query: '远航物流' });
  assert.equal(yuanhang.sessions.length, 3);
  assert.equal(yuanhang.totals.sessions, 12);
  assert.equal(yuanhang.actions_error, undefined);
  const xinghe = call('search-aggregate', { query: '星河零售' });
  assert.deepEqual(xinghe.actions, []);
  assert.equal(xinghe.actions_error, '行动索引暂时不可读，请稍后重试');
  assert.ok(xinghe.sessions.length > 0);
});

test('every registered material the aggregate search finds is listed in its materials category, with its processed file', async () => {
  const call = await signedIn();
  const workspace = folders.at(-1);
  const { current_user_id: userId } = JSON.parse(fs.readFileSync(path.join(workspace, 'quor', 'settings.json'), 'utf8'));
  for (const [query, count] of [['远航物流', 1], ['星河零售', 2]]) {
    const { materials } = call('search-aggregate', { query });
    assert.equal(materials.length, count, query);
    for (const m of materials) {
      const listed = call('business-materials', { category: m.category, limit: 20 }).items.find((x) => x.id === m.material_id);
      assert.equal(listed?.title, m.title);
      // A reference the core resolves in the user's folder, to a file that is there; the inbox keeps its own path.
      assert.match(m.path, /^sources\/processed\/[^/]/);
      assert.ok(fs.statSync(path.join(workspace, 'quor', 'users', userFolderName(userId), ...m.path.split('/'))).isFile(), m.path);
      assert.match(listed.path, /^inbox\/shared\//);
    }
  }
});
