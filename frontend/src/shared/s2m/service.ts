// The S2M inbox with its one-at-a-time actions. A handled item leaves the list
// at once; a failing call says why and reads the inbox again.
import { errorMessage, settledMessage } from '../errors';
import { Observable } from '../store';
import { effectsOf, readInbox, reviewText, withoutHandled, type Action, type RulesBlock, UPGRADE_RULES } from './model';
import { S2M_TEXT as T } from './strings';
import type { S2mInbox, S2mItem } from './types';

export interface S2mApi {
  s2mInbox(): Promise<unknown>;
  s2mInboxAdopt(id: string): Promise<unknown>;
  s2mInboxIgnore(id: string): Promise<unknown>;
  s2mInboxSeen(ids: string[]): Promise<unknown>;
  ownerMaterialReview(r: { id: string; action: string; adjusted_content: null }): Promise<unknown>;
}

export interface S2mDeps {
  api: S2mApi;
  /** Starts the hidden review conversation. */
  startRun(opts: { text: string; intentId: string; hidden: true }): Promise<unknown>;
  toast(text: string): void;
  rules?: RulesBlock;
}

export interface S2mState {
  inbox: S2mInbox;
  /** The item whose action runs; every button is disabled meanwhile. */
  busyId: string | null;
  /** Why the last read failed; the list is then the one read before, if any. */
  readFailed: string | null;
  /** A read has succeeded, so the list shown is one the runtime gave. */
  read: boolean;
}

const EMPTY: S2mInbox = { items: [], pending_count: 0, unread_count: 0, handled_count: 0 };

export class S2mService extends Observable<S2mState> {
  private request = 0;

  constructor(private readonly deps: S2mDeps) {
    super({ inbox: EMPTY, busyId: null, readFailed: null, read: false });
  }

  /**
   * Reads the inbox; a failed read keeps the list read before and says why,
   * as an empty list would tell the user there is nothing to confirm.
   * `markSeen` reports every item seen when any is unread.
   */
  async load(markSeen = false): Promise<void> {
    const ticket = ++this.request;
    let inbox: S2mInbox;
    try {
      inbox = readInbox(await this.deps.api.s2mInbox());
    } catch (e) {
      if (ticket === this.request) this.update({ readFailed: settledMessage(e) });
      return;
    }
    if (ticket !== this.request) return;
    this.update({ inbox, readFailed: null, read: true });
    if (markSeen && inbox.items.some((i) => i.unread === true)) {
      void this.deps.api.s2mInboxSeen(inbox.items.map((i) => i.item_id)).catch(() => undefined);
    }
  }

  async run(item: S2mItem, action: Action): Promise<void> {
    if (this.state.busyId !== null) return;
    this.update({ busyId: item.item_id });
    const { steps, handles } = effectsOf(item, action);
    try {
      for (const step of steps) {
        if (step.kind === 'review') {
          try {
            await this.deps.startRun({ text: reviewText(item, step.mode, this.deps.rules ?? UPGRADE_RULES), intentId: 'n2p', hidden: true });
          } catch (e) {
            this.deps.toast(T.reviewFailed(errorMessage(e)));
          }
          continue;
        }
        try {
          if (step.kind === 'ownerReview') await this.deps.api.ownerMaterialReview({ id: step.id, action: step.action, adjusted_content: null });
          else if (step.kind === 'adopt') await this.deps.api.s2mInboxAdopt(step.id);
          else await this.deps.api.s2mInboxIgnore(step.id);
        } catch (e) {
          // The item stays: the user is told why, and the inbox is read again.
          this.deps.toast(T.actionFailed(errorMessage(e)));
          void this.load();
          return;
        }
        if (handles) {
          this.request++;
          this.update({ inbox: withoutHandled(this.state.inbox, item.item_id) });
        }
      }
    } finally {
      this.update({ busyId: null });
    }
  }

  private update(patch: Partial<S2mState>): void {
    this.setState(patch);
  }
}
