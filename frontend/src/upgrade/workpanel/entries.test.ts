import { describe, expect, it, vi } from 'vitest';
import type { UiRuntime } from '../../shared/uiRuntime';
import { ShellStore } from '../shell/shellStore';
import { openEntry, openRelatedUnderEntry, openUnderEntry } from './entries';
import { panelServices } from './services';

const MEMO = '# 客户\n## 宁德\n本周报价\n# 商机\n## 华东\n';

// A runtime whose conversation list answers only when the test says so.
function world() {
  const waiting: Array<(sessions: unknown[]) => void> = [];
  const runtime = {
    identity: { onChange: () => () => {} },
    store: {
      api: {
        readUserQuorFile: async (name: string) => (name === 'operating-overview.md'
          ? { exists: true, content: MEMO, mtime_ms: 1 }
          : { exists: false, content: '', mtime_ms: null }),
        writeEntryRegistry: async (c: string) => ({ exists: true, content: c, mtime_ms: 1 }),
        writeEntrySessions: async (c: string) => ({ exists: true, content: c, mtime_ms: 1 }),
        updateSessionEntry: async () => ({}),
        listSessions: () => new Promise<unknown[]>((resolve) => { waiting.push(resolve); }),
      },
      getState: () => ({ activeSnapshot: null }),
      openSession: vi.fn(async () => ({})),
      startNewSession: vi.fn(),
    },
  } as unknown as UiRuntime;
  const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
  const overview = panelServices(runtime, null).overview;
  return { runtime, shell, overview, answer: (sessions: unknown[]) => waiting.shift()!(sessions) };
}

type World = ReturnType<typeof world>;

const flush = async () => { for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0)); };

// What the user does while an entry's conversations are still being looked up.
describe('opening an entry whose conversation arrives late', () => {
  it.each([
    ['does nothing', true, () => {}, { fresh: 1, opened: 0, cockpit: 'collapsed' }],
    ['opens the cockpit', false, (w: World) => w.shell.expandRight(), { fresh: 1, opened: 0, cockpit: 'open' }],
    ['opens another conversation', true, (w: World) => w.shell.sessionOpened(null), { fresh: 0, opened: 0, cockpit: 'open' }],
    ['goes to the objects page', true, (w: World) => w.shell.showObjects(), { fresh: 0, opened: 0, cockpit: 'open' }],
  ])('the user %s', async (_name, cockpitOpen, meanwhile, expected) => {
    const w = world();
    await w.overview.reload();
    if (cockpitOpen) w.shell.expandRight();
    openEntry(w, w.overview.entries[0]);
    await flush();
    meanwhile(w);
    w.answer([]);
    await flush();
    expect({
      fresh: vi.mocked(w.runtime.store.startNewSession).mock.calls.length,
      opened: vi.mocked(w.runtime.store.openSession).mock.calls.length,
      cockpit: w.shell.getState().layout.rightCollapsed ? 'collapsed' : 'open',
    }).toEqual(expected);
  });

  it('a conversation found for an entry the user has left is not opened', async () => {
    const w = world();
    await w.overview.reload();
    openEntry(w, w.overview.entries[1]);
    await flush();
    openEntry(w, w.overview.entries[0]);
    await flush();
    w.answer([{ session_id: 's9', entry: { title: '华东', group: '商机' } }]);
    await flush();
    expect(w.runtime.store.openSession).not.toHaveBeenCalled();
    expect(w.shell.getState().activeEntry).toMatchObject({ id: '宁德' });
  });
});

// A conversation opened with an entry from a to-do, a related link or a preview: only while it is still the one shown.
describe('a conversation opened under an entry', () => {
  const deferred = () => {
    let settle: (opened: boolean) => void = () => {};
    const open = vi.fn((_id: string) => new Promise<boolean>((r) => { settle = r; }));
    return { open, settle: (opened: boolean) => settle(opened) };
  };

  it.each([
    ['is shown', true, { id: '宁德' }],
    ['lost to a later open', false, null],
  ])('the entry becomes active when the conversation %s', async (_name, opened, active) => {
    const w = world();
    await w.overview.reload();
    const d = deferred();
    const done = openUnderEntry(w.shell, d.open, 's1', w.overview.entries[0]);
    d.settle(opened);
    await done;
    if (active) expect(w.shell.getState()).toMatchObject({ activeEntry: active, entryCardCollapsed: true });
    else expect(w.shell.getState().activeEntry).toBeNull();
  });

  it('a related conversation does not open once the user left the entry', async () => {
    const w = world();
    await w.overview.reload();
    const entry = w.overview.entries[0];
    w.shell.update({ activeEntry: entry });
    let tagged: () => void = () => {};
    vi.mocked(w.runtime.store.api).updateSessionEntry = vi.fn(() => new Promise((r) => { tagged = () => r({}); }));
    const d = deferred();
    const done = openRelatedUnderEntry(w, d.open, 's2', entry);
    w.shell.sessionOpened(null);
    tagged();
    await done;
    expect(d.open).not.toHaveBeenCalled();
  });
});
