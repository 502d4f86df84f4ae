// The rail's two counts: pending business flows (待办) and the materials badge
// (unread shared materials plus recordings still being worked on). Both load
// for a signed-in profile, every 10 s and whenever the user, the company or
// the action-item revision changes; the materials count also on window focus
// after 3 s without input and after a workspace synchronisation. A failure
// shows no badge; one refresh of each count runs at a time.
import type { Clock } from '../../shared/clock';
import { FLOWS_BADGE_REFRESH_MS, FOCUS_IDLE_MS, materialsBadgeCount } from '../shell/model';

export interface BadgeApi {
  listBusinessFlows(status: 'pending'): Promise<unknown>;
  listBusinessMaterials(request: Record<string, unknown>): Promise<unknown>;
}

/** Recording jobs as the recordings service knows them; null when they cannot be read. */
export type RecordingJobs = () => Promise<ReadonlyArray<{ status?: unknown }> | null>;

export interface BadgeSink {
  flows(count: number | null): void;
  materials(count: number | null): void;
}

const record = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});

/** The number of pending flows in a `quor_business_flows` reply: its total, else the length of `flows`. */
export function pendingFlowCount(reply: unknown): number | null {
  const r = record(reply);
  if (typeof r.total === 'number' && Number.isFinite(r.total)) return r.total;
  return Array.isArray(r.flows) ? r.flows.length : null;
}

export function materialsTotal(reply: unknown): number | null {
  const total = record(reply).total;
  return typeof total === 'number' && Number.isFinite(total) ? total : null;
}

export const UNREAD_SHARED_REQUEST = { category: 'shared', time_range: 'all', read_state: 'unread', limit: 1 } as const;

export class BadgeService {
  private context: string | null = null;
  private generation = 0;
  private timer: unknown = null;
  private flowsInFlight = false;
  private materialsInFlight = false;
  private lastInput = -Infinity;

  constructor(
    private readonly api: BadgeApi,
    private readonly recordingJobs: RecordingJobs,
    private readonly clock: Clock,
    private readonly sink: BadgeSink,
  ) {}

  /**
   * Who the counts are for: null on the login and set-up screens or without a
   * profile; any change of user, company or revision loads both counts again.
   */
  setContext(context: string | null): void {
    if (context === this.context) return;
    this.context = context;
    this.generation += 1;
    this.flowsInFlight = false;
    this.materialsInFlight = false;
    this.stopTimer();
    if (context === null) {
      this.sink.flows(null);
      this.sink.materials(null);
      return;
    }
    this.tick();
  }

  private tick(): void {
    void this.refreshFlows();
    void this.refreshMaterials();
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.tick();
    }, FLOWS_BADGE_REFRESH_MS);
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  /** Pointer or key input: a focus soon after does not count as a return to the window. */
  input(): void {
    this.lastInput = this.clock.now();
  }

  focus(): void {
    if (this.clock.now() - this.lastInput >= FOCUS_IDLE_MS) void this.refreshMaterials();
  }

  workspaceSynced(): void {
    void this.refreshMaterials();
  }

  async refreshFlows(): Promise<void> {
    if (this.context === null || this.flowsInFlight) return;
    const gen = this.generation;
    this.flowsInFlight = true;
    let count: number | null;
    try {
      count = pendingFlowCount(await this.api.listBusinessFlows('pending'));
    } catch {
      count = null;
    }
    if (gen !== this.generation) return;
    this.flowsInFlight = false;
    this.sink.flows(count);
  }

  async refreshMaterials(): Promise<void> {
    if (this.context === null || this.materialsInFlight) return;
    const gen = this.generation;
    this.materialsInFlight = true;
    let count: number | null;
    try {
      const [shared, jobs] = await Promise.all([
        this.api.listBusinessMaterials({ ...UNREAD_SHARED_REQUEST }).then(materialsTotal, () => null),
        this.recordingJobs().catch(() => null),
      ]);
      count = materialsBadgeCount(shared, jobs);
    } catch {
      count = null;
    }
    if (gen !== this.generation) return;
    this.materialsInFlight = false;
    this.sink.materials(count);
  }

  dispose(): void {
    this.stopTimer();
    this.generation += 1;
    this.context = null;
  }
}
