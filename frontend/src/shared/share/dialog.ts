// The share dialog's life: one operation per dialog, followed every 250 ms,
// given up after five minutes, and deaf to anything after it closes.
import { systemClock, type Clock } from '../clock';
import { inFlight, needsFollow, readableShare, recordOf, timeoutText, uuidV4, type ShareRecord, type ShareTarget } from './model';
import { SHARE_TEXT as T } from './strings';
import { errorMessage } from '../errors';

export const SHARE_POLL_MS = 250;
export const SHARE_LIMIT_MS = 5 * 60_000;
export const RECEIPT_WRITE_FAILED = 'share_receipt_write_failed';

/** The commands the dialog uses, bound by the caller to the target's kind. */
export interface SharePort {
  create(target: ShareTarget, operationId: string, durationDays: number): Promise<unknown>;
  status(operationId: string): Promise<unknown>;
  cancel(operationId: string): Promise<unknown>;
  retryPersistence(operationId: string): Promise<unknown>;
  revoke(ticketId: string): Promise<unknown>;
  regenerate(ticketId: string, durationDays: number): Promise<unknown>;
}

export type SharePhase = 'selection' | 'loading' | 'result' | 'closed';

export interface ShareDialogState {
  phase: SharePhase;
  days: number;
  operationId: string | null;
  /** Shown in the selection phase when no operation id could be made. */
  setupError: string | null;
  record: ShareRecord | null;
  /** The timeout text, when the creation was given up. */
  timeout: string | null;
  revoked: boolean;
  busy: boolean;
  actionError: string | null;
}

/** A failed action's line: its message, else the dialog's own text. */
const actionFailure = (e: unknown): string => errorMessage(e, T.failedDefault);

export class ShareDialog {
  private s: ShareDialogState;
  private generation = 0;
  private timer: unknown = null;
  private startedAt = 0;
  /** The last link told to onShared. */
  private reported: string | null = null;

  constructor(
    private target: ShareTarget,
    private port: SharePort,
    private onChange: (s: ShareDialogState) => void = () => {},
    /** Told the link of every ready or regenerated share, so output rows can show it. */
    private onShared: (url: string, expiresAt?: unknown) => void = () => {},
    private clock: Clock = systemClock,
    makeId: () => string | null = () => uuidV4(),
  ) {
    const operationId = makeId();
    this.s = {
      phase: 'selection', days: 7, operationId, setupError: operationId ? null : T.noSecureRandom,
      record: null, timeout: null, revoked: false, busy: false, actionError: null,
    };
  }

  get state(): ShareDialogState {
    return this.s;
  }

  choosePeriod(days: number): void {
    if (this.s.phase !== 'closed') this.set({ days });
  }

  async create(): Promise<void> {
    const operationId = this.s.operationId;
    if (!operationId || this.s.phase !== 'selection') return;
    const generation = ++this.generation;
    this.startedAt = this.clock.now();
    this.set({ phase: 'loading', record: null, timeout: null });
    let record: ShareRecord;
    try {
      record = recordOf(await this.port.create(this.target, operationId, this.s.days));
    } catch (e) {
      // The failure as it came: the result reads it, with the dialog's own text for one without a message.
      record = { status: 'failed', error: e };
    }
    this.follow(generation, record);
  }

  async retrySave(): Promise<void> {
    const operationId = this.s.operationId;
    if (!operationId || this.s.phase !== 'result' || this.s.busy) return;
    const generation = ++this.generation;
    this.set({ busy: true, actionError: null });
    let record: ShareRecord;
    try {
      record = recordOf(await this.port.retryPersistence(operationId));
    } catch {
      record = { ...this.s.record, persistence_state: 'failed', error_code: RECEIPT_WRITE_FAILED };
    }
    if (generation !== this.generation) return;
    this.set({ busy: false });
    this.follow(generation, record);
  }

  async revoke(): Promise<void> {
    const ticketId = this.ticketId();
    if (!ticketId || this.s.busy) return;
    const generation = this.generation;
    this.set({ busy: true, actionError: null });
    try {
      await this.port.revoke(ticketId);
      if (generation === this.generation && this.s.phase !== 'closed') this.set({ busy: false, revoked: true });
    } catch (e) {
      if (generation === this.generation && this.s.phase !== 'closed') this.set({ busy: false, actionError: actionFailure(e) });
    }
  }

  async regenerate(days: number): Promise<void> {
    const ticketId = this.ticketId();
    if (!ticketId || this.s.busy) return;
    const generation = ++this.generation;
    this.startedAt = this.clock.now();
    this.set({ busy: true, actionError: null, days });
    try {
      const record = recordOf(await this.port.regenerate(ticketId, days));
      if (generation !== this.generation) return;
      this.set({ busy: false, revoked: false });
      this.follow(generation, record);
    } catch (e) {
      if (generation === this.generation && this.s.phase !== 'closed') this.set({ busy: false, actionError: actionFailure(e) });
    }
  }

  /** Closing while loading cancels the creation; whatever arrives later is dropped. */
  close(): void {
    if (this.s.phase === 'closed') return;
    const wasLoading = this.s.phase === 'loading';
    this.generation++;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.set({ phase: 'closed', busy: false });
    if (wasLoading && this.s.operationId) this.port.cancel(this.s.operationId).catch(() => {});
  }

  private ticketId(): string | null {
    const id = this.s.record?.ticket_id;
    return this.s.phase === 'result' && typeof id === 'string' && id ? id : null;
  }

  private follow(generation: number, record: ShareRecord): void {
    if (generation !== this.generation || this.s.phase === 'closed') return;
    const operationId = this.s.operationId!;
    if (inFlight(record) && this.clock.now() - this.startedAt >= SHARE_LIMIT_MS) {
      this.port.cancel(operationId).catch(() => {});
      this.set({ phase: 'result', record, timeout: timeoutText(record) });
      return;
    }
    this.set({ phase: inFlight(record) ? 'loading' : 'result', record, timeout: null });
    // The link exists once the share is ready, whether or not its receipt is saved here yet.
    if (record.status === 'ready' && typeof record.url === 'string' && record.url && record.url !== this.reported
      && readableShare(record.url, typeof record.view_code === 'string' ? record.view_code : '')) {
      this.reported = record.url;
      this.onShared(record.url, record.expires_at);
    }
    if (!needsFollow(record)) return;
    this.timer = this.clock.setTimeout(async () => {
      this.timer = null;
      let next: ShareRecord;
      try {
        next = recordOf(await this.port.status(operationId));
      } catch (e) {
        next = { status: 'failed', error: e };
      }
      this.follow(generation, next);
    }, SHARE_POLL_MS);
  }

  private set(patch: Partial<ShareDialogState>): void {
    this.s = { ...this.s, ...patch };
    this.onChange(this.s);
  }
}
