// The recording job of an open conversation: read at once and every 1.5 s
// until it is completed, failed or stopped. A failed read keeps the last job.
// A recording the core keeps for its owner's next sign-in has no job yet: the
// conversation says so instead, and reads on until the job is there.
import { systemClock, type Clock } from '../clock';
import { Observable } from '../store';
import type { RecordingsApi } from './api';
import { jobSettled, normalizeJob, type Job } from './model';
import { JOB_TEXT } from './strings';

export const JOB_POLL_MS = 1500;

export interface ConversationJobState {
  job: Job | null;
  loaded: boolean;
  error: string | null;
  /** Said in place of a job while the conversation's recording waits for its owner's next sign-in. */
  note: string | null;
}

export class ConversationJobWatcher extends Observable<ConversationJobState> {
  private timer: unknown = null;
  private stopped = false;
  private request = 0;

  constructor(
    private api: Pick<RecordingsApi, 'recordingsOriginSessionJob'>, private sessionId: string, private clock: Clock = systemClock,
    /** Told every job read, so the conversation's composer stays locked while its job is processed. */
    private onJob?: (sessionId: string, job: Job | null) => void,
    /** Whether the conversation's stopped recording is kept for its owner's next sign-in, not handed over yet. */
    private kept: () => boolean = () => false,
  ) {
    super({ job: null, loaded: false, error: null, note: null });
  }

  start(): () => void {
    this.stopped = false;
    void this.read();
    return () => this.stop();
  }

  stop(): void {
    this.stopped = true;
    this.request++;
    this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * "重试读取录音处理状态", and reading again after the job was sent back to
   * work (a regenerate) or the recordings were refreshed: the polling resumes
   * until the job is settled again.
   */
  retry(): void {
    if (this.stopped) return;
    this.clock.clearTimeout(this.timer);
    this.timer = null;
    void this.read();
  }

  private async read(): Promise<void> {
    const mine = ++this.request;
    try {
      const reply = await this.api.recordingsOriginSessionJob({ session_id: this.sessionId });
      if (mine !== this.request || this.stopped) return;
      const job = reply?.job ? normalizeJob(reply.job) : null;
      const prev = this.state.job;
      const same = prev && job && JSON.stringify(prev) === JSON.stringify(job);
      this.setState({ job: same ? prev : job, loaded: true, error: null, note: !job && this.kept() ? JOB_TEXT.keptForSignIn : null });
      this.onJob?.(this.sessionId, job);
      if (!job || !jobSettled(job)) this.timer = this.clock.setTimeout(() => void this.read(), JOB_POLL_MS);
    } catch {
      if (mine !== this.request || this.stopped) return;
      if (!this.state.job && this.kept()) {
        // The runtime answers once the owner is signed in again and the recording handed over.
        this.setState({ loaded: true, error: null, note: JOB_TEXT.keptForSignIn });
        this.timer = this.clock.setTimeout(() => void this.read(), JOB_POLL_MS);
        return;
      }
      this.setState({ loaded: true, error: JOB_TEXT.readFailed, note: null });
    }
  }
}
