import { describe, expect, it, vi } from 'vitest';
import type { ComposerBus } from '../../shared/composer/bus';
import type { UiRuntime } from '../../shared/uiRuntime';
import { ShellStore } from './shellStore';
import { createActions } from './useShell';

// A preview that names its conversation opens that conversation first; the preview follows only onto it.
describe('a preview asked for in another conversation', () => {
  it.each([
    ['opens', { session: { session_id: 's1' } }, 1],
    ['loses to a conversation opened meanwhile', null, 0],
    ['cannot be opened', new Error('网络错误'), 0],
  ])('when the conversation %s', async (_name, reply, shown) => {
    const runtime = {
      store: {
        getState: () => ({ activeSnapshot: { session: { session_id: 's0' } } }),
        openSession: vi.fn(async () => { if (reply instanceof Error) throw reply; return reply; }),
        showToast: vi.fn(),
      },
    } as unknown as UiRuntime;
    const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
    const actions = createActions(runtime, shell, {} as ComposerBus);
    actions.openPreview({ sessionId: 's1', artifact: { id: 'a1' } });
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.getState().preview?.seq ?? 0).toBe(shown);
  });
});

// A conversation clicked from another view that does not open leaves the user on that view.
describe('a conversation opened from another view', () => {
  it.each([
    ['opens', { session: { session_id: 's1' } }, false, 'home'],
    ['answers with no conversation', null, false, 'todo'],
    ['fails', new Error('网络错误'), false, 'todo'],
    ['answers with no conversation after the user moved on', null, true, 'objects'],
  ])('when it %s', async (_name, reply, moves, view) => {
    let answer: (v: unknown) => void = () => {};
    const runtime = {
      store: {
        getState: () => ({ activeSnapshot: null }),
        openSession: vi.fn(() => new Promise((resolve, reject) => { answer = (v) => (v instanceof Error ? reject(v) : resolve(v)); })),
        showToast: vi.fn(),
      },
    } as unknown as UiRuntime;
    const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
    shell.showTodo();
    const actions = createActions(runtime, shell, {} as ComposerBus);
    const opened = actions.openSession('s1');
    expect(shell.getState().activeView).toBe('home');
    if (moves) shell.showObjects();
    answer(reply);
    await opened;
    expect(shell.getState().activeView).toBe(view);
  });
});
