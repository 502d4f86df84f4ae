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
 * Holds the send button busy until the call settles, whatever the wait
 * limit says, so a slow send can never be sent twice.
 */
export class SendGuard {
  private busy = false;
  private notice: string | null = null;

  constructor(
    private onChange: (s: SendGuardState) => void = () => {},
    private clock: Clock = systemClock,
    private limitMs = SEND_WAIT_LIMIT_MS,
  ) {}

  get state(): SendGuardState {
    return { busy: this.busy, notice: this.notice };
  }

  async run(send: () => Promise<unknown>): Promise<SendOutcome> {
    if (this.busy) return { kind: 'refused' };
    this.busy = true;
    this.notice = null;
    this.emit();
    let late = false;
    const timer = this.clock.setTimeout(() => {
      late = true;
      this.notice = T.slowResponse;
      this.emit();
    }, this.limitMs);
    try {
      await send();
      this.notice = null;
      return late ? { kind: 'late' } : { kind: 'sent' };
    } catch (error) {
      this.notice = null;
      return { kind: 'failed', message: sendErrorText(error) };
    } finally {
      this.clock.clearTimeout(timer);
      this.busy = false;
      this.emit();
    }
  }

  private emit(): void {
    this.onChange(this.state);
  }
}
