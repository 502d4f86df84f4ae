// The one toast: the store's message centred at the top, cleared 2.4 s after
// it shows. A long message (a runtime error can run to pages) is cut to a few
// lines; 显示全部 opens the whole text, which then stays until closed.
import { useEffect, useState } from 'react';
import { useStoreSelector } from '../store';
import type { WorkspaceStore } from '../workspaceStore';
import { UI_TEXT as T } from './strings';

export const TOAST_MS = 2_400;
/** More than this many characters or lines may not fit the toast's three lines. */
const SHORT_CHARS = 90;
const SHORT_LINES = 3;

export const toastIsLong = (message: string): boolean => message.length > SHORT_CHARS || message.split('\n').length > SHORT_LINES;

export function ToastHost({ store }: { store: WorkspaceStore }) {
  const message = useStoreSelector(store, (s) => s.toastMessage);
  const [expanded, setExpanded] = useState<string | null>(null);
  const open = expanded !== null && expanded === message;
  useEffect(() => {
    if (!message || open) return undefined;
    const timer = setTimeout(() => store.clearToast(), TOAST_MS);
    return () => clearTimeout(timer);
  }, [message, open, store]);
  if (!message) return null;
  return (
    <div className="q-toast" role="status" data-expanded={open}>
      <div className="q-toast-text" data-testid="toast" data-selectable="" title={open ? undefined : message}>{message}</div>
      {toastIsLong(message) && (
        <button type="button" className="q-toast-more" onClick={() => (open ? store.clearToast() : setExpanded(message))}>
          {open ? T.close : T.showAll}
        </button>
      )}
    </div>
  );
}
