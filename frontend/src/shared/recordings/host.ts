// What the recordings modules (library, templates, hot words, live
// transcription, uploads) ask of the recordings service.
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
