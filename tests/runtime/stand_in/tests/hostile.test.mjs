// The hostile world: replies wrapped, never replaced, at the world's reply boundary.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { createHostility, hostileMarkdown, ID_BEND, isVerbatim, PAD_LENGTH } from '../lib/hostile.mjs';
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

test('a reply: every string wrapped but the declared ones, one padded item, two items without their ids, a null, a negative and a fractional count', () => {
  const h = createHostility();
  const reply = {
    total: 3,
    unread: 2,
    items: [
      { id: 'a', title: '续约报价', status: 'open', count: 4, frontmatter: { title: '跟进', due_label: '明天', origin_conversation_id: 's9' } },
      { id: 'b', title: '验收', body: '' },
      { id: 'c', notification_id: 'c', session_id: 's1', title: '周报', file_path: '/x/y.md', tags: ['t'], updated_at: '2026-12-14T09:00:00.000Z' },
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
  assert.equal(out.items[2].tags.length, 1, 'lists of plain values get no null');

  // Wrapped, never replaced, wherever no rule declares the place read as it is; empty texts untouched.
  assert.equal(wordsOf(out.items[0].title), '续约报价');
  assert.equal(wordsOf(out.items[0].frontmatter.due_label), '明天');
  assert.equal(wordsOf(out.items[2].title), '周报');
  assert.equal(wordsOf(out.items[2].tags[0]), 't', 'a string in a list of strings is a text too');
  assert.equal(out.items[0].status, 'open');
  assert.equal(out.items[0].frontmatter.origin_conversation_id, 's9');
  assert.equal(out.items[2].file_path, '/x/y.md');
  assert.equal(out.items[2].updated_at, '2026-12-14T09:00:00.000Z');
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

test('fail closed: a field no rule knows comes out wrapped, a declared one as it is, and only at its declared place', () => {
  const h = createHostility();
  // [action, the reply, the key path of the value, whether it comes out as it went in]
  const cases = [
    ['list-notifications', { notifications: [{ id: 'n1', brand_new_field: '新字段' }] }, 'notifications.0.brand_new_field', false],
    ['list-notifications', { notifications: [{ id: 'n1', notification_id: 'n1' }] }, 'notifications.0.notification_id', true],
    ['business-flow-form', { data: { opportunityId: 'OPP-8812', orderStatus: '已签约' } }, 'data.opportunityId', false],
    ['business-flow-form', { round_result: { status: 'rejected', rejection_reason: '比例需调整' } }, 'round_result.status', true],
    ['business-flow-form', { round_result: { status: 'rejected', rejection_reason: '比例需调整' } }, 'round_result.rejection_reason', false],
    ['document-share-creation-status', { url: 'https://share.glimhaven.test/d/t1', view_code: '123456', title: '周报' }, 'url', true],
    ['document-share-creation-status', { url: 'https://share.glimhaven.test/d/t1', view_code: '123456' }, 'view_code', true],
    ['artifact-content', { kind: 'pdf', data_base64: 'JVBERi0=' }, 'data_base64', true],
    ['artifact-content', { kind: 'pdf', data_base64: 'JVBERi0=' }, 'kind', true],
    // A path the page opens is read as it is; the same key elsewhere is a text.
    ['business-materials', { items: [{ id: 'm', path: 'inbox/shared/a.md' }, { id: 'n' }] }, 'items.0.path', true],
    ['s2m-inbox', { items: [{ item_id: 'i', path: 'solutions/a.md' }] }, 'items.0.path', false],
    // An id that is shown as its source.
    ['s2m-inbox', { items: [{ item_id: 'i', source_user_id: 'batch:2026' }] }, 'items.0.source_user_id', false],
  ];
  for (const [action, reply, at, verbatim] of cases) {
    const get = (v) => at.split('.').reduce((o, k) => o[k], v);
    const value = get(h.wrap(action, reply));
    if (verbatim) assert.equal(value, get(reply), `${action} ${at}: as it is`);
    else assert.equal(wordsOf(value), get(reply), `${action} ${at}: wrapped (${value.slice(0, 20)})`);
  }
  assert.ok(isVerbatim('events', 'events[].tool_name'));
  assert.ok(!isVerbatim('events', 'events[].args.path'), 'a tool\'s path argument is shown');
});

test('a tool\'s arguments, JSON text, are wrapped key by key and stay JSON', () => {
  const out = createHostility().wrap('session', {
    conversation: [{ id: 'm1', tools: [{ id: 't1', name: 'bash', args: '{"command":"cd x && cat a.md","files":["a.md"]}', status: 'completed' }, { id: 't2' }] }, { id: 'm2' }],
  });
  const args = JSON.parse(out.conversation[0].tools[0].args);
  assert.equal(wordsOf(args.command), 'cd x && cat a.md');
  assert.deepEqual(args.files.map(wordsOf), ['a.md'], 'a list inside gets no null');
  assert.equal(out.conversation[0].tools[0].name, 'bash');
  assert.equal(out.conversation[0].tools[0].status, 'completed');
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

test('a value read as it is gets its own hostility only where the scenario names its place, texts plain or not', async () => {
  const h = createHostility();
  const reply = { status: 'ready', url: 'https://share.glimhaven.test/d/t1', view_code: '123456', title: '周报', file_path: 'a/b.md' };
  const only = (place) => h.wrap('document-share-creation-status', reply, { texts: false, verbatim: [place] });
  assert.equal(only(['*', '**.url']).url, 'https://share.glimhaven.test/d/t1/\u202egpj.exe\u0007\u0085\n');
  assert.equal(only(['*', '**.url']).view_code, '123456', 'one place at a time');
  assert.equal(only(['*', '**.url']).title, '周报', 'texts stay plain unless asked');
  assert.equal(only(['document-share-creation-status', 'view_code']).view_code, '12\u202e3456\u0007');
  assert.equal(only(['*', '**.file_path']).file_path, '../../\u202ea/b.md');
  assert.equal(only(['*', '**.status']).status, 'unheard_of_ready');
  assert.equal(only(['other-action', 'status']).status, 'ready', 'another action\'s place');
  // Through the world: the scenario's key, with and without the wrapped texts.
  const w = await world({ hostile_verbatim: [['*', '**.view_code']] });
  await w.handle('create-answer-document-share', { session_id: 'sess_sample_01', message_id: 'm', operation_id: 'op-v', duration_days: 7 });
  let ready;
  for (let i = 0; i < 8 && ready?.status !== 'ready'; i++) ready = await w.handle('document-share-creation-status', { operation_id: 'op-v' });
  assert.match(ready.view_code, /^\d\d\u202e\d{4}\u0007$/);
  assert.ok(!ready.title.includes('⟦t'));
});

test('the padded item of each list holds a time no formatter reads, an enum nobody knows and a path whose name turns around', () => {
  const h = createHostility();
  const item = (id) => ({
    id, title: '周报', status: 'open', role: 'assistant', updated_at: '2026-12-14T09:00:00.000Z', file_path: 'reports/w50/周报.md',
    object_ref: { type: 'customer', id: 'C-1001' }, allowed_actions: ['open', 'share'], url: 'https://a.glimhaven.test/x', total_amount: '12.5',
  });
  const out = h.wrap('list-x', { items: [item('a'), item('b'), item('c'), item('d')] }, { places: true });
  // [key path, the first item's value (as it went in), the padded second item's]
  const cases = [
    ['updated_at', '2026-12-14T09:00:00.000Z', '昨天\u202e午下\u0007'],
    ['status', 'open', 'unheard_of_open'],
    ['object_ref.type', 'customer', 'unheard_of_customer'],
    ['allowed_actions.1', 'share', 'share'],
    ['file_path', 'reports/w50/周报.md', 'reports/w50/\u202e周报.md'],
    // Kept: the message's role (without it no answer shows), a URL, an amount; ids come bent alike.
    ['role', 'assistant', 'assistant'],
    ['id', `a${ID_BEND}`, `b${ID_BEND}`],
    ['object_ref.id', `C-1001${ID_BEND}`, `C-1001${ID_BEND}`],
    ['url', 'https://a.glimhaven.test/x', 'https://a.glimhaven.test/x'],
  ];
  for (const [at, first, padded] of cases) {
    const get = (v) => at.split('.').reduce((o, k) => o[k], v);
    assert.equal(get(out.items[0]), first, `${at}: the first item's as it is`);
    assert.equal(get(out.items[1]), padded, `${at}: the padded item's`);
  }
  assert.equal(h.wrap('list-x', { items: [item('a'), item('b')] }, { texts: false, verbatim: [['*', '**.url']], places: true }).items[1].status, 'open',
    'without the wrapped texts only the places asked for change');
  assert.equal(h.wrap('list-x', { items: [item('a'), item('b')] }).items[1].status, 'open', 'nor without the hostile places');
  assert.equal(h.wrap('recordings-snapshot', { jobs: [item('a'), item('b')] }, { places: true }).jobs[1].status, 'open',
    "a recording's status stays, so that its minutes still open");
});

test('the shown parts of bootstrap, error messages and the operating overview the runtime writes are wrapped', async () => {
  const h = createHostility();
  const boot = h.wrap('bootstrap', {
    setupState: { status: 'ready', current_user_id: 'u1' }, profile: { user_id: 'u1', display_name: '陈墨' },
    intents: [{ id: 'weekly', title: '我有一份周报', icon: 'clipboard' }, { id: 'meeting', title: '我刚开完一个会', icon: 'mic' }], workspaceOverview: { title: '经营概览' }, sessions: [{ id: 's', title: '甲' }],
    sessionGroups: { groups: [{ id: 'g1', title: '季度' }, { id: 'g2', title: '周会' }, { id: 'g3', title: '复盘' }] },
  }, { places: true });
  assert.equal(boot.sessionGroups.groups.at(-1), null, 'the groups list is spoiled as its own reply is');
  assert.equal(wordsOf(boot.sessionGroups.groups[0].title), '季度');
  assert.equal(h.wrap('bootstrap', { profile: { display_name: '陈墨' } }).profile.display_name, '陈墨', 'only with the hostile places');
  assert.deepEqual(boot.setupState, { status: 'ready', current_user_id: 'u1' }, 'the handshake the core reads stays');
  assert.equal(boot.profile.user_id, 'u1');
  assert.equal(wordsOf(boot.profile.display_name), '陈墨');
  assert.equal(wordsOf(boot.intents[0].title), '我有一份周报');
  assert.equal(boot.intents[0].icon, 'clipboard');
  assert.equal(boot.intents[1].icon, 'unheard_of_mic', 'the padded intent\'s icon is one the page does not know');
  assert.deepEqual(boot.intents.map((i) => i?.id ?? i), ['weekly', 'meeting', null], 'its intents end in a null, every one keeping its id');
  assert.equal(wordsOf(boot.workspaceOverview.title), '经营概览');
  assert.equal(boot.sessions[0].title, '甲', 'what the page does not show of it stays');
  assert.equal(h.wrap('login', { user_id: 'u1', display_name: '陈墨' }).display_name, '陈墨');

  const md = hostileMarkdown('# 客户\n\n## 远航物流续约\n> 续约谈判\n正文一行\n\n## 星河零售\n- 验收\n');
  const lines = md.split('\n');
  assert.equal(lines[0], '# 客户', 'a group heading the page sorts by stays');
  assert.equal(lines[1], '');
  assert.match(lines[2], /^## ⟦t\d+⟧\u202e远航物流续约\u0007\u0085<b>x<\/b>$/);
  assert.match(lines[3], /^> ⟦t\d+⟧\u202e续约谈判/);
  assert.equal(wordsOf(lines[4]), '正文一行');
  assert.equal(lines[6].length, PAD_LENGTH + 3, 'the second card\'s name is padded');
  assert.equal(wordsOf(lines[7].slice(2)), '验收');

  // Through the world: an error's message wrapped, its code as it is; the memo and a bookmark seeded hostile.
  const w = await world({ hostile: true, hostile_places: true });
  assert.throws(() => w.handle('set-object-bookmark', {}), (e) => e.code === 'invalid_object' && wordsOf(e.message) === '收藏对象缺少类型或编号');
  const plain = await world({ hostile: true });
  assert.throws(() => plain.handle('set-object-bookmark', {}), (e) => e.message === '收藏对象缺少类型或编号');
  const memo = fs.readFileSync(path.join(w.ctx.userDir(w.ctx.currentUserId()), 'quor', 'operating-overview.md'), 'utf8');
  assert.match(memo, /^## ⟦t\d+⟧\u202e远航物流续约/m);
  const marks = await w.handle('list-object-bookmarks', {});
  assert.equal(wordsOf(marks.items[0].display_name), '远航物流续约');
  assert.deepEqual((await plain.handle('list-object-bookmarks', {})).items, []);
});

test('bent ids: every id the world sends bends, the query stays, and the world finds its items by the ids as it sent them', async () => {
  const h = createHostility();
  const out = h.wrap('search', { query: '远航', items: [{ id: 's1', session_id: 'sess_1', author_user_id: 'u1', title: '甲', ids: ['a'] }, { id: 's2' }, { id: 's3' }] }, { places: true });
  assert.equal(out.query, '远航');
  assert.equal(out.items[0].id, `s1${ID_BEND}`);
  assert.equal(out.items[0].session_id, `sess_1${ID_BEND}`);
  assert.equal(out.items[0].ids[0], `a${ID_BEND}`);
  assert.equal(out.items[0].author_user_id, 'u1', "a user's id stays: the page compares it with the signed-in user's");
  assert.equal(h.wrap('search', { items: [{ id: 's1' }] }).items[0].id, 's1', 'not unless asked');
  const w = await world({ hostile: true, hostile_places: true });
  const listed = await w.handle('list-sessions', {});
  const bent = listed.find((s) => s?.session_id?.startsWith('sess_sample_01'));
  assert.equal(bent.session_id, `sess_sample_01${ID_BEND}`);
  const opened = await w.handle('session', { session_id: bent.session_id });
  assert.ok(opened.conversation.filter(Boolean).some((m) => wordsOf(m.text)?.includes('远航物流续约报价怎么定')), 'the bent id opens its conversation');
  assert.throws(() => w.handle('session', { session_id: 'sess_sample_01 ' }), 'an id changed on its way back finds nothing');
});

test("the user's groups keep their ids in every hostile world, bent like the ids of the conversations they hold", async () => {
  for (const scenario of [{ hostile: true }, { hostile: true, hostile_places: true }]) {
    const w = await world(scenario);
    const bend = scenario.hostile_places ? ID_BEND : '';
    const boot = await w.handle('bootstrap', {});
    for (const reply of [await w.handle('list-session-groups', {}), ...(scenario.hostile_places ? [boot.sessionGroups] : [])]) {
      const groups = reply.groups.filter(Boolean);
      assert.deepEqual(groups.map((g) => g.id), [`g-yuanhang${bend}`, `g-quarter${bend}`], JSON.stringify(scenario));
      assert.equal(groups[0].session_ids[0], `sess_sample_01${bend}`);
    }
    const moved = await w.handle('move-session-to-group', { session_id: `sess_sample_07${bend}`, group_id: `g-quarter${bend}` });
    const quarter = moved.groups.find((g) => g?.id === `g-quarter${bend}`);
    assert.ok(quarter.session_ids.includes(`sess_sample_07${bend}`), 'a conversation moved by the ids as sent is listed in that group');
  }
});
