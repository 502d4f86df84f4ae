// A recording job that is not completed yet: status (its icon turning while
// the job is worked on), title, origin and status line, and 重试 for a failed
// retryable job. Both UIs show the same facts.
import { Loader2, RotateCcw } from 'lucide-react';
import type { ReactNode } from 'react';
import { statusLabel, type Job } from './model';
import { JOB_TEXT as T } from './strings';
import { Chip } from '../ui/Chip';

const TURNING = new Set(['uploading', 'transcribing', 'generating']);

export function JobCard({ job, onRetry, children, actions }: {
  job: Job;
  onRetry?: () => void;
  /** Before the status (a selection box). */
  children?: ReactNode;
  /** The row's own actions, at the card's end. */
  actions?: ReactNode;
}) {
  const line = job.statusLine ?? job.meta;
  return (
    <div className="q-rec-job" data-testid="recording-job" data-key={job.id}>
      {children}
      <span className={`q-rec-status is-${job.status}`}>
        {TURNING.has(job.status) && <Loader2 size={14} className="q-spin" />}{statusLabel(job.status)}
      </span>
      <strong className="q-rec-title">{job.title}</strong>
      {job.synced && <Chip tone="success">{T.synced}</Chip>}
      {line && <span className="q-rec-line">{line}</span>}
      {job.status === 'failed' && job.retryable && onRetry && <button type="button" onClick={onRetry}><RotateCcw size={14} />{T.retry}</button>}
      {actions && <span className="q-rec-job-actions">{actions}</span>}
    </div>
  );
}
