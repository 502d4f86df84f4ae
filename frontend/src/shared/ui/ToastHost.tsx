// The one toast: the store's message centred at the top, cleared 2.4 s after it shows.
import { useEffect } from 'react';
import { useStoreSelector } from '../store';
import type { WorkspaceStore } from '../workspaceStore';

export const TOAST_MS = 2_400;

export function ToastHost({ store }: { store: WorkspaceStore }) {
  const message = useStoreSelector(store, (s) => s.toastMessage);
  useEffect(() => {
    if (!message) return undefined;
    const timer = setTimeout(() => store.clearToast(), TOAST_MS);
    return () => clearTimeout(timer);
  }, [message, store]);
  return message ? <div className="q-toast" role="status" data-testid="toast">{message}</div> : null;
}
