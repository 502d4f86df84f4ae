import { describe, expect, it } from 'vitest';
import { regionWidths } from '../layout/model';
import { ShellStore } from './shellStore';

function shell(stored: string | null = null, width = 1360, failWrites = false) {
  const writes: string[] = [];
  const store = new ShellStore({
    storage: {
      read: () => stored,
      write: (v) => { if (failWrites) throw new Error('quota'); writes.push(v); },
    },
    windowWidth: () => width,
  });
  return { store, writes, last: () => JSON.parse(writes.at(-1)!) };
}

describe('shell store', () => {
  it('writes the normalised record back and ignores storage that refuses it', () => {
    const s = shell('{"leftSize":22,"rightSize":20}');
    expect(s.last()).toEqual({ leftSize: 22, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 });
    expect(() => shell(null, 1360, true).store.collapseLeft()).not.toThrow();
  });

  it('a rail action closes the materials panel first, then the start page collapses the right region', () => {
    const s = shell('{"leftSize":20,"rightSize":30,"version":2}');
    const widths = () => regionWidths(s.store.getState().layout, s.store.getState().materials.open, 1360);
    s.store.openMaterials('shared');
    expect(widths().right).toBe(520);
    s.store.showTodo();
    expect(s.store.getState()).toMatchObject({ activeView: 'todo', materials: { open: false } });
    expect(widths().right).toBe(408);
    s.store.openMaterials();
    s.store.goHome();
    expect(s.store.getState()).toMatchObject({ activeView: 'home', materials: { open: false } });
    expect(widths().right).toBe(0);
    expect(s.last()).toMatchObject({ rightSize: 30, rightCollapsed: true });
  });

  it('a drag while materials are open changes nothing stored', () => {
    const s = shell('{"leftSize":20,"rightSize":30,"version":2}');
    s.store.openMaterials();
    const before = s.writes.length;
    const layout = s.store.getState().layout;
    s.store.dragEnded('right', { left: 340, right: 408 }, 1360);
    expect(s.writes.length).toBe(before);
    expect(s.store.getState().layout).toBe(layout);
  });

  it('opening a session makes its entry the active one with the card collapsed; another identity drops the workbench', () => {
    const s = shell();
    s.store.showObjects({ query: 'x' });
    s.store.sessionOpened({ stable_id: 'e1' });
    expect(s.store.getState()).toMatchObject({ activeView: 'home', workbench: null, activeEntry: { stable_id: 'e1' }, entryCardCollapsed: true });
    s.store.sessionOpened(null);
    expect(s.store.getState().activeEntry).toBeNull();
    // The to-do view and the workbench highlight no entry of the rail.
    for (const leave of [() => s.store.showTodo(), () => s.store.showObjects()]) {
      s.store.sessionOpened({ stable_id: 'e1' });
      leave();
      expect(s.store.getState().activeEntry).toBeNull();
    }
    s.store.setIdentity('a');
    s.store.update({ bookmarks: [1], workbench: { q: 1 } });
    s.store.setIdentity('b');
    expect(s.store.getState()).toMatchObject({ identityKey: 'b', bookmarks: [], workbench: null });
  });

  it('signing out from settings keeps the dialog open with the reason when it fails, and closes it when it succeeds', async () => {
    const s = shell();
    s.store.setIdentity('a');
    s.store.showTodo();
    s.store.openSettings();
    await s.store.signOutFromSettings(async () => {
      // The views were reset before the sign-out ran.
      expect(s.store.getState()).toMatchObject({ activeView: 'home', settings: { open: true, signOutError: null } });
      throw new Error('运行时正忙');
    });
    expect(s.store.getState().settings).toEqual({ open: true, signOutError: '退出登录失败：运行时正忙' });
    // The same identity (a failed sign-out keeps it) leaves the dialog alone.
    s.store.setIdentity('a');
    expect(s.store.getState().settings.open).toBe(true);
    await s.store.signOutFromSettings(async () => undefined);
    expect(s.store.getState().settings).toEqual({ open: false, signOutError: null });

    s.store.openSettings();
    s.store.setIdentity(null);
    expect(s.store.getState().settings.open).toBe(false);
  });
});

describe("the work panel's requests belong to the place they were made in", () => {
  const asked = () => {
    const s = shell().store;
    s.showPreview('s1', { id: 'a1' });
    s.showAnswerPath('workspace/a.md');
    return s;
  };

  it.each<[string, (s: ShellStore) => void, boolean]>([
    ['the start page', (s) => s.goHome(), false],
    ['a conversation opened', (s) => s.sessionOpened(null), false],
    ['another conversation shown', (s) => s.conversationChanged(), false],
    ['待办', (s) => s.showTodo(), false],
    ['经营本体', (s) => s.showObjects(), false],
    ['the materials panel opened and closed', (s) => { s.openMaterials(); s.closeMaterials(); }, true],
    ['the right region collapsed and expanded', (s) => { s.collapseRight(); s.expandRight(); }, true],
  ])('%s', (_name, change, kept) => {
    const s = asked();
    change(s);
    expect(s.getState().preview !== null).toBe(kept);
    expect(s.getState().answerPath !== null).toBe(kept);
  });

  it('is taken once: a later request is not dropped by an earlier one being taken', () => {
    const s = asked();
    const first = s.getState().preview!.seq;
    s.previewTaken(first);
    expect(s.getState().preview).toBeNull();
    s.showPreview('s1', { id: 'a2' });
    s.previewTaken(first);
    expect(s.getState().preview?.artifact).toEqual({ id: 'a2' });
    s.answerPathTaken(s.getState().answerPath!.seq);
    expect(s.getState().answerPath).toBeNull();
  });
});
