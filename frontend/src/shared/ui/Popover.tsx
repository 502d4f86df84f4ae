// A menu or card floating by its trigger: below it with a 4 px gap when it
// fits, else above, 8 px inside the window, following resizes and scrolls.
// Portalled to the body, so no scroll container clips it; an outside click
// or Esc closes it, one layer at a time when dialogs and pop-overs stack.
import { type ReactNode, type RefObject } from 'react';
import * as RadixPopover from '@radix-ui/react-popover';
import { POPOVER_GAP, POPOVER_MARGIN } from './popover';

export function Popover({ anchor, onClose, children, label, className, onPointerEnter, onPointerLeave, role = 'menu' }: {
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  children: ReactNode;
  label: string;
  className?: string;
  onPointerEnter?: () => void;
  onPointerLeave?: () => void;
  role?: 'menu' | 'dialog';
}) {
  return (
    <RadixPopover.Root open onOpenChange={(open) => { if (!open) onClose(); }}>
      <RadixPopover.Anchor virtualRef={anchor as RefObject<HTMLElement>} />
      <RadixPopover.Portal>
        <RadixPopover.Content
          role={role} aria-label={label} className={`q-popover ${className ?? ''}`}
          side="bottom" align="start" sideOffset={POPOVER_GAP} collisionPadding={POPOVER_MARGIN} sticky="always"
          onPointerEnter={onPointerEnter} onPointerLeave={onPointerLeave}
          // Focus stays where it is: the account menu opens on hover.
          onOpenAutoFocus={(e) => e.preventDefault()}
          onCloseAutoFocus={(e) => e.preventDefault()}
          // The trigger toggles the pop-over itself.
          onPointerDownOutside={(e) => { if (anchor.current?.contains(e.target as Node)) e.preventDefault(); }}
          onFocusOutside={(e) => e.preventDefault()}
          onKeyDown={(e) => { if (e.key === 'Escape') e.stopPropagation(); }}
        >
          {children}
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}
