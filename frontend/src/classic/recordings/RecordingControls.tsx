// The bar of a running recording: state, elapsed time, pause or resume, end,
// and the menu with the cancel. One recording command at a time; everything
// is disabled while one or the cancel runs. The cancel dialog keeps the time
// taken when it opened and cannot be closed while the cancel runs.
import { useRef, useState } from 'react';
import { clockText } from '../../shared/recordings/model';
import type { ActionResult } from '../../shared/recordings/service';
import { Dialog } from '../../shared/ui/Dialog';
import { Menu, MenuItem } from '../../shared/ui/Menu';
import { PAGE_TEXT as T } from './strings';

export interface RecordingCommands {
  pause(): Promise<ActionResult>;
  resume(): Promise<ActionResult>;
  stop(): Promise<ActionResult>;
  cancel(): Promise<ActionResult>;
}

export function RecordingControls({ recording, serviceBusy, commands, onCancelled }: {
  recording: { paused: boolean; elapsedSeconds: number };
  /** A recording command the service is running (started elsewhere too). */
  serviceBusy: boolean;
  commands: RecordingCommands;
  onCancelled: (text: string) => void;
}) {
  const [running, setRunning] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [dialog, setDialog] = useState<{ elapsed: string; error: string | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const runningRef = useRef(false);
  const busy = running || cancelling || serviceBusy;

  const run = async (fn: () => Promise<ActionResult>) => {
    if (runningRef.current || busy) return;
    runningRef.current = true;
    setRunning(true);
    setError(null);
    try {
      const r = await fn();
      if (!r.ok && !r.ignored) setError(r.message || T.recordingFailed);
    } catch {
      setError(T.recordingFailed);
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const openCancel = () => {
    if (cancelling) return;
    setDialog({ elapsed: clockText(recording.elapsedSeconds), error: null });
  };

  const confirmCancel = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setCancelling(true);
    try {
      const r = await commands.cancel();
      if (r.ok) {
        setDialog(null);
        onCancelled(T.cancelled);
      } else setDialog((d) => d && { ...d, error: r.message || T.recordingFailed });
    } catch {
      setDialog((d) => d && { ...d, error: T.recordingFailed });
    } finally {
      runningRef.current = false;
      setCancelling(false);
    }
  };

  return (
    <div className="c-rec-bar" data-testid="recording-bar">
      <span className={`c-rec-mark${recording.paused ? '' : ' c-rec-mark-live'}`} aria-hidden="true" />
      <span className="c-rec-state">{recording.paused ? T.chipPaused : T.chipRecording}</span>
      <span className="c-rec-elapsed">{clockText(recording.elapsedSeconds)}</span>
      <button type="button" className="q-button" disabled={busy} onClick={() => void run(recording.paused ? commands.resume : commands.pause)}>
        {recording.paused ? T.resume : T.pause}
      </button>
      <button type="button" className="q-button" disabled={busy} onClick={() => void run(commands.stop)}>{T.stop}</button>
      <Menu label={T.moreActions} disabled={busy}
        trigger={<button type="button" className="q-button" aria-label={T.moreActions} title={T.moreActions}>⋯</button>}>
        <MenuItem disabled={busy} onSelect={openCancel}>{T.cancelRecording}</MenuItem>
      </Menu>
      {error && <p className="c-rec-error" role="alert">{error}</p>}
      {dialog && (
        <Dialog title={T.cancelTitle} testId="cancel-recording" onClose={() => { if (!runningRef.current) setDialog(null); }} closeDisabled={cancelling}
          footer={(
            <>
              <button type="button" className="q-button" data-autofocus disabled={cancelling} onClick={() => setDialog(null)}>
                {cancelling ? T.keepRecordingBusy : T.keepRecording}
              </button>
              <button type="button" className="q-danger" disabled={cancelling} onClick={() => void confirmCancel()}>
                {cancelling ? T.confirmCancelBusy : T.confirmCancel}
              </button>
            </>
          )}>
          <p>{T.cancelBody(dialog.elapsed)}</p>
          {dialog.error && <p className="c-rec-error" role="alert">{dialog.error}</p>}
        </Dialog>
      )}
    </div>
  );
}
