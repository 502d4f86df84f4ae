// 个人热词: one word per line, counted as typed; the runtime keeps the limit.
import { useEffect, useRef, useState } from 'react';
import { Dialog } from '../ui/Dialog';
import type { ShownSource } from '../displayText';
import { cleanHotwords, errorText, hotwordsText } from './model';
import { HOTWORD_TEXT as T } from './strings';

/** The stored words as a reply holds them: runtime texts, which the editor starts from cleaned. */
type HotwordsReply = { hotwords?: readonly ShownSource[] } | null;

export function HotwordsDialog({ api, onClose }: {
  api: { recordingsHotwords(): Promise<HotwordsReply>; recordingsSaveHotwords(words: string[]): Promise<HotwordsReply> };
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Without the stored words a save would replace them with whatever the box holds: saving waits for a good read.
  const [readFailed, setReadFailed] = useState(false);
  // Read once per opening: the owner passes a new api object whenever it redraws,
  // and a second read would replace what is being typed.
  const opening = useRef(api);
  useEffect(() => {
    let live = true;
    opening.current.recordingsHotwords().then(
      (reply) => { if (live) { setText(hotwordsText(reply?.hotwords)); setLoading(false); } },
      (e: unknown) => { if (live) { setError(errorText(e, T.loadFailed)); setReadFailed(true); setLoading(false); } },
    );
    return () => { live = false; };
  }, []);
  const cleaned = cleanHotwords(text);
  const save = async () => {
    if (readFailed) return;
    setSaving(true);
    setError(null);
    try {
      const reply = await api.recordingsSaveHotwords(cleaned.words);
      setText(hotwordsText(reply?.hotwords ?? cleaned.words));
      onClose();
    } catch (e) {
      setError(errorText(e, T.saveFailed));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      title={T.title} onClose={onClose} closeLabel={T.close} testId="hotwords-dialog" className="q-rec-hotwords-dialog"
      footer={(
        <>
          <button type="button" onClick={onClose}>{T.cancel}</button>
          <button type="button" className="q-primary" disabled={loading || saving || readFailed} onClick={() => void save()}>{saving ? T.saving : T.save}</button>
        </>
      )}
    >
      {loading ? <p className="q-rec-line">{T.loading}</p> : readFailed ? null : (
        <textarea className="q-rec-hotwords" value={text} placeholder={T.placeholder} rows={10} onChange={(e) => setText(e.target.value)} />
      )}
      <p className="q-rec-line">
        <span data-testid="hotwords-count">{T.counter(cleaned.words.length)}</span>
        {cleaned.duplicates > 0 && <span>{T.ignored(cleaned.duplicates)}</span>}
      </p>
      <p className="q-rec-line">{T.hint}</p>
      {error && <p className="q-rec-error" role="alert">{error}</p>}
    </Dialog>
  );
}
