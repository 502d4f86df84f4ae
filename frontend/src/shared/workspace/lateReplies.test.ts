import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../desktopApi';
import { STORE_TEXT, WorkspaceStore, type PageWindow } from '../workspaceStore';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T10:00:00Z'));
});
afterEach(() => vi.useRealTimers());

type Handler = (...args: any[]) => any;

/** A reply held back until the test lets it through. */
function held<T>() {
  let release!: (v: T) => void;
  const promise = new Promise<T>((r) => { release = r; });
  return { promise, release };
}

const signedIn = (user: string) => ({
  setupState: { status: 'ready', service_authenticated: true }, profile: { user_id: user }, intents: [],
  sessions: [{ session_id: `${user}-s1`, updatedAt: '1' }],
});

function harness(overrides: Record<string, Handler> = {}) {
  let deliver: (events: any[], cursor: number) => void = () => {};
  const base: Record<string, Handler> = {
    getDeploymentBinding: async () => ({ status: 'bound', has_login_selection: true, deployment_id: 'dep' }),
    bootstrap: async () => signedIn('u1'),
    logout: async () => undefined,
    login: async () => ({ bootstrap: signedIn('u2'), deploymentBinding: { status: 'bound', deployment_id: 'dep' } }),
    syncNow: async () => ({ ok: true }),
    listSessions: async () => [{ session_id: 'old-list', updatedAt: '9' }],
    listSessionGroups: async () => ({ version: 1, groups: [{ id: 'g-old', session_ids: [] }], ungrouped_session_ids: [] }),
    getWorkspaceOverview: async () => ({ owner: 'old' }),
    validateServiceAuth: async () => ({ authenticated: true }),
    getSetupState: async () => ({ service_authenticated: true }),
    getSessionSnapshot: async (id: string) => ({ session: { session_id: id }, eventCursor: 0 }),
    createSession: async () => ({ session: { session_id: 'new' }, eventCursor: 0 }),
    submitUserMessage: async (input: any) => ({ session: { session_id: input.session_id }, eventCursor: 0 }),
    abortSession: async () => ({}),
    deleteSession: async () => undefined,
    renameSession: async (id: string, title: string) => ({ session_id: id, title, updatedAt: '9' }),
    createSessionGroup: async () => ({ version: 1, groups: [{ id: 'g-old' }], ungrouped_session_ids: [] }),
    moveSessionToGroup: async () => ({ version: 1, groups: [{ id: 'g-old' }], ungrouped_session_ids: [] }),
    searchWorkspace: async () => [{ id: 'r-old', title: 'old' }],
  };
  const api: Record<string, unknown> = {
    subscribeSession: (_id: string, _start: number, cb: typeof deliver) => {
      deliver = cb;
      return () => {};
    },
  };
  for (const [name, fn] of Object.entries({ ...base, ...overrides })) api[name] = vi.fn(fn);
  const target = new EventTarget();
  const synced: unknown[] = [];
  target.addEventListener('quor:workspace-synced', (e) => synced.push((e as CustomEvent).detail));
  const page: PageWindow = {
    addEventListener: (t, f) => target.addEventListener(t, f),
    removeEventListener: (t, f) => target.removeEventListener(t, f),
    dispatchEvent: (e) => target.dispatchEvent(e),
    isVisible: () => true,
  };
  const store = new WorkspaceStore({ api: api as unknown as DesktopApi, variant: 'classic', page, log: () => {} });
  return { store, api: api as Record<string, any>, synced, deliver: (events: any[], cursor = 0) => deliver(events, cursor) };
}

describe('replies that arrive after logout', () => {
  // Each case starts one continuation of the signed-in session, logs out
  // while its reply is held, then lets the reply through.
  const cases: Array<[string, string, (h: ReturnType<typeof harness>) => unknown]> = [
    ['the refresh after a finished run', 'listSessions', (h) => {
      h.store.openSnapshot({ session: { session_id: 'u1-s1' }, eventCursor: 0 });
      h.deliver([{ type: 'run.completed' }], 1);
    }],
    ['the refresh after a synchronisation', 'listSessions', (h) => h.store.runSync('window-focus')],
    ['a synchronisation reply', 'syncNow', (h) => h.store.runSync('window-focus')],
    ['an opened conversation', 'getSessionSnapshot', (h) => h.store.openSession('u1-s1')],
    ['a created conversation', 'createSession', (h) => h.store.startRun({ text: 'hi' })],
    ['a sent message', 'submitUserMessage', (h) => {
      h.store.openSnapshot({ session: { session_id: 'u1-s1' }, eventCursor: 0 });
      return h.store.sendCurrentMessage({ text: 'hi' });
    }],
    ['a renamed conversation', 'renameSession', (h) => h.store.renameSession('u1-s1', 'x')],
    ['a group change', 'moveSessionToGroup', (h) => h.store.moveSessionToGroup('u1-s1', 'g-old')],
    ['a deleted conversation', 'deleteSession', (h) => h.store.deleteSession('u1-s1')],
    ['a search', 'searchWorkspace', (h) => h.store.searchWorkspace('x')],
  ];

  it.each(cases)('%s leaves the signed-out store alone', async (_name, heldMethod, start) => {
    const gate = held<unknown>();
    const h = harness();
    await h.store.boot();
    const real = h.api[heldMethod].getMockImplementation();
    h.api[heldMethod].mockImplementation(async (...args: unknown[]) => {
      await gate.promise;
      return real(...args);
    });
    const pending = Promise.resolve(start(h)).catch(() => {});
    await vi.advanceTimersByTimeAsync(0);
    await h.store.logout();
    const before = h.store.getState();
    expect(before).toMatchObject({ screen: 'login', sessions: [], activeSnapshot: null });
    gate.release(undefined);
    await pending;
    await vi.advanceTimersByTimeAsync(0);
    expect(h.store.getState()).toBe(before);
    expect(h.synced).toEqual([]);
    h.store.dispose();
  });

  it('events polled for the previous user are dropped', async () => {
    const h = harness();
    await h.store.boot();
    h.store.openSnapshot({ session: { session_id: 'u1-s1' }, eventCursor: 0 });
    const deliverOld = h.deliver;
    await h.store.logout();
    await h.store.login('ann', 'pw');
    const before = h.store.getState();
    deliverOld([{ type: 'session.status_changed', session: { session_id: 'u1-s9', updatedAt: '9' } }], 1);
    expect(h.store.getState()).toBe(before);
    h.store.dispose();
  });

  it("a not-authenticated reply for the previous user does not sign the next one out", async () => {
    const gate = held<unknown>();
    const h = harness({ validateServiceAuth: () => gate.promise });
    await h.store.boot();
    const validation = h.store.validateServiceAuth();
    await h.store.logout();
    h.api.validateServiceAuth.mockImplementation(async () => ({ authenticated: true }));
    await h.store.login('ann', 'pw');
    gate.release({ authenticated: false });
    await validation;
    await vi.advanceTimersByTimeAsync(0);
    expect(h.store.getState()).toMatchObject({ screen: 'intake', profile: { user_id: 'u2' } });
    expect(h.api.logout).toHaveBeenCalledTimes(1);
    h.store.dispose();
  });

  it('a boot that a login overtook does not replace the signed-in state', async () => {
    const gate = held<unknown>();
    const h = harness({ bootstrap: () => gate.promise });
    const boot = h.store.boot();
    await vi.advanceTimersByTimeAsync(0);
    await h.store.login('ann', 'pw');
    gate.release({ setupState: { status: 'ready', service_authenticated: false }, profile: null, intents: [] });
    await boot;
    expect(h.store.getState()).toMatchObject({ screen: 'intake', profile: { user_id: 'u2' } });
    expect(h.api.logout).not.toHaveBeenCalled();
    h.store.dispose();
  });
});

describe('replies read by their content, not their shape', () => {
  it.each([
    ['without a session', { ok: true }],
    ['whose session has no session_id', { session: { id: 'x' } }],
    ['whose session_id is empty', { session: { session_id: '' } }],
  ])('a create-session reply %s fails the start with the send-error text', async (_n, reply) => {
    const h = harness({ createSession: async () => reply });
    await h.store.boot();
    await expect(h.store.startRun({ text: '写周报' })).rejects.toThrow(STORE_TEXT.sendFailed);
    expect(h.store.getState()).toMatchObject({ screen: 'intake', activeSnapshot: null });
    h.store.dispose();
  });

  it.each([
    ['another session', { session: { session_id: 'other' }, eventCursor: 0 }],
    ['a session without session_id', { session: { id: 'u1-s1' } }],
    ['no snapshot at all', { queued: true }],
  ])('a send-message reply naming %s counts as sent; the refresh reads the snapshot again', async (_n, reply) => {
    const subscribed: Array<[string, number]> = [];
    const h = harness({ submitUserMessage: async () => reply });
    const subscribe = (h.api as any).subscribeSession;
    (h.api as any).subscribeSession = (id: string, start: number, cb: any) => {
      subscribed.push([id, start]);
      return subscribe(id, start, cb);
    };
    h.api.getSessionSnapshot.mockImplementation(async (id: string) => ({ session: { session_id: id, status: 'running' }, eventCursor: 3 }));
    await h.store.boot();
    h.store.openSnapshot({ session: { session_id: 'u1-s1' }, eventCursor: 0 });
    await h.store.sendCurrentMessage({ text: 'hi' });
    expect(h.store.getState().activeSnapshot?.session.session_id).toBe('u1-s1');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.getSessionSnapshot).toHaveBeenCalledWith('u1-s1');
    expect(h.store.getState().activeSnapshot?.session).toEqual({ session_id: 'u1-s1', status: 'running' });
    expect(subscribed).toEqual([['u1-s1', 0], ['u1-s1', 3]]);
    h.store.dispose();
  });

  it("a send-message reply of the open conversation is opened", async () => {
    const h = harness({ submitUserMessage: async () => ({ session: { session_id: 'u1-s1', status: 'running' }, eventCursor: 2 }) });
    await h.store.boot();
    h.store.openSnapshot({ session: { session_id: 'u1-s1' }, eventCursor: 0 });
    await h.store.sendCurrentMessage({ text: 'hi' });
    expect(h.store.getState().activeSnapshot).toMatchObject({ session: { status: 'running' }, eventCursor: 2 });
    h.store.dispose();
  });
});

describe('the latest open wins', () => {
  // Each case opens A with its reply held, then opens or starts something
  // else; A's late reply must change nothing on screen.
  const cases: Array<[string, string, (h: ReturnType<typeof harness>) => Promise<unknown>, (h: ReturnType<typeof harness>) => Promise<unknown>, string | null]> = [
    ['an opened conversation, then another opened', 'getSessionSnapshot', (h) => h.store.openSession('A'), (h) => h.store.openSession('B'), 'B'],
    ['an opened conversation, then a new conversation', 'getSessionSnapshot', (h) => h.store.openSession('A'), async (h) => h.store.startNewSession(), null],
    ['a started conversation, then another opened', 'createSession', (h) => h.store.startRun({ text: 'hi' }), (h) => h.store.openSession('B'), 'B'],
  ];

  it('a very large conversation waiting for its first render gives way to one opened meanwhile', async () => {
    const h = harness({
      getSessionSnapshot: async (id: string) => ({
        session: { session_id: id }, eventCursor: 0,
        conversation: id === 'A' ? [{ id: 'm1', role: 'assistant', text: '长'.repeat(600_000) }] : [],
      }),
    });
    await h.store.boot();
    const late = h.store.openSession('A');
    await h.api.getSessionSnapshot.mock.results[0].value;
    for (let i = 0; i < 5; i++) await Promise.resolve();
    // A's reply is in; its first render waits for a task of its own.
    expect(h.store.getState().activeSnapshot).toBeNull();
    await expect(h.store.openSession('B')).resolves.not.toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    await expect(late).resolves.toBeNull();
    expect(h.store.getState().activeSnapshot?.session.session_id).toBe('B');
    h.store.dispose();
  });

  it.each(cases)('%s: the older reply updates nothing on screen', async (_name, heldMethod, first, second, expected) => {
    const gate = held<void>();
    const h = harness();
    await h.store.boot();
    const real = h.api[heldMethod].getMockImplementation();
    h.api[heldMethod].mockImplementationOnce(async (...args: unknown[]) => {
      await gate.promise;
      return real(...args);
    });
    const late = first(h);
    await vi.advanceTimersByTimeAsync(0);
    await second(h);
    await vi.advanceTimersByTimeAsync(0);
    gate.release();
    await expect(late).resolves.toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.store.getState().activeSnapshot?.session.session_id ?? null).toBe(expected);
    h.store.dispose();
  });
});
