// Where the user is: the signed-in identity, the view, the attention item, the
// active entry and the open conversation. A step that answers later asks
// whether the user is still there.
import { openSessionId } from '../../shared/conversation/model';
import type { WorkspaceState } from '../../shared/workspace/types';
import type { ShellStore } from './shellStore';

/**
 * A check that stays true while the user is where a step started: the same
 * identity, view, attention item, active entry and open conversation. Opening
 * anything else, signing out or signing in as someone else makes it false.
 */
export function stillHere(store: { getState(): WorkspaceState }, shell: ShellStore): () => boolean {
  const inView = stillInView(shell);
  const conversation = openSessionId(store.getState());
  return () => inView() && openSessionId(store.getState()) === conversation;
}

/** The same with the open conversation left out, for a step that closes that conversation itself. */
export function stillInView(shell: ShellStore): () => boolean {
  const place = () => {
    const s = shell.getState();
    return [s.identityKey, s.activeView, s.attentionItem, s.activeEntry];
  };
  const before = place();
  return () => place().every((v, i) => v === before[i]);
}
