// What a list or a panel shows instead of its content: nothing there yet,
// still loading, or a failure. One look for all three: a mark, a line of
// text and, where the screen offers one, an action. Loading turns the same
// spinner as the preparation steps.
import type { ReactNode } from 'react';
import { AlertCircle, Inbox, Loader2 } from 'lucide-react';
import { Icon } from './Icon';

interface StateProps {
  children: ReactNode;
  /** A button or link the screen offers (重试, 新建 ...). */
  action?: ReactNode;
  /** An extra class, for the screen's placement (or its tests) only. */
  className?: string;
  /** `line`: one quiet line inside a list; `block`: centred in an empty panel. */
  size?: 'line' | 'block';
}

const cls = (kind: string, className?: string) => `q-state q-state-${kind}${className ? ` ${className}` : ''}`;

export function EmptyState({ children, action, className, size = 'line' }: StateProps) {
  return (
    <div className={cls('empty', className)} data-size={size}>
      <Icon icon={Inbox} size={size === 'block' ? 'lg' : 'sm'} tone="muted" />
      <span className="q-state-text">{children}</span>
      {action}
    </div>
  );
}

export function LoadingState({ children, action, className, size = 'line' }: StateProps) {
  return (
    <div className={cls('loading', className)} data-size={size} aria-busy="true" aria-live="polite">
      <Icon icon={Loader2} size={size === 'block' ? 'lg' : 'sm'} tone="accent" className="q-spin" />
      <span className="q-state-text">{children}</span>
      {action}
    </div>
  );
}

export function ErrorState({ children, action, className, size = 'line' }: StateProps) {
  return (
    <div className={cls('error', className)} data-size={size} role="alert">
      <Icon icon={AlertCircle} size={size === 'block' ? 'lg' : 'sm'} tone="danger" />
      <span className="q-state-text">{children}</span>
      {action}
    </div>
  );
}
