import { describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from './controller';
import { runtimeText } from '../../shared/displayText';
import { read } from '../../test/runtimeTexts';
import type { Entry } from '../../shared/overview/model';

function memory(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { map, getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), removeItem: (k: string) => void map.delete(k) };
}

function setup(api: Record<string, unknown> = {}, logout?: () => Promise<void>) {
  const store = new WorkspaceStore({ api: { subscribeSession: () => () => {}, ...api } as unknown as DesktopApi, variant: 'classic', log: () => {} });
  const storage = memory();
  const frame = new FrameController(store, storage, 1440, logout);
  return { store, storage, frame };
}

export const entry = (id: string, title: string) => read<Entry>({
  id, legacyId: `客户__${id}`, title, folderSlug: id, group: '客户', meta: '', headline: '', bodyMarkdown: '', contextFiles: [],
});

const signIn = (store: WorkspaceStore, user: string) =>
  (store as unknown as { setState(p: object): void }).setState({ profile: { user_id: user }, screen: 'intake' });

describe('frame controller', () => {
  it('a new user finds no entry, detail, target, prefill or dialog of the last one', () => {
    const { store, frame } = setup();
    signIn(store, 'u1');
    frame.setEntry(entry('e1', '华东'), true);
    frame.openDetail({ item_id: 'i1' });
    frame.setArtifactTarget({ artifact_id: 'a1' });
    frame.prefillComposer('请继续修改《方案》：');
    frame.openSettings();
    frame.enterWithoutOverview();
    signIn(store, 'u2');
    expect(frame.getState()).toMatchObject({
      entry: null, detail: null, artifactTarget: null, settingsOpen: false, skipWaiting: true,
    });
  });

  it.each([
    ['signs out and another account signs in', 'u2'],
    ['signs out and the same account signs in again', 'u1'],
  ])('the 会议纪要 page is closed when the user %s: the next sign-in starts on its home', (_name, next) => {
    const { store, frame } = setup();
    signIn(store, 'u1');
    frame.openRecordings();
    (store as unknown as { setState(p: object): void }).setState({ profile: null, screen: 'login' });
    signIn(store, next);
    expect(frame.getState().recordingsOpen).toBe(false);
  });

  it('新对话 closes the entry and the detail and returns home', () => {
    const { store, frame } = setup();
    store.openSnapshot({ session: { session_id: 's1' } });
    frame.setEntry(entry('e1', '华东'), true);
    frame.newConversation();
    expect(frame.getState()).toMatchObject({ entry: null, detail: null, recordingsOpen: false, workbench: null });
    expect(store.getState()).toMatchObject({ screen: 'intake', activeSnapshot: null });
  });

  it('a preview expands the right panel first, and the layout is remembered', () => {
    const { frame, storage } = setup();
    frame.collapse('right', true);
    expect(JSON.parse(storage.map.get('quor.panel-layout.v1')!).rightCollapsed).toBe(true);
    frame.showPreview({ id: 'a1' });
    expect(frame.getState()).toMatchObject({ preview: { id: 'a1' }, layout: { rightCollapsed: false } });
    expect(JSON.parse(storage.map.get('quor.panel-layout.v1')!).rightCollapsed).toBe(false);
  });

  it('opening a listed conversation sets its own entry, or none', async () => {
    const { store, frame } = setup({ getSessionSnapshot: vi.fn(async (id: string) => ({ session: { session_id: id } })) });
    frame.setEntry(entry('stale', '旧'), true);
    await frame.openConversation('s1');
    expect(frame.getState().entry).toBeNull();
    await frame.openConversation('s2', () => entry('e2', '新'));
    expect(frame.getState()).toMatchObject({ entry: { id: 'e2' }, entryCardExpanded: false });
    expect(store.getState().activeSnapshot?.session.session_id).toBe('s2');
  });

  it('a conversation whose record names an entry (listed or only in its snapshot) activates it with the card collapsed', async () => {
    const ref = { stable_id: 'e7', slug: 'e7', group: '客户', title: '远航' };
    const { store, frame } = setup({ getSessionSnapshot: vi.fn(async (id: string) => ({ session: { session_id: id, entry: id === 'found' ? ref : null } })) });
    frame.resolveEntries((r) => ((r as { stable_id?: string } | null)?.stable_id === 'e7' ? entry('e7', '远航') : null));
    frame.setEntry(entry('other', '别的'), true);
    await frame.openConversation('found');
    expect(frame.getState()).toMatchObject({ entry: { id: 'e7' }, entryCardExpanded: false });
    await frame.openConversation('plain');
    expect(frame.getState().entry).toBeNull();
  });

  it.each([
    ['the recordings page', (f: FrameController) => f.openRecordings()],
    ['an attention detail', (f: FrameController) => f.openDetail({ item_id: 'i1' })],
    ['the workbench', (f: FrameController) => f.openWorkbench('华东')],
  ])('a search result chosen over %s takes the centre with its conversation', async (_, open) => {
    const createSession = vi.fn(async () => ({ session: { session_id: 'new' } }));
    const { store, frame } = setup({
      createSession, listSessions: async () => [], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
      getSessionSnapshot: async () => null,
    });
    signIn(store, 'u1');
    open(frame);
    await frame.openSearchResult({ id: 'k1', type: 'knowledge', title: runtimeText('报价规则') });
    expect(createSession).toHaveBeenCalledTimes(1);
    expect(frame.getState()).toMatchObject({ recordingsOpen: false, detail: null, workbench: null, entry: null });
    expect(store.getState()).toMatchObject({ screen: 'run', activeSnapshot: { session: { session_id: 'new' } } });
  });

  it.each([
    ['stays on it', null, '会话不存在'],
    ['opens another conversation meanwhile', 'b', null],
    ['starts a new conversation meanwhile', 'new', null],
  ])('a conversation that cannot be opened: its error is a toast while the user %s', async (_, next, toast) => {
    let fail = () => {};
    const { store, frame } = setup({
      getSessionSnapshot: vi.fn((id: string) => (id === 'gone'
        ? new Promise((_ok, reject) => { fail = () => reject(new Error('会话不存在')); })
        : Promise.resolve({ session: { session_id: id } }))),
    });
    signIn(store, 'u1');
    const opening = frame.openConversation('gone');
    if (next === 'b') await frame.openConversation('b');
    if (next === 'new') frame.newConversation();
    fail();
    await opening;
    expect(store.getState().toastMessage).toBe(toast);
  });

  it('a failed sign-out keeps the dialog open with its message', async () => {
    const { frame } = setup({}, async () => { throw new Error('运行时正忙'); });
    frame.openSettings();
    await frame.logout();
    expect(frame.getState()).toMatchObject({ settingsOpen: true, logoutError: '退出登录失败：运行时正忙' });
  });
});
