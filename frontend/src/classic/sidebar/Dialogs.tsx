// The sidebar's two delete confirmations (names and moves use the shared
// dialogs).
// A failed command leaves the dialog open with nothing changed.
import { useState } from 'react';
import { errorMessage } from '../../shared/errors';
import { SESSION_LIST_TEXT as L } from '../../shared/sessionList/strings';
import { Dialog } from '../../shared/ui/Dialog';

export function ConfirmDialog({ title, body, tip, confirm, onConfirm, onClose }: {
  title: string;
  body: string;
  /** The sentence's tooltip: a name it quotes, whole. */
  tip?: string;
  confirm: string;
  onConfirm: () => Promise<void>;
  onClose: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async () => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await onConfirm();
      onClose();
    } catch (e) {
      setFailure(errorMessage(e, '操作失败'));
      setBusy(false);
    }
  };
  return (
    <Dialog title={title} onClose={onClose} className="c-dialog" footer={(
      <>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary q-danger" disabled={busy} onClick={() => void run()}>{confirm}</button>
      </>
    )}>
      <p title={tip}>{body}</p>
      {failure && <div className="c-field-error" role="alert">{failure}</div>}
    </Dialog>
  );
}
