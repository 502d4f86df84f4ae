// The classic frame's own state, beside the workspace store: the active
// operating-overview entry and its card, the attention detail, the artifact
// target and prefill of the composer, the right panel's preview, the
// settings dialog and the remembered panel layout. Created once per page;
// whatever belongs to the signed-in user is cleared when the user changes.
import { ComposerBus } from '../../shared/composer/bus';
import { RuntimeSkills } from '../../shared/composer/runtimeSkills';
import { focusComposer, onStartPage } from '../../shared/composer/focusHandoff';
import { errorMessage } from '../../shared/errors';
import { readClassicLayout, writeClassicLayout, type KeyValueStore, type PanelLayout } from '../../shared/storage';
import { Observable } from '../../shared/store';
import { text } from '../../shared/shape';
import type { Entry } from '../../shared/overview/model';
import type { SessionRecord } from '../../shared/sessionFilter';
import type { Destination } from '../../shared/objects/session';
import type { AttentionItem } from '../../shared/startPage/model';
import type { SearchResult, WorkspaceState } from '../../shared/workspace/types';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import { acceptSizes, setCollapsed } from './model';

/** An operating-overview entry as the frame keeps it while it is active. */
export type ActiveEntry = Entry;

export interface FrameState {
  layout: PanelLayout;
  entry: ActiveEntry | null;
  entryCardExpanded: boolean;
  /** The attention item whose detail page is open, with the error its lookup gave. */
  detail: { item: AttentionItem; error: string | null } | null;
  /** The user chose "先进入 Quor" on the waiting page during this page's life. */
  skipWaiting: boolean;
  artifactTarget: Record<string, unknown> | null;
  /** The output shown in the right panel's preview. */
  preview: Record<string, unknown> | null;
  recordingsOpen: boolean;
  /** The workbench's query (and an attention item's object); `seq` tells one opening from the next. */
  workbench: WorkbenchRequest | null;
  settingsOpen: boolean;
  logoutError: string | null;
}

export interface WorkbenchRequest {
  query: string;
  destination?: Destination;
  seq: number;
}

export const LOGOUT_FAILED = (message: string) => `退出登录失败：${message}`;

/** Who the frame's user-bound state belongs to: deployment, company and user. */
export function userKey(s: WorkspaceState): string {
  const p = s.profile;
  const id = p ? text(p.user_id ?? p.userId ?? p.auth_user_id) : '';
  return `${String(s.deploymentBinding?.deployment_id ?? '')}|${String(s.setupState?.current_company_slug ?? '')}|${id}`;
}

const USER_BOUND: Omit<FrameState, 'layout' | 'skipWaiting'> = {
  entry: null, entryCardExpanded: false, detail: null, artifactTarget: null, preview: null,
  workbench: null, settingsOpen: false, logoutError: null, recordingsOpen: false,
};

/** Where the store has the user: the screen and the open conversation. */
function storePlace(s: WorkspaceState): string {
  return `${s.screen}|${String(s.activeSnapshot?.session?.session_id ?? '')}`;
}

export class FrameController extends Observable<FrameState> {
  private lastUser: string;
  private lastPlace: string;
  /** Counts the steps that took the user elsewhere (see `stay`). */
  private moves = 0;
  private entryOfRef: (ref: unknown) => ActiveEntry | null = () => null;
  /** How frame actions reach the mounted composer. */
  readonly composer = new ComposerBus();
  /** The runtime's skills for every composer of the page. */
  readonly skills = new RuntimeSkills();

  constructor(
    private readonly store: WorkspaceStore,
    private readonly storage: KeyValueStore | null,
    windowWidth: number,
    private readonly logoutFromSettings: () => Promise<void> = async () => { await store.logout(); },
  ) {
    super({ ...USER_BOUND, layout: readClassicLayout(storage, windowWidth), skipWaiting: false });
    this.lastUser = userKey(store.getState());
    this.lastPlace = storePlace(store.getState());
    store.subscribe(() => {
      const place = storePlace(store.getState());
      if (place !== this.lastPlace) {
        this.lastPlace = place;
        this.moves += 1;
      }
      const key = userKey(store.getState());
      if (key === this.lastUser) return;
      this.lastUser = key;
      this.moves += 1;
      this.setState(USER_BOUND);
    });
  }

  /**
   * A check that stays true while the user stays where they are: no other
   * conversation, entry, page or user since. What a reply started here
   * brings late changes nothing once it is false.
   */
  stay(): () => boolean {
    const moves = this.moves;
    return () => moves === this.moves;
  }

  private move(patch: Partial<FrameState>): void {
    this.moves += 1;
    this.setState(patch);
  }

  // ---- layout ---------------------------------------------------------
  private setLayout(next: PanelLayout): void {
    if (next === this.state.layout) return;
    this.setState({ layout: next });
    writeClassicLayout(this.storage, next);
  }

  /** The panel group reported its sizes (percent of the frame). */
  reportSizes(sizes: readonly [number, number, number]): void {
    this.setLayout(acceptSizes(this.state.layout, sizes));
  }

  collapse(side: 'left' | 'right', collapsed: boolean): void {
    this.setLayout(setCollapsed(this.state.layout, side, collapsed));
  }

  /** Shows an output in the right panel, expanding it first. */
  showPreview(output: Record<string, unknown>): void {
    this.collapse('right', false);
    this.setState({ preview: output });
  }

  closePreview(): void {
    this.setState({ preview: null });
  }

  // ---- navigation -------------------------------------------------------
  /** 新对话 and the mark: closes recordings, workbench, entry and detail, and returns home. */
  newConversation(agentRuntime: string | null = null): void {
    this.move({ recordingsOpen: false, workbench: null, entry: null, entryCardExpanded: false, detail: null, artifactTarget: null, preview: null });
    this.store.startNewSession(agentRuntime);
    focusComposer(onStartPage);
  }

  /** How the entry a conversation's record names is found among the overview's entries. */
  resolveEntries(entryOfRef: (ref: unknown) => ActiveEntry | null): void {
    this.entryOfRef = entryOfRef;
  }

  /**
   * Opens a conversation. The active entry becomes the conversation's own
   * entry (card collapsed), or none: a stale entry would title and route
   * another conversation. Without `entryOf`, the entry is the one the
   * session's record names, read again from the opened snapshot when the
   * session is not listed. A failure is a toast unless the user went
   * elsewhere meanwhile.
   */
  async openConversation(id: string, entryOf?: (session: SessionRecord | undefined) => ActiveEntry | null): Promise<void> {
    const session = this.store.getState().sessions.find((s) => s.session_id === id);
    const entry = entryOf ? entryOf(session) : this.entryOfRef(session?.entry);
    this.move({
      recordingsOpen: false, workbench: null, detail: null, artifactTarget: null, preview: null,
      entry, entryCardExpanded: false,
    });
    const stays = this.stay();
    let snapshot;
    try {
      snapshot = await this.store.openSession(id);
    } catch (e) {
      // Not over whatever the user went to meanwhile.
      if (stays()) this.store.showToast(errorMessage(e));
      return;
    }
    if (entryOf || entry || !snapshot) return;
    const named = this.entryOfRef(snapshot.session?.entry);
    const still = this.store.getState().activeSnapshot?.session?.session_id === id && this.state.entry === null;
    if (named && still) this.setState({ entry: named, entryCardExpanded: false });
  }

  /**
   * A search result chosen in the sidebar: one with a conversation opens it;
   * any other starts a conversation about it. Either way the recordings
   * page, the workbench, the detail and the entry make way for it.
   */
  async openSearchResult(result: SearchResult): Promise<void> {
    if (typeof result.session_id === 'string' && result.session_id !== '') {
      await this.openConversation(result.session_id);
      return;
    }
    this.move({ recordingsOpen: false, workbench: null, detail: null, artifactTarget: null, preview: null, entry: null, entryCardExpanded: false });
    try {
      await this.store.openSearchResult(result);
    } catch (e) {
      this.store.showToast(errorMessage(e));
    }
  }

  /** An entry chosen in the sidebar: recordings, workbench and detail close; the card shows expanded. */
  chooseEntry(entry: ActiveEntry): void {
    this.move({ recordingsOpen: false, workbench: null, detail: null, artifactTarget: null, preview: null, entry, entryCardExpanded: true });
  }

  /**
   * Opens the workbench for a query (and an attention item's object); a blank
   * query opens nothing. It lives on the home screen, so an open conversation
   * is left for it first.
   */
  openWorkbench(query: string, destination?: Destination): void {
    const q = query.trim();
    if (q === '') return;
    if (this.store.getState().screen === 'run') this.store.startNewSession();
    this.move({ recordingsOpen: false, detail: null, workbench: { query: q, destination, seq: (this.state.workbench?.seq ?? 0) + 1 } });
  }

  closeWorkbench(): void {
    this.move({ workbench: null });
  }

  openRecordings(): void {
    this.move({ recordingsOpen: true });
  }

  closeRecordings(): void {
    this.move({ recordingsOpen: false });
  }

  setEntry(entry: ActiveEntry | null, cardExpanded: boolean): void {
    if (entry?.id !== this.state.entry?.id) this.moves += 1;
    this.setState({ entry, entryCardExpanded: entry ? cardExpanded : false });
  }

  toggleEntryCard(): void {
    this.setState({ entryCardExpanded: !this.state.entryCardExpanded });
  }

  collapseEntryCard(): void {
    this.setState({ entryCardExpanded: false });
  }

  /** Opening an attention item closes recordings and the entry first. */
  leaveForAttention(): void {
    this.move({ recordingsOpen: false, entry: null, entryCardExpanded: false });
  }

  openDetail(item: AttentionItem, error: string | null = null): void {
    this.move({ recordingsOpen: false, entry: null, entryCardExpanded: false, detail: { item, error } });
  }

  closeDetail(): void {
    this.move({ detail: null });
  }

  enterWithoutOverview(): void {
    this.setState({ skipWaiting: true });
  }

  setArtifactTarget(target: Record<string, unknown> | null): void {
    this.setState({ artifactTarget: target });
  }

  /** Puts a text (and the output to continue from) into the composer; with `sessionId`, only in that conversation. */
  prefillComposer(text: string, artifactTarget?: Record<string, unknown>, sessionId?: string | null): void {
    this.setState({ artifactTarget: artifactTarget ?? null });
    this.composer.prefill(text, artifactTarget, sessionId);
  }

  // ---- settings ---------------------------------------------------------
  openSettings(): void {
    this.setState({ settingsOpen: true, logoutError: null });
  }

  closeSettings(): void {
    this.setState({ settingsOpen: false, logoutError: null });
  }

  /** Logout from the settings dialog; a failure keeps the dialog open with its message. */
  async logout(): Promise<void> {
    this.setState({ logoutError: null });
    try {
      await this.logoutFromSettings();
    } catch (e) {
      this.setState({ logoutError: LOGOUT_FAILED(errorMessage(e)) });
      return;
    }
    if (this.store.getState().runtimeStatus === 'failed') {
      this.setState({ logoutError: LOGOUT_FAILED('请稍后重试') });
      return;
    }
    this.setState({ ...USER_BOUND });
  }
}
