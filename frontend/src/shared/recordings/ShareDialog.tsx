// 分享给同事: names split and normalised as typed; at most 7 recipients.
import { useState } from 'react';
import { Dialog } from '../ui/Dialog';
import { errorText, MAX_RECIPIENTS, parseRecipients } from './model';
import { COLLEAGUE_SHARE_TEXT as T } from './strings';

export function ShareDialog({ title, share, onDone, onClose, failedText }: {
  title: string;
  /** What a failure without a message reads here; the library's own text by default. */
  failedText?: string;
  share: (recipients: string[]) => Promise<unknown>;
  onDone: (text: string) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const names = parseRecipients(text);
  const tooMany = names.length > MAX_RECIPIENTS;
  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await share(names);
      onDone(T.submitted);
      onClose();
    } catch (e) {
      setError(errorText(e, failedText));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={T.title(title)} onClose={onClose} testId="recording-share"
      footer={(
        <>
          <button type="button" onClick={onClose}>{T.cancel}</button>
          <button type="button" className="q-primary" disabled={busy || names.length === 0 || tooMany} onClick={() => void confirm()}>
            {busy ? T.sharing : T.confirm}
          </button>
        </>
      )}
    >
      <label className="q-rec-field">
        {T.recipients}
        <textarea value={text} placeholder={T.placeholder} rows={3} onChange={(e) => setText(e.target.value)} />
      </label>
      <p className={tooMany ? 'q-rec-error' : 'q-rec-line'}>{tooMany ? T.tooMany(names.length) : T.hint}</p>
      {error && <p className="q-rec-error" role="alert">{error}</p>}
    </Dialog>
  );
}
