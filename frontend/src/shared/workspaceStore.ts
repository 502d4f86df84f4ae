// The session controller shared by both UIs: boot, login, logout, the open
// conversation with its event poll, and the synchronisation schedule. It
// knows nothing of React; the UIs subscribe to it.
import type { DesktopApi, SessionEvent, Variant } from './desktopApi';
import { systemClock, type Clock } from './clock';
import type { Intent } from './intentIcons';
import { batchEndsRun, normalizeSnapshot, reduceEvents, type Snapshot } from './reducer';
import { filterSessions, upsertSession, type SessionRecord } from './sessionFilter';
import { Observable } from './store';

export const SYNC_PULL_INTERVAL_MS = 900_000;
export const SETUP_CHECK_INTERVAL_MS = 15_000;
export const FIRST_SYNC_IDLE_MS = 3_000;
export const EXPIRY_LEAD_MS = 60_000;
export const EXPIRY_MAX_WAIT_MS = 3_600_000;
/** A deadline that a fire did not move forward is checked again after this long, not at once. */
export const EXPIRY_RECHECK_MS = 60_000;

export type Screen = 'setup' | 'login' | 'intake' | 'run';
export type RuntimeStatus = 'booting' | 'ready' | 'failed';

export interface DeploymentBinding {
  status?: string;
  has_login_selection?: boolean;
  deployment_id?: string;
  company_slug?: string;
  config_revision?: unknown;
  app_updater_enabled?: boolean;
  [key: string]: unknown;
}

export interface SetupState {
  status?: string;
  service_authenticated?: boolean | null;
  service_auth_expires_at?: string | null;
  current_company_slug?: string;
  model_configured?: boolean;
  [key: string]: unknown;
}

export interface Profile {
  user_id?: string;
  auth_user_id?: string;
  username?: string;
  display_name?: string;
  [key: string]: unknown;
}

export interface SessionGroups {
  version: number;
  updated_at: string;
  groups: Array<Record<string, unknown>>;
  ungrouped_session_ids: string[];
  repaired: boolean;
  [key: string]: unknown;
}

export const emptyGroups = (): SessionGroups => ({
  version: 1, updated_at: new Date(0).toISOString(), groups: [], ungrouped_session_ids: [], repaired: false,
});

export interface WorkspaceState {
  screen: Screen;
  runtimeStatus: RuntimeStatus;
  deploymentBinding: DeploymentBinding | null;
  setupState: SetupState | null;
  profile: Profile | null;
  devToolsAllowed: boolean;
  pocS2pEnabled: boolean;
  pendingAgentRuntime: string | null;
  intents: Intent[];
  workspaceOverview: unknown;
  sessions: SessionRecord[];
  sessionGroups: SessionGroups;
  selectedIntent: string | null;
  activeSnapshot: Snapshot | null;
  searchResults: unknown[];
  searchStatus: 'idle' | 'loading' | 'ready' | 'failed';
  searchError: string | null;
  toastMessage: string | null;
  /** Upgrade UI only: the conversation list is still being loaded after sign-in. */
  sessionsLoading: boolean;
  /** Upgrade UI only: raised whenever outputs may have changed. */
  artifactRevision: number;
}

export function initialScreen(search: string): Screen {
  const value = new URLSearchParams(search).get('screen');
  return value === 'setup' || value === 'intake' || value === 'run' ? value : 'login';
}

export function initialWorkspaceState(screen: Screen = 'login'): WorkspaceState {
  return {
    screen, runtimeStatus: 'booting', deploymentBinding: null, setupState: null, profile: null,
    devToolsAllowed: false, pocS2pEnabled: false, pendingAgentRuntime: null, intents: [],
    workspaceOverview: null, sessions: [], sessionGroups: emptyGroups(), selectedIntent: null,
    activeSnapshot: null, searchResults: [], searchStatus: 'idle', searchError: null, toastMessage: null,
    sessionsLoading: false, artifactRevision: 0,
  };
}

/** The window the store listens to and raises page events on. */
export interface PageWindow {
  addEventListener(type: string, fn: (e: Event) => void): void;
  removeEventListener(type: string, fn: (e: Event) => void): void;
  dispatchEvent(e: Event): boolean;
  isVisible(): boolean;
}

export function browserPageWindow(): PageWindow {
  return {
    addEventListener: (t, f) => (t === 'visibilitychange' ? document.addEventListener(t, f) : window.addEventListener(t, f)),
    removeEventListener: (t, f) => (t === 'visibilitychange' ? document.removeEventListener(t, f) : window.removeEventListener(t, f)),
    dispatchEvent: (e) => window.dispatchEvent(e),
    isVisible: () => document.visibilityState === 'visible',
  };
}

export interface StoreDeps {
  api: DesktopApi;
  variant: Variant;
  clock?: Clock;
  page?: PageWindow;
  developerMode?: () => boolean;
  log?: (...args: unknown[]) => void;
  initialScreen?: Screen;
}

export function parseExpiry(value: unknown): number | null {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const t = typeof value === 'number' ? value : Date.parse(value);
  return Number.isFinite(t) ? t : null;
}

export function expiryWait(deadline: number | null, now: number): number {
  if (deadline === null) return EXPIRY_MAX_WAIT_MS;
  const wait = deadline - now - EXPIRY_LEAD_MS;
  return Math.min(EXPIRY_MAX_WAIT_MS, wait > 0 ? wait : 0);
}

export class WorkspaceStore extends Observable<WorkspaceState> {
  readonly api: DesktopApi;
  private readonly variant: Variant;
  private readonly clock: Clock;
  private readonly page: PageWindow | null;
  private readonly developerMode: () => boolean;
  private readonly log: (...args: unknown[]) => void;

  private bootGeneration = 0;
  private disposed = false;
  private resumeCursors = new Map<string, number>();
  private unsubscribePoll: (() => void) | null = null;
  private polledSession: { id: string; cursor: number } | null = null;

  // schedule
  private firstSyncCleanup: (() => void) | null = null;
  private periodicCleanup: (() => void) | null = null;
  private expiryTimer: unknown = null;
  private expiryDeadline: number | null = null;
  private syncRunning = false;
  private validating = false;
  private expiryValidating = false;
  private loggingOut = false;

  constructor(deps: StoreDeps) {
    super(initialWorkspaceState(deps.initialScreen ?? 'login'));
    this.api = deps.api;
    this.variant = deps.variant;
    this.clock = deps.clock ?? systemClock;
    this.page = deps.page ?? null;
    this.developerMode = deps.developerMode ?? (() => false);
    this.log = deps.log ?? ((...args) => console.error(...args));
  }

  // ---- state helpers ------------------------------------------------
  private update(patch: Partial<WorkspaceState> | ((s: WorkspaceState) => Partial<WorkspaceState>)): void {
    if (this.disposed) return;
    this.setState(patch);
    this.reconcile();
  }

  private signedInReady(s: WorkspaceState = this.state): boolean {
    return s.runtimeStatus === 'ready' && s.setupState?.service_authenticated === true && s.screen !== 'login' && s.screen !== 'setup';
  }

  /** Starts or stops the work that depends on the state: the poll, the periodic timers, the expiry timer. */
  private reconcile(): void {
    const s = this.state;
    // open conversation poll
    const snap = s.activeSnapshot;
    const sessionId = snap?.session?.session_id;
    if (!snap || !sessionId) {
      this.stopPoll();
    } else {
      const snapCursor = typeof snap.eventCursor === 'number' ? snap.eventCursor : 0;
      if (!this.polledSession || this.polledSession.id !== sessionId || this.polledSession.cursor !== snapCursor) {
        this.startPoll(sessionId, snapCursor);
      }
    }
    // periodic work while signed in
    if (this.signedInReady()) {
      if (!this.periodicCleanup) this.startPeriodic();
      const deadline = parseExpiry(s.setupState?.service_auth_expires_at);
      if (s.setupState?.service_auth_expires_at && this.expiryTimer === null) {
        this.expiryDeadline = deadline;
        this.armExpiry(expiryWait(deadline, this.clock.now()));
      }
    } else {
      this.stopPeriodic();
      this.stopExpiry();
    }
  }

  // ---- polling the open conversation --------------------------------
  private startPoll(sessionId: string, snapCursor: number): void {
    this.stopPoll();
    const start = Math.max(this.resumeCursors.get(sessionId) ?? 0, snapCursor);
    this.polledSession = { id: sessionId, cursor: snapCursor };
    this.unsubscribePoll = this.api.subscribeSession(sessionId, start, (events, replyCursor) =>
      this.onEvents(sessionId, start, events, replyCursor));
  }

  private stopPoll(): void {
    this.unsubscribePoll?.();
    this.unsubscribePoll = null;
    this.polledSession = null;
  }

  /** Keeps the resume cursor at the larger of the counted position and the reply's cursor; it never goes down. */
  private onEvents(sessionId: string, start: number, events: SessionEvent[], replyCursor: number): void {
    const stored = this.resumeCursors.get(sessionId) ?? 0;
    const counted = Math.max(stored, start) + events.length;
    const next = Math.max(stored, counted, Number.isFinite(replyCursor) ? replyCursor : 0);
    this.resumeCursors.set(sessionId, next);
    this.receiveEvents(events);
    if (batchEndsRun(events)) void this.refreshAfterRun(sessionId);
  }

  receiveEvents(events: SessionEvent[]): void {
    const reduced = reduceEvents(
      { sessions: this.state.sessions, activeSnapshot: this.state.activeSnapshot },
      events,
      { now: this.clock.now, developerMode: this.developerMode },
    );
    const revision = events.some((e) => e.type === 'artifact.created' || e.type === 'artifact.updated');
    // The reduced snapshot keeps the polled cursor so the poll is not restarted.
    this.setState((s) => ({
      sessions: reduced.sessions,
      activeSnapshot: reduced.activeSnapshot,
      artifactRevision: revision ? s.artifactRevision + 1 : s.artifactRevision,
    }));
  }

  resumeCursorOf(sessionId: string): number | undefined {
    return this.resumeCursors.get(sessionId);
  }

  private async refreshAfterRun(sessionId: string | null): Promise<void> {
    const s = this.state;
    const [sessions, groups, overview, snapshot] = await Promise.all([
      this.api.listSessions().catch(() => s.sessions),
      this.api.listSessionGroups().catch(() => s.sessionGroups),
      this.api.getWorkspaceOverview().catch(() => s.workspaceOverview),
      sessionId ? this.api.getSessionSnapshot(sessionId).catch(() => null) : Promise.resolve(null),
    ]);
    this.update((cur) => {
      const patch: Partial<WorkspaceState> = {
        sessions: filterSessions(sessions), sessionGroups: (groups ?? emptyGroups()) as SessionGroups,
        workspaceOverview: overview, sessionsLoading: false,
      };
      if (snapshot && cur.activeSnapshot?.session?.session_id === sessionId) {
        patch.activeSnapshot = normalizeSnapshot(snapshot);
        patch.artifactRevision = cur.artifactRevision + 1;
      }
      return patch;
    });
  }

  // ---- boot ---------------------------------------------------------
  async boot(): Promise<void> {
    const generation = ++this.bootGeneration;
    this.cancelFirstSync();
    const live = () => !this.disposed && generation === this.bootGeneration;
    let binding: DeploymentBinding;
    try {
      binding = (await this.api.getDeploymentBinding()) as DeploymentBinding;
    } catch (e) {
      if (live()) {
        this.log('[workspace] boot failed', e);
        this.update({ runtimeStatus: 'failed' });
      }
      return;
    }
    if (!live()) return;
    if (binding?.status === 'unbound' || binding?.has_login_selection === false) {
      this.update({ screen: 'login', runtimeStatus: 'ready', deploymentBinding: binding });
      return;
    }
    try {
      const bootstrap = (await this.api.bootstrap()) as Record<string, unknown>;
      if (!live()) return;
      const setupState = (bootstrap.setupState ?? null) as SetupState | null;
      const signedIn = setupState?.status === 'ready' && !!bootstrap.profile && setupState?.service_authenticated === true;
      if (!signedIn) await this.api.logout();
      if (!live()) return;
      this.update({
        ...this.bootedPayload(bootstrap, binding),
        screen: signedIn ? 'intake' : 'login',
        sessionsLoading: signedIn && this.variant === 'upgrade',
      });
      if (signedIn) this.startFirstSync();
    } catch (e) {
      if (live()) {
        this.log('[workspace] boot failed', e);
        this.update({ runtimeStatus: 'failed' });
      }
    }
  }

  private bootedPayload(bootstrap: Record<string, unknown>, binding: DeploymentBinding | null): Partial<WorkspaceState> {
    return {
      runtimeStatus: 'ready',
      deploymentBinding: binding,
      setupState: (bootstrap.setupState ?? null) as SetupState | null,
      profile: (bootstrap.profile ?? null) as Profile | null,
      devToolsAllowed: bootstrap.devToolsAllowed === true,
      pocS2pEnabled: bootstrap.pocS2pEnabled === true,
      intents: (bootstrap.intents ?? []) as Intent[],
      workspaceOverview: bootstrap.workspaceOverview ?? null,
      sessions: filterSessions(bootstrap.sessions),
      sessionGroups: (bootstrap.sessionGroups ?? emptyGroups()) as SessionGroups,
      selectedIntent: null,
    };
  }

  // ---- login / setup / logout --------------------------------------
  async login(username: string, password: string): Promise<void> {
    const reply = (await this.api.login(username, password)) as Record<string, unknown>;
    const bootstrap = (reply.bootstrap ?? {}) as Record<string, unknown>;
    this.bootGeneration++;
    this.update({
      ...this.bootedPayload(bootstrap, (reply.deploymentBinding ?? null) as DeploymentBinding | null),
      screen: 'intake',
      sessionsLoading: this.variant === 'upgrade',
    });
    this.api.syncNow('login-completed').then(
      (result: unknown) => {
        if (this.variant === 'upgrade') void this.refreshAfterSync('login-completed', result);
      },
      (e: unknown) => {
        this.log('[workspace] Quor 登录后同步失败:', e);
        if (this.variant === 'upgrade') this.update({ sessionsLoading: false });
      },
    );
  }

  async completeLocalSetup(setup: Record<string, unknown>): Promise<void> {
    await this.api.completeLocalSetup(setup);
    const bootstrap = (await this.api.bootstrap()) as Record<string, unknown>;
    this.update({ ...this.bootedPayload(bootstrap, this.state.deploymentBinding), screen: 'login' });
  }

  async logout(): Promise<void> {
    if (this.loggingOut) return;
    this.loggingOut = true;
    this.bootGeneration++;
    this.cancelFirstSync();
    this.stopPeriodic();
    this.stopExpiry();
    this.stopPoll();
    this.resumeCursors.clear();
    this.update({ runtimeStatus: 'booting', activeSnapshot: null, searchResults: [], searchStatus: 'idle' });
    try {
      await this.api.logout();
      const binding = this.state.deploymentBinding;
      this.update({
        ...initialWorkspaceState('login'),
        runtimeStatus: 'ready',
        deploymentBinding: binding,
        artifactRevision: this.state.artifactRevision,
      });
    } catch (e) {
      this.log('[workspace] logout failed', e);
      this.update({ runtimeStatus: 'failed' });
    } finally {
      this.loggingOut = false;
    }
  }

  // ---- synchronisation ---------------------------------------------
  private dispatchSynced(reason: string, result: unknown): void {
    if (!this.page || this.disposed) return;
    try {
      this.page.dispatchEvent(new CustomEvent('quor:workspace-synced', { detail: { reason, result } }));
    } catch {
      // a listener's failure is not the store's
    }
  }

  private async refreshAfterSync(reason: string, result: unknown): Promise<void> {
    if (result && typeof result === 'object' && (result as { skipped?: unknown }).skipped === true) {
      this.update({ sessionsLoading: false });
      return;
    }
    try {
      const [sessions, groups, overview] = await Promise.all([
        this.api.listSessions(), this.api.listSessionGroups(), this.api.getWorkspaceOverview(),
      ]);
      this.update({
        sessions: filterSessions(sessions), sessionGroups: (groups ?? emptyGroups()) as SessionGroups,
        workspaceOverview: overview, sessionsLoading: false,
      });
    } catch (e) {
      this.log('[workspace] 同步后刷新工作区概览失败:', e);
      this.update({ sessionsLoading: false });
    }
    this.dispatchSynced(reason, result);
  }

  private startFirstSync(): void {
    this.cancelFirstSync();
    if (!this.page) return;
    const page = this.page;
    let timer: unknown = null;
    const fire = () => {
      cleanup();
      this.api.syncNow('app-open').then(
        (result: unknown) => this.refreshAfterSync('app-open', result),
        (e: unknown) => {
          this.log('[workspace] Quor 自动同步失败:', e);
          this.update({ sessionsLoading: false });
        },
      );
    };
    const restart = () => {
      if (timer !== null) this.clock.clearTimeout(timer);
      timer = this.clock.setTimeout(fire, FIRST_SYNC_IDLE_MS);
    };
    const cleanup = () => {
      if (timer !== null) this.clock.clearTimeout(timer);
      timer = null;
      page.removeEventListener('pointerdown', restart);
      page.removeEventListener('keydown', restart);
      if (this.firstSyncCleanup === cleanup) this.firstSyncCleanup = null;
    };
    page.addEventListener('pointerdown', restart);
    page.addEventListener('keydown', restart);
    this.firstSyncCleanup = cleanup;
    restart();
  }

  private cancelFirstSync(): void {
    this.firstSyncCleanup?.();
    this.firstSyncCleanup = null;
  }

  /** A scheduled synchronisation; a trigger that meets a running one is dropped. */
  async runSync(reason: string): Promise<void> {
    if (this.syncRunning) return;
    this.syncRunning = true;
    try {
      const valid = await this.validateServiceAuth();
      if (!valid) return;
      const result = await this.api.syncNow(reason);
      await this.refreshAfterSync(reason, result);
    } catch (e) {
      this.log('[workspace] Quor 定时同步失败:', e);
    } finally {
      this.syncRunning = false;
    }
  }

  /**
   * Validates the service session; one asked for while another runs counts as
   * passed, and so does a failed call. Only an explicit "not authenticated"
   * signs the user out.
   */
  async validateServiceAuth(): Promise<boolean> {
    if (this.validating) return true;
    this.validating = true;
    try {
      const reply = (await this.api.validateServiceAuth()) as { authenticated?: unknown } | null;
      if (reply && reply.authenticated === false) {
        void this.logout();
        return false;
      }
      return true;
    } catch {
      return true;
    } finally {
      this.validating = false;
    }
  }

  private startPeriodic(): void {
    const handles: unknown[] = [];
    let stopped = false;
    const every = (ms: number, fn: () => void) => {
      const tick = () => {
        if (stopped) return;
        fn();
        handles[idx] = this.clock.setTimeout(tick, ms);
      };
      const idx = handles.length;
      handles.push(this.clock.setTimeout(tick, ms));
    };
    void this.validateServiceAuth();
    every(SYNC_PULL_INTERVAL_MS, () => void this.runSync('pull-timer-15min'));
    every(SETUP_CHECK_INTERVAL_MS, () => {
      this.api.getSetupState().then((setup: any) => {
        if (!stopped && setup && setup.service_authenticated === false) void this.validateServiceAuth();
      }, () => {});
    });
    const onFocus = () => {
      void this.validateServiceAuth();
      void this.runSync('window-focus');
    };
    const onVisibility = () => {
      if (this.page && !this.page.isVisible()) return;
      void this.validateServiceAuth();
      void this.runSync('visibility-visible');
    };
    this.page?.addEventListener('focus', onFocus);
    this.page?.addEventListener('visibilitychange', onVisibility);
    this.periodicCleanup = () => {
      stopped = true;
      handles.forEach((h) => this.clock.clearTimeout(h));
      this.page?.removeEventListener('focus', onFocus);
      this.page?.removeEventListener('visibilitychange', onVisibility);
    };
  }

  private stopPeriodic(): void {
    this.periodicCleanup?.();
    this.periodicCleanup = null;
  }

  private armExpiry(wait: number): void {
    if (this.expiryTimer !== null) this.clock.clearTimeout(this.expiryTimer);
    this.expiryTimer = this.clock.setTimeout(() => void this.onExpiryTimer(), wait);
  }

  private stopExpiry(): void {
    if (this.expiryTimer !== null) this.clock.clearTimeout(this.expiryTimer);
    this.expiryTimer = null;
    this.expiryDeadline = null;
  }

  private async onExpiryTimer(): Promise<void> {
    const before = this.expiryDeadline;
    if (!this.expiryValidating) {
      this.expiryValidating = true;
      try {
        const reply = (await this.api.validateServiceAuth()) as Record<string, unknown> | null;
        if (reply && reply.authenticated === false && (reply.reason === 'invalid' || reply.reason === 'expired')) {
          this.stopExpiry();
          void this.logout();
          return;
        }
        if (reply && reply.authenticated === true && reply.expires_at !== undefined && reply.expires_at !== null) {
          this.expiryDeadline = parseExpiry(reply.expires_at);
        }
      } catch {
        // the old deadline stays
      } finally {
        this.expiryValidating = false;
      }
    }
    if (this.expiryTimer === null || !this.signedInReady()) return;
    const wait = expiryWait(this.expiryDeadline, this.clock.now());
    // A deadline already due that this fire did not move forward must not spin at 0 ms.
    const moved = this.expiryDeadline !== null && before !== null && this.expiryDeadline > before;
    this.armExpiry(!moved && wait < EXPIRY_RECHECK_MS ? EXPIRY_RECHECK_MS : wait);
  }

  // ---- conversations -----------------------------------------------
  openSnapshot(raw: unknown): Snapshot {
    const snapshot = normalizeSnapshot(raw);
    this.update((s) => ({
      screen: 'run', activeSnapshot: snapshot, pendingAgentRuntime: null,
      sessions: snapshot.session?.session_id ? upsertSession(s.sessions, snapshot.session) : s.sessions,
      artifactRevision: s.artifactRevision + 1,
    }));
    return snapshot;
  }

  selectIntent(id: string | null): void {
    this.update({ selectedIntent: id });
  }

  startNewSession(agentRuntime: string | null = null): void {
    this.update({
      screen: 'intake', selectedIntent: null, activeSnapshot: null, searchResults: [], searchStatus: 'idle',
      pendingAgentRuntime: agentRuntime,
    });
  }

  startNewS2pSession(): void {
    this.startNewSession('decision-poc');
  }

  async startRun(opts: {
    text?: string; files?: Array<Record<string, unknown>>; intentId?: string | null; hidden?: boolean;
    selectedSkill?: unknown; entry?: unknown; titleOverride?: string;
  }): Promise<Snapshot> {
    const s = this.state;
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
    if (this.variant === 'upgrade' && opts.titleOverride !== undefined) seed.title_override = opts.titleOverride;
    const snapshot = this.openSnapshot(await this.api.createSession(seed));
    void this.refreshAfterRun(snapshot.session?.session_id ?? null);
    return snapshot;
  }

  async sendCurrentMessage(opts: {
    text?: string; files?: Array<Record<string, unknown>>; intentId?: string | null; hidden?: boolean;
    selectedSkill?: unknown; artifactTarget?: unknown;
  }): Promise<void> {
    const snap = this.state.activeSnapshot;
    if (!snap || snap.session?.status === 'running') return;
    const input = {
      session_id: snap.session.session_id,
      intent_id: opts.intentId ?? (snap.session.intent_id as string | undefined) ?? this.state.selectedIntent ?? undefined,
      text: opts.text ?? '',
      source_drafts: (opts.files ?? []).map(sourceDraft),
      selected_skill: opts.selectedSkill,
      artifact_target: opts.artifactTarget,
      hidden_user_message: opts.hidden === true,
    };
    const reply = await this.api.submitUserMessage(input);
    if (reply && typeof reply === 'object' && (reply as Snapshot).session) this.openSnapshot(reply);
    void this.refreshAfterRun(snap.session.session_id);
  }

  async abortCurrentRun(): Promise<void> {
    const snap = this.state.activeSnapshot;
    if (!snap) return;
    const id = snap.session.session_id;
    await this.api.abortSession(id, '用户已停止本轮');
    const fresh = await this.api.getSessionSnapshot(id).catch(() => null);
    if (fresh) this.openSnapshot(fresh);
    void this.refreshAfterRun(null);
  }

  async openSession(id: string): Promise<Snapshot> {
    return this.openSnapshot(await this.api.getSessionSnapshot(id));
  }

  showToast(text: string): void {
    this.update({ toastMessage: text });
  }

  clearToast(): void {
    this.update({ toastMessage: null });
  }

  dispose(): void {
    this.stopPoll();
    this.stopPeriodic();
    this.stopExpiry();
    this.cancelFirstSync();
    this.disposed = true;
  }
}

export function sourceDraft(file: Record<string, unknown>): Record<string, unknown> {
  return {
    source_id: file.id, kind: file.kind, file_name: file.name, local_path: file.local_path,
    mime_type: file.mime_type, size_bytes: file.size_bytes, ingestion_status: 'uploaded',
  };
}
