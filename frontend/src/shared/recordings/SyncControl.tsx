// 立即同步 with the audio capability check. Messages that are not errors go
// after a moment; a USB import that finishes in the background reports only
// its problems.
import { useEffect, useRef, useState } from 'react';
import { useStoreSelector } from '../store';
import { backgroundImportText, type Snapshot, type SyncMessage } from './model';
import type { RecordingsService } from './service';
import type { RecordingLibrary } from './library';
import { SYNC_CONTROL_TEXT as T } from './strings';

export const SYNC_MESSAGE_MS = 2500;

export function SyncControl({ rec, onSync, unwrapped = false }: {
  rec: Pick<RecordingsService, 'getState' | 'subscribe'> & { library: Pick<RecordingLibrary, 'syncNow'> };
  /** Told when a sync starts (the page clears its own line then). */
  onSync?: () => void;
  /** The button and its messages go straight into the host's row, which places the messages itself. */
  unwrapped?: boolean;
}) {
  const snapshot = useStoreSelector(rec, (s) => s.snapshot);
  const [busy, setBusy] = useState(false);
  const [messages, setMessages] = useState<SyncMessage[]>([]);
  const syncing = useRef(false);
  const last = useRef<Snapshot | null>(snapshot);

  useEffect(() => {
    const before = last.current;
    last.current = snapshot;
    if (!snapshot || syncing.current) return;
    const text = backgroundImportText(before, snapshot);
    if (text) setMessages([{ text, error: true }]);
  }, [snapshot]);

  useEffect(() => {
    if (messages.every((m) => m.error)) return undefined;
    const t = setTimeout(() => setMessages((ms) => ms.filter((m) => m.error)), SYNC_MESSAGE_MS);
    return () => clearTimeout(t);
  }, [messages]);

  const sync = async () => {
    if (syncing.current) return;
    syncing.current = true;
    setBusy(true);
    setMessages([]);
    onSync?.();
    try {
      setMessages(await rec.library.syncNow());
    } finally {
      last.current = rec.getState().snapshot;
      syncing.current = false;
      setBusy(false);
    }
  };

  const parts = (
    <>
      <button type="button" disabled={busy} data-testid="recordings-sync" onClick={() => void sync()}>{T.syncNow}</button>
      {messages.map((m) => (
        <span key={m.text} className={m.error ? 'q-rec-error' : 'q-rec-line'} role="status">{m.text}</span>
      ))}
    </>
  );
  return unwrapped ? parts : <span className="q-rec-sync">{parts}</span>;
}
