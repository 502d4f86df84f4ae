// A conversation's meeting notes in the work panel: the minutes of its
// recording job listed as an output "recording-note:<job id>", the row's
// actions on the minutes file, and the minutes view under 详情.
import { useMemo, type ComponentType } from 'react';
import type { DesktopApi } from '../../shared/desktopApi';
import { runtimeText, type RuntimeText } from '../../shared/displayText';
import { revealLocalFile } from '../../shared/localFiles';
import { errorText, hasMinutes, minutesTitle, normalizeJob, storedMinutesTitle, type Job } from '../../shared/recordings/model';
import { MinutesView } from '../../shared/recordings/MinutesView';
import type { RecordingsService } from '../../shared/recordings/service';
import { MINUTES_TEXT, NOTE_ROW_TEXT as T } from '../../shared/recordings/strings';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import { useStoreSelector } from '../../shared/store';
import { copyText } from '../../shared/ui/copy';

export const NOTE_PREFIX = 'recording-note:';
/** How long a conversation's job read stands before the next look reads it again. */
const STALE_MS = 5000;

export type NoteRow = Record<string, unknown> & { id: string; session_id: string; title: RuntimeText; statusText: RuntimeText; fileName: RuntimeText; filePath?: string };
export type NoteAction = 'reveal' | 'copyFile' | 'copyBody';

export interface NoteDetailProps {
  conversationId: string;
  note: Record<string, unknown>;
  onClose(): void;
  onContinue(prefill: string): void;
}

/** The output row of a conversation's minutes; null while the job has none. */
export function noteRow(conversationId: string, job: Job | null): NoteRow | null {
  if (!job || !hasMinutes(job)) return null;
  const fileName = job.notePath?.split(/[\\/]/).pop() || T.defaultFile;
  return {
    id: `${NOTE_PREFIX}${job.id}`, session_id: conversationId, title: runtimeText(minutesTitle(job)),
    statusText: runtimeText(T.status), fileName: runtimeText(fileName), filePath: job.notePath, fileType: 'md',
  };
}

type Api = Pick<DesktopApi, 'recordingsOriginSessionJob' | 'copyArtifactFile'> & ShareApi;

interface Entry {
  rows: readonly NoteRow[];
  job: Job | null;
  readAt: number;
  reading: boolean;
  stale: boolean;
}

const NONE: readonly NoteRow[] = [];

/** The work panel's meeting notes, read from the recordings of each conversation. */
export class RecordingMeetingNotes {
  private entries = new Map<string, Entry>();
  private listeners = new Set<() => void>();
  readonly Detail: ComponentType<NoteDetailProps>;

  constructor(private rec: RecordingsService, private api: Api, private now: () => number = Date.now) {
    // A change of the recordings (a job completes, is renamed or regenerated) reads the notes again.
    let seen = rec.getState().snapshot;
    rec.subscribe(() => {
      const snapshot = rec.getState().snapshot;
      if (snapshot === seen) return;
      seen = snapshot;
      for (const e of this.entries.values()) e.stale = true;
      this.emit();
    });
    const notes = this;
    this.Detail = function MeetingNoteDetail(props: NoteDetailProps) {
      return <NoteDetail notes={notes} {...props} />;
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private emit(): void {
    for (const l of [...this.listeners]) l();
  }

  /** The conversation's note rows; the same array while nothing changed. Reads the job when the last read is stale. */
  rows = (conversationId: string): readonly NoteRow[] => {
    const e = this.entries.get(conversationId);
    if (!e || (!e.reading && (e.stale || this.now() - e.readAt > STALE_MS))) void this.read(conversationId);
    return e?.rows ?? NONE;
  };

  jobOf(conversationId: string, jobId: string): Job | null {
    const job = this.entries.get(conversationId)?.job ?? null;
    return job?.id === jobId ? job : null;
  }

  private async read(conversationId: string): Promise<void> {
    const e: Entry = this.entries.get(conversationId) ?? { rows: NONE, job: null, readAt: 0, reading: false, stale: false };
    e.reading = true;
    e.stale = false;
    e.readAt = this.now();
    this.entries.set(conversationId, e);
    try {
      const reply = await this.api.recordingsOriginSessionJob({ session_id: conversationId });
      const job = reply?.job ? normalizeJob(reply.job) : null;
      const row = noteRow(conversationId, job);
      const same = (e.rows[0] === undefined && row === null)
        || (row !== null && e.rows[0] !== undefined && JSON.stringify(e.rows[0]) === JSON.stringify(row));
      e.job = job;
      if (!same) {
        e.rows = row ? [row] : NONE;
        this.emit();
      }
    } catch {
      // an unreadable job keeps the rows already shown
    } finally {
      e.reading = false;
    }
  }

  /** The row's actions on the minutes file. Resolves with the text to toast, or null; never rejects. */
  act = async (note: Record<string, unknown>, action: NoteAction): Promise<string | null> => {
    const path = typeof note.filePath === 'string' ? note.filePath : '';
    const jobId = typeof note.id === 'string' && note.id.startsWith(NOTE_PREFIX) ? note.id.slice(NOTE_PREFIX.length) : '';
    try {
      if (action === 'copyBody') {
        // The clipboard write starts inside the click, with the minutes still to come.
        const text = this.rec.library.readDocument('note', jobId);
        const copied = copyText(text);
        await text;
        if (!(await copied)) throw new Error('');
        return null;
      }
      if (!path) throw new Error('');
      if (action === 'reveal') {
        await revealLocalFile(path);
        return null;
      }
      try {
        await this.api.copyArtifactFile(path);
        return null;
      } catch (copyError) {
        try {
          await revealLocalFile(path);
        } catch (revealError) {
          return `${errorText(copyError, T.failed)}；${errorText(revealError, T.failed)}`;
        }
        return T.copyLocated;
      }
    } catch (e) {
      return errorText(e, T.failed);
    }
  };

  get shareApi(): ShareApi {
    return this.api;
  }

  get recordings(): RecordingsService {
    return this.rec;
  }
}

function NoteDetail({ notes, conversationId, note, onClose, onContinue }: NoteDetailProps & { notes: RecordingMeetingNotes }) {
  const jobId = typeof note.id === 'string' ? note.id.slice(NOTE_PREFIX.length) : '';
  // The snapshot's copy of the job is fresher (share state, title); the conversation's read stands in until it arrives.
  const listed = useStoreSelector(notes.recordings, (s) => s.snapshot?.jobs.find((j) => j.id === jobId) ?? null);
  const job = useMemo(() => listed ?? notes.jobOf(conversationId, jobId), [listed, notes, conversationId, jobId]);
  if (!job) return null;
  return (
    <MinutesView
      rec={notes.recordings} job={job} shareApi={notes.shareApi} variant="detail" onBack={onClose}
      onContinue={(j) => onContinue(MINUTES_TEXT.continuePrefill(storedMinutesTitle(j)))}
    />
  );
}

const byRuntime = new WeakMap<object, RecordingMeetingNotes>();

/** The page's one meeting-notes source for the work panel. */
export function meetingNotesOf(runtime: { recordings: RecordingsService; store: { api: Api } }): RecordingMeetingNotes {
  let notes = byRuntime.get(runtime);
  if (!notes) {
    notes = new RecordingMeetingNotes(runtime.recordings, runtime.store.api);
    byRuntime.set(runtime, notes);
  }
  return notes;
}
