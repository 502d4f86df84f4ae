// The start page's data: the home brief feed and the pending action items.
// Each is read through its own request counter, so only the latest reply
// lands; `reset` (another user or company) drops every reply in flight.
import { errorMessage } from '../errors';
import { Observable } from '../store';
import { readActionItems } from '../todo/model';
import { matchS2m, normalizeHomeBriefFeed, type ActionItem, type HomeBriefFeed, type S2mInboxItem, type S2mLookup } from './model';
import { START_TEXT as T } from './strings';

export interface StartFeedApi {
  homeBriefFeed(): Promise<unknown>;
  listActionItems(status: string): Promise<unknown>;
  updateActionItemStatus(id: string, status: string, note: string): Promise<unknown>;
  s2mInbox(): Promise<unknown>;
}

export interface StartFeedState {
  feed: HomeBriefFeed | null;
  todos: ActionItem[];
  completing: ReadonlySet<string>;
}

const itemsOf = (reply: unknown): ActionItem[] => readActionItems(reply) as ActionItem[];

export class StartFeed extends Observable<StartFeedState> {
  private feedRequest = 0;
  private todoRequest = 0;

  constructor(private api: StartFeedApi, private onCompleted: () => void = () => {}) {
    super({ feed: null, todos: [], completing: new Set() });
  }

  reset(): void {
    this.feedRequest += 1;
    this.todoRequest += 1;
    this.setState({ feed: null, todos: [], completing: new Set() });
  }

  async loadFeed(): Promise<void> {
    const id = ++this.feedRequest;
    try {
      const feed = await this.api.homeBriefFeed();
      if (id === this.feedRequest) this.setState({ feed: normalizeHomeBriefFeed(feed) });
    } catch {
      // A feed that cannot be read leaves the last one; the page shows the welcome without it.
    }
  }

  async loadTodos(): Promise<void> {
    const id = ++this.todoRequest;
    try {
      const reply = await this.api.listActionItems('pending');
      if (id === this.todoRequest) this.setState({ todos: itemsOf(reply) });
    } catch {
      // Keep the last list.
    }
  }

  /** "标记待办完成": the item leaves the list once the runtime confirms. */
  async complete(item: ActionItem): Promise<string | null> {
    if (this.state.completing.has(item.id)) return null;
    this.setState((s) => ({ completing: new Set([...s.completing, item.id]) }));
    const id = this.todoRequest;
    try {
      await this.api.updateActionItemStatus(item.id, 'done', T.todoCompleteNote);
      if (id === this.todoRequest) this.setState((s) => ({ todos: s.todos.filter((t) => t.id !== item.id) }));
      this.onCompleted();
      return null;
    } catch (e) {
      return errorMessage(e);
    } finally {
      this.setState((s) => {
        const next = new Set(s.completing);
        next.delete(item.id);
        return { completing: next };
      });
    }
  }

  /** Looks an S2M destination up in the inbox: exactly one match opens its review. */
  async lookupS2m(id: string): Promise<S2mLookup<S2mInboxItem>> {
    try {
      return matchS2m<S2mInboxItem>(await this.api.s2mInbox(), id);
    } catch {
      return { kind: 'unavailable', text: T.s2mReadFailed };
    }
  }
}
