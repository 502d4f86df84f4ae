// The object workbench of the signed-in identity: its directory, its
// session and the project details it has read. It is made when the shell's
// identity key is set (not when the view mounts), so the directory is ready
// for the global search, and it is dropped whole when the key changes.
import { Observable, type Readable } from '../../shared/store';
import type { DesktopApi } from '../../shared/desktopApi';
import { CANDIDATE_SHOWN, type OverviewEntryLike } from '../../shared/objects/model';
import { cleanShown } from '../../shared/shape';
import { WorkbenchSession, type Destination, type TrailStep } from '../../shared/objects/session';
import type { Bookmark, DirectoryType, ProjectOverviewReply } from '../../shared/objects/types';
import { DirectoryStore, directoryCategories, directorySeamRows, type SeamRow } from './directory';

export interface ObjectWorkbench {
  key: string;
  directory: DirectoryStore;
  session: WorkbenchSession;
  /** Project details read for this identity, by project id. */
  projectDetails: Map<string, ProjectOverviewReply>;
}

/**
 * What the shell hands to the objects view: a search (global search submit,
 * attention items with a destination) or, with `objectRef`, one object to open.
 */
export interface WorkbenchRequest {
  query: string;
  trail?: TrailStep[];
  destination?: Destination;
  objectRef?: { type: string; id: string; binding_digest?: string } | null;
}

export const isWorkbenchRequest = (v: unknown): v is WorkbenchRequest =>
  !!v && typeof v === 'object' && typeof (v as WorkbenchRequest).query === 'string';

interface ShellLike {
  getState(): { identityKey: string | null };
  subscribe(listener: () => void): () => void;
  update(patch: { directoryCategories: SeamRow[][] }): void;
}

/** The operating overview of one identity as the workbench reads it (the work panel's overview store). */
export interface OverviewSource extends Readable<{ overview: { entries: readonly OverviewEntryLike[]; parseFailed?: boolean } | null }> {
  reload(): Promise<void>;
  mapConversation(entryId: string, sessionId: string): void;
}

type Api = Pick<DesktopApi, 'listObjectWorkbenchDirectory' | 'resolveObjectWorkbench' | 'readObjectWorkbench' | 'searchWorkspaceAggregate'>;

/** Holds the current identity's workbench; components read it through `useObjectWorkbench`. */
/** The conversation the question box started, for the query it was asked about. */
export interface WorkbenchConversation { query: string; sessionId: string }

export interface HolderState {
  current: ObjectWorkbench | null;
  entriesRevision: number;
  overviewUnreadable: boolean;
  /** Kept with the identity while the view is left; another identity starts without one. */
  conversation: WorkbenchConversation | null;
}

export class WorkbenchHolder extends Observable<HolderState> {
  private entries: () => readonly OverviewEntryLike[] = () => [];
  private toast: (text: string) => void = () => undefined;
  private overview: OverviewSource | null = null;

  constructor(private readonly api: Api) {
    super({ current: null, entriesRevision: 0, overviewUnreadable: false, conversation: null });
  }

  /**
   * Where the operating-overview entries come from (the overview's owner sets
   * it); call `entriesChanged` when they change so the page matches again.
   */
  setEntries(entries: () => readonly OverviewEntryLike[]): void {
    this.entries = entries;
    this.entriesChanged();
  }

  entriesChanged(): void {
    this.setState((s) => ({ entriesRevision: s.entriesRevision + 1 }));
  }

  currentEntries(): readonly OverviewEntryLike[] {
    return this.entries();
  }

  /**
   * Reads the entries of this overview (null: none) and follows its changes;
   * returns the unsubscribe.
   */
  followOverview(source: OverviewSource | null): () => void {
    this.overview = source;
    if (!source) {
      this.setEntries(() => []);
      this.setState({ overviewUnreadable: false });
      return () => {};
    }
    let seen: unknown = undefined;
    const changed = () => {
      const overview = source.getState().overview;
      if (overview === seen) return;
      seen = overview;
      this.setState({ overviewUnreadable: overview?.parseFailed === true });
      this.entriesChanged();
    };
    this.entries = () => source.getState().overview?.entries ?? [];
    changed();
    return source.subscribe(changed);
  }

  /** The workbench conversation of a query (the one a question about it started). */
  setConversation(conversation: WorkbenchConversation | null): void {
    this.setState({ conversation });
  }

  /** The conversation a question started for an entry becomes that entry's conversation. */
  mapEntryConversation(entryId: string, sessionId: string): void {
    this.overview?.mapConversation(entryId, sessionId);
  }

  /** Asks the overview to be read again (the view opened; the rail may not be there to do it). */
  reloadEntries(): void {
    void this.overview?.reload().catch(() => undefined);
  }

  setToast(toast: (text: string) => void): void {
    this.toast = toast;
  }

  /**
   * Follows the shell's identity key, and the overview of that identity when
   * `overviewFor` is given; returns the unsubscribe.
   */
  attach(shell: ShellLike, overviewFor?: (identityKey: string) => OverviewSource): () => void {
    let watched: DirectoryStore | null = null;
    let stopDirectory = () => {};
    let watchedOverview: OverviewSource | null = null;
    let stopOverview = () => {};
    let lastBuckets: unknown = null;
    const publish = () => {
      const buckets = watched?.getState().buckets ?? null;
      if (buckets === lastBuckets || !watched) return;
      lastBuckets = buckets;
      shell.update({ directoryCategories: directoryCategories(watched.getState()) });
    };
    const follow = () => {
      const key = shell.getState().identityKey;
      this.setIdentity(key);
      if (overviewFor) {
        const source = key === null ? null : overviewFor(key);
        if (source !== watchedOverview) {
          stopOverview();
          watchedOverview = source;
          stopOverview = this.followOverview(source);
        }
      }
      const directory = this.state.current?.directory ?? null;
      if (directory === watched) return;
      stopDirectory();
      watched = directory;
      lastBuckets = null;
      stopDirectory = directory ? directory.subscribe(publish) : () => {};
      publish();
    };
    follow();
    const stop = shell.subscribe(follow);
    return () => {
      stop();
      stopDirectory();
      stopOverview();
      if (overviewFor) this.followOverview(null);
      this.setIdentity(null);
    };
  }

  setIdentity(key: string | null): void {
    const current = this.state.current;
    if ((current?.key ?? null) === key) return;
    if (current) {
      current.directory.dispose();
      current.session.clear();
    }
    if (key === null) {
      this.setState({ current: null, conversation: null });
      return;
    }
    const directory = new DirectoryStore(this.api);
    const session = new WorkbenchSession({
      api: this.api,
      identityKey: () => this.state.current?.key ?? null,
      filters: () => directory.getState().filters,
      entries: () => this.entries(),
      onActiveType: (type: DirectoryType) => directory.setActiveType(type),
      toast: (text) => this.toast(text),
      destinationRule: 'read',
    });
    this.setState({ current: { key, directory, session, projectDetails: new Map() }, conversation: null });
    directory.start();
  }

  /** The rows the global search shows for an empty query. */
  searchSeam(): SeamRow[] {
    const current = this.state.current;
    return current ? directorySeamRows(current.directory.getState()) : [];
  }
}

const holders = new WeakMap<object, WorkbenchHolder>();

/** The one holder of a UI runtime's object workbench. */
export function workbenchHolderFor(runtime: { store: { api: Api }; identity?: { onChange(reset: () => void): unknown } }): WorkbenchHolder {
  let holder = holders.get(runtime);
  if (!holder) {
    const made = new WorkbenchHolder(runtime.store.api);
    holder = made;
    holders.set(runtime, made);
    // What one signed-in identity opened is closed before the next one's key arrives.
    runtime.identity?.onChange(() => made.setIdentity(null));
  }
  return holder;
}

/**
 * Called once by the shell: the workbench follows its identity key and that
 * identity's operating overview, and toasts through the controller.
 */
export function attachObjectWorkbench(
  runtime: { store: { api: Api; showToast(text: string): void } }, shell: ShellLike, overviewFor?: (identityKey: string) => OverviewSource,
): () => void {
  const holder = workbenchHolderFor(runtime);
  holder.setToast((text) => runtime.store.showToast(text));
  return holder.attach(shell, overviewFor);
}

/**
 * The shell's bookmarks (a list, or a reply holding `items`), each with its
 * name as shown, which is also the name its object opens by.
 */
export function bookmarksOf(value: unknown): Bookmark[] {
  const list = Array.isArray(value) ? value : value && typeof value === 'object' && Array.isArray((value as { items?: unknown }).items) ? (value as { items: unknown[] }).items : [];
  return list
    .filter((b): b is Bookmark => !!b && typeof b === 'object' && !!(b as Bookmark).object_ref && typeof (b as Bookmark).object_ref.id === 'string')
    .map((b) => cleanShown<Bookmark>({ ...b, display_name: typeof b.display_name === 'string' ? b.display_name : b.object_ref.id }, CANDIDATE_SHOWN));
}
