// A short mark beside a title: a state, a type or a count. `soft` is filled
// with the tone's pale colour, `outline` draws only its border.
import type { ReactNode } from 'react';

export type ChipTone = 'neutral' | 'accent' | 'success' | 'warning' | 'danger';

export function Chip({ tone = 'neutral', variant = 'soft', className, title, testId, children }: {
  tone?: ChipTone;
  variant?: 'soft' | 'outline';
  /** An extra class, for the screen's placement (or its tests) only. */
  className?: string;
  title?: string;
  testId?: string;
  children: ReactNode;
}) {
  return <span className={`q-tag${className ? ` ${className}` : ''}`} data-tone={tone} data-variant={variant} title={title} data-testid={testId}>{children}</span>;
}
