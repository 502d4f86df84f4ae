import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from './desktopApi';
import { followDraftOwner, signOutFromSettings } from './signOut';
import { DRAFT_SAVE_DELAY_MS, DraftStore, KEYS, type KeyValueStore } from './storage';
import { WorkspaceStore } from './workspaceStore';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 11, 14, 10) }));
afterEach(() => vi.useRealTimers());

type Validation = 'authenticated' | 'not-authenticated' | 'fails';

interface Case {
  name: string;
  /** What stops the sign-out before the core is asked (a recording that will not stop). */
  heldBack?: string;
  /** The core's rejection of `quor_logout`. */
  logoutError?: string;
  /** The one session check after a failed `quor_logout`. */
  validation?: Validation;
  screen: 'frame' | 'login';
  /** The line in 账户 (the rejection) or on the login screen. */
  line: string | null;
  draftsKept: boolean;
  syncRuns: boolean;
}

const OWNER_DRAFT = '写了一半的纪要';
/** A conversation whose finished answer shows steps and figures, which the page keeps in its storage. */
const WITH_FIGURES = {
  session: { session_id: 's1' }, eventCursor: 0,
  conversation: [{ id: 'assistant-r1', role: 'assistant', text: '好', completed: true }],
  progressSteps: [{ id: 'plan', title: '读资料', done: true }],
  runDiagnostics: { timing: { total_ms: 4200 }, warnings: [] },
};

function world(c: Case) {
  const validations: string[] = [];
  let signedOut = false;
  const api = {
    subscribeSession: () => () => {},
    getDeploymentBinding: async () => ({ status: 'bound', has_login_selection: true, deployment_id: 'dep-1' }),
    bootstrap: async () => ({ setupState: { status: 'ready', service_authenticated: true }, profile: { user_id: 'u1' }, intents: [], sessions: [] }),
    logout: vi.fn(async () => {
      if (c.logoutError) throw new Error(c.logoutError);
      signedOut = true;
    }),
    validateServiceAuth: vi.fn(async () => {
      validations.push(signedOut ? 'after' : 'check');
      if (!c.logoutError || !api.logout.mock.calls.length) return { authenticated: true };
      if (c.validation === 'fails') throw new Error('runtime unreachable');
      return { authenticated: c.validation === 'authenticated' };
    }),
    getSetupState: vi.fn(async () => ({ service_authenticated: true })),
    syncNow: async () => ({ ok: true }),
    listSessions: async () => [],
    listSessionGroups: async () => ({ version: 1, groups: [] }),
    getWorkspaceOverview: async () => ({}),
  };
  const data = new Map<string, string>();
  const storage: KeyValueStore = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
  const store = new WorkspaceStore({
    api: api as unknown as DesktopApi, variant: 'upgrade', log: () => undefined, storage,
    beforeLogout: async () => {
      if (c.heldBack) throw new Error(c.heldBack);
    },
  });
  const drafts = new DraftStore(storage, () => Date.now());
  followDraftOwner(store, drafts);
  return { api, store, drafts, data };
}

describe('signing out from the settings', () => {
  it.each<Case>([
    { name: 'signed out', screen: 'login', line: null, draftsKept: false, syncRuns: false },
    {
      name: 'a recording that will not stop holds it back', heldBack: '录音停止失败',
      screen: 'frame', line: '录音停止失败', draftsKept: true, syncRuns: true,
    },
    {
      name: 'refused before the runtime is asked', logoutError: 'deployment_binding_required', validation: 'authenticated',
      screen: 'frame', line: 'deployment_binding_required', draftsKept: true, syncRuns: true,
    },
    {
      name: 'the runtime refuses (credential gone, runtime stopped)', logoutError: "Quor runtime action 'logout' timed out after 120s", validation: 'not-authenticated',
      screen: 'login', line: '已退出登录，但退出时出了问题：本机运行服务没有及时响应', draftsKept: false, syncRuns: false,
    },
    {
      name: 'the credential cannot be deleted', logoutError: 'service_credential_backend_failed', validation: 'not-authenticated',
      screen: 'login', line: '已退出登录，但退出时出了问题：本机保存的登录凭据无法读写', draftsKept: false, syncRuns: false,
    },
    {
      name: 'the settings clean-up fails', logoutError: 'service_auth_settings_write_failed', validation: 'not-authenticated',
      screen: 'login', line: '已退出登录，但退出时出了问题：本机登录设置无法读写', draftsKept: false, syncRuns: false,
    },
    {
      name: 'the runtime refuses with its own message', logoutError: '{"code":"logout_refused","message":"运行时拒绝退出"}', validation: 'not-authenticated',
      screen: 'login', line: '已退出登录，但退出时出了问题：运行时拒绝退出', draftsKept: false, syncRuns: false,
    },
    {
      name: 'the runtime refuses with a code only', logoutError: '{"code":"logout_refused","message":""}', validation: 'not-authenticated',
      screen: 'login', line: '已退出登录，但退出时出了问题：操作没有完成（logout_refused）', draftsKept: false, syncRuns: false,
    },
    {
      name: 'the session check after it fails as well', logoutError: "Quor runtime action 'logout' timed out after 120s", validation: 'fails',
      screen: 'login', line: '已退出登录，但退出时出了问题：本机运行服务没有及时响应', draftsKept: false, syncRuns: false,
    },
  ])('$name', async (c) => {
    const { api, store, drafts, data } = world(c);
    await store.boot();
    store.openSnapshot(WITH_FIGURES);
    expect(data.get(KEYS.answerDetail)).toContain('assistant-r1');
    drafts.update('session:s1', { text: OWNER_DRAFT });
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS);
    // A change still waiting for its save when the sign-out starts.
    drafts.update('home', { text: '刚打的字' });

    const result = await signOutFromSettings(store, drafts).then(() => null, (e: Error) => e.message);

    const s = store.getState();
    expect(s.screen === 'login' ? 'login' : 'frame').toBe(c.screen);
    if (c.screen === 'frame') {
      expect(result).toBe(c.line);
      expect(s).toMatchObject({ runtimeStatus: 'ready', activeSnapshot: { session: { session_id: 's1' } } });
    } else {
      expect(result).toBeNull();
      expect(s.signOutProblem === null ? null : `已退出登录，但退出时出了问题：${s.signOutProblem}`).toBe(c.line);
    }
    // Neither the pending save nor an exit-time flush writes them back.
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS);
    drafts.flush();
    const stored = data.get(KEYS.drafts) ?? '';
    expect(stored.includes(OWNER_DRAFT) && stored.includes('刚打的字')).toBe(c.draftsKept);
    expect(stored === '').toBe(!c.draftsKept);
    // What the answers showed goes with the session that showed them.
    expect(data.has(KEYS.answerDetail)).toBe(c.screen === 'frame');
    // The session check asked once after a failed quor_logout, never more.
    const asked = api.validateServiceAuth.mock.calls.length;
    api.getSetupState.mockClear();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(api.getSetupState.mock.calls.length > 0).toBe(c.syncRuns);
    if (!c.syncRuns) expect(api.validateServiceAuth.mock.calls.length).toBe(asked);
    store.dispose();
  });

  it('an automatic sign-out keeps the drafts; the next sign-in of the same user finds them', async () => {
    const { api, store, drafts, data } = world({ name: '', screen: 'login', line: null, draftsKept: true, syncRuns: false });
    await store.boot();
    store.openSnapshot(WITH_FIGURES);
    drafts.update('home', { text: OWNER_DRAFT });
    api.validateServiceAuth.mockImplementation(async () => ({ authenticated: false }));
    await store.validateServiceAuth();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState()).toMatchObject({ screen: 'login', signOutProblem: null });
    expect(data.get(KEYS.drafts)).toContain(OWNER_DRAFT);
    // Answers are kept by conversation, not by user: another account's conversation may bear the same id.
    expect(data.has(KEYS.answerDetail)).toBe(false);
    await store.boot();
    expect(drafts.get('home')?.text).toBe(OWNER_DRAFT);
    store.dispose();
  });

  it('after the drafts were removed, the same user signing in again saves anew', async () => {
    const { store, drafts, data } = world({ name: '', screen: 'login', line: null, draftsKept: false, syncRuns: false });
    await store.boot();
    drafts.update('home', { text: OWNER_DRAFT });
    await signOutFromSettings(store, drafts);
    expect(data.has(KEYS.drafts)).toBe(false);
    await store.boot();
    expect(drafts.get('home')).toBeUndefined();
    drafts.update('home', { text: '新的草稿' });
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS);
    expect(data.get(KEYS.drafts)).toContain('新的草稿');
    store.dispose();
  });

  it.each([
    ['a login that fails', async () => { throw new Error('account_gateway_not_found'); }],
    ['a login still running', () => new Promise(() => {})],
  ])('the notice of a troubled sign-out goes with the next login attempt: %s', async (_name, login) => {
    const { store, drafts } = world({
      name: '', logoutError: "Quor runtime action 'logout' timed out after 120s", validation: 'not-authenticated', screen: 'login', line: null, draftsKept: false, syncRuns: false,
    });
    (store.api as unknown as { login: unknown }).login = login;
    await store.boot();
    await signOutFromSettings(store, drafts);
    expect(store.getState().signOutProblem).toBe('本机运行服务没有及时响应');
    void store.login('ann', 'pw').catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState()).toMatchObject({ screen: 'login', signOutProblem: null });
    store.dispose();
  });
});
