// The 待办 view's data and the pending-items drawer. Every load asks all its
// lists at once; only the latest load applies.
import { errorDetail, errorMessage } from '../errors';
import { Observable } from '../store';
import {
  FLOW_TABS, completionError, flowTabs, liveNotifications, notificationId, readActionItems, readFlows, readNotification, readNotifications,
  type ActionItem, type Flow, type FlowTab, type Notification,
} from './model';
import { TODO_TEXT as T } from './strings';

export interface TodoApi {
  listActionItems(status: string): Promise<unknown>;
  listBusinessFlows(status: string): Promise<unknown>;
  listNotifications(): Promise<unknown>;
  markNotificationRead(id: string): Promise<unknown>;
  archiveNotification(id: string): Promise<unknown>;
  updateActionItemStatus(id: string, status: string, note: string): Promise<unknown>;
}

export interface TodoPageState {
  /**
   * True while there is no list to show: until the action items and the
   * pending flows have both answered once. A reload keeps the list on screen.
   */
  loading: boolean;
  itemsError: string | null;
  items: ActionItem[];
  flows: Record<FlowTab, Flow[]>;
  notifications: Notification[];
  /** The business flows have been read once; their counts show only from then on. */
  flowsRead: boolean;
  /** The latest read of the business flows failed: its message; the flows read before stay. */
  flowsFailed: string | null;
  notificationsRead: boolean;
  notificationsFailed: string | null;
  completing: string | null;
}

const NO_FLOWS: Record<FlowTab, Flow[]> = { pending: [], in_progress: [], completed: [], failed: [] };

export class TodoPageService extends Observable<TodoPageState> {
  private request = 0;

  constructor(private readonly api: TodoApi, private readonly onRevision: () => void) {
    super({
      loading: true, itemsError: null, items: [], flows: NO_FLOWS, notifications: [], completing: null,
      flowsRead: false, flowsFailed: null, notificationsRead: false, notificationsFailed: null,
    });
  }

  async load(): Promise<void> {
    const ticket = ++this.request;
    // After a failure there is no list yet, so the retry shows as loading.
    if (this.state.itemsError !== null) this.setState({ loading: true });
    const live = () => ticket === this.request;
    const items = this.api.listActionItems('pending').then(
      (r) => ({ ok: true as const, list: readActionItems(r) }),
      (e) => ({ ok: false as const, error: errorMessage(e) }),
    );
    const read = <T>(call: Promise<unknown>, shape: (r: unknown) => T) => call.then(
      (r) => ({ ok: true as const, list: shape(r) }),
      (e) => ({ ok: false as const, error: errorMessage(e) }),
    );
    const flows = FLOW_TABS.map((status) => read(this.api.listBusinessFlows(status), readFlows));
    // A failed read says so; what was read before stays on screen.
    void read(this.api.listNotifications(), readNotifications).then((r) => {
      if (!live()) return;
      this.setState(r.ok
        ? { notifications: liveNotifications(r.list), notificationsRead: true, notificationsFailed: null }
        : { notificationsFailed: r.error });
    });
    void Promise.all(flows).then((lists) => {
      if (!live()) return;
      const failed = lists.find((r) => !r.ok);
      if (failed && !failed.ok) {
        this.setState({ flowsFailed: failed.error });
        return;
      }
      const [pending, in_progress, completedList, failedList] = lists.map((r) => (r.ok ? r.list : []));
      this.setState({ flows: flowTabs({ pending, in_progress, completed: completedList, failed: failedList }), flowsRead: true, flowsFailed: null });
    });
    const [i] = await Promise.all([items, flows[0]]);
    if (!live()) return;
    this.setState(i.ok ? { loading: false, items: i.list, itemsError: null } : { loading: false, items: [], itemsError: i.error });
  }

  async complete(id: string): Promise<string | null> {
    if (this.state.completing) return null;
    this.setState({ completing: id });
    try {
      await this.api.updateActionItemStatus(id, 'done', T.completionNote);
      this.setState({ items: this.state.items.filter((i) => i.id !== id) });
      this.onRevision();
      return null;
    } catch (e) {
      return completionError(errorDetail(e));
    } finally {
      this.setState({ completing: null });
    }
  }

  async openNotification(n: Notification): Promise<void> {
    const id = notificationId(n);
    try {
      const reply = await this.api.markNotificationRead(id);
      // The reply's notification replaces the row: it is read as the list's rows are, and only when it is this row's.
      const updated = readNotification(reply && typeof reply === 'object' ? (reply as { notification?: unknown }).notification : undefined);
      if (updated && notificationId(updated) === id) this.setState({ notifications: this.state.notifications.map((x) => (notificationId(x) === id ? updated : x)) });
    } catch {
      // stays unread
    }
  }

  async archiveNotification(n: Notification): Promise<void> {
    const id = notificationId(n);
    try {
      await this.api.archiveNotification(id);
      this.setState({ notifications: this.state.notifications.filter((x) => notificationId(x) !== id) });
    } catch {
      // stays listed
    }
  }
}

export interface DrawerState {
  loading: boolean;
  error: string | null;
  items: ActionItem[];
  /** The one completion that runs, and the last failure's text per row. */
  completing: string | null;
  rowError: Record<string, string>;
}

/** The "全部待办" drawer: one completion at a time, its three error texts. */
export class DrawerService extends Observable<DrawerState> {
  private request = 0;

  constructor(private readonly api: Pick<TodoApi, 'listActionItems' | 'updateActionItemStatus'>, private readonly onRevision: () => void) {
    super({ loading: true, error: null, items: [], completing: null, rowError: {} });
  }

  async load(): Promise<void> {
    const ticket = ++this.request;
    // The list stays while it is read again; after a failure there is none, so the retry shows as loading.
    if (this.state.error !== null) this.setState({ loading: true, error: null });
    try {
      const items = readActionItems(await this.api.listActionItems('pending'));
      if (ticket === this.request) this.setState({ loading: false, items });
    } catch (e) {
      if (ticket === this.request) this.setState({ loading: false, error: T.drawerFailed(errorMessage(e)) });
    }
  }

  async complete(id: string): Promise<void> {
    if (this.state.completing) return;
    const { [id]: _gone, ...rowError } = this.state.rowError;
    this.setState({ completing: id, rowError });
    try {
      await this.api.updateActionItemStatus(id, 'done', T.completionNote);
      this.setState({ completing: null, items: this.state.items.filter((i) => i.id !== id) });
      this.onRevision();
    } catch (e) {
      this.setState({ completing: null, rowError: { ...this.state.rowError, [id]: completionError(errorDetail(e)) } });
    }
  }
}
