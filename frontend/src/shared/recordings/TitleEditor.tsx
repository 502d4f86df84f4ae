// Renaming a meeting in place: Enter saves, Esc cancels. The field starts from
// the title as it is shown, so what is saved is what the user saw.
import { useState } from 'react';
import type { Job } from './model';
import { displayTitle } from '../displayText';
import type { ActionResult } from './host';
import { TITLE_TEXT as T } from './strings';

export function TitleEditor({ job, rename, onDone }: {
  job: Pick<Job, 'id' | 'storedTitle'>;
  rename: (jobId: string, title: string) => Promise<ActionResult>;
  onDone: () => void;
}) {
  const [text, setText] = useState(() => displayTitle(job.storedTitle));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    const result = await rename(job.id, text);
    setBusy(false);
    if (result.ok) onDone();
    else setError(result.message ?? T.failed);
  };
  return (
    <span className="q-rec-title-editor">
      <input
        autoFocus aria-label={T.edit} value={text} disabled={busy}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            void save();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            onDone();
          }
        }}
      />
      {error && <span className="q-rec-error" role="alert">{error}</span>}
    </span>
  );
}
