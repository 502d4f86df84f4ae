// The hostile world: replies wrapped, never replaced, at the world's reply boundary.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { createHostility, PAD_LENGTH } from '../lib/hostile.mjs';
import { loadWorld } from '../world.mjs';

const folders = [];
after(() => {
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});

const TAG = /^⟦t\d+⟧/;
/** The words of a wrapped text, or null when it is not wrapped as it should be. */
function wordsOf(text) {
  const m = /^(⟦t\d+⟧)\u202e([\s\S]*?)字*\u0007\u0085<b>x<\/b>$/.exec(text);
  return m ? m[2] : null;
}

test('a reply: texts wrapped by key, one padded item, two items without their ids, a null, a negative and a fractional count', () => {
  const h = createHostility();
  const reply = {
    total: 3,
    unread: 2,
    items: [
      { id: 'a', title: '续约报价', status: 'open', count: 4, frontmatter: { title: '跟进', due_label: '明天' } },
      { id: 'b', title: '验收', body: '' },
      { id: 'c', notification_id: 'c', session_id: 's1', title: '周报', path: '/x/y.md', tags: ['t'], meta: '2026-12-14T09:00:00.000Z' },
    ],
  };
  const before = JSON.stringify(reply);
  const out = h.wrap('list-x', reply);
  assert.equal(JSON.stringify(reply), before, 'the world\'s own reply is not changed');

  assert.equal(out.total, -3);
  assert.equal(out.unread, 2.5);
  assert.equal(out.items[0].count, 4, 'only two counts per reply');

  assert.equal(out.items.length, 4);
  assert.equal(out.items[3], null);
  assert.deepEqual(out.items.slice(0, 3).map((i) => 'id' in i), [true, false, false]);
  assert.ok(!('notification_id' in out.items[2]), 'a key repeating the id goes with it');
  assert.equal(out.items[2].session_id, 's1', 'a reference to another item stays');
  assert.deepEqual(out.items[2].tags, ['t'], 'lists of plain values get no null');

  // Wrapped, never replaced; non-text fields and empty texts untouched.
  assert.equal(wordsOf(out.items[0].title), '续约报价');
  assert.equal(wordsOf(out.items[0].frontmatter.due_label), '明天');
  assert.equal(wordsOf(out.items[2].title), '周报');
  assert.equal(out.items[0].status, 'open');
  assert.equal(out.items[2].path, '/x/y.md');
  assert.equal(out.items[2].meta, '2026-12-14T09:00:00.000Z', 'a time under a text key stays readable');
  assert.equal(out.items[1].body, '');

  // The second item is padded to 3,000 characters after its words, the others are not.
  assert.equal(out.items[1].title.length, PAD_LENGTH);
  assert.equal(wordsOf(out.items[1].title), '验收');
  assert.ok(out.items[0].title.length < 40);

  // Every field has its own tag, and the same item's field keeps its tag in the next reply.
  const tags = [out.items[0].title, out.items[0].frontmatter.title, out.items[1].title, out.items[2].title]
    .map((t) => TAG.exec(t)[0]);
  assert.equal(new Set(tags).size, tags.length);
  const again = h.wrap('list-x', reply);
  assert.equal(again.items[0].title, out.items[0].title);
});

test('a list of one is padded in that item and keeps its id; a top-level list gets its null', () => {
  const out = createHostility().wrap('x', [{ id: 'only', name: '报告.pdf' }]);
  assert.equal(out.length, 2);
  assert.equal(out[1], null);
  assert.equal(out[0].id, 'only');
  assert.equal(out[0].name.length, PAD_LENGTH);
  assert.equal(wordsOf(out[0].name), '报告.pdf');
});

test('lists of two lose both ids; a list of one keeps its id', () => {
  const out = createHostility().wrap('x', { pair: [{ id: 'p', text: '问' }, { id: 'q', text: '答' }], one: [{ id: 'o', text: '独' }] });
  assert.deepEqual(out.pair.slice(0, 2).map((i) => 'id' in i), [false, false]);
  assert.equal(out.one[0].id, 'o');
});

async function world(scenario) {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-hostile-'));
  folders.push(workspace);
  const w = await loadWorld({ workspace, now: () => Date.parse('2026-12-14T09:00:00Z'), schedule: () => () => {}, scenario: () => scenario });
  w.handle('login', { username: 'quor-preview@glimhaven.test', password: 'pw' });
  return w;
}

test('the sample world is hostile only when its scenario says so, and keeps every word', async () => {
  const plain = await world({});
  const hostile = await world({ hostile: true });
  for (const action of ['list-sessions', 'list-notifications', 'list-action-items']) {
    const a = await plain.handle(action, {});
    const b = await hostile.handle(action, {});
    assert.ok(!JSON.stringify(a).includes('⟦t'), `${action}: plain by default`);
    const texts = [];
    const collect = (v) => {
      if (typeof v === 'string' && TAG.test(v)) texts.push(v);
      else if (v && typeof v === 'object') Object.values(v).forEach(collect);
    };
    collect(b);
    assert.ok(texts.length > 0, `${action}: texts wrapped`);
    for (const t of texts) assert.ok(wordsOf(t), `${action}: ${t.slice(0, 40)}`);
    assert.ok(JSON.stringify(b).includes(JSON.stringify(wordsOf(texts[0])).slice(1, -1)), `${action}: words kept`);
  }
  // The sign-in handshake stays plain, so that a test can sign in.
  assert.ok(!JSON.stringify(await hostile.handle('login', { username: 'quor-preview@glimhaven.test', password: 'pw' })).includes('⟦t'));
  // Calls between the world's modules see the plain state: what the world stores stays plain.
  const stored = hostile.ctx.call('list-notifications', {});
  assert.ok(!JSON.stringify(stored).includes('⟦t'));
});

test('a conversation\'s question and answer both come without ids, each with its own text and tag', async () => {
  const w = await world({ hostile: true });
  const opened = await w.handle('session', { session_id: 'sess_sample_01' });
  const messages = opened.conversation.filter(Boolean);
  assert.deepEqual(messages.map((m) => [m.role, 'id' in m]), [['user', false], ['assistant', false]]);
  const tags = messages.map((m) => TAG.exec(m.text)?.[0]);
  assert.ok(tags.every(Boolean), 'both texts are tagged');
  assert.notEqual(tags[0], tags[1], 'each message has a tag of its own');
  assert.notEqual(wordsOf(messages[0].text), wordsOf(messages[1].text));
});
