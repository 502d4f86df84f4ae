// One run's step group: a header with counts, a progress bar while the run
// goes on, and the steps, tools and diagnostics when expanded.
import { memo, useState } from 'react';
import type { RunDiagnostics, ToolCall } from '../reducer';
import { followRun, stepGroupView, toggleExpansion, type Expansion, type ProgressStep } from './steps';
import { FoldMark } from '../ui/Collapsible';

export interface StepGroupProps {
  tools: readonly ToolCall[] | undefined;
  progress?: readonly ProgressStep[];
  running: boolean;
  diagnostics?: RunDiagnostics | null;
  developerDetail?: boolean;
}

export const StepGroup = memo(function StepGroup({ tools, progress, running, diagnostics, developerDetail }: StepGroupProps) {
  const view = stepGroupView({ tools, progress, running, diagnostics, developerDetail });
  // The group follows the run (open while it runs, closed when it ends); a toggle holds until that changes.
  const [expansion, setExpansion] = useState<Expansion>(() => followRun(null, running));
  const current = followRun(expansion, running);
  if (current !== expansion) setExpansion(current);
  if (view.hidden) return null;
  const expanded = current.expanded;
  return (
    <section className={`q-steps${running ? ' q-steps-running' : ''}`} data-testid="step-group" data-expanded={expanded}>
      <button type="button" className="q-steps-header" aria-expanded={expanded} onClick={() => setExpansion(toggleExpansion(current))}>
        <FoldMark />
        <span className="q-steps-title q-clamp q-clamp-3" title={view.header}>{view.header}</span>
        {view.steps.length > 0 && <span className="q-steps-count">{view.stepCount}</span>}
      </button>
      {view.progressPercent !== null && (
        <div className="q-steps-bar" aria-hidden="true"><div style={{ width: `${view.progressPercent}%` }} /></div>
      )}
      {expanded && (
        <div className="q-steps-body">
          {view.steps.length > 0 && (
            <ul>
              {view.steps.map((line) => (
                <li key={line.key} data-mark={line.mark}><StepMark mark={line.mark} /> <span className="q-clamp" title={line.text}>{line.text}</span></li>
              ))}
            </ul>
          )}
          {view.diagnostics.length > 0 && (
            <div className="q-steps-diagnostics">{view.diagnostics.map((d, i) => <span key={i} className="q-clamp q-clamp-3" title={d}>{d}</span>)}</div>
          )}
        </div>
      )}
    </section>
  );
});

/**
 * A step's mark, drawn in one box for both kinds so that the running dot and the done check are one size on one
 * line (a font draws its ✓ smaller and higher than its ●); the character stays in the text for readers and copies.
 */
function StepMark({ mark }: { mark: '●' | '✓' }) {
  return (
    <span className="q-steps-mark">
      <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
        {mark === '●' ? <circle cx="8" cy="8" r="4" fill="currentColor" />
          : <path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />}
      </svg>
      <span className="q-visually-hidden">{mark}</span>
    </span>
  );
}
