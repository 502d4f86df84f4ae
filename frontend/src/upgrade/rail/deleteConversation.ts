// Deleting a conversation from the rail: the dialog closes at once, and when
// the deleted conversation was the open one a new conversation follows.
import { openSessionId } from '../../shared/conversation/model';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import { stillInView } from '../shell/place';
import type { ShellStore } from '../shell/shellStore';

export interface DeleteHost {
  store: Pick<WorkspaceStore, 'getState' | 'deleteSession'>;
  shell: ShellStore;
  newConversation(): void;
}

/**
 * Rejects with the delete's failure. A user who opened another conversation,
 * entry or view while it was deleted, or signed out, stays where they went.
 */
export async function deleteConversation({ store, shell, newConversation }: DeleteHost, id: string): Promise<void> {
  const wasOpen = openSessionId(store.getState()) === id;
  const inView = stillInView(shell);
  await store.deleteSession(id);
  // The store closes the deleted conversation itself; any other open one was opened meanwhile.
  if (wasOpen && inView() && openSessionId(store.getState()) === null) newConversation();
}
