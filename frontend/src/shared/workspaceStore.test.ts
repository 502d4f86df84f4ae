import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from './desktopApi';
import { EXPIRY_MAX_WAIT_MS, expiryWait, WorkspaceStore, type PageWindow } from './workspaceStore';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T10:00:00Z'));
});
afterEach(() => vi.useRealTimers());

type Handler = (...args: any[]) => any;

function fakeApi(overrides: Record<string, Handler> = {}) {
  const calls: string[] = [];
  const base: Record<string, Handler> = {
    getDeploymentBinding: async () => ({ status: 'bound', has_login_selection: true, deployment_id: 'dep_a' }),
    bootstrap: async () => ({
      setupState: { status: 'ready', service_authenticated: true }, profile: { user_id: 'u1' }, intents: [],
      sessions: [{ session_id: 's1', updatedAt: '1' }, { session_id: 'quor-x' }, { session_id: 'v', session_kind: 'view' }],
    }),
    logout: async () => undefined,
    login: async () => ({ bootstrap: { setupState: { status: 'ready', service_authenticated: true }, profile: { user_id: 'u2' }, intents: [] }, deploymentBinding: { status: 'bound' } }),
    syncNow: async () => ({ ok: true }),
    listSessions: async () => [],
    listSessionGroups: async () => ({ version: 1, groups: [] }),
    getWorkspaceOverview: async () => ({ overview: 1 }),
    validateServiceAuth: async () => ({ authenticated: true }),
    getSetupState: async () => ({ service_authenticated: true }),
    getSessionSnapshot: async (id: string) => ({ session: { session_id: id }, eventCursor: 0 }),
    createSession: async () => ({ session: { session_id: 'new' }, eventCursor: 0 }),
    completeLocalSetup: async () => ({}),
  };
  const api: Record<string, unknown> = { subscribeSession: () => () => {} };
  for (const [name, fn] of Object.entries({ ...base, ...overrides })) {
    api[name] = vi.fn((...args: unknown[]) => {
      calls.push(name);
      return fn(...args);
    });
  }
  return { api: api as unknown as DesktopApi, calls };
}

function fakePage() {
  const target = new EventTarget();
  const synced: unknown[] = [];
  target.addEventListener('quor:workspace-synced', (e) => synced.push((e as CustomEvent).detail));
  const page: PageWindow = {
    addEventListener: (t, f) => target.addEventListener(t, f),
    removeEventListener: (t, f) => target.removeEventListener(t, f),
    dispatchEvent: (e) => target.dispatchEvent(e),
    isVisible: () => true,
  };
  return { page, target, synced };
}

function makeStore(overrides: Record<string, Handler> = {}, variant: 'classic' | 'upgrade' = 'classic') {
  const { api, calls } = fakeApi(overrides);
  const { page, target, synced } = fakePage();
  const log = vi.fn();
  const store = new WorkspaceStore({ api, variant, page, log });
  return { store, api, calls, target, synced, log };
}

describe('boot', () => {
  it.each([
    ['unbound', { status: 'unbound' }],
    ['no login selection', { status: 'bound', has_login_selection: false }],
  ])('%s binding shows the login screen without a bootstrap', async (_n, binding) => {
    const { store, calls } = makeStore({ getDeploymentBinding: async () => binding });
    await store.boot();
    expect(store.getState()).toMatchObject({ screen: 'login', runtimeStatus: 'ready', deploymentBinding: binding });
    expect(calls).not.toContain('bootstrap');
  });

  it('signed in: home screen with filtered sessions and the idle-gated first sync', async () => {
    const { store, calls, target, synced } = makeStore();
    await store.boot();
    expect(store.getState()).toMatchObject({ screen: 'intake', runtimeStatus: 'ready' });
    expect(store.getState().sessions.map((s) => s.session_id)).toEqual(['s1']);
    await vi.advanceTimersByTimeAsync(2_000);
    target.dispatchEvent(new Event('keydown'));
    await vi.advanceTimersByTimeAsync(2_999);
    expect(calls.filter((c) => c === 'syncNow')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.api.syncNow).toHaveBeenCalledWith('app-open');
    expect(synced).toEqual([{ reason: 'app-open', result: { ok: true } }]);
    expect(store.getState().workspaceOverview).toEqual({ overview: 1 });
    store.dispose();
  });

  it('not authenticated: logs out first, then the login screen', async () => {
    const { store, calls } = makeStore({
      bootstrap: async () => ({ setupState: { status: 'ready', service_authenticated: false }, profile: { user_id: 'u' }, intents: [] }),
    });
    await store.boot();
    expect(calls).toEqual(['getDeploymentBinding', 'bootstrap', 'logout']);
    expect(store.getState().screen).toBe('login');
  });

  it.each([
    ['binding read', { getDeploymentBinding: async () => { throw '绑定读取失败'; } }, '绑定读取失败'],
    ['bootstrap', { bootstrap: async () => { throw '{"code":"runtime_down","message":"运行时没有启动"}'; } }, '运行时没有启动'],
    ['logout of a signed-out start', {
      bootstrap: async () => ({ setupState: { status: 'ready', service_authenticated: false }, profile: { user_id: 'u' }, intents: [] }),
      logout: async () => { throw new Error('退出失败'); },
    }, '退出失败'],
  ] as const)('a failed %s leaves the store failed with the reason; a sign-in clears it and goes on', async (_n, overrides, reason) => {
    const { store } = makeStore(overrides as Record<string, Handler>);
    await store.boot();
    expect(store.getState()).toMatchObject({ screen: 'login', runtimeStatus: 'failed', bootProblem: reason });
    await store.login('someone@glimhaven.test', 'pw');
    expect(store.getState()).toMatchObject({ screen: 'intake', runtimeStatus: 'ready', bootProblem: null });
    store.dispose();
  });

  it('a skipped sync causes no refresh and no page event', async () => {
    const { store, synced, calls } = makeStore({ syncNow: async () => ({ skipped: true }) });
    await store.boot();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(synced).toEqual([]);
    expect(calls).not.toContain('listSessions');
    store.dispose();
  });
});

describe('login and logout', () => {
  it('login boots into the home screen and sends the login-completed sync', async () => {
    const { store, api } = makeStore({ getDeploymentBinding: async () => ({ status: 'unbound' }) });
    await store.boot();
    await store.login('ann', 'pw');
    expect(api.login).toHaveBeenCalledWith('ann', 'pw');
    expect(api.syncNow).toHaveBeenCalledWith('login-completed');
    expect(store.getState()).toMatchObject({ screen: 'intake', profile: { user_id: 'u2' }, deploymentBinding: { status: 'bound' } });
    store.dispose();
  });

  it('upgrade: the login-completed sync refreshes and raises the page event', async () => {
    const { store, synced } = makeStore({ getDeploymentBinding: async () => ({ status: 'unbound' }) }, 'upgrade');
    await store.boot();
    await store.login('ann', 'pw');
    expect(store.getState().sessionsLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(synced).toEqual([{ reason: 'login-completed', result: { ok: true } }]);
    expect(store.getState().sessionsLoading).toBe(false);
    store.dispose();
  });

  it('logout clears everything but the binding and the resume cursors go', async () => {
    const { store } = makeStore();
    await store.boot();
    store.openSnapshot({ session: { session_id: 's1' }, eventCursor: 0 });
    await store.logout();
    const s = store.getState();
    expect(s).toMatchObject({ screen: 'login', runtimeStatus: 'ready', profile: null, setupState: null, sessions: [], activeSnapshot: null });
    expect(s.deploymentBinding).toMatchObject({ deployment_id: 'dep_a' });
    expect(store.resumeCursorOf('s1')).toBeUndefined();
    store.dispose();
  });

  it('a failed logout tells its caller why and leaves the user signed in: ready, same conversation, sync and expiry check running', async () => {
    const subscribed: Array<[string, number]> = [];
    const { store, api } = makeStore({
      getSetupState: async () => ({ service_authenticated: false }),
    });
    (store.api as any).subscribeSession = (id: string, from: number) => {
      subscribed.push([id, from]);
      return () => {};
    };
    await store.boot();
    store.openSnapshot({ session: { session_id: 's1' }, eventCursor: 4 });
    (api.logout as any).mockImplementation(async () => { throw 'x'; });
    await expect(store.logout()).rejects.toBe('x');
    expect(store.getState()).toMatchObject({ runtimeStatus: 'ready', screen: 'run', activeSnapshot: { session: { session_id: 's1' } } });
    expect(subscribed).toEqual([['s1', 4], ['s1', 4]]);
    // The session check runs again and, finding the user signed out, signs out (and may be retried).
    (api.logout as any).mockImplementation(async () => undefined);
    (api.validateServiceAuth as any).mockImplementation(async () => ({ authenticated: false }));
    await vi.advanceTimersByTimeAsync(15_000);
    expect(api.validateServiceAuth).toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ screen: 'login', runtimeStatus: 'ready' });
    store.dispose();
  });
});

describe('periodic work while signed in', () => {
  it('drops a second sync while one runs (focus then visibility)', async () => {
    let release: (v: unknown) => void = () => {};
    const { store, api, target } = makeStore({ syncNow: () => new Promise((r) => { release = r; }) });
    await store.boot();
    (api.syncNow as any).mockClear();
    target.dispatchEvent(new Event('focus'));
    target.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(api.syncNow).toHaveBeenCalledTimes(1);
    expect(api.syncNow).toHaveBeenCalledWith('window-focus');
    release({});
    store.dispose();
  });

  it('runs the 15-minute pull and checks the setup state every 15 s; only false validates', async () => {
    let auth: unknown = null;
    const { store, api } = makeStore({ getSetupState: async () => ({ service_authenticated: auth }) });
    await store.boot();
    await vi.advanceTimersByTimeAsync(3_000);
    (api.validateServiceAuth as any).mockClear();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(api.validateServiceAuth).not.toHaveBeenCalled();
    auth = false;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(api.validateServiceAuth).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(900_000);
    expect(api.syncNow).toHaveBeenCalledWith('pull-timer-15min');
    store.dispose();
  });

  it('single-flight validation; a not-authenticated reply logs out, a failure does not', async () => {
    const { store, api } = makeStore({ validateServiceAuth: async () => { throw 'offline'; } });
    await store.boot();
    expect(await store.validateServiceAuth()).toBe(true);
    (api.validateServiceAuth as any).mockImplementation(async () => ({ authenticated: false }));
    const [a, b] = await Promise.all([store.validateServiceAuth(), store.validateServiceAuth()]);
    expect([a, b]).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(0);
    expect(api.logout).toHaveBeenCalled();
    expect(store.getState().screen).toBe('login');
    store.dispose();
  });
});

describe('service session expiry', () => {
  it('computes the wait: 0 when near, at most an hour, an hour when unparsable', () => {
    const now = Date.parse('2026-12-14T10:00:00Z');
    expect(expiryWait(now + 30_000, now)).toBe(0);
    expect(expiryWait(now + 3 * 3_600_000, now)).toBe(EXPIRY_MAX_WAIT_MS);
    expect(expiryWait(null, now)).toBe(EXPIRY_MAX_WAIT_MS);
    expect(expiryWait(now + 120_000, now)).toBe(60_000);
  });

  it('logs out when the fire finds the session expired', async () => {
    const { store, api } = makeStore({
      bootstrap: async () => ({ setupState: { status: 'ready', service_authenticated: true, service_auth_expires_at: '2026-12-14T10:00:30Z' }, profile: { user_id: 'u' }, intents: [] }),
    });
    await store.boot();
    (api.validateServiceAuth as any).mockImplementation(async () => ({ authenticated: false, reason: 'expired' }));
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().screen).toBe('login');
    store.dispose();
  });

  it('an old deadline that stays due is checked again after 60 s, not in a 0 ms loop', async () => {
    const { store, api } = makeStore({
      bootstrap: async () => ({ setupState: { status: 'ready', service_authenticated: true, service_auth_expires_at: '2026-12-14T10:00:30Z' }, profile: { user_id: 'u' }, intents: [] }),
    });
    await store.boot();
    // The expiry fire (wait 0) and the periodic start both validate at once.
    await vi.advanceTimersByTimeAsync(10);
    const first = (api.validateServiceAuth as any).mock.calls.length;
    expect(first).toBe(2);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(api.validateServiceAuth).toHaveBeenCalledTimes(first);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(api.validateServiceAuth).toHaveBeenCalledTimes(first + 1);
    // A reply that moves the deadline forward arms the timer for the new one.
    (api.validateServiceAuth as any).mockImplementation(async () => ({ authenticated: true, expires_at: '2026-12-14T12:00:00Z' }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(api.validateServiceAuth).toHaveBeenCalledTimes(first + 2);
    // For the next ~50 minutes only the three 15-minute pulls validate.
    await vi.advanceTimersByTimeAsync(3_000_000);
    expect((api.syncNow as any).mock.calls.filter((c: unknown[]) => c[0] === 'pull-timer-15min').length).toBe(3);
    expect(api.validateServiceAuth).toHaveBeenCalledTimes(first + 2 + 3);
    store.dispose();
  });
});

describe('open conversation', () => {
  it('polls from the larger of the resume cursor and the snapshot cursor, refreshing after a run ends', async () => {
    const subscribe = vi.fn();
    let deliver: (events: any[], cursor: number) => void = () => {};
    const { store, api } = makeStore();
    (api as any).subscribeSession = (id: string, start: number, cb: typeof deliver) => {
      subscribe(id, start);
      deliver = cb;
      return () => {};
    };
    await store.boot();
    store.openSnapshot({ session: { session_id: 's1' }, eventCursor: 2 });
    expect(subscribe).toHaveBeenLastCalledWith('s1', 2);
    deliver([{ type: 'run.started', run_id: 'r' }, { type: 'run.completed' }], 9);
    expect(store.resumeCursorOf('s1')).toBe(9);
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getSessionSnapshot).toHaveBeenCalledWith('s1');
    // A snapshot read before those events (cursor 0) does not undo them: the answer and the poll stay.
    expect(store.getState().activeSnapshot?.conversation.map((m) => m.id)).toEqual(['assistant-r']);
    expect(subscribe).toHaveBeenCalledTimes(1);
    // One read after them is taken, and the poll goes on from its cursor.
    vi.mocked(api.getSessionSnapshot).mockResolvedValueOnce({ session: { session_id: 's1' }, eventCursor: 12, conversation: [{ id: 'assistant-r', role: 'assistant', text: 'ok', completed: true }] });
    deliver([{ type: 'run.started', run_id: 'r2' }, { type: 'run.failed', run_id: 'r2' }], 11);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().activeSnapshot?.conversation.map((m) => m.text)).toEqual(['ok']);
    expect(subscribe).toHaveBeenLastCalledWith('s1', 12);
    store.dispose();
  });

  it('startRun seeds the session from the selected intent', async () => {
    const { store, api } = makeStore();
    await store.boot();
    (store as any).setState({ intents: [{ id: 'weekly', seed_text: '周报', title: 'w' }] });
    store.selectIntent('weekly');
    await store.startRun({ text: '  ' });
    expect(api.createSession).toHaveBeenCalledWith(expect.objectContaining({
      intent_id: 'weekly', session_kind: 'adhoc', draft_text: '周报', intent_explicit: true, hidden_user_message: false, source_drafts: [],
    }));
    expect(store.getState().screen).toBe('run');
    store.dispose();
  });
});
