// The one head of every collapsible part (a cockpit section, a panel
// section, a disclosure): its title with a chevron that points down when open.
import { ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { Icon } from './Icon';

/** The mark of a head that folds a part: it points right when the part is closed, down when it is open
 *  (its head carries aria-expanded, or is the summary of an open disclosure). */
export function FoldMark() {
  return <Icon icon={ChevronRight} size="sm" tone="muted" className="q-collapsible-chevron" />;
}

/** A head that opens and closes the part under it. */
export function CollapsibleHead({ open, onToggle, className, children, testId }: {
  open: boolean;
  onToggle: () => void;
  className?: string;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <button type="button" className={`q-collapsible-head${className ? ` ${className}` : ''}`} aria-expanded={open} data-testid={testId} onClick={onToggle}>
      <FoldMark />
      {children}
    </button>
  );
}

/** A disclosure (details/summary) with the same head. */
export function Disclosure({ summary, open, className, children }: {
  summary: ReactNode;
  open?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <details className={`q-disclosure${className ? ` ${className}` : ''}`} open={open}>
      <summary className="q-collapsible-head">
        <FoldMark />
        <span>{summary}</span>
      </summary>
      {children}
    </details>
  );
}
