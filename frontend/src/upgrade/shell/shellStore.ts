// The workbench's own state beside the session controller: which centre view
// shows, the regions and the materials panel, the flow task, attention item
// and active entry, the action-item revision, badges, the identity key with
// its bookmarks, and the runtime's skills. Framework-free; the components
// select from it and call its actions.
import type { ComposerLock } from '../../shared/composer/Composer';
import { errorMessage } from '../../shared/errors';
import { SECTIONS_TEXT } from '../../shared/settingsSections/strings';
import { Observable } from '../../shared/store';
import type { SearchRow } from '../search/model';
import {
  acceptDrag, closeMaterials, collapseLeft, collapseRight, expandLeft, expandRight, MATERIALS_CLOSED, normaliseLayout,
  openMaterials, serialiseLayout, type MaterialsState, type PanelLayout, type RegionWidths,
} from '../layout/model';

export type ActiveView = 'home' | 'todo' | 'objects';

export interface ShellState {
  activeView: ActiveView;
  /** What the regions are set to; the workbench fits them to the window's width (`regionWidths`). */
  layout: PanelLayout;
  materials: MaterialsState;
  flowTaskId: string | null;
  attentionItem: unknown;
  activeEntry: unknown;
  entryCardCollapsed: boolean;
  /** The object workbench's search state, owned by one identity; other screens keep what they need in it. */
  workbench: unknown;
  /** Raised whenever action items may have changed; children reload on it. */
  actionRevision: number;
  flowsBadge: number | null;
  materialsBadge: number | null;
  identityKey: string | null;
  bookmarks: unknown[];
  /** The runtime's skill list; null until read (the composer keeps its built-ins). */
  skills: unknown[] | null;
  /** A recording of the open conversation holds the composer. */
  composerLock: ComposerLock | null;
  /**
   * The output or source the work panel should show, and the local path from
   * an answer it should resolve: each belongs to the place it was asked in,
   * goes when the view or the open conversation changes, and is taken once.
   */
  preview: { sessionId: string | null; artifact: Record<string, unknown>; seq: number } | null;
  answerPath: { path: string; seq: number } | null;
  /** The last share link that became ready. */
  sharedLink: string | null;
  /** The start page has no overview entry yet and the overview is being prepared. */
  overviewPreparing: boolean;
  /** The object workbench has an object open, and whether an overview entry belongs to it. */
  objectSelection: { selected: boolean; hasEntry: boolean };
  /**
   * The settings dialog and why signing out from it failed. Kept here rather
   * than in the dialog: a sign-out passes through the boot line, which
   * unmounts the workbench, and a failure must find the dialog open again.
   */
  settings: SettingsState;
  /** Operating-overview entries as search rows (type "view"), matched locally by the search dialog. */
  searchEntries: SearchRow[];
  /** The pending-items drawer ("全部待办") is open. */
  pendingDrawer: boolean;
  /** A screen asked for the search dialog opened on a query and scope. */
  searchRequest: { query: string; scope: string; seq: number } | null;
  /** The object directory's ready items per category; an empty search lists up to 20 of them in turn. */
  directoryCategories: SearchRow[][];
}

export interface SettingsState {
  open: boolean;
  signOutError: string | null;
}

const SETTINGS_CLOSED: SettingsState = { open: false, signOutError: null };

/** What leaving a place drops: the work panel's requests made there. */
const LEFT_PLACE = { preview: null, answerPath: null } as const;

export interface LayoutStorage {
  read(): string | null;
  write(value: string): void;
}

export interface ShellDeps {
  storage: LayoutStorage;
  windowWidth: () => number;
}

export class ShellStore extends Observable<ShellState> {
  /** Numbers the work panel's requests, so a taken one is told from a later one. */
  private requests = 0;

  constructor(private readonly deps: ShellDeps) {
    const layout = normaliseLayout(deps.storage.read(), deps.windowWidth());
    super({
      activeView: 'home', layout, materials: MATERIALS_CLOSED,
      flowTaskId: null, attentionItem: null, activeEntry: null, entryCardCollapsed: false, workbench: null,
      actionRevision: 0, flowsBadge: null, materialsBadge: null, identityKey: null, bookmarks: [], skills: null,
      composerLock: null, preview: null, answerPath: null, sharedLink: null,
      overviewPreparing: false, objectSelection: { selected: false, hasEntry: false }, searchEntries: [], directoryCategories: [],
      settings: SETTINGS_CLOSED,
      pendingDrawer: false, searchRequest: null,
    });
    // A record that was normalised is written back in the current form.
    this.persist(layout);
  }

  update(patch: Partial<ShellState> | ((s: ShellState) => Partial<ShellState>)): void {
    this.setState(patch);
  }

  private persist(layout: PanelLayout): void {
    try {
      this.deps.storage.write(serialiseLayout(layout));
    } catch {
      // A layout that cannot be stored is simply not remembered.
    }
  }

  private setLayout(layout: PanelLayout, patch: Partial<ShellState> = {}): void {
    if (layout !== this.state.layout) this.persist(layout);
    this.setState({ ...patch, layout });
  }

  // ---- regions ------------------------------------------------------
  /** A finished drag of one handle: the regions' widths in pixels as the drag showed them at the window's width. */
  dragEnded(side: 'left' | 'right', shown: Pick<RegionWidths, 'left' | 'right'>, windowWidth: number): void {
    const s = this.state;
    this.setLayout(acceptDrag(s.layout, side, shown, s.materials.open, windowWidth));
  }

  collapseLeft(): void {
    this.setLayout(collapseLeft(this.state.layout));
  }

  expandLeft(): void {
    this.setLayout(expandLeft(this.state.layout, this.deps.windowWidth()));
  }

  collapseRight(): void {
    this.setLayout(collapseRight(this.state.layout));
  }

  expandRight(): void {
    this.setLayout(expandRight(this.state.layout));
  }

  /** Opens the search dialog on a query, with the scope tab chosen. */
  openSearch(query: string, scope: string): void {
    this.setState((s) => ({ searchRequest: { query, scope, seq: (s.searchRequest?.seq ?? 0) + 1 } }));
  }

  closeSearch(): void {
    if (this.state.searchRequest) this.setState({ searchRequest: null });
  }

  openMaterials(category = 'output', query?: string, openId?: string): void {
    const s = this.state;
    const opened = openMaterials(s.materials, s.layout, category, query, openId);
    this.setLayout(opened.layout, { materials: opened.materials });
  }

  closeMaterials(): void {
    const s = this.state;
    const closed = closeMaterials(s.materials, s.layout);
    if (closed) this.setLayout(closed.layout, { materials: closed.materials });
  }

  // ---- views (every rail action closes the materials panel first) ----
  /** The start page: task, attention item, workbench and entry cleared, the right region collapsed. */
  goHome(): void {
    this.closeMaterials();
    this.setState({ activeView: 'home', flowTaskId: null, attentionItem: null, workbench: null, activeEntry: null, ...LEFT_PLACE });
    this.collapseRight();
  }

  /** Opening a session shows it in the home view; its entry, if any, becomes the active one, card collapsed. */
  sessionOpened(entry: unknown): void {
    this.closeMaterials();
    const patch: Partial<ShellState> = { activeView: 'home', workbench: null, flowTaskId: null, attentionItem: null, ...LEFT_PLACE };
    if (entry && typeof entry === 'object') Object.assign(patch, { activeEntry: entry, entryCardCollapsed: true });
    else patch.activeEntry = null;
    this.setState(patch);
  }

  showTodo(): void {
    this.closeMaterials();
    this.setState({ activeView: 'todo', workbench: null, activeEntry: null, ...LEFT_PLACE });
  }

  showObjects(workbench: unknown = null): void {
    this.closeMaterials();
    this.setState({ activeView: 'objects', workbench, activeEntry: null, ...LEFT_PLACE });
  }

  /** Another conversation is open (or none): what the work panel was asked to show in the last one goes. */
  conversationChanged(): void {
    if (this.state.preview || this.state.answerPath) this.setState(LEFT_PLACE);
  }

  // ---- settings ------------------------------------------------------
  openSettings(): void {
    this.setState({ settings: { open: true, signOutError: null } });
  }

  closeSettings(): void {
    this.setState({ settings: SETTINGS_CLOSED });
  }

  /**
   * Signing out from the settings dialog: the views go back to the start page,
   * then `signOut` runs. The dialog stays open until it succeeds; a failure
   * shows "退出登录失败：<message>" in it.
   */
  async signOutFromSettings(signOut: () => Promise<void>): Promise<void> {
    this.setState({ settings: { open: true, signOutError: null } });
    this.goHome();
    try {
      await signOut();
    } catch (e) {
      this.setState({ settings: { open: true, signOutError: SECTIONS_TEXT.signOutFailed(errorMessage(e)) } });
      return;
    }
    this.setState({ settings: SETTINGS_CLOSED });
  }

  openPendingDrawer(): void {
    this.setState({ pendingDrawer: true });
  }

  closePendingDrawer(): void {
    this.setState({ pendingDrawer: false });
  }

  bumpActionRevision(): void {
    this.setState((s) => ({ actionRevision: s.actionRevision + 1 }));
  }

  /** The identity changed: what belonged to the previous one goes. */
  setIdentity(key: string | null): void {
    if (key === this.state.identityKey) return;
    this.setState({
      identityKey: key, settings: SETTINGS_CLOSED, workbench: null, bookmarks: [], objectSelection: { selected: false, hasEntry: false }, directoryCategories: [],
      pendingDrawer: false, searchEntries: [],
    });
  }

  showPreview(sessionId: string | null, artifact: Record<string, unknown>): void {
    this.setState({ preview: { sessionId, artifact, seq: ++this.requests } });
  }

  showAnswerPath(path: string): void {
    this.setState({ answerPath: { path, seq: ++this.requests } });
  }

  /** The work panel took the request: a panel mounted later does not show it again. */
  previewTaken(seq: number): void {
    if (this.state.preview?.seq === seq) this.setState({ preview: null });
  }

  answerPathTaken(seq: number): void {
    if (this.state.answerPath?.seq === seq) this.setState({ answerPath: null });
  }
}
