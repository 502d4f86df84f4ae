// One send at a time, with the composer's wait limit.
import { systemClock, type Clock } from '../clock';
import { sendErrorText } from './model';
import { COMPOSER_TEXT as T } from './strings';

/** The composer stops waiting after 60 s, as its text says; the request itself may run longer. */
export const SEND_WAIT_LIMIT_MS = 60_000;

export type SendOutcome =
  /** Sent in time: the composer clears text, files, skill and errors. */
  | { kind: 'sent' }
  /** Sent after the wait limit: the notice goes, the text stays. */
  | { kind: 'late' }
  | { kind: 'failed'; message: string }
  /** Another send is still in flight, or sending is not allowed now. */
  | { kind: 'refused' };

export interface SendGuardState {
  busy: boolean;
  notice: string | null;
}

/**
 * Holds the send button busy while the composer waits for a send. Past the
 * wait limit it stops waiting and offers a retry: sending the same message
 * again waits for the request still in flight instead of sending it twice;
 * any other message waits until that request has settled.
 */
export class SendGuard {
  private busy = false;
  private notice: string | null = null;
  private inFlight: { promise: Promise<unknown>; signature: string } | null = null;

  constructor(
    private onChange: (s: SendGuardState) => void = () => {},
    private clock: Clock = systemClock,
    private limitMs = SEND_WAIT_LIMIT_MS,
  ) {}

  get state(): SendGuardState {
    return { busy: this.busy, notice: this.notice };
  }

  /** `signature` names the message (text, files, skill, draft key): a retry carries the same one. */
  async run(send: () => Promise<unknown>, signature = ''): Promise<SendOutcome> {
    if (this.busy) return { kind: 'refused' };
    let request: Promise<unknown>;
    if (this.inFlight) {
      if (this.inFlight.signature !== signature) return { kind: 'refused' };
      request = this.inFlight.promise;
    } else {
      request = Promise.resolve().then(send);
      const current = { promise: request, signature };
      this.inFlight = current;
      const release = () => { if (this.inFlight === current) this.inFlight = null; };
      request.then(release, release);
    }
    this.busy = true;
    this.notice = null;
    this.emit();
    let late = false;
    const timer = this.clock.setTimeout(() => {
      late = true;
      this.busy = false;
      this.notice = T.slowResponse;
      this.emit();
    }, this.limitMs);
    try {
      await request;
      return late ? { kind: 'late' } : { kind: 'sent' };
    } catch (error) {
      return { kind: 'failed', message: sendErrorText(error) };
    } finally {
      this.clock.clearTimeout(timer);
      if (!late) this.busy = false;
      // The notice goes once the request settled and nobody waits for it any more.
      if (!this.busy) this.notice = null;
      this.emit();
    }
  }

  private emit(): void {
    this.onChange(this.state);
  }
}
