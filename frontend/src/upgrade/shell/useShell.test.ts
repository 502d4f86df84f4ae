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
