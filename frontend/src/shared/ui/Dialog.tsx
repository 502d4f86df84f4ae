// A modal dialog: Esc and the backdrop close it (the top one only, when
// dialogs stack), Tab stays inside it, focus starts inside and returns to
// where it was when it closes: the control that opened it, else (a menu's
// item, gone with its menu) the button of that menu, where it stands now if
// its row was drawn anew, else the composer. Portalled to the body, out of any scroller.
// The frame draws the head (title, close control at its end), the scrolling
// body and the actions in one row at the end; a dialog brings no close
// control of its own.
import { useRef, useState, type ReactNode } from 'react';
import * as RadixDialog from '@radix-ui/react-dialog';
import { FrameHead } from './FrameHead';
import { useKeyboardScroll } from './keyboardScroll';

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Where the focus goes back to: the focused control, the button of the menu it sits in, and where that button
 * stands once its row has been drawn anew (a conversation moved into another group): the button of the same
 * name in the row of the same data-key.
 */
export interface Opener {
  control: HTMLElement | null;
  menuButton: HTMLElement | null;
  menuButtonNow?: () => HTMLElement | null;
}

export function openerOf(active: Element | null): Opener {
  const control = active instanceof HTMLElement && active !== document.body ? active : null;
  const menu = control?.closest<HTMLElement>('[role=menu]');
  const menuButton = menu?.id
    ? Array.from(document.querySelectorAll<HTMLElement>('[aria-controls]')).find((el) => el.getAttribute('aria-controls') === menu.id) ?? null
    : null;
  return { control, menuButton, menuButtonNow: sameControlOf(menuButton) };
}

/** Finds the control of the same name in the row of the same key, as the page shows it now. */
function sameControlOf(el: HTMLElement | null): (() => HTMLElement | null) | undefined {
  const key = el?.closest<HTMLElement>('[data-key]')?.dataset.key;
  const name = el?.getAttribute('aria-label');
  if (!key || !name) return undefined;
  return () => {
    for (const row of document.querySelectorAll<HTMLElement>(`[data-key="${CSS.escape(key)}"]`)) {
      const found = Array.from(row.querySelectorAll<HTMLElement>('[aria-label]'))
        .find((c) => c.getAttribute('aria-label') === name && c.closest('[data-key]') === row && canTakeFocus(c));
      if (found) return found;
    }
    return null;
  };
}

const canTakeFocus = (el: HTMLElement | null): el is HTMLElement =>
  !!el && el.isConnected && !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0;

/** Gives the focus back after a dialog: its opener, else its menu's button (where it now stands), else the composer. */
export function returnFocus(opener: Opener): void {
  const places = [() => opener.control, () => opener.menuButton, () => opener.menuButtonNow?.() ?? null,
    () => document.querySelector<HTMLElement>('[data-focus-home]')];
  for (const place of places) {
    const el = place();
    if (!canTakeFocus(el)) continue;
    el.focus({ preventScroll: true });
    if (document.activeElement === el) return;
  }
}

/** Keeps Tab and Shift+Tab inside the container. */
export function cycleTab(e: KeyboardEvent | React.KeyboardEvent, container: HTMLElement | null): void {
  if (e.key !== 'Tab' || !container) return;
  // Only what Tab can land on: a control not drawn (a closed part, a hidden field) is passed by, and a group of
  // radio buttons is one stop (its checked one, else its first), so the last stop is the one that sends the focus round.
  const drawn = Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE))
    .filter((el) => el.tabIndex >= 0 && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' && !el.closest('[inert]'));
  const radios = (name: string) => drawn.filter((el): el is HTMLInputElement => el instanceof HTMLInputElement && el.type === 'radio' && el.name === name);
  const items = drawn.filter((el) => {
    if (!(el instanceof HTMLInputElement) || el.type !== 'radio' || !el.name) return true;
    const group = radios(el.name);
    return el === (group.find((r) => r.checked) ?? group[0]);
  });
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  // A radio button of the last (or first) stop's group stands for its stop.
  const at = document.activeElement;
  const active = at instanceof HTMLInputElement && at.type === 'radio' && at.name
    ? items.find((el) => el instanceof HTMLInputElement && el.type === 'radio' && el.name === at.name) ?? at : at;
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
  const keyboardScroll = useKeyboardScroll<HTMLDivElement>();
  const close = useRef(onClose);
  close.current = onClose;
  // Read while the dialog first renders: a menu that opened it is still there.
  const [opener] = useState<Opener>(() => (typeof document === 'undefined' ? { control: null, menuButton: null } : openerOf(document.activeElement)));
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
              returnFocus(opener);
            }}
          >
            <FrameHead title={<RadixDialog.Title asChild><h2>{title}</h2></RadixDialog.Title>} closeLabel={closeLabel} closeDisabled={closeDisabled}
              onClose={() => close.current()} />
            <div className="q-modal-body" ref={keyboardScroll}>{children}</div>
            {footer && <footer>{footer}</footer>}
          </RadixDialog.Content>
        </RadixDialog.Overlay>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
