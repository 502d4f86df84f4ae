// A dialog's confirm: one submit at a time (two Enters in one task both run
// before React re-renders; the ref sees the first), the dialog closed once the
// work is done, and a failure kept open with the reader's text.
import { useRef, useState } from 'react';
import { errorMessage } from '../errors';

export function useDialogSubmit(onDone: () => void): { busy: boolean; failure: string | null; submit: (work: () => Promise<void>) => Promise<void> } {
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const [failure, setFailure] = useState<string | null>(null);
  const submit = async (work: () => Promise<void>) => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await work();
      onDone();
    } catch (e) {
      setFailure(errorMessage(e));
      busyNow.current = false;
      setBusy(false);
    }
  };
  return { busy, failure, submit };
}
