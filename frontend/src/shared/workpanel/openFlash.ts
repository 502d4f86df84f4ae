// The short note an output row shows while and after it opens in the
// preview: "打开中…" while the file is read and drawn, then "已打开" once the
// preview shows it, "文件内容为空" when it has nothing to show, or
// "打开失败，请重试" when the read failed or the preview refused it (a deck
// the viewer would not open). Closing the preview first clears the note.
import { useRef, useState } from 'react';
import { WORKPANEL_TEXT as T } from './strings';

/** What the preview made of a read file: drawn, refused, or empty with nothing to draw. */
export type PreviewOutcome = 'shown' | 'refused' | 'empty';

const NOTE: Record<PreviewOutcome, string> = { shown: T.opened, refused: T.openFailed, empty: T.emptyFile };

export const OPENED_MS = 1400;
export const OPEN_FAILED_MS = 2600;

export function useOpenFlash() {
  const [flash, setFlash] = useState<Record<string, string>>({});
  // The row whose file the preview is about to show.
  const waiting = useRef<string | null>(null);
  const [api] = useState(() => {
    const drop = (key: string) => setFlash((f) => {
      const { [key]: _gone, ...rest } = f;
      return rest;
    });
    const settle = (key: string, outcome: PreviewOutcome) => {
      setFlash((f) => ({ ...f, [key]: NOTE[outcome] }));
      setTimeout(() => drop(key), outcome === 'shown' ? OPENED_MS : OPEN_FAILED_MS);
    };
    return {
      /** The row's file is being read for the preview. */
      opening(key: string) {
        waiting.current = key;
        setFlash((f) => ({ ...f, [key]: T.opening }));
      },
      /** The read failed: nothing will be shown. */
      readFailed(key: string) {
        if (waiting.current === key) waiting.current = null;
        settle(key, 'refused');
      },
      /** The preview tells what it made of the file of `key`. */
      shown(key: string, outcome: PreviewOutcome) {
        if (waiting.current !== key) return;
        waiting.current = null;
        settle(key, outcome);
      },
      /** The preview closed before it told. */
      closed() {
        const key = waiting.current;
        waiting.current = null;
        if (key !== null) drop(key);
      },
    };
  });
  return { flash, ...api };
}
