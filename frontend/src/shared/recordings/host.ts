// What the recordings modules (library, templates, hot words, live
// transcription, uploads) ask of the recordings service, and what it and they
// answer. Everything here sits below the service and its modules.
import type { Clock } from '../clock';
import type { RecordingsApi } from './api';
import type { Snapshot } from './model';

export interface RecordingsHost {
  readonly api: RecordingsApi;
  readonly clock: Clock;
  /** The signed-in owner's session: a reply that comes back in another is dropped. */
  session(): number;
  snapshot(): Snapshot | null;
  refresh(forceScan?: boolean): Promise<boolean>;
  log(line: string): void;
}

/** What the service and its uploads need of the conversations. */
export interface ConversationPort {
  /** Creates the hidden conversation a recording or upload belongs to; null when none was made. */
  createOrigin(title: string): Promise<string | null>;
  deleteConversation(id: string): Promise<void>;
  openConversation(id: string): void;
  /** Shows the start page after a cancelled recording's conversation was removed. */
  showStart(): void;
}

export interface ActionResult {
  ok: boolean;
  /** The failure's own text; absent when it has none and the page shows its fallback. */
  message?: string;
  code?: string;
  /** Another recording command was running: nothing was done. */
  ignored?: boolean;
}

export interface UploadReport {
  ok: boolean;
  message?: string;
  toast?: string;
}
