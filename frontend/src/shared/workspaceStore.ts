// The session controller shared by both UIs. Three parts share one state:
// the session (boot, login, logout and the session counter), the
// synchronisation schedule, and the conversations. The UIs' differences are
// one policy record each. It knows nothing of React; components select from it.
import { systemClock, type Clock } from './clock';
import type { DesktopApi, SessionEvent, Variant } from './desktopApi';
import type { KeyValueStore } from './storage';
import type { Snapshot } from './reducer';
import { Observable } from './store';
import { ConversationPart, type SendOptions, type StartRunOptions } from './workspace/conversation';
import type { Patch, PageWindow, StoreHost } from './workspace/host';
import { policyFor, type UiPolicy } from './workspace/policy';
import { SessionPart, type SignOutOutcome } from './workspace/session';
export type { SignOutOutcome } from './workspace/session';
import { SessionCounter } from './workspace/sessionCounter';
import { SyncSchedule } from './workspace/syncSchedule';
import { initialWorkspaceState, type Screen, type SearchResult, type WorkspaceState } from './workspace/types';

export { browserPageWindow, type PageWindow } from './workspace/host';
export { CLASSIC_POLICY, UPGRADE_POLICY, policyFor, type UiPolicy } from './workspace/policy';
export { sourceDraft, type SendOptions, type StartRunOptions } from './workspace/conversation';
export {
  EXPIRY_LEAD_MS, EXPIRY_MAX_WAIT_MS, EXPIRY_RECHECK_MS, FIRST_SYNC_IDLE_MS, SETUP_CHECK_INTERVAL_MS, SYNC_PULL_INTERVAL_MS,
  expiryWait, parseExpiry,
} from './workspace/syncSchedule';
export { STORE_TEXT } from './workspace/strings';
export * from './workspace/types';

export interface StoreDeps {
  api: DesktopApi;
  /** The UI's policy, or its variant name. */
  policy?: UiPolicy;
  variant?: Variant;
  clock?: Clock;
  page?: PageWindow;
  developerMode?: () => boolean;
  /** Where the page keeps what it shows beside the runtime's records; none when absent. */
  storage?: KeyValueStore | null;
  log?: (...args: unknown[]) => void;
  initialScreen?: Screen;
  /** Runs before each logout while the user is still signed in; a rejection keeps them signed in. */
  beforeLogout?: () => Promise<void>;
}

export class WorkspaceStore extends Observable<WorkspaceState> {
  readonly api: DesktopApi;
  readonly policy: UiPolicy;
  private readonly counter = new SessionCounter();
  private readonly session: SessionPart;
  private readonly schedule: SyncSchedule;
  private readonly conversation: ConversationPart;
  private disposed = false;

  constructor(deps: StoreDeps) {
    super(initialWorkspaceState(deps.initialScreen ?? 'login'));
    this.api = deps.api;
    this.policy = deps.policy ?? policyFor(deps.variant ?? 'classic');
    const host: StoreHost = {
      api: deps.api,
      policy: this.policy,
      clock: deps.clock ?? systemClock,
      page: deps.page ?? null,
      log: deps.log ?? ((...args) => console.error(...args)),
      counter: this.counter,
      developerMode: deps.developerMode ?? (() => false),
      storage: deps.storage ?? null,
      state: () => this.state,
      update: (patch) => this.update(patch),
    };
    this.conversation = new ConversationPart(host);
    // A sign-out the schedule starts has no caller to tell; the store shows it failed.
    this.schedule = new SyncSchedule(host, () => this.session.logout().then(() => undefined, () => undefined));
    this.session = new SessionPart(host, {
      signedIn: () => this.schedule.startFirstSync(),
      loggedIn: () => this.schedule.syncAfterLogin(),
      leaving: deps.beforeLogout ?? (async () => undefined),
      ending: () => {
        this.schedule.stopAll();
        this.conversation.stopSession();
      },
      ended: () => this.conversation.forgetCursors(),
    });
  }

  private update(patch: Patch): void {
    if (this.disposed) return;
    this.setState(patch);
    this.conversation.reconcile(this.state);
    this.schedule.reconcile(this.state);
  }

  // session
  boot(): Promise<void> {
    this.schedule.cancelFirstSync();
    return this.session.boot();
  }
  login(username: string, password: string): Promise<void> { return this.session.login(username, password); }
  completeLocalSetup(setup: Record<string, unknown>): Promise<void> { return this.session.completeLocalSetup(setup); }
  /**
   * Resolves once the session has ended (null when another sign-out was
   * already running or a later boot or login came first); rejects with the
   * core's error when the user is still signed in (the store is then "ready" again).
   */
  logout(): Promise<SignOutOutcome | null> { return this.session.logout(); }

  // schedule
  runSync(reason: string): Promise<void> { return this.schedule.runSync(reason); }
  validateServiceAuth(): Promise<boolean> { return this.schedule.validateServiceAuth(); }

  // conversations
  receiveEvents(events: SessionEvent[]): void { this.conversation.receiveEvents(events); }
  resumeCursorOf(sessionId: string): number | undefined { return this.conversation.resumeCursorOf(sessionId); }
  openSnapshot(raw: unknown): Snapshot { return this.conversation.openSnapshot(raw); }
  openSession(id: string): Promise<Snapshot | null> { return this.conversation.openSession(id); }
  selectIntent(id: string | null): void { this.conversation.selectIntent(id); }
  startNewSession(agentRuntime: string | null = null): void { this.conversation.startNewSession(agentRuntime); }
  startNewS2pSession(): void { this.conversation.startNewSession('decision-poc'); }
  startRun(opts: StartRunOptions): Promise<Snapshot | null> { return this.conversation.startRun(opts); }
  sendCurrentMessage(opts: SendOptions): Promise<void> { return this.conversation.sendCurrentMessage(opts); }
  abortCurrentRun(): Promise<void> { return this.conversation.abortCurrentRun(); }
  deleteSession(id: string): Promise<void> { return this.conversation.deleteSession(id); }
  renameSession(id: string, title: string): Promise<void> { return this.conversation.renameSession(id, title); }
  createSessionGroup(title: string): Promise<void> { return this.conversation.createSessionGroup(title); }
  renameSessionGroup(groupId: string, title: string): Promise<void> { return this.conversation.renameSessionGroup(groupId, title); }
  deleteSessionGroup(groupId: string): Promise<void> { return this.conversation.deleteSessionGroup(groupId); }
  moveSessionToGroup(sessionId: string, groupId: string | null): Promise<void> { return this.conversation.moveSessionToGroup(sessionId, groupId); }
  startSessionInGroup(groupId: string): Promise<Snapshot | null> { return this.conversation.startSessionInGroup(groupId); }
  startEmptySession(): Promise<Snapshot | null> { return this.conversation.startEmptySession(); }
  searchWorkspace(query: string): Promise<void> { return this.conversation.searchWorkspace(query); }
  clearSearch(): void { this.conversation.clearSearch(); }
  openSearchResult(result: SearchResult): Promise<Snapshot | null> { return this.conversation.openSearchResult(result); }
  showToast(text: string): void { this.conversation.showToast(text); }
  clearToast(): void { this.conversation.clearToast(); }

  /** The selected intent's record, or undefined. */
  selectedIntentRecord() {
    const s = this.state;
    return s.selectedIntent ? s.intents.find((i) => i.id === s.selectedIntent) : undefined;
  }

  dispose(): void {
    this.schedule.stopAll();
    this.conversation.stopPoll();
    this.counter.end();
    this.disposed = true;
  }
}
