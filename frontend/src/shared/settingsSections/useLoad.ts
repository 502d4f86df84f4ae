// A section's own data, read when the section mounts. Only the latest read's
// reply lands: a read started again (重试, 刷新, another source) drops the
// earlier one's reply, and once the section has unmounted no reply lands.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../errors';

export interface Load {
  /** A read is under way; true from the mount until the first reply. */
  busy: boolean;
  error: string | null;
  /** For the section's other actions, which show their failures in the same place. */
  setError(error: string | null): void;
  /** Reads again. */
  reload(): void;
}

/**
 * Reads `read(source)` on mount and again whenever `source` changes identity.
 * A reply goes to `apply` and clears the error, unless `apply` returns a text
 * to show (a reply that is partly a failure); a rejection shows `describe(e)`
 * and keeps what an earlier reply applied.
 */
export function useLoad<S, T>(
  source: S,
  read: (source: S) => Promise<T>,
  apply: (reply: T) => string | null | void,
  describe: (e: unknown) => string = errorMessage,
): Load {
  const [busy, setBusy] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef({ source, read, apply, describe });
  latest.current = { source, read, apply, describe };
  // Moved on by every read and by the unmount; a reply lands only while it still holds its read's number.
  const request = useRef(0);

  const reload = useCallback(() => {
    const id = ++request.current;
    const { source: from, read: readIt } = latest.current;
    setBusy(true);
    void (async () => {
      let shown: string | null;
      try {
        const reply = await readIt(from);
        if (id !== request.current) return;
        shown = latest.current.apply(reply) ?? null;
      } catch (e) {
        if (id !== request.current) return;
        shown = latest.current.describe(e);
      }
      setError(shown);
      setBusy(false);
    })();
  }, []);

  useEffect(() => {
    reload();
    return () => {
      request.current += 1;
    };
  }, [source, reload]);

  return { busy, error, setError, reload };
}
