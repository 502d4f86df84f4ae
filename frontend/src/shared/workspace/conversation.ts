// The conversation part of the workspace store: the open conversation and its
// event poll, starting, sending and stopping runs, the conversation list and
// its groups, and workspace search.
import type { SessionEvent } from '../desktopApi';
import { errorMessage } from '../errors';
import {
  batchEndsRun, developerDetailOf, figuresOf, mergeDeveloperDetail, mergeFigures, normalizeSnapshot, reduceEvents, withDeveloperDetail, withFigures,
  type DeveloperDetail, type ShownFigures, type Snapshot,
} from '../reducer';
import { filterSessions, normalizeSession, upsertSession } from '../sessionFilter';
import { cleanShown, record, records, text, withTexts, type ShownFields } from '../shape';
import { forgetAnswerDetail, readAnswerDetail, writeAnswerDetail } from './answerDetail';
import type { StoreHost } from './host';
import { STORE_TEXT } from './strings';
import { groupsOf, type AggregateSearchReply, type ResolveReply, type SearchResult, type SnapshotReply, type WorkspaceState } from './types';
import { storedText } from '../displayText';

export interface StartRunOptions {
  text?: string;
  files?: Array<Record<string, unknown>>;
  intentId?: string | null;
  hidden?: boolean;
  selectedSkill?: unknown;
  entry?: unknown;
  titleOverride?: string;
}

export interface SendOptions {
  text?: string;
  files?: Array<Record<string, unknown>>;
  intentId?: string | null;
  hidden?: boolean;
  selectedSkill?: unknown;
  artifactTarget?: unknown;
}

export function sourceDraft(file: Record<string, unknown>): Record<string, unknown> {
  return {
    source_id: file.id, kind: file.kind, file_name: file.name, local_path: file.local_path,
    mime_type: file.mime_type, size_bytes: file.size_bytes, ingestion_status: 'uploaded',
  };
}

/** The session id a snapshot reply names, or null when it names none. */
export function replySessionId(reply: unknown): string | null {
  const session = (reply as SnapshotReply | null)?.session;
  const id = session && typeof session === 'object' ? session.session_id : undefined;
  return typeof id === 'string' && id !== '' ? id : null;
}

const SEARCH_TEXTS = ['id', 'type', 'title', 'subtitle', 'session_id'];

/**
 * The texts of a search row the page only shows. Its title is not among them:
 * choosing a row may start from it, so it is cleaned where it is shown.
 */
export const SEARCH_RESULT_SHOWN: ShownFields = { lines: ['subtitle'] };

/** The rows of a runtime search list: objects only, their shown fields texts. */
export function readSearchResults(value: unknown): SearchResult[] {
  return records(value).map((r) => cleanShown<SearchResult>(withTexts(r, SEARCH_TEXTS), SEARCH_RESULT_SHOWN));
}

/** The conversation's own intent: `intent.id`, or an `intent_id` written flat; null when it has none. */
export function sessionIntentId(session: unknown): string | null {
  const s = record(session);
  const id = text(record(s?.intent)?.id) || text(s?.intent_id);
  return id === '' ? null : id;
}

/** Characters of message text past which a snapshot reply counts as very large. */
const LARGE_REPLY_CHARS = 500_000;

/** The reply carries more than LARGE_REPLY_CHARS characters of message text. */
export function largeReply(reply: unknown): boolean {
  let chars = 0;
  for (const message of records((reply as SnapshotReply | null)?.conversation)) {
    if (typeof message.text === 'string') chars += message.text.length;
    if (chars > LARGE_REPLY_CHARS) return true;
  }
  return false;
}

/** Resolves in a later task, after timers and input already waiting. */
const nextTask = () => new Promise<void>((resolve) => { setTimeout(resolve, 0); });

/** The upgrade UI's search rows: ready object candidates first, then the aggregate's groups. */
export function aggregateResults(aggregate: AggregateSearchReply | null, resolve: ResolveReply | null): SearchResult[] {
  const out: SearchResult[] = [];
  if (resolve && resolve.status === 'ready') {
    for (const c of records(resolve.candidates)) {
      const ref = (c.object_ref ?? {}) as Record<string, unknown>;
      out.push(cleanShown<SearchResult>({
        type: 'object', id: `${text(ref.type)}:${text(ref.id)}`, title: c.display_name as string, subtitle: c.subtitle as string, object_ref: c.object_ref,
      }, SEARCH_RESULT_SHOWN));
    }
  }
  for (const key of ['sessions', 'materials', 'artifacts', 'actions'] as const) out.push(...readSearchResults(record(aggregate)?.[key]));
  return out;
}

export class ConversationPart {
  private resumeCursors = new Map<string, number>();
  private unsubscribePoll: (() => void) | null = null;
  private polledSession: { id: string; cursor: number } | null = null;
  private searchSeq = 0;
  // Moved on by every open, start and new conversation: only the latest one's
  // reply may change what is on screen.
  private openSeq = 0;

  // What each conversation's answers showed, for the page's life, that the
  // runtime's snapshots do not carry: the answers given in developer mode,
  // and every answer's steps and figures (a snapshot has its latest run's only).
  // They are kept in the page's storage too, so a reload or a restart shows
  // every answer as it was shown.
  private developerDetail: Map<string, DeveloperDetail>;
  private figures: Map<string, ShownFigures>;

  // The events applied to each conversation since its latest snapshot, with
  // their places in its stream: a snapshot read before some of them were
  // applied gets them again, so that it never undoes what is on show.
  private applied = new Map<string, Array<{ at: number; event: SessionEvent }>>();

  constructor(private readonly host: StoreHost) {
    const kept = readAnswerDetail(host.storage);
    this.developerDetail = kept.developer;
    this.figures = kept.figures;
  }

  /** Notes the detail, steps and figures the snapshot on show carries, under its session, and keeps them. */
  private rememberDetail(held: Snapshot | null): void {
    const id = held?.session?.session_id;
    if (typeof id !== 'string' || id === '') return;
    const merged = mergeDeveloperDetail(this.developerDetail.get(id) ?? null, developerDetailOf(held));
    const figures = mergeFigures(this.figures.get(id) ?? null, figuresOf(held));
    // The conversation shown last goes last, so the least recent go first when there are too many.
    this.developerDetail.delete(id);
    this.figures.delete(id);
    if (merged) this.developerDetail.set(id, merged);
    if (figures) this.figures.set(id, figures);
    const order = [...new Set([...this.figures.keys(), ...this.developerDetail.keys()])].filter((x) => x !== id);
    if (merged || figures) order.push(id);
    writeAnswerDetail(this.host.storage, { developer: this.developerDetail, figures: this.figures }, order);
  }

  /**
   * A snapshot read from the runtime, brought up to what the page has
   * applied: the events applied since its cursor are applied to it again,
   * so a snapshot read before them never undoes them, and its cursor becomes
   * the place after them (where the poll goes on). Null when it is older
   * than the same conversation on show and those events are not all at hand:
   * what is on show is then the newer, and stays. A snapshot without a
   * cursor is taken as it is.
   */
  private broughtUpToDate(fresh: Snapshot, held: Snapshot | null): Snapshot | null {
    const id = fresh.session?.session_id;
    const at = fresh.eventCursor;
    if (typeof id !== 'string' || id === '' || typeof at !== 'number' || !Number.isFinite(at)) return fresh;
    const later: SessionEvent[] = [];
    let next = at;
    for (const e of this.applied.get(id) ?? []) {
      if (e.at < next) continue;
      if (e.at > next) break;
      later.push(e.event);
      next += 1;
    }
    const heldAt = held?.session?.session_id === id && typeof held.eventCursor === 'number' ? held.eventCursor : -1;
    const shownAt = heldAt < 0 ? -1 : Math.max(heldAt, this.resumeCursors.get(id) ?? 0);
    if (next < shownAt) return null;
    this.applied.set(id, (this.applied.get(id) ?? []).filter((e) => e.at >= next));
    this.resumeCursors.set(id, next);
    if (later.length === 0) return fresh;
    const reduced = reduceEvents(
      { sessions: [], activeSnapshot: fresh }, later,
      { now: this.host.clock.now, developerMode: this.host.developerMode },
    ).activeSnapshot ?? fresh;
    return { ...reduced, eventCursor: next };
  }

  /**
   * `fresh` with the detail, steps and figures its session's answers showed
   * before, on screen now or when last open; null when it is older than what
   * is on show.
   */
  private keepDetail(held: Snapshot | null, read: Snapshot): Snapshot | null {
    this.rememberDetail(held);
    const fresh = this.broughtUpToDate(read, held);
    if (!fresh) return null;
    const id = fresh.session?.session_id;
    if (typeof id !== 'string' || id === '') return fresh;
    const shown = withFigures(withDeveloperDetail(fresh, this.developerDetail.get(id) ?? null), this.figures.get(id) ?? null);
    // The runtime gives the latest run's figures once only: they are kept as soon as they are on show.
    this.rememberDetail(shown);
    return shown;
  }

  // ---- the open conversation's poll ----------------------------------
  /** Follows the open conversation: a new one, or a fresh snapshot with another cursor, restarts the poll. */
  reconcile(s: WorkspaceState): void {
    const snap = s.activeSnapshot;
    const sessionId = snap?.session?.session_id;
    if (!snap || !sessionId) {
      this.stopPoll();
      return;
    }
    const snapCursor = typeof snap.eventCursor === 'number' ? snap.eventCursor : 0;
    if (!this.polledSession || this.polledSession.id !== sessionId || this.polledSession.cursor !== snapCursor) {
      this.startPoll(sessionId, snapCursor);
    }
  }

  private startPoll(sessionId: string, snapCursor: number): void {
    this.stopPoll();
    const live = this.host.counter.capture();
    const start = Math.max(this.resumeCursors.get(sessionId) ?? 0, snapCursor);
    this.polledSession = { id: sessionId, cursor: snapCursor };
    this.unsubscribePoll = this.host.api.subscribeSession(sessionId, start, (events, replyCursor) => {
      if (live()) this.onEvents(sessionId, start, events, replyCursor);
    });
  }

  stopPoll(): void {
    this.unsubscribePoll?.();
    this.unsubscribePoll = null;
    this.polledSession = null;
  }

  /** Logout began: no poll, and no search lands. */
  stopSession(): void {
    this.stopPoll();
    this.searchSeq += 1;
  }

  /** Logout done: the resume cursors and what the answers showed are forgotten. */
  forgetCursors(): void {
    this.resumeCursors.clear();
    this.applied.clear();
    this.developerDetail.clear();
    this.figures.clear();
    forgetAnswerDetail(this.host.storage);
  }

  /** Keeps the resume cursor at the larger of the counted position and the reply's cursor; it never goes down. */
  private onEvents(sessionId: string, start: number, events: SessionEvent[], replyCursor: number): void {
    const stored = this.resumeCursors.get(sessionId) ?? 0;
    const counted = Math.max(stored, start) + events.length;
    const next = Math.max(stored, counted, Number.isFinite(replyCursor) ? replyCursor : 0);
    this.resumeCursors.set(sessionId, next);
    const list = this.applied.get(sessionId) ?? [];
    events.forEach((event, i) => list.push({ at: next - events.length + i, event }));
    this.applied.set(sessionId, list);
    this.receiveEvents(events);
    if (events.some((e) => e.type === 'run.started' || e.type === 'run.completed' || e.type === 'run.failed')) {
      this.rememberDetail(this.host.state().activeSnapshot);
    }
    if (batchEndsRun(events)) void this.refreshAfterRun(sessionId, this.host.counter.capture());
  }

  receiveEvents(events: SessionEvent[]): void {
    const s = this.host.state();
    const reduced = reduceEvents(
      { sessions: s.sessions, activeSnapshot: s.activeSnapshot }, events,
      { now: this.host.clock.now, developerMode: this.host.developerMode },
    );
    const revision = events.some((e) => e.type === 'artifact.created' || e.type === 'artifact.updated');
    this.host.update((cur) => ({
      sessions: reduced.sessions,
      activeSnapshot: reduced.activeSnapshot,
      artifactRevision: revision ? cur.artifactRevision + 1 : cur.artifactRevision,
    }));
  }

  resumeCursorOf(sessionId: string): number | undefined {
    return this.resumeCursors.get(sessionId);
  }

  /** The lists, the overview and (for a session) its snapshot, each falling back to what the store holds. */
  async refreshAfterRun(sessionId: string | null, live: () => boolean): Promise<void> {
    const { api } = this.host;
    const s = this.host.state();
    const [sessions, groups, overview, snapshot] = await Promise.all([
      api.listSessions().catch(() => s.sessions),
      api.listSessionGroups().catch(() => s.sessionGroups),
      api.getWorkspaceOverview().catch(() => s.workspaceOverview),
      sessionId ? api.getSessionSnapshot(sessionId).catch(() => null) : Promise.resolve(null),
    ]);
    if (!live()) return;
    this.host.update((cur) => {
      const patch: Partial<WorkspaceState> = {
        sessions: filterSessions(sessions), sessionGroups: groupsOf(groups), workspaceOverview: overview, sessionsLoading: false,
      };
      const fresh = snapshot && sessionId && replySessionId(snapshot) === sessionId && cur.activeSnapshot?.session?.session_id === sessionId
        ? this.keepDetail(cur.activeSnapshot, normalizeSnapshot(snapshot)) : null;
      if (fresh) {
        patch.activeSnapshot = fresh;
        patch.artifactRevision = cur.artifactRevision + 1;
      }
      return patch;
    });
  }

  /** The three lists without a snapshot; a failure changes nothing. */
  private async reloadLists(live: () => boolean): Promise<void> {
    const { api } = this.host;
    try {
      const [sessions, groups, overview] = await Promise.all([api.listSessions(), api.listSessionGroups(), api.getWorkspaceOverview()]);
      if (live()) this.host.update({ sessions: filterSessions(sessions), sessionGroups: groupsOf(groups), workspaceOverview: overview, sessionsLoading: false });
    } catch (e) {
      if (live()) this.host.log('[workspace] 刷新会话列表失败:', e);
    }
  }

  // ---- opening, starting, sending, stopping --------------------------
  /** A check that stays true while the sign-in holds and nothing else was opened or started since. */
  private captureOpen(): () => boolean {
    const live = this.host.counter.capture();
    const seq = ++this.openSeq;
    return () => live() && seq === this.openSeq;
  }

  openSnapshot(raw: unknown): Snapshot {
    this.openSeq += 1;
    return this.showSnapshot(raw);
  }

  private showSnapshot(raw: unknown): Snapshot {
    const held = this.host.state().activeSnapshot;
    const snapshot = this.keepDetail(held, normalizeSnapshot(raw));
    // An older read of the conversation on show leaves it as it is.
    if (!snapshot) return held!;
    this.host.update((s) => ({
      screen: 'run', activeSnapshot: snapshot, pendingAgentRuntime: null,
      sessions: snapshot.session?.session_id ? upsertSession(s.sessions, snapshot.session) : s.sessions,
      artifactRevision: s.artifactRevision + 1,
    }));
    return snapshot;
  }

  /**
   * Opens a conversation; null when a logout, a login or a later open came
   * first, or when the reply names no session: then the toast says so and
   * the user stays where they were.
   */
  async openSession(id: string): Promise<Snapshot | null> {
    const current = this.captureOpen();
    const reply = await this.host.api.getSessionSnapshot(id);
    if (!current()) return null;
    if (replySessionId(reply) === null) {
      this.host.update({ toastMessage: STORE_TEXT.conversationUnavailable });
      return null;
    }
    // Taking in a very large reply held the page for a while already; the
    // conversation's first render waits for a task of its own.
    if (largeReply(reply)) await nextTask();
    return current() ? this.showSnapshot(reply) : null;
  }

  selectIntent(id: string | null): void {
    this.host.update({ selectedIntent: id });
  }

  startNewSession(agentRuntime: string | null = null): void {
    this.openSeq += 1;
    this.rememberDetail(this.host.state().activeSnapshot);
    this.host.update({
      screen: 'intake', selectedIntent: null, activeSnapshot: null, searchResults: [], searchStatus: 'idle',
      pendingAgentRuntime: agentRuntime,
    });
  }

  /**
   * Creates a conversation and opens it. A reply that names no session fails
   * the start with the send-error text (the caller keeps what was typed);
   * null when a logout or login came first, or when another conversation was
   * opened meanwhile (the new one then only joins the list).
   */
  async startRun(opts: StartRunOptions): Promise<Snapshot | null> {
    const live = this.host.counter.capture();
    const current = this.captureOpen();
    const s = this.host.state();
    const intentId = opts.intentId ?? s.selectedIntent ?? null;
    const intent = intentId ? s.intents.find((i) => i.id === intentId) : undefined;
    const text = (opts.text ?? '').trim();
    const seed: Record<string, unknown> = {
      intent_id: intentId ?? 'question',
      session_kind: 'adhoc',
      draft_text: text || (intentId ? String(intent?.seed_text ?? '') : ''),
      hidden_user_message: opts.hidden === true,
      intent_explicit: intentId !== null,
      source_drafts: (opts.files ?? []).map(sourceDraft),
      selected_skill: opts.selectedSkill,
      entry: opts.entry,
    };
    if (s.pendingAgentRuntime) seed.agent_runtime = s.pendingAgentRuntime;
    if (this.host.policy.passesTitleOverride && opts.titleOverride !== undefined) seed.title_override = opts.titleOverride;
    const reply = await this.host.api.createSession(seed);
    if (!live()) return null;
    const sessionId = replySessionId(reply);
    if (!sessionId) {
      this.host.log('[workspace] create-session reply without a session id', reply);
      throw new Error(STORE_TEXT.sendFailed);
    }
    if (!current()) {
      void this.refreshAfterRun(sessionId, live);
      return null;
    }
    const snapshot = this.showSnapshot(reply);
    void this.refreshAfterRun(sessionId, live);
    return snapshot;
  }

  /**
   * Sends into the open conversation. The reply is opened only when it is a
   * snapshot of that conversation and the conversation is still open; any
   * other reply counts as sent, and the refresh reads the snapshot again.
   */
  async sendCurrentMessage(opts: SendOptions): Promise<void> {
    const live = this.host.counter.capture();
    const s = this.host.state();
    const snap = s.activeSnapshot;
    const sessionId = snap?.session?.session_id;
    if (!snap || !sessionId || snap.session.status === 'running') return;
    const input = {
      session_id: sessionId,
      intent_id: opts.intentId ?? sessionIntentId(snap.session) ?? s.selectedIntent ?? undefined,
      text: opts.text ?? '',
      source_drafts: (opts.files ?? []).map(sourceDraft),
      selected_skill: opts.selectedSkill,
      artifact_target: opts.artifactTarget,
      hidden_user_message: opts.hidden === true,
    };
    const reply = await this.host.api.submitUserMessage(input);
    if (!live()) return;
    if (replySessionId(reply) === sessionId && this.openSessionId() === sessionId) this.showSnapshot(reply);
    void this.refreshAfterRun(sessionId, live);
  }

  async abortCurrentRun(): Promise<void> {
    const live = this.host.counter.capture();
    const id = this.openSessionId();
    if (!id) return;
    await this.host.api.abortSession(id, STORE_TEXT.abortSummary);
    if (!live()) return;
    const fresh = await this.host.api.getSessionSnapshot(id).catch(() => null);
    if (!live()) return;
    if (fresh && replySessionId(fresh) === id && this.openSessionId() === id) this.showSnapshot(fresh);
    void this.refreshAfterRun(null, live);
  }

  private openSessionId(): string | null {
    const id = this.host.state().activeSnapshot?.session?.session_id;
    return typeof id === 'string' && id !== '' ? id : null;
  }

  // ---- the conversation list and its groups ------------------------
  async deleteSession(id: string): Promise<void> {
    const live = this.host.counter.capture();
    await this.host.api.deleteSession(id);
    if (!live()) return;
    if (this.openSessionId() === id) this.startNewSession();
    await this.reloadLists(live);
  }

  async renameSession(id: string, title: string): Promise<void> {
    const live = this.host.counter.capture();
    const reply = await this.host.api.renameSession(id, title);
    if (!live()) return;
    // The renamed session joins the list as the list's own sessions are read.
    const session = record(reply) ? normalizeSession(reply) : null;
    if (session && session.session_id === id) {
      this.host.update((s) => ({ sessions: upsertSession(s.sessions, session) }));
    }
    if (this.openSessionId() === id) {
      const fresh = await this.host.api.getSessionSnapshot(id).catch(() => null);
      if (live() && fresh && replySessionId(fresh) === id && this.openSessionId() === id) this.showSnapshot(fresh);
    }
  }

  private async applyGroups(call: Promise<unknown>, live: () => boolean): Promise<void> {
    const reply = await call;
    if (live()) this.host.update({ sessionGroups: groupsOf(reply) });
  }

  createSessionGroup(title: string): Promise<void> {
    const live = this.host.counter.capture();
    return this.applyGroups(this.host.api.createSessionGroup(title), live);
  }

  renameSessionGroup(groupId: string, title: string): Promise<void> {
    const live = this.host.counter.capture();
    return this.applyGroups(this.host.api.renameSessionGroup(groupId, title), live);
  }

  deleteSessionGroup(groupId: string): Promise<void> {
    const live = this.host.counter.capture();
    return this.applyGroups(this.host.api.deleteSessionGroup(groupId), live);
  }

  moveSessionToGroup(sessionId: string, groupId: string | null): Promise<void> {
    const live = this.host.counter.capture();
    return this.applyGroups(this.host.api.moveSessionToGroup(sessionId, groupId), live);
  }

  /** Classic UI: a new conversation inside a group, opened. */
  startSessionInGroup(groupId: string): Promise<Snapshot | null> {
    if (!this.host.policy.startsSessionsInGroups) return Promise.resolve(null);
    return this.createAndOpen({ intent_id: 'question', session_kind: 'adhoc' },
      (sessionId, live) => this.applyGroups(this.host.api.moveSessionToGroup(sessionId, groupId), live));
  }

  /** A new, empty question conversation (its intent chosen explicitly), opened. */
  startEmptySession(): Promise<Snapshot | null> {
    return this.createAndOpen({ intent_id: 'question', session_kind: 'adhoc', intent_explicit: true, draft_text: '' });
  }

  /**
   * Creates a conversation without a message and opens it, unless the user
   * opened another one meanwhile (it then only joins the list); null then.
   */
  private async createAndOpen(seed: Record<string, unknown>, then?: (sessionId: string, live: () => boolean) => Promise<void>): Promise<Snapshot | null> {
    const live = this.host.counter.capture();
    const current = this.captureOpen();
    const reply = await this.host.api.createSession(seed);
    if (!live()) return null;
    const sessionId = replySessionId(reply);
    if (!sessionId) throw new Error(STORE_TEXT.sendFailed);
    if (then) await then(sessionId, live);
    if (!current()) {
      if (live()) void this.refreshAfterRun(sessionId, live);
      return null;
    }
    const snapshot = this.showSnapshot(reply);
    void this.refreshAfterRun(sessionId, live);
    return snapshot;
  }

  // ---- search --------------------------------------------------------
  /** Runs a workspace search; only the latest search of this session applies its outcome. */
  async searchWorkspace(query: string): Promise<void> {
    if (this.host.policy.search === 'plain' && query.trim() === '') {
      this.clearSearch();
      return;
    }
    const seq = ++this.searchSeq;
    const alive = this.host.counter.capture();
    const live = () => alive() && seq === this.searchSeq;
    const { api, policy } = this.host;
    this.host.update({ searchStatus: 'loading', searchError: null });
    try {
      let results: SearchResult[];
      if (policy.search === 'plain') {
        const reply = await api.searchWorkspace(query);
        results = readSearchResults(Array.isArray(reply) ? reply : record(reply)?.results);
      } else {
        const [aggregate, resolve] = await Promise.all([
          api.searchWorkspaceAggregate(query),
          query === '' ? Promise.resolve(null) : api.resolveObjectWorkbench(query).catch(() => null),
        ]);
        if (!live()) return;
        results = aggregateResults(aggregate, resolve);
        const actionsError = aggregate?.actions_error;
        if (actionsError !== undefined && actionsError !== null && actionsError !== '') {
          this.host.update({ toastMessage: STORE_TEXT.actionsSearchUnavailable(errorMessage(actionsError)) });
        }
      }
      if (live()) this.host.update({ searchStatus: 'ready', searchResults: results, searchError: null });
    } catch (e) {
      if (live()) this.host.update({ searchStatus: 'failed', searchResults: [], searchError: errorMessage(e) });
    }
  }

  /** Forgets the results and voids every search still in flight. */
  clearSearch(): void {
    this.searchSeq += 1;
    this.host.update({ searchStatus: 'idle', searchResults: [], searchError: null });
  }

  /** A result with a conversation opens it; any other starts a conversation about it. */
  async openSearchResult(result: SearchResult): Promise<Snapshot | null> {
    if (typeof result.session_id === 'string' && result.session_id !== '') return this.openSession(result.session_id);
    return this.startRun({ intentId: 'question', text: STORE_TEXT.searchResultPrompt(storedText(result.title ?? '')) });
  }

  // ---- toast ---------------------------------------------------------
  showToast(text: string): void {
    this.host.update({ toastMessage: text });
  }

  clearToast(): void {
    this.host.update({ toastMessage: null });
  }
}
