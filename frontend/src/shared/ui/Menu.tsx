// A menu opened from a button. The list is portalled to the body, so no
// scroll container clips it, and placed below its trigger with a 4 px gap
// (above when it does not fit), 8 px inside the window. Arrow keys, Home/End
// and typing a label's first letters move through the items. Esc or a click
// outside closes the menu only (a dialog under it stays); Esc or a choice
// gives focus back to the trigger. Tab closes it too, with the focus on the
// trigger, so no menu stays open over the page the focus walks on into.
//
// It opens on click, not on the press: a click sent by assistive technology
// or a script opens it like a mouse does. Enter, Space and ↓ open it from
// the keyboard with the first item focused.
//
// A menu that also opens on hover (the account menu) closes a while after
// the pointer leaves both the trigger and the list; opened by the pointer,
// it leaves the focus where it is.
//
// A disabled trigger or item that carries a tip (its title: why it is off)
// stays hoverable and focusable so the tip can show; it is aria-disabled and
// opens or picks nothing.
import { cloneElement, useEffect, useRef, useState, type PointerEvent, type ReactElement, type ReactNode } from 'react';
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { offFor } from './Button';
import { POPOVER_GAP, POPOVER_MARGIN } from './popover';

export function Menu({ trigger, label, children, className, align = 'end', disabled, beforeOpen, hoverCloseMs }: {
  /** A button element; the menu adds its ARIA state and handlers. */
  trigger: ReactElement;
  /** The menu's accessible name. */
  label: string;
  children: ReactNode;
  className?: string;
  /** Which edge of the trigger the menu lines up with. */
  align?: 'start' | 'end';
  disabled?: boolean;
  /** Asked before opening; false keeps the menu closed. */
  beforeOpen?: () => boolean;
  /** Opens on hover as well, and closes this long after the pointer has left. */
  hoverCloseMs?: number;
}) {
  const [open, setOpen] = useState(false);
  // Opened by the pointer's hover: the focus stays where it was.
  const hovered = useRef(false);
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const keep = () => {
    if (closing.current) clearTimeout(closing.current);
    closing.current = null;
  };
  useEffect(() => keep, []);
  const hover = hoverCloseMs === undefined ? {} : {
    onPointerEnter: (e: PointerEvent) => {
      keep();
      if (e.pointerType === 'touch' || open) return;
      hovered.current = true;
      change(true);
    },
    onPointerLeave: () => {
      keep();
      closing.current = setTimeout(() => setOpen(false), hoverCloseMs);
    },
  };
  const triggerRef = useRef<HTMLButtonElement>(null);
  // Enter and Space open the menu on the key press; a click the key may
  // still produce must not close it again.
  const keyed = useRef(false);
  const change = (next: boolean) => {
    if (next && (disabled || (beforeOpen && !beforeOpen()))) return;
    if (!next) {
      keep();
      // The key that opened it may have come up inside the list, not on the trigger.
      keyed.current = false;
    }
    setOpen(next);
  };
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  const tip = (trigger.props as { title?: unknown }).title;
  const reason = disabled && typeof tip === 'string' && tip ? tip : null;
  return (
    <DropdownMenu.Root open={open} onOpenChange={change} modal={false}>
      <DropdownMenu.Trigger
        asChild ref={triggerRef} disabled={disabled && !reason}
        onPointerDown={(e) => { if (e.button === 0 && !e.ctrlKey) e.preventDefault(); }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ' || e.key === 'ArrowDown') hovered.current = false;
          if (e.key === 'Enter' || e.key === ' ') keyed.current = true;
        }}
        onKeyUp={() => { setTimeout(() => { keyed.current = false; }, 0); }}
        onClick={() => {
          if (keyed.current) {
            keyed.current = false;
            return;
          }
          // A click on a menu the hover opened keeps it open.
          if (open && hovered.current) {
            hovered.current = false;
            return;
          }
          change(!open);
        }}
        {...hover}
      >
        {cloneElement(trigger, reason ? { type: 'button', 'aria-disabled': true } : { type: 'button' })}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          aria-label={label} aria-labelledby={undefined} className={`q-popover q-menu-list${className ? ` ${className}` : ''}`}
          side="bottom" align={align} sideOffset={POPOVER_GAP} collisionPadding={POPOVER_MARGIN}
          // The trigger toggles the menu itself.
          onPointerDownOutside={(e) => { if (triggerRef.current?.contains(e.target as Node)) e.preventDefault(); }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') e.stopPropagation();
            if (e.key === 'Tab') {
              e.preventDefault();
              change(false);
            }
          }}
          // The menu's own focus on opening (its types leave this hook out).
          {...{ onOpenAutoFocus: (e: Event) => { if (hovered.current) e.preventDefault(); } } as object}
          onCloseAutoFocus={(e) => {
            if (hovered.current) e.preventDefault();
            hovered.current = false;
          }}
          {...hover}
        >
          {children}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

/** One entry; the menu closes after a choice unless keepOpen is set. */
export function MenuItem({ onSelect, children, disabled, keepOpen, className, testId, dataKey, title }: {
  onSelect: () => void;
  children: ReactNode;
  disabled?: boolean;
  keepOpen?: boolean;
  className?: string;
  testId?: string;
  /** Names the item among its like (data-key). */
  dataKey?: string;
  title?: string;
}) {
  const reason = disabled && title ? title : null;
  return (
    <DropdownMenu.Item
      asChild disabled={disabled && !reason}
      onSelect={(e) => {
        if (keepOpen || reason) e.preventDefault();
        if (!reason) onSelect();
      }}
    >
      {reason ? <button type="button" className={className} data-testid={testId} data-key={dataKey} {...offFor(reason)}>{children}</button>
        : <button type="button" className={className} disabled={disabled} data-testid={testId} data-key={dataKey} title={title}>{children}</button>}
    </DropdownMenu.Item>
  );
}

/** A heading line inside the menu; not an item, so arrow keys pass it by. */
export function MenuLabel({ children, className }: { children: ReactNode; className?: string }) {
  return <DropdownMenu.Label className={`q-menu-label${className ? ` ${className}` : ''}`}>{children}</DropdownMenu.Label>;
}
