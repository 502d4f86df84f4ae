// The classic composer until the shared one arrives: text with its draft,
// picked files, send and stop. A failed send keeps what was typed.
import { Paperclip, Send, Square, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../shared/errors';
import { pickSourceFiles } from '../../shared/localFiles';
import type { DraftStore } from '../../shared/storage';
import { HOME_TEXT } from '../home/strings';

export type SourceFile = Record<string, unknown>;

export function Composer({ drafts, draftKey, placeholder, running, prefill, onSend, onStop, onError }: {
  drafts: DraftStore;
  draftKey: string;
  placeholder: string;
  running: boolean;
  prefill?: { text: string; n: number } | null;
  /** Sends; returns false when nothing was sent and the text stays. */
  onSend: (text: string, files: SourceFile[]) => Promise<boolean | void>;
  onStop?: () => void;
  onError: (message: string) => void;
}) {
  const [text, setText] = useState(() => drafts.get(draftKey)?.text ?? '');
  const [files, setFiles] = useState<SourceFile[]>([]);
  const [busy, setBusy] = useState(false);
  const sending = useRef(false);
  const lastKey = useRef(draftKey);
  useEffect(() => {
    if (lastKey.current === draftKey) return;
    lastKey.current = draftKey;
    setText(drafts.get(draftKey)?.text ?? '');
    setFiles([]);
  }, [draftKey, drafts]);
  useEffect(() => {
    if (prefill) {
      setText(prefill.text);
      drafts.update(draftKey, { text: prefill.text });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [prefill]);

  const change = (value: string) => {
    setText(value);
    drafts.update(draftKey, { text: value });
  };

  const send = async () => {
    if (sending.current || running) return;
    if (!text.trim() && files.length === 0) return;
    sending.current = true;
    setBusy(true);
    try {
      const sent = await onSend(text.trim(), files);
      if (sent !== false) {
        setText('');
        setFiles([]);
        drafts.update(draftKey, { text: '' });
      }
    } catch (e) {
      onError(errorMessage(e));
    } finally {
      sending.current = false;
      setBusy(false);
    }
  };

  const attach = async () => {
    try {
      const picked = await pickSourceFiles();
      if (Array.isArray(picked)) setFiles((old) => [...old, ...(picked as SourceFile[]).filter((f) => !old.some((o) => o.id === f.id))]);
    } catch (e) {
      onError(errorMessage(e));
    }
  };

  return (
    <div className="q-composer c-composer">
      {files.length > 0 && (
        <ul className="c-files" data-testid="composer-files">
          {files.map((f) => (
            <li key={String(f.id)}>
              {String(f.name ?? f.id)}
              <button type="button" className="q-icon" title={HOME_TEXT.removeFile} onClick={() => setFiles(files.filter((x) => x !== f))}><X size={12} /></button>
            </li>
          ))}
        </ul>
      )}
      <div className="c-composer-row">
        <textarea
          data-testid="composer" value={text} placeholder={placeholder}
          onChange={(e) => change(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing && e.keyCode !== 229) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button type="button" className="q-icon" title={HOME_TEXT.attachFile} aria-label={HOME_TEXT.attachFile} data-testid="attach" onClick={() => void attach()}>
          <Paperclip size={16} />
        </button>
        {running && onStop ? (
          <button type="button" className="q-icon" title="停止" data-testid="stop" onClick={onStop}><Square size={16} /></button>
        ) : (
          <button type="button" className="q-primary" data-testid="send" title={HOME_TEXT.send}
            disabled={busy || (!text.trim() && files.length === 0)} onClick={() => void send()}>
            <Send size={16} />
          </button>
        )}
      </div>
    </div>
  );
}
