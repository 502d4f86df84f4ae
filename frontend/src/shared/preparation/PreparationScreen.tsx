// The screen a new user sees while the operating view is prepared. Both UIs use it.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useStoreSelector } from '../store';
import { preparationView, stepIndex } from './model';
import type { PreparationLoop } from './preparationLoop';
import { PREPARATION_TEXT as T } from './strings';

export function PreparationScreen({ loop, displayName, now = Date.now }: { loop: PreparationLoop; displayName: string; now?: () => number }) {
  const status = useStoreSelector(loop, (s) => s.status);
  const since = useStoreSelector(loop, (s) => s.since);
  const starting = useStoreSelector(loop, (s) => s.starting);
  const view = preparationView(status);
  const [, tick] = useState(0);
  useEffect(() => {
    if (view.retry) return undefined;
    const timer = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [view.retry]);
  const step = stepIndex(since === null ? 0 : now() - since);
  return (
    <section className="q-preparation" aria-live="polite">
      <p className="q-preparation-hello">{T.hello(displayName)}</p>
      <h2>{view.title}</h2>
      <p className="q-preparation-body">{view.body}</p>
      {!view.retry && (
        <ol className="q-preparation-steps">
          {T.steps.map((s, i) => (
            <li key={s.title} data-state={i < step ? 'done' : i === step ? 'current' : 'waiting'}>
              <span className="q-step-title">
                {i === step ? <Loader2 className="q-spin q-step-spinner" size={14} aria-hidden="true" /> : null}
                {i < step ? T.stepDone : ''}{s.title}
              </span>
              <span className="q-muted">{s.detail}</span>
            </li>
          ))}
        </ol>
      )}
      <p className="q-preparation-line">{view.line}</p>
      {!view.retry && <p className="q-muted">{T.footnote}</p>}
      {view.retry && (
        <div className="q-preparation-actions">
          <button type="button" className="q-button q-primary" disabled={starting} onClick={() => void loop.retry()}>{view.retry}</button>
          <button type="button" className="q-button" onClick={() => loop.continueToStart()}>{T.continue}</button>
        </div>
      )}
    </section>
  );
}
