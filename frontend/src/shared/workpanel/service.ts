// The work panel's data for one context: loaded by key (a reply for an older
// key is dropped), the inbox first on the start page, inbox and S2M reread
// on a workspace sync, and the optimistic archive.
import { sessionTitle, storedTitle } from '../conversation/view';
import { errorMessage } from '../errors';
import { readSessions } from '../sessionFilter';
import { normalizeHomeBriefFeed } from '../startPage/model';
import type { RuntimeText } from '../displayText';
import { Observable } from '../store';
import { readActionItems, readList } from '../todo/model';
import {
  inboxKey, isCurrentOutput, isMaterialItem, loadKey, onePerFile, panelMode, readInboxItem, toOutput,
  type InboxItem, type Output, type PanelActionItem, type PanelContext,
} from './model';
import { storedText } from '../displayText';

export interface WorkPanelApi {
  listInboxItems(): Promise<unknown>;
  archiveInboxItem(path: string): Promise<unknown>;
  markInboxItemRead(path: string): Promise<unknown>;
  listActionItems(status?: string | null): Promise<unknown>;
  getEntryWorkspace(entry: unknown): Promise<unknown>;
  homeBriefFeed(): Promise<unknown>;
  markHomeBriefFeedRead(): Promise<unknown>;
}

export interface Brief {
  has_summary?: unknown;
  title?: RuntimeText;
  updated_date?: unknown;
  summary_line?: RuntimeText;
  unread?: unknown;
  content?: RuntimeText;
}

export interface WorkPanelState {
  key: string;
  loading: boolean;
  error: string | null;
  inbox: InboxItem[];
  items: PanelActionItem[];
  /** The action items of this context have answered; their count shows only from then on. */
  itemsRead: boolean;
  entryOutputs: Output[];
  entrySessions: Array<Record<string, unknown>>;
  brief: Brief | null;
  /** The inbox row whose archive failed: it says "· 归档失败" until the user acts or the inbox is read afresh. */
  archiveFailed: string | null;
}

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

export function readInbox(reply: unknown): InboxItem[] {
  return readList<unknown>(reply, 'items', isObj).map(readInboxItem).filter((i): i is InboxItem => i !== null && isMaterialItem(i));
}

/**
 * An entry's conversations as its rows show them: one that cannot be opened
 * (no id to name it) is left out, and each shows the title the rail gives it;
 * `stored_title` is what a rename starts from.
 */
export function relatedSessions(list: unknown): Array<Record<string, unknown>> {
  return readSessions(list).filter((s) => s.session_id !== '').map((s) => ({ ...s, title: sessionTitle(s), stored_title: storedTitle(s) }));
}

export class WorkPanelService extends Observable<WorkPanelState> {
  private context: PanelContext | null = null;
  private briefMarked = false;

  constructor(private readonly api: WorkPanelApi) {
    super({ key: '', loading: false, error: null, inbox: [], items: [], itemsRead: false, entryOutputs: [], entrySessions: [], brief: null, archiveFailed: null });
  }

  private live(key: string): boolean {
    return this.state.key === key;
  }

  async load(c: PanelContext): Promise<void> {
    this.context = c;
    const key = loadKey(c);
    const fresh = key !== this.state.key;
    this.setState(fresh
      ? { key, loading: true, error: null, inbox: [], items: [], itemsRead: false, entryOutputs: [], entrySessions: [], archiveFailed: null }
      : { key, loading: true, error: null });
    const mode = panelMode(c);
    try {
      if (mode !== 'outputOnly') {
        const inbox = this.readInbox();
        if (mode === 'home') await inbox;
        else void inbox;
      }
      const items = this.api.listActionItems(c.entry ? null : 'pending');
      const workspace = c.entry
        ? this.api.getEntryWorkspace({ id: c.entry.id, legacyId: c.entry.legacyId, slug: c.entry.folderSlug, group: c.entry.group, title: storedText(c.entry.title) })
        : Promise.resolve(null);
      if (mode === 'home') void this.readBrief();
      const [itemsReply, ws] = await Promise.all([items, workspace]);
      if (!this.live(key)) return;
      const w = isObj(ws) ? ws : {};
      this.setState({
        loading: false,
        items: readActionItems(itemsReply) as PanelActionItem[],
        itemsRead: true,
        entryOutputs: Array.isArray(w.artifacts) ? (w.artifacts as Array<Record<string, unknown>>).filter(isObj).map((a) => toOutput(a)) : [],
        entrySessions: relatedSessions(w.sessions),
      });
    } catch (e) {
      if (this.live(key)) this.setState({ loading: false, error: errorMessage(e) });
    }
  }

  /** Inbox failures give an empty list. */
  async readInbox(): Promise<void> {
    const key = this.state.key;
    let inbox: InboxItem[] = [];
    try {
      inbox = readInbox(await this.api.listInboxItems());
    } catch {
      inbox = [];
    }
    if (this.live(key)) this.setState({ inbox });
  }

  async readBrief(): Promise<void> {
    const key = this.state.key;
    try {
      const brief = await this.api.homeBriefFeed();
      if (this.live(key)) this.setState({ brief: normalizeHomeBriefFeed(brief) as Brief | null });
    } catch {
      // the brief section stays hidden
    }
  }

  /** The brief was opened: marked read once while unread. */
  briefOpened(): void {
    if (this.briefMarked || this.state.brief?.unread !== true) return;
    this.briefMarked = true;
    this.setState({ brief: { ...this.state.brief, unread: false } });
    void this.api.markHomeBriefFeedRead().catch(() => undefined);
  }

  /** `quor:workspace-synced`: the inbox and the brief again; the rows read afresh drop an earlier failure. */
  synced(): void {
    if (!this.context || panelMode(this.context) === 'outputOnly') return;
    if (this.state.archiveFailed !== null) this.setState({ archiveFailed: null });
    void this.readInbox();
    if (panelMode(this.context) === 'home') void this.readBrief();
  }

  async markRead(item: InboxItem): Promise<void> {
    const path = inboxKey(item);
    if (this.state.archiveFailed === path) this.setState({ archiveFailed: null });
    try {
      const reply = await this.api.markInboxItemRead(path);
      const r = isObj(reply) ? reply : {};
      if (r.ok === false) return;
      this.setState({ inbox: this.state.inbox.map((i) => (inboxKey(i) === path ? { ...i, unread: false, read_at: r.read_at ?? i.read_at } : i)) });
    } catch {
      // stays unread
    }
  }

  /** Removes the row at once; on failure the list is read again and the row says so (an earlier failure gives way). */
  async archive(item: InboxItem): Promise<void> {
    const path = inboxKey(item);
    this.setState({ inbox: this.state.inbox.filter((i) => inboxKey(i) !== path), archiveFailed: null });
    try {
      await this.api.archiveInboxItem(path);
    } catch {
      this.setState({ archiveFailed: path });
      await this.readInbox();
    }
  }

  /** Outputs shown: the entry's, or the conversation's; superseded and archived ones go to history. */
  outputs(conversationArtifacts: Array<Record<string, unknown>>, conversationId: string | null): { current: Output[]; old: Output[] } {
    const all = onePerFile(this.context?.entry ? this.state.entryOutputs : conversationArtifacts.map((a) => toOutput(a, conversationId)));
    return { current: all.filter(isCurrentOutput), old: all.filter((o) => !isCurrentOutput(o)) };
  }
}
