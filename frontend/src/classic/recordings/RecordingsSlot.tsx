// The recordings page as the classic frame's centre, and the sidebar's
// 会议纪要 button with the running recording's time. 继续对话 from minutes
// leaves the page for the minutes' conversation with the minutes as target.
import { Mic } from 'lucide-react';
import { useEffect, type ReactNode } from 'react';
import { minutesTarget, storedMinutesTitle, type Job } from '../../shared/recordings/model';
import { MINUTES_TEXT } from '../../shared/recordings/strings';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import { useStoreSelector } from '../../shared/store';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { FrameController } from '../frame/controller';
import { sidebarButton } from './model';
import { RecordingsPage } from './RecordingsPage';

/**
 * Opens the minutes' conversation (no workbench, no entry) and prefills the
 * composer with the minutes as target; nothing opens when the user left the
 * page for another conversation, entry or page before the conversation was found.
 */
export async function continueFromMinutes(runtime: UiRuntime, frame: FrameController, job: Job): Promise<void> {
  const stays = frame.stay();
  const { sessionId, artifactId } = await runtime.recordings.library.continueJob(job.id);
  if (!stays()) return;
  const title = storedMinutesTitle(job);
  await frame.openConversation(sessionId, () => null);
  if (runtime.store.getState().activeSnapshot?.session?.session_id !== sessionId) return;
  frame.prefillComposer(MINUTES_TEXT.continuePrefill(title), minutesTarget(job, sessionId, artifactId), sessionId);
}

export function RecordingsSlot({ runtime, frame }: { runtime: UiRuntime; frame: FrameController }) {
  const rec = runtime.recordings;
  return (
    <RecordingsPage
      recordings={rec} jobs={rec.library} shareApi={runtime.store.api as unknown as ShareApi}
      onClose={() => frame.closeRecordings()} onContinue={(job) => continueFromMinutes(runtime, frame, job)}
    />
  );
}

/** The recording's mark and time as the sidebar shows them, kept fresh while a recording runs, with the page open or not. */
function useSidebarRecording(runtime: UiRuntime) {
  const rec = runtime.recordings;
  const recording = useStoreSelector(rec, (s) => s.recording);
  const active = recording !== null;
  useEffect(() => (active ? rec.watch() : undefined), [active, rec]);
  return sidebarButton(recording);
}

export function RecordingsButton({ runtime, frame }: { runtime: UiRuntime; frame: FrameController }) {
  const b = useSidebarRecording(runtime);
  return (
    <button type="button" className="q-link c-rec-button c-foot" data-testid="open-recordings" title={b.title} onClick={() => frame.openRecordings()}>
      {b.elapsed !== null ? <span className="c-rec-dot" aria-hidden="true" /> : <Mic size={16} aria-hidden="true" />}
      <span className="c-foot-label">{b.label}</span>
      {b.elapsed !== null ? <span className="c-rec-elapsed" data-testid="recording-elapsed">{b.elapsed}</span> : null}
    </button>
  );
}

/**
 * The folded sidebar's 展开侧栏 control: it carries the sidebar's recording
 * mark and time while a recording runs, so the recording is seen with the
 * sidebar folded too.
 */
export function ExpandSidebarButton({ runtime, label, icon, onClick }: { runtime: UiRuntime; label: string; icon: ReactNode; onClick: () => void }) {
  const b = useSidebarRecording(runtime);
  return (
    <button type="button" className="c-float c-float-left" title={b.elapsed !== null ? `${label} · ${b.title}` : label} aria-label={label} onClick={onClick}>
      {icon}
      {b.elapsed !== null ? (
        <span className="c-float-rec" data-testid="folded-recording">
          <span className="c-rec-dot" aria-hidden="true" />
          <span className="c-rec-elapsed">{b.elapsed}</span>
        </span>
      ) : null}
    </button>
  );
}
