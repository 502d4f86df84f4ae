// The recordings library's commands on jobs (also the classic page's and the
// meeting card's): processing, deleting, sharing, renaming, continuing in a
// conversation, the minutes and transcript documents, and 立即同步.
import type { ActionResult, RecordingsHost } from './host';
import {
  capabilityFailure, capabilityNotice, continueErrorText, errorText, recordingErrorText, savedFileName, syncResultText,
  type Job, type SyncMessage,
} from './model';
import { storedText } from '../displayText';
import { REC_TEXT, SYNC_TEXT, TITLE_TEXT } from './strings';

export interface LibraryHost extends RecordingsHost {
  /** Resolves once no refresh is under way. */
  refreshSettled(): Promise<void>;
  /** A refresh with a forced scan: true, or the error that stopped it. */
  forcedRefresh(): Promise<unknown>;
}

export class RecordingLibrary {
  constructor(private readonly host: LibraryHost) {}

  private get api() {
    return this.host.api;
  }

  /** Runs a job command; a failure answers its message, else the library's default text. */
  async jobAction(kind: 'retry' | 'regenerate', jobId: string, templateId?: string): Promise<ActionResult> {
    try {
      if (kind === 'retry') await this.api.recordingsRetry(jobId);
      else await this.api.recordingsRegenerate(jobId, templateId);
      void this.host.refresh(false);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: recordingErrorText(e) ?? REC_TEXT.libraryActionFailed };
    }
  }

  stopProcessing(jobId: string): Promise<unknown> {
    return this.api.recordingsStopProcessing(jobId);
  }

  resumeProcessing(jobId: string, mode: 'queue' | 'now'): Promise<unknown> {
    return this.api.recordingsResumeProcessing(jobId, mode);
  }

  retry(jobId: string): Promise<unknown> {
    return this.api.recordingsRetry(jobId);
  }

  deleteJob(jobId: string): Promise<unknown> {
    return this.api.recordingsDelete(jobId);
  }

  /** 分享给同事; the job's share state follows in the snapshot. */
  async shareJob(jobId: string, recipients: string[]): Promise<void> {
    await this.api.recordingsShare(jobId, recipients);
    void this.host.refresh(false);
  }

  /** The conversation the minutes continue in and the minutes' output there; rejects with the text to show. */
  async continueJob(jobId: string): Promise<{ sessionId: string; artifactId: string | null }> {
    let reply: unknown;
    try {
      reply = await this.api.recordingsContinue(jobId);
    } catch (e) {
      throw new Error(continueErrorText(e));
    }
    const r = (reply ?? {}) as { session_id?: unknown; artifact_id?: unknown };
    if (typeof r.session_id !== 'string' || !r.session_id) throw new Error(REC_TEXT.libraryActionFailed);
    return { sessionId: r.session_id, artifactId: typeof r.artifact_id === 'string' && r.artifact_id ? r.artifact_id : null };
  }

  /** Renames a meeting. An unchanged title is not sent. */
  async renameJob(jobId: string, title: string): Promise<ActionResult> {
    const next = title.trim();
    if (!next) return { ok: false, message: TITLE_TEXT.empty };
    const job = this.host.snapshot()?.jobs.find((j) => j.id === jobId);
    if (!job) return { ok: false, message: TITLE_TEXT.vanished };
    if (storedText(job.storedTitle) === next) return { ok: true };
    try {
      await this.api.recordingsUpdateTitle(jobId, next);
    } catch {
      await this.host.refresh(false);
      const still = this.host.snapshot()?.jobs.some((j) => j.id === jobId);
      return { ok: false, message: still === false ? TITLE_TEXT.vanished : TITLE_TEXT.failed };
    }
    await this.host.refresh(false);
    return { ok: true };
  }

  /** Saves a text to a file the user picks; the saved file's name, or null when the choice was cancelled. */
  async saveDocument(fileName: string, content: string): Promise<string | null> {
    return savedFileName(await this.api.recordingsSaveDocument(fileName, content), fileName);
  }

  revealSavedDocument(): Promise<unknown> {
    return this.api.recordingsRevealSavedDocument();
  }

  /** The minutes or the transcript of a job. */
  async readDocument(kind: 'note' | 'transcript', jobId: string): Promise<string> {
    const reply = kind === 'note' ? await this.api.recordingsNoteContent(jobId) : await this.api.recordingsTranscriptContent(jobId);
    return typeof reply?.content === 'string' ? reply.content : '';
  }

  /** The job as a fresh snapshot lists it (before playing its audio). */
  async freshJob(jobId: string): Promise<Job | null> {
    await this.host.refresh(false);
    return this.host.snapshot()?.jobs.find((j) => j.id === jobId) ?? null;
  }

  /**
   * 立即同步: a forced refresh (after one under way) while the audio
   * capability is checked. Answers the capability notice (if any) and the
   * sync result or failure.
   */
  async syncNow(): Promise<SyncMessage[]> {
    await this.host.refreshSettled();
    const before = this.host.snapshot();
    const [ok, capability] = await Promise.all([
      this.host.forcedRefresh(),
      this.api.recordingAudioCapability().then((r) => capabilityNotice(r), (e: unknown) => capabilityFailure(e)),
    ]);
    const out: SyncMessage[] = [];
    if (capability) out.push(capability);
    const after = this.host.snapshot();
    if (ok === true && after) out.push(syncResultText(before, after));
    else out.push({ text: ok === true ? SYNC_TEXT.failed : errorText(ok, SYNC_TEXT.failed), error: true });
    return out;
  }
}
