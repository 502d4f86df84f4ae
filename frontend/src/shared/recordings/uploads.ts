// Uploading audio files: picked files go to the runtime, in a new
// conversation of their own when the UI keeps one per upload.
import type { PickedFile } from './api';
import type { ConversationPort, RecordingsHost, UploadReport } from './host';
import { errorText, originTitle, readIngestReply, uploadOutcome, type IngestReply } from './model';
import { REC_TEXT } from './strings';
import type { RecordingTemplates } from './templates';

export const UPLOAD_EXTENSIONS = ['mp3', 'wav', 'm4a', 'wma', 'aac', 'flac'];

export interface UploadHost extends RecordingsHost {
  /** New uploads get an origin conversation. */
  readonly originSession: boolean;
  readonly port: ConversationPort;
  readonly templates: RecordingTemplates;
  pickFiles(options: { title: string; filterName: string; extensions: string[] }): Promise<unknown>;
}

export class RecordingUploads {
  constructor(private readonly host: UploadHost) {}

  /**
   * Picks audio files and hands each to the runtime; null when nothing was
   * picked. Every failure is answered as a report, and a conversation made
   * for the upload that holds no job of it is deleted again.
   */
  async upload(): Promise<UploadReport | null> {
    const { host } = this;
    let files: PickedFile[];
    try {
      const picked = await host.pickFiles({ title: REC_TEXT.pickTitle, filterName: REC_TEXT.pickFilter, extensions: UPLOAD_EXTENSIONS });
      files = Array.isArray(picked) ? (picked as PickedFile[]) : [];
    } catch (e) {
      return { ok: false, message: errorText(e) };
    }
    if (files.length === 0) return null;
    let origin: string | null = null;
    const replies: IngestReply[] = [];
    try {
      // The templates first: the conversation is made only when the files go out at once.
      await host.templates.ensureLoaded();
      const templateId = host.templates.defaultId();
      if (host.originSession) {
        origin = await host.port.createOrigin(originTitle(host.clock.now())).catch(() => null);
        if (!origin) return { ok: false, message: REC_TEXT.uploadNoConversation };
      }
      for (const file of files) {
        const path = typeof file.local_path === 'string' ? file.local_path : '';
        if (!path) throw new Error(REC_TEXT.uploadUnreadable(String(file.name ?? '')));
        const reply = readIngestReply(await host.api.recordingsIngestFile({
          file_path: path, template_id: templateId, profile_id: 'inbox', origin_name: file.name ?? null,
          origin_size_bytes: typeof file.size_bytes === 'number' ? file.size_bytes : null, origin_session_id: origin,
        }));
        if (!reply) throw new Error(REC_TEXT.ingestInvalid);
        replies.push(reply);
      }
    } catch (e) {
      const message = errorText(e);
      if (origin && !replies.some((r) => r.origin_session_id === origin) && !(await this.hasOriginJob(origin))) {
        await host.port.deleteConversation(origin).catch(() => undefined);
      }
      void host.refresh(false);
      return { ok: false, message };
    }
    void host.refresh(false);
    if (!origin) return { ok: true, toast: REC_TEXT.uploaded(replies.length) };
    const outcome = uploadOutcome({ replies, originSessionId: origin });
    if (outcome.kind === 'duplicate') {
      try {
        await host.port.deleteConversation(origin);
        return { ok: true, toast: outcome.text };
      } catch {
        return { ok: true, toast: REC_TEXT.duplicateCleanupFailed + outcome.text };
      }
    }
    host.port.openConversation(origin);
    return { ok: true, toast: REC_TEXT.uploaded(outcome.count) };
  }

  /** Whether a conversation has a recording job; an unreadable answer counts as yes, so nothing is deleted on a guess. */
  private async hasOriginJob(sessionId: string): Promise<boolean> {
    try {
      const reply = await this.host.api.recordingsOriginSessionJob({ session_id: sessionId });
      return !!reply?.job;
    } catch {
      return true;
    }
  }
}
