import { describe, expect, it, vi } from 'vitest';
import { storedText } from '../displayText';
import type { DesktopApi } from '../desktopApi';
import { WorkspaceStore } from '../workspaceStore';
import { WAIT_CEILING_MS } from '../../test/setup';

function store(variant: 'classic' | 'upgrade', api: Record<string, (...a: any[]) => any>) {
  const full = { subscribeSession: () => () => {}, ...api } as Record<string, any>;
  for (const k of Object.keys(full)) if (k !== 'subscribeSession') full[k] = vi.fn(full[k]);
  return { s: new WorkspaceStore({ api: full as unknown as DesktopApi, variant, log: () => {} }), api: full };
}

describe('search', () => {
  it('upgrade: object candidates first, then sessions, materials, artifacts and actions; an actions error is toasted', async () => {
    const { s } = store('upgrade', {
      searchWorkspaceAggregate: async () => ({
        sessions: [{ id: 's' }], materials: [{ id: 'm' }], artifacts: [{ id: 'a' }], actions: [{ id: 'x' }], actions_error: '超时',
      }),
      resolveObjectWorkbench: async () => ({
        status: 'ready', candidates: [{ object_ref: { type: 'customer', id: 'c1' }, display_name: '华东制造', subtitle: '客户' }],
      }),
    });
    await s.searchWorkspace('华东');
    const st = s.getState();
    expect(st.searchStatus).toBe('ready');
    expect(st.searchResults.map((r) => r.id)).toEqual(['customer:c1', 's', 'm', 'a', 'x']);
    expect(st.searchResults[0]).toMatchObject({ type: 'object', title: '华东制造', subtitle: '客户' });
    expect(st.toastMessage).toBe('待办搜索暂不可用：超时');
  });

  it('upgrade: an empty query asks only the aggregate; a failed resolve counts as no candidates', async () => {
    const { s, api } = store('upgrade', {
      searchWorkspaceAggregate: async () => ({ sessions: [{ id: 's' }] }),
      resolveObjectWorkbench: async () => { throw new Error('down'); },
    });
    await s.searchWorkspace('');
    expect(api.resolveObjectWorkbench).not.toHaveBeenCalled();
    await s.searchWorkspace('q');
    expect(s.getState().searchResults.map((r) => r.id)).toEqual(['s']);
  });

  it.each(['classic', 'upgrade'] as const)('%s: only the latest search applies its outcome', async (variant) => {
    const replies: Array<(v: unknown) => void> = [];
    const pending = () => new Promise((r) => replies.push(r));
    const { s } = store(variant, { searchWorkspace: pending, searchWorkspaceAggregate: pending, resolveObjectWorkbench: async () => null });
    const first = s.searchWorkspace('a');
    const second = s.searchWorkspace('ab');
    replies[1](variant === 'classic' ? [{ id: 'new' }] : { sessions: [{ id: 'new' }] });
    await second;
    replies[0](variant === 'classic' ? [{ id: 'old' }] : { sessions: [{ id: 'old' }] });
    await first;
    expect(s.getState().searchResults.map((r) => r.id)).toEqual(['new']);
  });
});

describe('policy differences', () => {
  it.each([['classic', undefined], ['upgrade', '录音整理']] as const)('%s: title_override in the seed is %s', async (variant, want) => {
    const { s, api } = store(variant, {
      createSession: async () => ({ session: { session_id: 'n' } }),
      listSessions: async () => [], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
      getSessionSnapshot: async () => null,
    });
    await s.startRun({ text: 'x', titleOverride: '录音整理' });
    expect(api.createSession.mock.calls[0][0].title_override).toBe(want);
  });

  it('starting inside a group: the classic UI creates, moves and opens; the upgrade UI has no such action', async () => {
    const groups = { version: 1, updated_at: 'u', groups: [{ id: 'g1', session_ids: ['n'] }], ungrouped_session_ids: [], repaired: false };
    const api = {
      createSession: async () => ({ session: { session_id: 'n', updatedAt: '1' } }),
      moveSessionToGroup: async () => groups,
      listSessions: async () => [], listSessionGroups: async () => groups, getWorkspaceOverview: async () => null,
      getSessionSnapshot: async () => null,
    };
    const classic = store('classic', api);
    await classic.s.startSessionInGroup('g1');
    expect(classic.api.createSession).toHaveBeenCalledWith({ intent_id: 'question', session_kind: 'adhoc' });
    expect(classic.api.moveSessionToGroup).toHaveBeenCalledWith('n', 'g1');
    expect(classic.s.getState()).toMatchObject({ screen: 'run', sessionGroups: groups });
    const upgrade = store('upgrade', api);
    expect(await upgrade.s.startSessionInGroup('g1')).toBeNull();
    expect(upgrade.api.createSession).not.toHaveBeenCalled();
  });
});

describe('list actions', () => {
  it('deleting the open conversation returns home and reloads the lists', async () => {
    const { s, api } = store('classic', {
      deleteSession: async () => undefined,
      listSessions: async () => [{ session_id: 'b' }], listSessionGroups: async () => null, getWorkspaceOverview: async () => ({ n: 1 }),
    });
    s.openSnapshot({ session: { session_id: 'a' } });
    await s.deleteSession('a');
    expect(api.deleteSession).toHaveBeenCalledWith('a');
    expect(s.getState()).toMatchObject({ screen: 'intake', activeSnapshot: null, workspaceOverview: { n: 1 } });
    expect(s.getState().sessions.map((x) => x.session_id)).toEqual(['b']);
  });

  it('lists reloaded after a delete end the loading rows while the sign-in sync is still out', async () => {
    const { s } = store('upgrade', {
      login: async () => ({ bootstrap: {} }),
      syncNow: () => new Promise(() => {}),
      deleteSession: async () => undefined,
      listSessions: async () => [{ session_id: 'b' }], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
    });
    await s.login('someone', 'pw');
    expect(s.getState().sessionsLoading).toBe(true);
    await s.deleteSession('a');
    expect(s.getState()).toMatchObject({ sessionsLoading: false, sessions: [{ session_id: 'b' }] });
  });

  it('a rename replaces the session in the list and reads the open conversation again', async () => {
    const { s, api } = store('classic', {
      renameSession: async (id: string, title: string) => ({ session_id: id, title, updatedAt: '2' }),
      getSessionSnapshot: async (id: string) => ({ session: { session_id: id, title: '新名字', updatedAt: '2' }, eventCursor: 0 }),
    });
    s.openSnapshot({ session: { session_id: 'a', title: '旧', updatedAt: '1' } });
    await s.renameSession('a', '新名字');
    expect(s.getState().sessions).toEqual([{ session_id: 'a', title: '新名字', updatedAt: '2' }]);
    expect(api.getSessionSnapshot).toHaveBeenCalledWith('a');
    expect(s.getState().activeSnapshot?.session.title).toBe('新名字');
  });
});

describe('conversations bound to an entry', () => {
  it('leave the list as soon as the conversation shows its entry, without reading the list again', async () => {
    const { s, api } = store('upgrade', {
      listSessions: async () => [{ session_id: 'a', updatedAt: '2' }, { session_id: 'b', updatedAt: '1' }], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
      getSessionSnapshot: async (id: string) => ({ session: { session_id: id, updatedAt: '3', entry: { stable_id: 'e-acme', slug: 'acme' } }, eventCursor: 0 }),
    });
    s.openSnapshot({ session: { session_id: 'b', updatedAt: '1' } });
    s.openSnapshot({ session: { session_id: 'a', updatedAt: '2' } });
    expect(s.getState().sessions.map((x) => x.session_id)).toEqual(['a', 'b']);
    const reads = api.listSessions.mock.calls.length;
    await s.openSession('b');
    expect(s.getState().sessions.map((x) => x.session_id)).toEqual(['a']);
    expect(api.listSessions.mock.calls.length).toBe(reads);
  });
});

describe('developer detail', () => {
  it('a run started in developer mode keeps its detail on the answer and the live stream across the snapshot re-read', async () => {
    const plain = {
      session: { session_id: 's1', status: 'running' }, eventCursor: 2,
      conversation: [{ id: 'user-1', role: 'user', text: '问' }, { id: 'assistant-r1', role: 'assistant', text: '', tools: [], completed: false }],
      agentStream: { output: '', tools: [], completed: false },
    };
    let release!: () => void;
    const reread = new Promise<void>((r) => { release = r; });
    const full = { subscribeSession: () => () => {} } as Record<string, any>;
    for (const [k, fn] of Object.entries<(...a: any[]) => Promise<unknown>>({
      submitUserMessage: async () => ({ ok: true }),
      getSessionSnapshot: async () => { await reread; return plain; }, listSessions: async () => [], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
    })) full[k] = vi.fn(fn);
    const s = new WorkspaceStore({ api: full as unknown as DesktopApi, variant: 'upgrade', log: () => {}, developerMode: () => true });
    s.openSnapshot({ session: { session_id: 's1', status: 'done' }, conversation: [{ id: 'user-1', role: 'user', text: '问' }] });
    await s.sendCurrentMessage({ text: '问' });
    s.receiveEvents([{ type: 'run.started', run_id: 'r1' }, { type: 'agent.tool.started', tool_call_id: 't1', tool_name: 'read_file', skill: 'brevanta-insight' }]);
    const held = s.getState().activeSnapshot!;
    expect(held.agentStream.developerDetail).toBe(true);
    expect(held.conversation.at(-1)).toMatchObject({ id: 'assistant-r1', devToolsDetail: true });
    release();
    await vi.waitFor(() => expect(s.getState().activeSnapshot!.eventCursor).toBe(2), { timeout: WAIT_CEILING_MS });
    const fresh = s.getState().activeSnapshot!;
    expect(fresh.eventCursor).toBe(2);
    expect(fresh.agentStream.developerDetail).toBe(true);
    expect(fresh.conversation.at(-1)).toMatchObject({ id: 'assistant-r1', devToolsDetail: true });
    s.dispose();
  });
  it('an answer given in developer mode keeps its detail after another conversation was opened and this one again', async () => {
    const answer = { id: 'assistant-r1', role: 'assistant', text: '好', tools: [{ id: 't1', name: 'read_file', skill: 'brevanta-insight', status: 'completed' }], completed: true, trace_id: 'tr-1' };
    const replies: Record<string, unknown> = {
      s1: { session: { session_id: 's1', status: 'done' }, conversation: [{ id: 'user-1', role: 'user', text: '问' }, answer] },
      s2: { session: { session_id: 's2', status: 'done' }, conversation: [] },
    };
    const full = { subscribeSession: () => () => {} } as Record<string, any>;
    full.getSessionSnapshot = vi.fn(async (id: string) => replies[id]);
    const s = new WorkspaceStore({ api: full as unknown as DesktopApi, variant: 'upgrade', log: () => {}, developerMode: () => true });
    s.openSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: [{ id: 'user-1', role: 'user', text: '问' }, { ...answer, text: '', completed: false }] });
    s.receiveEvents([{ type: 'run.started', run_id: 'r1' }]);
    expect(s.getState().activeSnapshot!.conversation.at(-1)).toMatchObject({ id: 'assistant-r1', devToolsDetail: true });
    await s.openSession('s2');
    await s.openSession('s1');
    expect(s.getState().activeSnapshot!.conversation.at(-1)).toMatchObject({ id: 'assistant-r1', devToolsDetail: true });
    // The start page in between forgets nothing either.
    s.startNewSession();
    await s.openSession('s1');
    expect(s.getState().activeSnapshot!.conversation.at(-1)).toMatchObject({ id: 'assistant-r1', devToolsDetail: true });
    s.dispose();
  });

  it('a later run started with the mode off shows no detail, after its re-read and a reopen; the earlier one keeps its own', async () => {
    const tools = [{ id: 't1', name: 'read_file', skill: 'brevanta-insight', status: 'completed' }];
    const first = { id: 'assistant-r1', role: 'assistant', text: '好', tools, completed: true, trace_id: 'tr-1' };
    const second = { id: 'assistant-r2', role: 'assistant', text: '再好', tools, completed: true, trace_id: 'tr-2' };
    // The runtime's snapshots carry no developer mark; message ids of its own would not do either (none here).
    const replies: Record<string, unknown> = {
      s2: { session: { session_id: 's2', status: 'done' }, conversation: [] },
    };
    let developer = true;
    let poll: (events: Array<Record<string, unknown>>, cursor: number) => void = () => {};
    const full = { subscribeSession: (_id: string, _at: number, on: typeof poll) => { poll = on; return () => {}; } } as Record<string, any>;
    full.getSessionSnapshot = vi.fn(async (id: string) => replies[id]);
    for (const k of ['listSessions', 'listSessionGroups', 'getWorkspaceOverview']) full[k] = vi.fn(async () => null);
    const s = new WorkspaceStore({ api: full as unknown as DesktopApi, variant: 'upgrade', log: () => {}, developerMode: () => developer });
    s.openSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: [{ role: 'user', text: '问' }] });
    poll([{ type: 'user_message.submitted', trace_id: 'tr-1', input: { text: '问' } }, { type: 'run.started', run_id: 'r1' }], 2);
    replies.s1 = { session: { session_id: 's1', status: 'done' }, conversation: [{ role: 'user', text: '问' }, first], agentStream: { output: '好', tools, completed: true } };
    poll([{ type: 'run.completed', run_id: 'r1' }], 3);
    await vi.waitFor(() => expect(full.getSessionSnapshot).toHaveBeenCalledTimes(1), { timeout: WAIT_CEILING_MS });
    await vi.waitFor(() => expect(s.getState().activeSnapshot!.session?.status).toBe('done'), { timeout: WAIT_CEILING_MS });
    expect(s.getState().activeSnapshot!.agentStream.developerDetail).toBe(true);
    replies.s1 = {
      session: { session_id: 's1', status: 'done' }, conversation: [{ role: 'user', text: '问' }, first, { role: 'user', text: '再问' }, second],
      agentStream: { output: '再好', tools, completed: true },
    };
    developer = false;
    poll([{ type: 'user_message.submitted', trace_id: 'tr-2', input: { text: '再问' } }, { type: 'run.started', run_id: 'r2' }], 5);
    expect(s.getState().activeSnapshot!.agentStream.developerDetail).toBe(false);
    const reads = full.getSessionSnapshot.mock.calls.length;
    poll([{ type: 'run.completed', run_id: 'r2' }], 6);
    await vi.waitFor(() => expect(full.getSessionSnapshot.mock.calls.length).toBeGreaterThan(reads), { timeout: WAIT_CEILING_MS });
    await vi.waitFor(() => expect(s.getState().activeSnapshot!.conversation.some((m) => m.trace_id === 'tr-2' && storedText(m.text) === '再好')).toBe(true), { timeout: WAIT_CEILING_MS });
    const check = () => {
      const snap = s.getState().activeSnapshot!;
      expect(snap.conversation.find((m) => m.trace_id === 'tr-1')).toMatchObject({ devToolsDetail: true });
      expect(snap.conversation.find((m) => m.trace_id === 'tr-2')?.devToolsDetail).not.toBe(true);
      expect(snap.agentStream.developerDetail).toBe(false);
    };
    check();
    await s.openSession('s2');
    await s.openSession('s1');
    check();
    s.dispose();
  });
});

describe('the intent that goes with a message', () => {
  // The given intent, else the open conversation's own, else the selected card.
  it.each<[string, { given?: string; session?: Record<string, unknown>; selected?: string }, string | undefined]>([
    ['a card chosen on the start page, then a conversation of another intent opened', { session: { intent: { id: 'interview', title: '客户访谈' } }, selected: 'meeting' }, 'interview'],
    ['a plain follow-up', { session: { intent: { id: 'interview', title: '客户访谈' } } }, 'interview'],
    ['a given intent wins', { given: 'weekly', session: { intent: { id: 'interview' } }, selected: 'meeting' }, 'weekly'],
    ['a conversation without an intent: the selected card', { session: {}, selected: 'meeting' }, 'meeting'],
    ['an intent id written flat on the session', { session: { intent_id: 'offering' }, selected: 'meeting' }, 'offering'],
    ['an intent of the wrong shape counts as none', { session: { intent: { id: { zh: 'x' } } } }, undefined],
  ])('%s', async (_name, c, want) => {
    const { s, api } = store('upgrade', {
      submitUserMessage: async () => null,
      listSessions: async () => [], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
      getSessionSnapshot: async () => null,
    });
    if (c.selected) s.selectIntent(c.selected);
    s.openSnapshot({ session: { session_id: 's1', status: 'done', ...c.session }, eventCursor: 0 });
    await s.sendCurrentMessage({ text: '继续', intentId: c.given });
    expect(api.submitUserMessage.mock.calls[0][0].intent_id).toBe(want);
  });
});

describe('a snapshot that names no session', () => {
  it.each<[string, unknown]>([
    ['null', null],
    ['without its session', { conversation: [{ id: 'm1', role: 'user', text: '你好' }], eventCursor: 3 }],
    ['a session without an id', { session: { title: '远航物流续约' } }],
    ['a list', [{ session: { session_id: 's2' } }]],
  ])('%s: the toast says so and the open conversation stays', async (_name, reply) => {
    const { s } = store('upgrade', { getSessionSnapshot: async () => reply });
    s.openSnapshot({ session: { session_id: 's1', title: '远航物流采购会议纪要' }, eventCursor: 0 });
    const before = s.getState().activeSnapshot;
    expect(await s.openSession('s2')).toBeNull();
    expect(s.getState()).toMatchObject({ screen: 'run', toastMessage: '对话暂时打不开，请稍后重试' });
    expect(s.getState().activeSnapshot).toBe(before);
  });
});
