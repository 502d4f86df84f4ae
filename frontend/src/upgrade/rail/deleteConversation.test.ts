import { describe, expect, it, vi } from 'vitest';
import type { WorkspaceState } from '../../shared/workspace/types';
import { ShellStore } from '../shell/shellStore';
import { deleteConversation } from './deleteConversation';

function world(openId: string | null) {
  let state = {} as WorkspaceState;
  const open = (id: string | null) => { state = { activeSnapshot: id ? { session: { session_id: id } } : null } as unknown as WorkspaceState; };
  open(openId);
  const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
  shell.setIdentity('u1');
  let settle!: () => void;
  const store = {
    getState: () => state,
    // As the store does: the deleted conversation, when still open, gives way to a new one.
    deleteSession: vi.fn((id: string) => new Promise<void>((r) => { settle = () => { if (state.activeSnapshot?.session?.session_id === id) open(null); r(); }; })),
  };
  const newConversation = vi.fn();
  return { host: { store, shell, newConversation }, shell, open, settle: () => settle() };
}

type World = ReturnType<typeof world>;

// The open conversation deleted from the rail: the start page follows, unless the user went elsewhere while it was deleted.
describe('deleting the open conversation', () => {
  it.each<[string, string | null, (w: World) => void, number]>([
    ['the user waits', 's1', () => {}, 1],
    ['another conversation was open', 's2', () => {}, 0],
    ['the user opens another conversation meanwhile', 's1', (w) => { w.shell.sessionOpened(null); w.open('s7'); }, 0],
    ['the user opens 待办 meanwhile', 's1', (w) => w.shell.showTodo(), 0],
    ['the user opens an entry meanwhile', 's1', (w) => { w.shell.update({ activeEntry: { id: 'e1' } }); w.open(null); }, 0],
    ['the user signs out meanwhile', 's1', (w) => { w.shell.setIdentity(null); w.open(null); }, 0],
  ])('when %s', async (_name, openId, move, starts) => {
    const w = world(openId);
    const pending = deleteConversation(w.host, 's1');
    move(w);
    w.settle();
    await pending;
    expect(w.host.newConversation).toHaveBeenCalledTimes(starts);
  });
});
