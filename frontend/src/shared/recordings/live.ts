// The live transcript of a microphone recording (upgrade UI only): the
// commands that follow the recording, the 200 ms reads while someone watches,
// and "重试实时转写". A failure here never stops the recording.
import type { RecordingHotwords } from './hotwords';
import type { ActionResult, RecordingsHost } from './host';
import { errorText, liveActive, liveChanged, normalizeLive, type LiveSnapshot } from './model';
import { REC_TEXT } from './strings';

const LIVE_EVERY_MS = 200;
const LIVE_RETRY_COOLDOWN_MS = 5000;

export interface LiveHost extends RecordingsHost {
  /** Whether live transcription commands are sent at all. */
  readonly enabled: boolean;
  hotwords: RecordingHotwords;
  /** Seconds recorded so far; the transcript resumes at that offset. */
  elapsedSeconds(): number;
  live(): LiveSnapshot;
  show(change: { live?: LiveSnapshot; liveRetryNotice?: string | null }): void;
}

export class LiveTranscription {
  private watchers = 0;
  private timer: unknown = null;
  private lastRetry: number | null = null;

  constructor(private readonly host: LiveHost) {}

  /** Sends one command (nothing when live transcription is off). */
  async command(input: Record<string, unknown>): Promise<ActionResult> {
    if (!this.host.enabled) return { ok: true };
    let result: ActionResult;
    try {
      const reply = await this.host.api.recordingsLiveCommand(input);
      result = reply?.ok === true ? { ok: true } : { ok: false, code: reply?.code || REC_TEXT.liveUnavailable, message: reply?.message };
    } catch (e) {
      result = { ok: false, code: REC_TEXT.liveUnavailable, message: errorText(e) };
    }
    void this.read();
    return result;
  }

  async start(): Promise<void> {
    if (this.host.enabled) await this.command({ op: 'start', hotwords: await this.host.hotwords.forLive(), start_offset_ms: 0 });
  }

  /** Resumes at the recording's current offset. */
  async resume(): Promise<ActionResult> {
    if (!this.host.enabled) return { ok: true };
    const hotwords = await this.host.hotwords.forLive();
    return this.command({ op: 'resume', hotwords, start_offset_ms: Math.round(this.host.elapsedSeconds() * 1000) });
  }

  /** "重试实时转写": resume with the current offset, at most once per 5 s. */
  async retry(): Promise<ActionResult> {
    if (!this.host.enabled) return { ok: false, code: REC_TEXT.liveUnavailable };
    const now = this.host.clock.now();
    if (this.lastRetry !== null && now - this.lastRetry < LIVE_RETRY_COOLDOWN_MS) {
      this.host.show({ liveRetryNotice: REC_TEXT.retryCooldown });
      return { ok: false, code: 'live_retry_cooldown', message: REC_TEXT.retryCooldown };
    }
    this.lastRetry = now;
    const result = await this.resume();
    this.host.show({ liveRetryNotice: result.ok ? null : REC_TEXT.retryFailed });
    return result.ok ? result : { ...result, message: REC_TEXT.retryFailed };
  }

  /** Follows the live transcript while active: a read every 200 ms. */
  watch(): () => void {
    this.watchers++;
    if (this.watchers === 1 && this.host.enabled) void this.read();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.watchers--;
      if (this.watchers === 0) {
        this.host.clock.clearTimeout(this.timer);
        this.timer = null;
      }
    };
  }

  private async read(): Promise<void> {
    if (!this.host.enabled) return;
    const session = this.host.session();
    try {
      const next = normalizeLive(await this.host.api.recordingsLiveSnapshot());
      if (session !== this.host.session()) return;
      if (liveChanged(this.host.live(), next)) this.host.show({ live: next });
    } catch {
      // a failed read keeps the last transcript; the next read tries again
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null || this.watchers === 0 || !liveActive(this.host.live())) return;
    this.timer = this.host.clock.setTimeout(() => {
      this.timer = null;
      void this.read();
    }, LIVE_EVERY_MS);
  }
}
