// A row of tabs or a segmented choice. Roles, the arrow keys (with Home and
// End) and the roving focus come from the headless primitive; the row is
// always controlled by its screen.
import { type ReactNode } from 'react';
import * as RadixTabs from '@radix-ui/react-tabs';

export interface TabItem<T extends string> {
  value: T;
  label: ReactNode;
  /** The tab's `data-key`, where a screen's tests reach rows by it. */
  dataKey?: string;
  disabled?: boolean;
}

export function Tabs<T extends string>({ value, onChange, items, label, className, variant = 'line', fit = false, children }: {
  /** The selected tab; null when none is (a search result list shown instead, say). */
  value: T | null;
  onChange: (value: T) => void;
  items: ReadonlyArray<TabItem<T>>;
  /** The accessible name of the row. */
  label?: string;
  /** An extra class on the row, for the screen's placement only. */
  className?: string;
  /** `line`: tabs over a panel; `segmented`: a small choice of views or periods. */
  variant?: 'line' | 'segmented';
  /** In a narrow container the tabs share the row's width with less room around their labels, so that all of them show. */
  fit?: boolean;
  /** The selected tab's panel; without it the row stands alone over content the screen lays out. */
  children?: ReactNode;
}) {
  const panel = children !== undefined;
  return (
    <RadixTabs.Root
      value={value ?? ''} onValueChange={(v) => onChange(v as T)} activationMode="automatic"
      className="q-tabs-root" data-bare={panel ? undefined : true}
    >
      <RadixTabs.List aria-label={label} className={`q-tablist${className ? ` ${className}` : ''}`} data-variant={variant} data-fit={fit || undefined} loop>
        {items.map((t) => (
          <RadixTabs.Trigger
            key={t.value} value={t.value} disabled={t.disabled} className="q-tab" data-key={t.dataKey}
            // Only the selected tab's panel is drawn: the others name no panel.
            {...(panel && t.value === value ? {} : { 'aria-controls': undefined })}
            // The primitive selects on mouse down; a click (a synthetic one,
            // or one on the tab already selected) still reaches the screen.
            onClick={() => { if (!t.disabled) onChange(t.value); }}
          >
            {t.label}
          </RadixTabs.Trigger>
        ))}
      </RadixTabs.List>
      {panel && value !== null ? <RadixTabs.Content value={value} className="q-tabpanel">{children}</RadixTabs.Content> : null}
    </RadixTabs.Root>
  );
}
