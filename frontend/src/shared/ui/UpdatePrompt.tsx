import { NoteMarkdown } from '../answer/NoteMarkdown';
import { useObservable } from '../store';
import { installButtonLabel, UPDATE_TEXT, versionLine } from '../strings/updates';
import type { UpdateController } from '../updates/updateController';
import { FrameHead } from './FrameHead';
import { Button } from './Button';

export function UpdatePrompt({ controller, required, busy, onInstall }: {
  controller: UpdateController;
  required: boolean;
  busy: boolean;
  onInstall: () => void;
}) {
  const s = useObservable(controller);
  if (!s.update) return null;
  const installing = s.status === 'installing';
  const installed = s.status === 'installed';
  return (
    <div className={required ? 'q-update-gate' : 'q-modal-backdrop'} data-testid={required ? 'update-gate' : 'update-prompt'}>
      <div className="q-modal" role="dialog" aria-modal="true">
        <FrameHead title={<h2>{required ? UPDATE_TEXT.requiredTitle : UPDATE_TEXT.promptTitle}</h2>} closeLabel={UPDATE_TEXT.dismissTitle}
          onClose={!required && !installing && !installed ? () => controller.dismiss() : undefined} />
        <p>{versionLine(s.update.currentVersion, s.update.version, required ? s.policy?.minSupportedVersion : undefined)}</p>
        {s.update.notes && (
          <section className="q-update-notes">
            <h3>{UPDATE_TEXT.notesTitle}<span>{s.update.version}</span></h3>
            <NoteMarkdown text={s.update.notes} />
          </section>
        )}
        {installing && (
          <div className="q-progress"><div style={{ width: s.progress === null ? '35%' : `${Math.round(s.progress * 100)}%` }} /></div>
        )}
        {s.message && <div className="q-warning" role="status">{s.message}</div>}
        <footer>
          {!required && !installing && !installed && (
            <button type="button" onClick={() => controller.dismiss()}>{UPDATE_TEXT.later}</button>
          )}
          <Button
            className="q-primary" disabled={installing || installed || busy}
            reason={busy ? UPDATE_TEXT.busyTitle : undefined} onClick={onInstall}
          >
            {installButtonLabel(s.status, s.progress)}
          </Button>
        </footer>
      </div>
    </div>
  );
}
