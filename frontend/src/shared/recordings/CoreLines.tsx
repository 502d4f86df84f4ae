// The core's word on the last recording where the recordings are shown: its
// warning (a recording cut short or not saved) and its notice (the format it
// was saved in). The warning shows until a page that shows it closes (the
// service's watch with `showsWarning`).
import type { Snapshot } from './model';

export function CoreLines({ snapshot }: { snapshot: Pick<Snapshot, 'recordingWarning' | 'recordingNotice'> }) {
  return (
    <>
      {snapshot.recordingWarning && <p className="q-rec-error" data-testid="recording-warning">{snapshot.recordingWarning}</p>}
      {snapshot.recordingNotice && <p className="q-rec-line" data-testid="recording-notice">{snapshot.recordingNotice}</p>}
    </>
  );
}
