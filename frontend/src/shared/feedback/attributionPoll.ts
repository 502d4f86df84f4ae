// Follows an error attribution after a bad answer: every 3 s, for at most 5 minutes.
import { readAttributionResult, type AttributionResult } from '../attribution';
import { systemClock, type Clock } from '../clock';
import { errorMessage } from '../errors';
import { FEEDBACK_TEXT as T } from './strings';

export const ATTRIBUTION_POLL_MS = 3_000;
export const ATTRIBUTION_LIMIT_MS = 5 * 60_000;

export type AttributionState =
  | { kind: 'polling' }
  | { kind: 'ready'; result: AttributionResult }
  | { kind: 'failed'; message: string; attempts: number | null }
  /** Gave up after five minutes, or stopped: nothing is shown. */
  | { kind: 'none' };

/**
 * Reads one reply: `{ result }` when the report exists; otherwise the task as
 * `{ task: { state, last_error, attempts } }` (or the same keys at the top).
 * Null means keep waiting.
 */
export function readAttribution(reply: unknown): Exclude<AttributionState, { kind: 'polling' } | { kind: 'none' }> | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as Record<string, unknown>;
  if (r.result !== undefined && r.result !== null) {
    const result = readAttributionResult(r.result);
    return result ? { kind: 'ready', result } : { kind: 'failed', message: T.attributionBadFormat, attempts: null };
  }
  const task = (r.task && typeof r.task === 'object' ? r.task : r) as Record<string, unknown>;
  const state = task.state ?? task.status;
  if (state === 'pending' || state === 'running') return null;
  if (state === 'failed') {
    const lastError = errorMessage(task.last_error, T.attributionFailedUnknown);
    const attempts = typeof task.attempts === 'number' && Number.isFinite(task.attempts) ? task.attempts : null;
    return { kind: 'failed', message: lastError, attempts };
  }
  if (state === undefined && r.task === undefined && r.exists !== true) return null;
  // A record exists but holds no readable result.
  return { kind: 'failed', message: T.attributionBadFormat, attempts: null };
}

export type GetAttribution = (input: { session_id: string; trace_id: string }) => Promise<unknown>;

export class AttributionPoll {
  private state: AttributionState = { kind: 'none' };
  private timer: unknown = null;
  private generation = 0;

  constructor(
    private get: GetAttribution,
    private onChange: (s: AttributionState) => void,
    private clock: Clock = systemClock,
  ) {}

  get current(): AttributionState {
    return this.state;
  }

  /** Polls until a result or failure, for at most five minutes. */
  start(sessionId: string, traceId: string): void {
    this.stop();
    const generation = ++this.generation;
    const deadline = this.clock.now() + ATTRIBUTION_LIMIT_MS;
    this.set({ kind: 'polling' });
    const tick = async () => {
      this.timer = null;
      let outcome: ReturnType<typeof readAttribution> = null;
      try {
        outcome = readAttribution(await this.get({ session_id: sessionId, trace_id: traceId }));
      } catch {
        outcome = null;
      }
      if (generation !== this.generation) return;
      if (outcome) { this.set(outcome); return; }
      if (this.clock.now() + ATTRIBUTION_POLL_MS > deadline) { this.set({ kind: 'none' }); return; }
      this.timer = this.clock.setTimeout(() => void tick(), ATTRIBUTION_POLL_MS);
    };
    void tick();
  }

  /** A message already decided bad is looked up once when it is shown. */
  async lookUpOnce(sessionId: string, traceId: string): Promise<void> {
    const generation = ++this.generation;
    let outcome: ReturnType<typeof readAttribution> = null;
    try { outcome = readAttribution(await this.get({ session_id: sessionId, trace_id: traceId })); } catch { outcome = null; }
    if (generation === this.generation && outcome) this.set(outcome);
  }

  stop(): void {
    this.generation++;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    if (this.state.kind === 'polling') this.set({ kind: 'none' });
  }

  private set(s: AttributionState): void {
    this.state = s;
    this.onChange(s);
  }
}

/** "归因失败" detail line: the error and, when known, the attempts. */
export function attributionFailureText(s: { message: string; attempts: number | null }): string {
  return s.attempts === null ? s.message : `${s.message}${T.attributionAttempts(s.attempts)}`;
}
