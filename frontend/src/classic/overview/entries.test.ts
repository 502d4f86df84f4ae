import { describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from '../frame/controller';
import { ClassicEntries } from './entries';

const MEMO = '# 客户\n## 远航物流续约\n> 续约谈判\n报价周三前发出\n## 星河零售试点\n验收\n';

function setup(files: Record<string, string> = {}, opts: { openFails?: boolean } = {}) {
  const disk: Record<string, string> = { 'operating-overview.md': MEMO, ...files };
  /** While set, memo reads wait for it. */
  const gate: { held: Promise<void> | null } = { held: null };
  const api = {
    subscribeSession: () => () => {},
    readUserQuorFile: vi.fn(async (name: string) => {
      if (gate.held && name === 'operating-overview.md') await gate.held;
      return { exists: name in disk, content: disk[name] ?? '', mtime_ms: 1 };
    }),
    writeEntryRegistry: vi.fn(async (c: string) => { disk['entry-registry.json'] = c; return {}; }),
    writeEntrySessions: vi.fn(async (c: string) => { disk['entry-sessions.json'] = c; return {}; }),
    updateSessionEntry: vi.fn(async () => ({})),
    listSessions: vi.fn(async () => []),
    getSessionSnapshot: vi.fn(async (id: string) => {
      if (opts.openFails) throw new Error('gone');
      return { session: { session_id: id } };
    }),
  };
  const store = new WorkspaceStore({ api: api as unknown as DesktopApi, variant: 'classic', log: () => {} });
  const setUser = (user: string) => (store as unknown as { setState(p: object): void }).setState({ profile: { user_id: user }, screen: 'intake' });
  setUser('u1');
  const frame = new FrameController(store, null, 1440);
  const entries = new ClassicEntries(store, frame, () => String(store.getState().profile?.user_id ?? ''));
  const map = () => JSON.parse(disk['entry-sessions.json'] ?? '{}');
  return { api, store, frame, entries, disk, map, setUser, gate };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

async function first(entries: ClassicEntries) {
  await entries.reload();
  return entries.overview().entries[0];
}

describe('classic entries', () => {
  it('an entry with a mapped conversation: recordings close, the card shows, the binding is updated and the conversation opens', async () => {
    const t = setup({ 'entry-sessions.json': JSON.stringify({ 远航物流续约: 's-7' }) });
    const entry = await first(t.entries);
    (t.frame as unknown as { setState(p: object): void }).setState({ recordingsOpen: true });
    await t.entries.choose(entry);
    expect(t.frame.getState()).toMatchObject({ recordingsOpen: false, entry: { id: '远航物流续约' }, entryCardExpanded: true });
    expect(t.api.updateSessionEntry).toHaveBeenCalledWith('s-7', expect.objectContaining({ stable_id: '远航物流续约', group: '客户' }));
    expect(t.store.getState().activeSnapshot?.session.session_id).toBe('s-7');
    await flush();
    expect(t.api.writeEntrySessions).not.toHaveBeenCalled();
  });

  it('without one: a new conversation with the entry still active; the first message maps its conversation; restart forgets it', async () => {
    const t = setup();
    const entry = await first(t.entries);
    await t.entries.choose(entry);
    expect(t.store.getState()).toMatchObject({ screen: 'intake', activeSnapshot: null });
    expect(t.frame.getState().entry?.id).toBe('远航物流续约');
    t.entries.started('s-new');
    await flush();
    expect(t.map()).toEqual({ 远航物流续约: 's-new' });
    expect(t.disk['entry-sessions.json']).toBe('{\n  "远航物流续约": "s-new"\n}\n');

    t.frame.collapseEntryCard();
    t.entries.restart();
    await flush();
    expect(t.map()).toEqual({});
    expect(t.frame.getState()).toMatchObject({ entry: { id: '远航物流续约' }, entryCardExpanded: true });
  });

  it('a conversation that cannot be opened is unmapped and a new one is prepared', async () => {
    const t = setup({ 'entry-sessions.json': JSON.stringify({ 远航物流续约: 's-gone' }) }, { openFails: true });
    await t.entries.choose(await first(t.entries));
    await flush();
    expect(t.map()).toEqual({});
    expect(t.frame.getState().entry?.id).toBe('远航物流续约');
  });

  it('leaving the entry while its overview reloads: the old conversation is not opened', async () => {
    const t = setup({ 'entry-sessions.json': JSON.stringify({ 远航物流续约: 's-7' }) });
    const entry = await first(t.entries);
    let release = () => {};
    t.gate.held = new Promise<void>((r) => { release = r; });
    const choosing = t.entries.choose(entry);
    t.frame.newConversation();
    release();
    await choosing;
    expect(t.api.getSessionSnapshot).not.toHaveBeenCalled();
    expect(t.frame.getState().entry).toBeNull();
  });

  it.each([
    ['stays on the entry: the conversation is the entry\'s', false],
    ['chooses another entry before it is created: it is not mapped to that one', true],
  ])('a first message under an entry, the user %s', async (_, leaves) => {
    const t = setup();
    let created = () => {};
    (t.api as Record<string, unknown>).createSession = vi.fn(() => new Promise((r) => { created = () => r({ session: { session_id: 's-first' } }); }));
    Object.assign(t.api, { listSessionGroups: async () => null, getWorkspaceOverview: async () => null });
    await t.entries.reload();
    const [yuanhang, xinghe] = t.entries.overview().entries;
    await t.entries.choose(yuanhang);
    const sending = t.entries.start(() => t.store.startRun({ text: '续约报价怎么定？' }));
    let release = () => {};
    t.gate.held = new Promise<void>((r) => { release = r; });
    const choosing = leaves ? t.entries.choose(xinghe) : Promise.resolve();
    created();
    await sending;
    release();
    await choosing;
    await flush();
    if (!leaves) {
      expect(t.map()).toEqual({ [yuanhang.id]: 's-first' });
      expect(t.store.getState().activeSnapshot?.session.session_id).toBe('s-first');
      return;
    }
    expect(t.map()).not.toHaveProperty(xinghe.id);
    expect(t.frame.getState().entry?.id).toBe(xinghe.id);
    expect(t.store.getState().activeSnapshot?.session.session_id).not.toBe('s-first');
  });

  it('another user gets an overview store of their own', async () => {
    const t = setup();
    const before = t.entries.overview();
    await t.entries.reload();
    t.setUser('u2');
    expect(t.entries.overview()).not.toBe(before);
    expect(t.entries.overview().getState().overview).toBeNull();
  });
});
