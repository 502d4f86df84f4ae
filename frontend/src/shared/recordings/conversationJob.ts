// The recording job of an open conversation: read at once and every 1.5 s
// until it is completed, failed or stopped. A failed read keeps the last job.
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
}

export class ConversationJobWatcher extends Observable<ConversationJobState> {
  private timer: unknown = null;
  private stopped = false;
  private request = 0;

  constructor(
    private api: Pick<RecordingsApi, 'recordingsOriginSessionJob'>, private sessionId: string, private clock: Clock = systemClock,
    /** Told every job read, so the conversation's composer stays locked while its job is processed. */
    private onJob?: (sessionId: string, job: Job | null) => void,
  ) {
    super({ job: null, loaded: false, error: null });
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
      this.setState({ job: same ? prev : job, loaded: true, error: null });
      this.onJob?.(this.sessionId, job);
      if (!job || !jobSettled(job)) this.timer = this.clock.setTimeout(() => void this.read(), JOB_POLL_MS);
    } catch {
      if (mine !== this.request || this.stopped) return;
      this.setState({ loaded: true, error: JOB_TEXT.readFailed });
    }
  }
}
