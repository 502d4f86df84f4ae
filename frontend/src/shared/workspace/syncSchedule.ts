// The synchronisation schedule of the workspace store: the idle-gated first
// synchronisation, the periodic work while signed in, the service-session
// validation and its expiry timer.
import { filterSessions } from '../sessionFilter';
import type { StoreHost } from './host';
import { groupsOf, type WorkspaceState } from './types';

export const SYNC_PULL_INTERVAL_MS = 900_000;
export const SETUP_CHECK_INTERVAL_MS = 15_000;
export const FIRST_SYNC_IDLE_MS = 3_000;
export const EXPIRY_LEAD_MS = 60_000;
export const EXPIRY_MAX_WAIT_MS = 3_600_000;
/** A deadline that a fire did not move forward is checked again after this long, not at once. */
export const EXPIRY_RECHECK_MS = 60_000;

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

export function signedInReady(s: WorkspaceState): boolean {
  return s.runtimeStatus === 'ready' && s.setupState?.service_authenticated === true && s.screen !== 'login' && s.screen !== 'setup';
}

const isSkipped = (result: unknown) => !!result && typeof result === 'object' && (result as { skipped?: unknown }).skipped === true;

export class SyncSchedule {
  private firstSyncCleanup: (() => void) | null = null;
  private periodicCleanup: (() => void) | null = null;
  private expiryTimer: unknown = null;
  private expiryDeadline: number | null = null;
  private syncRunning = false;
  private validating = false;
  private expiryValidating = false;

  /** `logout` is the session part's logout flow, started by a not-authenticated reply. */
  constructor(private readonly host: StoreHost, private readonly logout: () => Promise<void>) {}

  /** Starts or stops the periodic work and the expiry timer as the sign-in state changes. */
  reconcile(s: WorkspaceState): void {
    if (signedInReady(s)) {
      if (!this.periodicCleanup) this.startPeriodic();
      if (s.setupState?.service_auth_expires_at && this.expiryTimer === null) {
        const deadline = parseExpiry(s.setupState.service_auth_expires_at);
        this.expiryDeadline = deadline;
        this.armExpiry(expiryWait(deadline, this.host.clock.now()));
      }
    } else {
      this.stopPeriodic();
      this.stopExpiry();
    }
  }

  stopAll(): void {
    this.cancelFirstSync();
    this.stopPeriodic();
    this.stopExpiry();
  }

  private dispatchSynced(reason: string, result: unknown): void {
    const page = this.host.page;
    if (!page) return;
    try {
      page.dispatchEvent(new CustomEvent('quor:workspace-synced', { detail: { reason, result } }));
    } catch {
      // a listener's failure is not the store's
    }
  }

  /** After a synchronisation of this session: the lists and overview, then the page event. */
  async refreshAfterSync(reason: string, result: unknown, live: () => boolean): Promise<void> {
    if (!live()) return;
    const tracks = this.host.policy.tracksSessionsLoading;
    if (isSkipped(result)) {
      if (tracks) this.host.update({ sessionsLoading: false });
      return;
    }
    const { api } = this.host;
    try {
      const [sessions, groups, overview] = await Promise.all([api.listSessions(), api.listSessionGroups(), api.getWorkspaceOverview()]);
      if (!live()) return;
      this.host.update({ sessions: filterSessions(sessions), sessionGroups: groupsOf(groups), workspaceOverview: overview, sessionsLoading: false });
    } catch (e) {
      if (!live()) return;
      this.host.log('[workspace] 同步后刷新工作区概览失败:', e);
      if (tracks) this.host.update({ sessionsLoading: false });
    }
    this.dispatchSynced(reason, result);
  }

  /** The "login-completed" synchronisation, sent without waiting for it. */
  syncAfterLogin(): void {
    const live = this.host.counter.capture();
    const { policy } = this.host;
    this.host.api.syncNow('login-completed').then(
      (result) => {
        if (policy.refreshesAfterLoginSync) void this.refreshAfterSync('login-completed', result, live);
      },
      (e: unknown) => {
        if (!live()) return;
        this.host.log('[workspace] Quor 登录后同步失败:', e);
        if (policy.tracksSessionsLoading) this.host.update({ sessionsLoading: false });
      },
    );
  }

  /** Waits for 3 s without pointer or key input, then synchronises with reason "app-open". */
  startFirstSync(): void {
    this.cancelFirstSync();
    const page = this.host.page;
    if (!page) return;
    const { clock } = this.host;
    const live = this.host.counter.capture();
    let timer: unknown = null;
    const fire = () => {
      cleanup();
      if (!live()) return;
      this.host.api.syncNow('app-open').then(
        (result) => this.refreshAfterSync('app-open', result, live),
        (e: unknown) => {
          if (!live()) return;
          this.host.log('[workspace] Quor 自动同步失败:', e);
          if (this.host.policy.tracksSessionsLoading) this.host.update({ sessionsLoading: false });
        },
      );
    };
    const restart = () => {
      if (timer !== null) clock.clearTimeout(timer);
      timer = clock.setTimeout(fire, FIRST_SYNC_IDLE_MS);
    };
    const cleanup = () => {
      if (timer !== null) clock.clearTimeout(timer);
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

  cancelFirstSync(): void {
    this.firstSyncCleanup?.();
    this.firstSyncCleanup = null;
  }

  /** A scheduled synchronisation; a trigger that meets a running one is dropped. */
  async runSync(reason: string): Promise<void> {
    if (this.syncRunning) return;
    this.syncRunning = true;
    const live = this.host.counter.capture();
    try {
      const valid = await this.validateServiceAuth();
      if (!valid || !live()) return;
      const result = await this.host.api.syncNow(reason);
      await this.refreshAfterSync(reason, result, live);
    } catch (e) {
      if (live()) this.host.log('[workspace] Quor 定时同步失败:', e);
    } finally {
      this.syncRunning = false;
    }
  }

  /**
   * Validates the service session; one asked for while another runs counts as
   * passed, and so does a failed call. Only an explicit "not authenticated"
   * of this session signs the user out.
   */
  async validateServiceAuth(): Promise<boolean> {
    if (this.validating) return true;
    this.validating = true;
    const live = this.host.counter.capture();
    try {
      const reply = await this.host.api.validateServiceAuth();
      if (!live()) return true;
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
    const { clock, page } = this.host;
    const live = this.host.counter.capture();
    const handles: unknown[] = [];
    let stopped = false;
    const every = (ms: number, fn: () => void) => {
      const idx = handles.length;
      const tick = () => {
        if (stopped) return;
        fn();
        handles[idx] = clock.setTimeout(tick, ms);
      };
      handles.push(clock.setTimeout(tick, ms));
    };
    void this.validateServiceAuth();
    every(SYNC_PULL_INTERVAL_MS, () => void this.runSync('pull-timer-15min'));
    every(SETUP_CHECK_INTERVAL_MS, () => {
      this.host.api.getSetupState().then((setup) => {
        if (!stopped && live() && setup && setup.service_authenticated === false) void this.validateServiceAuth();
      }, () => {});
    });
    const onFocus = () => {
      void this.validateServiceAuth();
      void this.runSync('window-focus');
    };
    const onVisibility = () => {
      if (page && !page.isVisible()) return;
      void this.validateServiceAuth();
      void this.runSync('visibility-visible');
    };
    page?.addEventListener('focus', onFocus);
    page?.addEventListener('visibilitychange', onVisibility);
    this.periodicCleanup = () => {
      stopped = true;
      handles.forEach((h) => clock.clearTimeout(h));
      page?.removeEventListener('focus', onFocus);
      page?.removeEventListener('visibilitychange', onVisibility);
    };
  }

  private stopPeriodic(): void {
    this.periodicCleanup?.();
    this.periodicCleanup = null;
  }

  private armExpiry(wait: number): void {
    if (this.expiryTimer !== null) this.host.clock.clearTimeout(this.expiryTimer);
    this.expiryTimer = this.host.clock.setTimeout(() => void this.onExpiryTimer(), wait);
  }

  private stopExpiry(): void {
    if (this.expiryTimer !== null) this.host.clock.clearTimeout(this.expiryTimer);
    this.expiryTimer = null;
    this.expiryDeadline = null;
  }

  private async onExpiryTimer(): Promise<void> {
    const live = this.host.counter.capture();
    const before = this.expiryDeadline;
    if (!this.expiryValidating) {
      this.expiryValidating = true;
      try {
        const reply = await this.host.api.validateServiceAuth();
        if (!live()) return;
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
    if (!live() || this.expiryTimer === null || !signedInReady(this.host.state())) return;
    const wait = expiryWait(this.expiryDeadline, this.host.clock.now());
    // A deadline already due that this fire did not move forward must not spin at 0 ms.
    const moved = this.expiryDeadline !== null && before !== null && this.expiryDeadline > before;
    this.armExpiry(!moved && wait < EXPIRY_RECHECK_MS ? EXPIRY_RECHECK_MS : wait);
  }
}
