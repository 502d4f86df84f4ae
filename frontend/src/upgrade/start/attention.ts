// Opening an item of the start page's attention radar: an object opens its
// workbench; an S2M item, once found in the inbox, starts its review run (or
// shows why it cannot); any other item shows its detail.
import { errorMessage } from '../../shared/errors';
import { reviewText } from '../../shared/s2m/model';
import type { S2mItem } from '../../shared/s2m/types';
import type { StartFeed } from '../../shared/startPage/startFeed';
import { openTarget, splitTitle, type AttentionItem } from '../../shared/startPage/model';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import { stillHere } from '../shell/place';
import type { ShellStore } from '../shell/shellStore';
import type { ShellActions } from '../shell/slots';

export interface AttentionHost {
  store: Pick<WorkspaceStore, 'getState' | 'startRun'>;
  shell: ShellStore;
  feed: Pick<StartFeed, 'lookupS2m'>;
  actions: Pick<ShellActions, 'showObjects' | 'toast'>;
}

export async function openAttentionItem({ store, shell, feed, actions }: AttentionHost, item: AttentionItem): Promise<void> {
  const target = openTarget(item);
  if (target.kind === 'object') {
    const name = splitTitle(item.title).name;
    actions.showObjects({ query: name, destination: { object_ref: { type: target.objectType, id: target.objectId }, display_name: name } });
    return;
  }
  if (target.kind === 's2m') {
    const here = stillHere(store, shell);
    const found = await feed.lookupS2m(target.id);
    // Found after the user opened a conversation, a view or another item: that stays on screen.
    if (!here()) return;
    if (found.kind === 'review') {
      try {
        await store.startRun({ text: reviewText(found.item as unknown as S2mItem, 'other'), intentId: 'n2p', hidden: true });
      } catch (e) {
        actions.toast(errorMessage(e));
      }
      return;
    }
    shell.update({ attentionItem: { item, error: found.text } });
    return;
  }
  shell.update({ attentionItem: { item, error: null } });
}
