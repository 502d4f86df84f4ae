// The loop that runs while the start page shows for a user without an
// operating overview: every 3 s it reloads the overview and reads the
// preparation status, and starts the preparation when it has not started.
// One tick at a time; a tick that is still running when the page hides and
// shows again is not doubled.
//
// A failed preparation is started again automatically at most once in the
// page's life: each start may run a model generation, so a preparation that
// keeps failing waits for the retry button instead of restarting every tick.
import { systemClock, type Clock } from '../clock';
import { Observable } from '../store';
import { loopContinues, TICK_MS, type OverviewSnapshot, type PreparationStatus } from './model';

export interface PreparationDeps {
  /** Reloads the operating overview (the work panel's overview model). */
  reloadOverview(): Promise<OverviewSnapshot>;
  getStatus(): Promise<PreparationStatus>;
  start(options: { reason: string; force: boolean }): Promise<unknown>;
  clock?: Clock;
}

export interface PreparationState {
  overview: OverviewSnapshot | null;
  overviewLoading: boolean;
  status: PreparationStatus | null;
  starting: boolean;
  /** "先进入 Quor" was chosen: the start page shows for the rest of the page's life. */
  continued: boolean;
  /** When the loop first ran on a shown page, for the steps. */
  since: number | null;
}

export class PreparationLoop extends Observable<PreparationState> {
  private shown = false;
  private ticking = false;
  private timer: unknown = null;
  private failedRestartUsed = false;
  private generation = 0;
  private readonly clock: Clock;

  constructor(private deps: PreparationDeps) {
    super({ overview: null, overviewLoading: false, status: null, starting: false, continued: false, since: null });
    this.clock = deps.clock ?? systemClock;
  }

  /** The start page shows: run a tick now unless one is running or due. */
  show(): void {
    this.shown = true;
    if (this.state.since === null) this.setState({ since: this.clock.now() });
    this.kick();
  }

  /** The start page hides: nothing further is scheduled. */
  hide(): void {
    this.shown = false;
    this.cancelTimer();
  }

  /** Another user or company: earlier replies are dropped and the overview is read afresh. */
  reset(): void {
    this.generation += 1;
    this.cancelTimer();
    this.ticking = false;
    this.setState({ overview: null, overviewLoading: false, status: null, starting: false, since: this.shown ? this.clock.now() : null });
    if (this.shown) this.kick();
  }

  continueToStart(): void {
    this.setState({ continued: true });
  }

  /** The retry button: a forced start, then the loop goes on. */
  async retry(): Promise<void> {
    if (this.state.starting) return;
    const gen = this.generation;
    this.setState({ starting: true });
    try {
      await this.deps.start({ reason: 'ui-retry', force: true });
    } catch {
      // The status read below shows what the runtime says.
    }
    if (gen !== this.generation) return;
    this.setState({ starting: false, since: this.clock.now() });
    this.cancelTimer();
    this.kick();
  }

  private kick(): void {
    if (!this.shown || this.ticking || this.timer !== null) return;
    void this.tick();
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private async readStatus(gen: number): Promise<void> {
    try {
      const status = await this.deps.getStatus();
      if (gen === this.generation) this.setState({ status: status && typeof status === 'object' ? status : null });
    } catch {
      // Keep the last status; the next tick reads it again.
    }
  }

  private async tick(): Promise<void> {
    const gen = this.generation;
    this.ticking = true;
    try {
      this.setState({ overviewLoading: true });
      try {
        const overview = await this.deps.reloadOverview();
        if (gen === this.generation) this.setState({ overview });
      } catch {
        // Keep the last overview.
      }
      if (gen !== this.generation) return;
      this.setState({ overviewLoading: false });
      await this.readStatus(gen);
      if (gen !== this.generation) return;
      if (this.shouldStart()) {
        this.setState({ starting: true });
        try {
          await this.deps.start({ reason: 'ui-missing-overview', force: false });
        } catch {
          // The status read below shows what the runtime says.
        }
        if (gen !== this.generation) return;
        this.setState({ starting: false });
        await this.readStatus(gen);
      }
    } finally {
      if (gen === this.generation) this.ticking = false;
    }
    if (gen !== this.generation) return;
    if (this.shown && loopContinues(this.state.overview?.entryCount ?? 0, this.state.status)) {
      this.timer = this.clock.setTimeout(() => {
        this.timer = null;
        this.kick();
      }, TICK_MS);
    }
  }

  private shouldStart(): boolean {
    const { overview, status } = this.state;
    if ((overview?.entryCount ?? 0) > 0 || status?.runtime_credential_available !== true) return false;
    if (status.status === 'not_started') return true;
    if (status.status === 'failed' && !this.failedRestartUsed) {
      this.failedRestartUsed = true;
      return true;
    }
    return false;
  }
}
