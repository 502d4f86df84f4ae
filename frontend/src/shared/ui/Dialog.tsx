// A modal dialog: Esc and the backdrop close it (the top one only, when
// dialogs stack), Tab stays inside it, focus starts inside and returns to
// where it was when it closes. Portalled to the body, out of any scroller.
// The frame draws the head (title, close control at its end), the scrolling
// body and the actions in one row at the end; a dialog brings no close
// control of its own.
import { useRef, type ReactNode } from 'react';
import * as RadixDialog from '@radix-ui/react-dialog';
import { FrameHead } from './FrameHead';

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Keeps Tab and Shift+Tab inside the container. */
export function cycleTab(e: KeyboardEvent | React.KeyboardEvent, container: HTMLElement | null): void {
  if (e.key !== 'Tab' || !container) return;
  const items = Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE));
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (e.shiftKey && (active === first || !container.contains(active))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (active === last || !container.contains(active))) {
    e.preventDefault();
    first.focus();
  }
}

export function Dialog({ title, onClose, children, footer, className, testId, backdropClassName, dismissOnOutside = true, phase, closeLabel, closeDisabled }: {
  title: string;
  onClose: () => void;
  children?: ReactNode;
  /** The actions, in one row at the end. */
  footer?: ReactNode;
  className?: string;
  testId?: string;
  backdropClassName?: string;
  /** false: a click beside the dialog leaves it open. */
  dismissOnOutside?: boolean;
  /** Exposed as data-phase for views with steps. */
  phase?: string;
  /** The close control's text; "关闭" unless the dialog names what it closes. */
  closeLabel?: string;
  closeDisabled?: boolean;
}) {
  const close = useRef(onClose);
  close.current = onClose;
  const previous = useRef<HTMLElement | null>(typeof document === 'undefined' ? null : document.activeElement as HTMLElement | null);
  return (
    <RadixDialog.Root open onOpenChange={(open) => { if (!open) close.current(); }}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className={`q-modal-backdrop ${backdropClassName ?? ''}`}>
          <RadixDialog.Content
            className={`q-modal ${className ?? ''}`} aria-label={title} aria-describedby={undefined} data-testid={testId} data-phase={phase}
            onPointerDownOutside={(e) => { if (!dismissOnOutside) e.preventDefault(); }}
            onOpenAutoFocus={(e) => {
              const el = e.currentTarget as HTMLElement | null;
              const target = el?.querySelector<HTMLElement>('[data-autofocus]');
              if (target) {
                e.preventDefault();
                target.focus();
              }
            }}
            // Esc closes this dialog only, not a dialog or frame it was opened from.
            onKeyDown={(e) => { if (e.key === 'Escape') e.stopPropagation(); }}
            onCloseAutoFocus={(e) => {
              e.preventDefault();
              const p = previous.current;
              if (p && document.contains(p)) p.focus();
            }}
          >
            <FrameHead title={<RadixDialog.Title asChild><h2>{title}</h2></RadixDialog.Title>} closeLabel={closeLabel} closeDisabled={closeDisabled}
              onClose={() => close.current()} />
            <div className="q-modal-body">{children}</div>
            {footer && <footer>{footer}</footer>}
          </RadixDialog.Content>
        </RadixDialog.Overlay>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
