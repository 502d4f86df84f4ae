import { describe, expect, it, vi } from 'vitest';
import { SingleFlightWriter, type EntryFileReply } from './entryFiles';
import { OverviewStore, type ConversationPort } from './store';

const reply = (content: string | null): EntryFileReply => ({ exists: content !== null, content: content ?? '', mtime_ms: content === null ? null : 1 });
const MEMO = '# 客户\n## 宁德\n本周报价\n# 商机\n## 华东\n';

function fakeFiles(files: Record<string, string | null | Error>) {
  const writes: Array<[string, string]> = [];
  const api = {
    readUserQuorFile: vi.fn(async (name: string) => {
      const v = files[name];
      if (v instanceof Error) throw v;
      return reply(v ?? null);
    }),
    writeEntryRegistry: vi.fn(async (c: string) => { writes.push(['registry', c]); files['entry-registry.json'] = c; return reply(c); }),
    writeEntrySessions: vi.fn(async (c: string) => { writes.push(['sessions', c]); files['entry-sessions.json'] = c; return reply(c); }),
    updateSessionEntry: vi.fn(async () => ({})),
  };
  return { api, writes, files };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('single-flight writer', () => {
  it('one write in flight; later saves coalesce into the newest; a failure does not stop the next', async () => {
    const seen: string[] = [];
    const gates: Array<() => void> = [];
    let fail = true;
    const w = new SingleFlightWriter((c) => new Promise<void>((resolve, reject) => {
      seen.push(c);
      gates.push(() => (fail ? ((fail = false), reject(new Error('disk'))) : resolve()));
    }));
    const done = w.save('a');
    void w.save('b');
    void w.save('c');
    expect(seen).toEqual(['a']);
    gates.shift()!();
    await flush();
    expect(seen).toEqual(['a', 'c']);
    gates.shift()!();
    await done;
    await w.save('c');
    expect(seen).toEqual(['a', 'c']);
  });
});

describe('overview store', () => {
  it('writes the registry once, and not again when nothing changed', async () => {
    const { api, writes } = fakeFiles({ 'operating-overview.md': MEMO });
    const store = new OverviewStore(api, () => Date.UTC(2026, 11, 14));
    await store.reload();
    await flush();
    expect(store.entries.map((e) => e.id)).toEqual(['宁德', '华东']);
    expect(writes.map(([f]) => f)).toEqual(['registry']);
    await store.reload();
    await flush();
    expect(writes).toHaveLength(1);
  });

  it('a failed registry read is never written back', async () => {
    const { api, writes } = fakeFiles({ 'operating-overview.md': MEMO, 'entry-registry.json': new Error('EIO') });
    const store = new OverviewStore(api);
    await store.reload();
    await flush();
    expect(store.entries).toHaveLength(2);
    expect(writes).toEqual([]);
  });

  it('reloads asked for during a reload run one more pass, not one each', async () => {
    const { api } = fakeFiles({ 'operating-overview.md': MEMO });
    const store = new OverviewStore(api);
    const a = store.reload();
    void store.reload();
    void store.reload();
    await a;
    const memoReads = api.readUserQuorFile.mock.calls.filter(([n]) => n === 'operating-overview.md');
    expect(memoReads).toHaveLength(2);
  });

  const port = (sessions: Array<Record<string, unknown>>, opens = true): ConversationPort & { opened: string[]; fresh: number } => {
    const p = {
      opened: [] as string[], fresh: 0,
      sessions: () => sessions,
      open: async (id: string) => { p.opened.push(id); return opens; },
      prepareNew: () => { p.fresh++; },
    };
    return p;
  };

  it('a new entry conversation is recorded under the stable id with exact bytes', async () => {
    const { api, files } = fakeFiles({ 'operating-overview.md': MEMO, 'entry-sessions.json': '{"other": "s0", "bad": 3}' });
    const store = new OverviewStore(api);
    await store.reload();
    const p = port([]);
    await store.openEntry(store.entries[0], p);
    expect(p.fresh).toBe(1);
    expect(store.conversationCreated('宁德', 's1')).toBe(true);
    await flush();
    expect(files['entry-sessions.json']).toBe('{\n  "other": "s0",\n  "宁德": "s1"\n}\n');
  });

  // Which conversation the entry takes: only one created after a new conversation was prepared for it.
  it.each([
    ['the conversation open when the entry was chosen', async (s: OverviewStore) => {
      const opening = s.openEntry(s.entries[0], port([]));
      const early = s.conversationCreated('宁德', 'open-before');
      await opening;
      return early;
    }, false],
    ['a conversation opened after the entry was left', async (s: OverviewStore) => {
      await s.openEntry(s.entries[0], port([]));
      s.dropPrepared();
      return s.conversationCreated('宁德', 'from-rail');
    }, false],
    ['a conversation under another entry', async (s: OverviewStore) => {
      await s.openEntry(s.entries[0], port([]));
      return s.conversationCreated('华东', 'other-entry');
    }, false],
    ['an entry whose conversation was found and opened', async (s: OverviewStore) => {
      await s.openEntry(s.entries[1], port([{ session_id: 's9', entry: { title: '华东', group: '商机' } }]));
      return s.conversationCreated('华东', 'later');
    }, false],
    ['the first conversation after the new one was prepared', async (s: OverviewStore) => {
      await s.openEntry(s.entries[0], port([]));
      return s.conversationCreated('宁德', 'created');
    }, true],
    ['the first conversation after 重新开一段对话', async (s: OverviewStore) => {
      await s.reload();
      s.restart(s.entries[0], port([]));
      return s.conversationCreated('宁德', 'created');
    }, true],
  ])('%s: bound %s', async (_name, act, bound) => {
    const { api, files } = fakeFiles({ 'operating-overview.md': MEMO, 'entry-sessions.json': '{}' });
    const store = new OverviewStore(api);
    await store.reload();
    expect(await act(store)).toBe(bound);
    await flush();
    const map = JSON.parse(String(files['entry-sessions.json'])) as Record<string, string>;
    expect(Object.values(map).filter((v) => v !== 's9')).toEqual(bound ? ['created'] : []);
    // A second conversation never replaces the first one.
    if (bound) expect(store.conversationCreated('宁德', 'second')).toBe(false);
  });

  it('a conversation found through a session is opened, tagged and mapped', async () => {
    const { api, files } = fakeFiles({ 'operating-overview.md': MEMO });
    const store = new OverviewStore(api);
    await store.reload();
    const p = port([{ session_id: 's9', entry: { title: '华东', group: '商机' } }]);
    await store.openEntry(store.entries[1], p);
    await flush();
    expect(p.opened).toEqual(['s9']);
    expect(api.updateSessionEntry).toHaveBeenCalledWith('s9', { stable_id: '华东', slug: '华东', group: '商机', title: '华东', contextFiles: [] });
    expect(files['entry-sessions.json']).toBe('{\n  "华东": "s9"\n}\n');
  });

  it('a mapping whose conversation does not open is removed and a new one prepared', async () => {
    const { api, files } = fakeFiles({ 'operating-overview.md': MEMO, 'entry-sessions.json': '{"宁德": "gone", "客户__宁德": "old"}' });
    const store = new OverviewStore(api);
    await store.reload();
    const p = port([], false);
    await store.openEntry(store.entries[0], p);
    await flush();
    expect(p.fresh).toBe(1);
    expect(files['entry-sessions.json']).toBe('{}\n');
  });

  it('a failed map read counts as empty but is not written over; changes wait for a good read', async () => {
    const { api, files, writes } = fakeFiles({ 'operating-overview.md': MEMO, 'entry-sessions.json': new Error('EACCES') });
    const store = new OverviewStore(api);
    await store.reload();
    store.mapConversation('宁德', 's1');
    await flush();
    expect(writes.filter(([f]) => f === 'sessions')).toEqual([]);
    files['entry-sessions.json'] = '{"华东": "s2"}';
    await store.reload();
    await flush();
    expect(files['entry-sessions.json']).toBe('{\n  "华东": "s2",\n  "宁德": "s1"\n}\n');
  });

  it('a conversation opened elsewhere activates its entry with the card collapsed', async () => {
    const { api } = fakeFiles({ 'operating-overview.md': MEMO });
    const store = new OverviewStore(api);
    await store.reload();
    store.conversationOpened({ stable_id: '华东' });
    expect(store.getState()).toMatchObject({ activeEntryId: '华东', cardExpanded: false });
  });
});
