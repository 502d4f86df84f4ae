// Workspace search in the sample world: conversations by the world's own ids,
// and one result of each other kind the sidebar lists.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { loadWorld } from '../world.mjs';

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-world-search-'));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

test('search answers conversations with their world ids and results of every other kind', async () => {
  const world = await loadWorld({ workspace: folder, now: () => Date.parse('2026-12-14T09:00:00Z'), schedule: () => () => {} });
  assert.deepEqual(world.handle('search', { query: '远航' }), [], 'nobody signed in');
  world.handle('login', { username: 'quor-preview' });
  const ids = new Set(world.handle('list-sessions', {}).map((s) => s.session_id));
  const found = world.handle('search', { query: '远航' });
  const sessions = found.filter((r) => r.type === 'session');
  assert.ok(sessions.length >= 3);
  for (const r of sessions) assert.ok(ids.has(r.session_id), r.session_id);
  assert.ok(found.filter((r) => r.type !== 'session').every((r) => r.session_id === undefined));
  const types = new Set(['远航', '星河', '访谈', '报价', '青禾'].flatMap((q) => world.handle('search', { query: q }).map((r) => r.type)));
  assert.deepEqual([...types].sort(), ['knowledge', 'lead', 'proposal', 'session', 'source', 'view']);
  assert.deepEqual(world.handle('search', { query: '  ' }), []);
});

test('only the S2P sample account is offered the Decision POC runtime', async () => {
  const world = await loadWorld({ workspace: folder, now: () => Date.parse('2026-12-14T09:00:00Z'), schedule: () => () => {} });
  world.handle('login', { username: 'quor-preview' });
  assert.equal(world.handle('bootstrap', {}).pocS2pEnabled, false);
  world.handle('login', { username: 'quor-s2p@glimhaven.test' });
  assert.equal(world.handle('bootstrap', {}).pocS2pEnabled, true);
});
