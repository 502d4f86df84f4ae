// The one-field naming dialog (new group, renames): at most 48 characters,
// Enter confirms, the confirm button reads "保存中…" while saving; a problem
// text (such as a duplicate name) blocks confirming.
import { useState } from 'react';
import { displayTitle, oneLine } from '../displayText';
import { canConfirmName, clampName } from '../sessionList/model';
import { Dialog } from './Dialog';
import { UI_TEXT } from './strings';
import { useDialogSubmit } from './useDialogSubmit';

export function NameDialog({ title, placeholder, initial = '', problem, onConfirm, onClose }: {
  title: string;
  placeholder: string;
  initial?: string;
  /** Why the current name cannot be saved, or null. */
  problem?: (name: string) => string | null;
  /** Resolves when saved (the dialog closes); a rejection keeps it open with the error. */
  onConfirm: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  // The field starts from the stored name as it is shown, and keeps what is typed as it shows: what is saved is
  // what the user sees.
  const [name, setName] = useState(() => clampName(displayTitle(initial)));
  const { busy: saving, failure: error, submit } = useDialogSubmit(onClose);
  const blocked = problem?.(name) ?? null;
  const confirm = async () => {
    if (!canConfirmName(name, false) || blocked) return;
    await submit(() => onConfirm(name.trim()));
  };
  return (
    <Dialog title={title} onClose={onClose} testId="name-dialog" footer={(
      <>
        <button type="button" onClick={onClose}>{UI_TEXT.cancel}</button>
        <button type="button" className="q-primary" disabled={!canConfirmName(name, saving) || !!blocked} onClick={() => void confirm()}>
          {saving ? UI_TEXT.saving : UI_TEXT.confirm}
        </button>
      </>
    )}>
      <input
        data-autofocus className="q-input" value={name} placeholder={placeholder} maxLength={96}
        onChange={(e) => setName(clampName(oneLine(e.target.value)))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing && e.keyCode !== 229) {
            e.preventDefault();
            void confirm();
          }
        }}
      />
      {(blocked || error) && <div className="q-field-error" role="alert">{blocked ?? error}</div>}
    </Dialog>
  );
}
