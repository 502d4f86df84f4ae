// Signing out from the settings, the same in both UIs. The composer drafts
// go only once the sign-out has taken effect: a sign-out held back (a
// recording that will not stop) or refused while the service still counts
// the user signed in keeps them. The automatic sign-outs of the store
// (session check, expiry, boot) never remove them.
import { draftOwner, type DraftStore } from './storage';
import type { WorkspaceStore } from './workspaceStore';

/** The drafts follow the signed-in owner: loaded at sign-in, saved for that owner only. */
export function followDraftOwner(store: WorkspaceStore, drafts: DraftStore): () => void {
  const follow = () => {
    const s = store.getState();
    drafts.setOwner(draftOwner(s.deploymentBinding, s.profile));
  };
  follow();
  return store.subscribe(follow);
}

/**
 * Rejects with the core's error while the user stays signed in; resolves once
 * they are on the login screen (the store then holds any problem of the
 * sign-out for the login screen to show), the drafts removed.
 */
export async function signOutFromSettings(store: WorkspaceStore, drafts: DraftStore): Promise<void> {
  const outcome = await store.logout();
  if (outcome) drafts.clear();
}
