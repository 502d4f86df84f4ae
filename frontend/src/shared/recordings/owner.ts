// What the page holds about recordings for the one signed-in owner: who that
// is, the running recording's context, finished files waiting for the
// runtime, the interruption tracker and the last interruption. All of it is
// replaced in one place, reset(), when the owner changes (a sign-out, another
// account), so nothing one account recorded is reported to or acted on by the
// next.
import type { KeyValueStore } from '../storage';
import { InterruptionTracker } from '../updates/interruption';
import type { InterruptionRecord } from '../updates/recordingManager';
import { EMPTY_HANDOVERS, loadHandovers, saveHandovers, type OwnerHandovers } from './handovers';

/**
 * Whether two owner texts name the same owner. The core names a recording's
 * owner as the JSON text `["<deployment or legacy-root>","<user id>"]`, the
 * form the drafts use; a text of any other shape names nobody.
 */
export function sameOwner(a: string | null | undefined, b: string | null | undefined): boolean {
  const x = ownerParts(a);
  const y = ownerParts(b);
  return !!x && !!y && x[0] === y[0] && x[1] === y[1];
}

function ownerParts(text: string | null | undefined): [string, string] | null {
  if (!text) return null;
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v) || v.length !== 2 || typeof v[0] !== 'string' || typeof v[1] !== 'string' || !v[0] || !v[1]) return null;
    return [v[0], v[1]];
  } catch {
    return null;
  }
}

export class RecordingOwnerState {
  private ownerText: string | null = null;
  private sessionCount = 0;
  private stored: OwnerHandovers = EMPTY_HANDOVERS;
  private trackerNow: InterruptionTracker;
  private last: InterruptionRecord | null = null;
  private readonly interruptionListeners = new Set<(r: InterruptionRecord) => void>();
  private readonly resetListeners = new Set<() => void>();
  /** Paths being handed over now: one hand-over per path at a time. */
  readonly handingOver = new Set<string>();

  constructor(private readonly storage: KeyValueStore | null, private readonly now: () => number) {
    this.trackerNow = new InterruptionTracker(now);
  }

  get owner(): string | null {
    return this.ownerText;
  }

  /** Moves on at every reset (and when the app closes): a result read in an earlier session is dropped. */
  get session(): number {
    return this.sessionCount;
  }

  get handovers(): OwnerHandovers {
    return this.stored;
  }

  get tracker(): InterruptionTracker {
    return this.trackerNow;
  }

  get interruption(): InterruptionRecord | null {
    return this.last;
  }

  /** Whether a status's owner is the signed-in owner. */
  owns(statusOwner: string | null | undefined): boolean {
    return sameOwner(statusOwner, this.ownerText);
  }

  /** Ends the session without a change of owner (the app is closing). */
  endSession(): void {
    this.sessionCount++;
  }

  /**
   * Another owner (or nobody) is signed in: everything of the last one goes,
   * the new owner's hand-overs and context are read back, and the reset
   * listeners run before anything of the new owner is settled. False when the
   * owner is the same.
   */
  reset(owner: string | null): boolean {
    if (owner === this.ownerText) return false;
    this.ownerText = owner;
    this.sessionCount++;
    this.stored = loadHandovers(this.storage, owner);
    this.trackerNow = new InterruptionTracker(this.now);
    this.last = null;
    this.handingOver.clear();
    // A recording context that outlived the page (a restart, a reload) means a
    // recording was running when it was last seen: how it ended is reported
    // like any interruption once the status shows it stopped. A stopped
    // recording whose outcome the core kept is reported when that outcome shows.
    if (this.stored.context && !this.stored.context.outcomeKept) this.trackerNow.observe({ recording: true });
    for (const l of [...this.resetListeners]) l();
    return true;
  }

  /** Changes the owner's hand-overs and writes them to storage. */
  persist(change: Partial<OwnerHandovers>): void {
    this.stored = { ...this.stored, ...change };
    saveHandovers(this.storage, this.ownerText, this.stored);
  }

  publish(record: InterruptionRecord): void {
    this.last = record;
    for (const l of [...this.interruptionListeners]) l(record);
  }

  dismissInterruption(): void {
    this.last = null;
  }

  subscribeInterruptions(listener: (record: InterruptionRecord) => void): () => void {
    this.interruptionListeners.add(listener);
    return () => this.interruptionListeners.delete(listener);
  }

  /** Runs `listener` at every change of owner, before the new owner's recordings are settled. */
  onReset(listener: () => void): () => void {
    this.resetListeners.add(listener);
    return () => this.resetListeners.delete(listener);
  }
}
