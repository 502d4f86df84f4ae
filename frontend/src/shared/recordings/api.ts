// The recordings replies the page reads. Shapes the runtime leaves open are
// fixed here and in the stand-in world's recordings module.
import type { DesktopApi } from '../desktopApi';
import type { RuntimeText } from '../displayText';

/** A minutes template: its name and description are runtime texts; its text is what the editor starts from. */
export interface TemplateRecord {
  id: string;
  name: RuntimeText;
  description?: RuntimeText;
  isDefault?: boolean;
  content?: string;
}

export interface TemplatesReply {
  templates?: TemplateRecord[];
  template?: TemplateRecord;
}

export interface LiveCommandReply {
  ok?: boolean;
  code?: string;
  message?: string;
}

export interface PickedFile {
  id?: string;
  name?: string;
  local_path?: string;
  size_bytes?: number;
}

declare module '../desktopApi' {
  interface ApiResults {
    /** The job of a conversation, null when it has none. */
    recordingsOriginSessionJob: { job: unknown | null };
    recordingsNoteContent: { content: string };
    recordingsTranscriptContent: { content: string };
    /** The conversation the minutes continue in, and the minutes' output in it. */
    recordingsContinue: { session_id: string; artifact_id?: string | null };
    recordingsTemplates: TemplatesReply;
    /** The stored words: runtime texts, which the editor starts from cleaned. */
    recordingsHotwords: { hotwords?: RuntimeText[] };
    recordingsSaveHotwords: { hotwords?: RuntimeText[] };
    recordingsLiveCommand: LiveCommandReply;
    recordingAudioCapability: { recording_usable?: boolean; probe_failed?: boolean; summary?: string };
    importTq19File: { path?: string };
    recordingsSaveDocument: { file_name?: string; status?: 'saved' | 'cancelled' };
    recordingsRevealSavedDocument: { file_name?: string; status?: string };
  }
}

export type RecordingsApi = Pick<DesktopApi,
  | 'recordingsSnapshot' | 'recordingStatus' | 'recordingStart' | 'recordingPause' | 'recordingResume' | 'recordingStop'
  | 'recordingCancel' | 'recordingsIngestFile' | 'recordingsTemplates' | 'recordingsHotwords' | 'recordingsLiveCommand'
  | 'recordingsLiveSnapshot' | 'importTq19File' | 'recordingsDecodeComplete' | 'recordingsOriginSessionJob'
  | 'recordingsRetry' | 'recordingsRegenerate' | 'recordingsNoteContent' | 'recordingsTranscriptContent'
  | 'recordingsStopProcessing' | 'recordingsResumeProcessing' | 'recordingsDelete' | 'recordingsShare' | 'recordingsContinue'
  | 'recordingsUpdateTitle' | 'recordingsSaveDocument' | 'recordingsRevealSavedDocument' | 'recordingsSaveHotwords'
  | 'recordingAudioCapability'>;
