// Opening an attention item on the classic home screen. Object items open
// their detail page until the workbench is there; an S2M item is looked up in
// the S2M inbox first.
import { errorMessage } from '../../shared/errors';
import { reviewText } from '../../shared/s2m/model';
import { S2M_TEXT } from '../../shared/s2m/strings';
import type { S2mItem } from '../../shared/s2m/types';
import { matchS2m, openTarget, splitTitle, type AttentionItem } from '../../shared/startPage/model';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';
import { CLASSIC_RULES } from '../cockpit/model';
import { HOME_TEXT as T } from './strings';

export interface OpenDeps {
  s2mInbox(): Promise<unknown>;
  /** The detail page, with the lookup's error (null when there is none). */
  openDetail(item: AttentionItem, error: string | null): void;
  /** An object destination opens in the workbench. */
  openObject?: (item: AttentionItem, objectType: string, objectId: string) => void;
  /** False once the user went elsewhere: what the S2M lookup finds then changes nothing. */
  current?: () => boolean;
  /** The matched suggestion's review conversation, when the frame offers one. */
  startS2mReview?: (inboxItem: Record<string, unknown>) => void | Promise<void>;
  log?: (...args: unknown[]) => void;
}

export async function openAttentionItem(item: AttentionItem, deps: OpenDeps): Promise<void> {
  const target = openTarget(item);
  if (target.kind === 'object' && deps.openObject) {
    deps.openObject(item, target.objectType, target.objectId);
    return;
  }
  if (target.kind !== 's2m') {
    deps.openDetail(item, null);
    return;
  }
  let inbox: unknown;
  try {
    inbox = await deps.s2mInbox();
  } catch (e) {
    deps.log?.('[home] S2M inbox read failed:', errorMessage(e));
    if (deps.current?.() !== false) deps.openDetail(item, T.s2mReadFailed);
    return;
  }
  if (deps.current?.() === false) return;
  const found = matchS2m<Record<string, unknown> & { item_id?: string }>(inbox, target.id);
  if (found.kind === 'unavailable') deps.openDetail(item, found.text);
  else if (deps.startS2mReview) await deps.startS2mReview(found.item);
  else deps.openDetail(item, null);
}

/**
 * The review conversation of a matched S2M suggestion: a hidden run in the
 * "other" mode with the classic rules; a failure is a toast.
 */
export function startClassicS2mReview(
  startRun: (opts: { text: string; intentId: string; hidden: true; files: [] }) => Promise<unknown>,
  toast: (text: string) => void,
): (inboxItem: Record<string, unknown>) => Promise<void> {
  return async (inboxItem) => {
    try {
      await startRun({ text: reviewText(inboxItem as unknown as S2mItem, 'other', CLASSIC_RULES), intentId: 'n2p', hidden: true, files: [] });
    } catch (e) {
      toast(S2M_TEXT.reviewFailed(errorMessage(e)));
    }
  };
}

/**
 * Opening an attention item from the home screen: the recordings page and the
 * entry close first. An S2M item's lookup that answers after the user went
 * elsewhere opens neither its review nor its detail.
 */
export function openFromHome(store: WorkspaceStore, frame: FrameController, item: AttentionItem): Promise<void> {
  frame.leaveForAttention();
  return openAttentionItem(item, {
    current: frame.stay(),
    s2mInbox: () => store.api.s2mInbox(), openDetail: (x, e) => frame.openDetail(x, e),
    openObject: (x, type, id) => {
      const name = splitTitle(x.title).name;
      frame.openWorkbench(name, { object_ref: { type, id }, display_name: name });
    },
    startS2mReview: startClassicS2mReview((opts) => store.startRun(opts), (text) => store.showToast(text)),
  });
}
