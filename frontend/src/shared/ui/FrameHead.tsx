// The head every dialog, sheet and drawer shares: the title first, anything
// the frame adds after it, and the close control at the end, always in that
// one place. The close control is a quiet text button whose text is its
// label ("关闭" unless the frame names what it closes); in a head that is a
// row of icon buttons (the preview sheet's) it is an × named by its label.
import { X } from 'lucide-react';
import { forwardRef, type ReactNode } from 'react';
import { Icon } from './Icon';
import { UI_TEXT } from './strings';

export const FRAME_CLOSE_CLASS = 'q-frame-close';

export const FrameClose = forwardRef<HTMLButtonElement, { label?: string; onClose: () => void; disabled?: boolean; icon?: boolean }>(
  function FrameClose({ label = UI_TEXT.close, onClose, disabled, icon }, ref) {
    return icon ? (
      <button ref={ref} type="button" className={`${FRAME_CLOSE_CLASS} q-icon`} data-frame-close="" aria-label={label} title={label} disabled={disabled} onClick={onClose}>
        <Icon icon={X} />
      </button>
    ) : (
      <button ref={ref} type="button" className={FRAME_CLOSE_CLASS} data-frame-close="" disabled={disabled} onClick={onClose}>
        {label}
      </button>
    );
  },
);

/** `title` is the heading element itself, so a frame can give its own (a dialog's accessible title).
 *  Without `onClose` the frame cannot be closed from its head (a required update). */
export const FrameHead = forwardRef<HTMLButtonElement, {
  title: ReactNode;
  closeLabel?: string;
  onClose?: () => void;
  closeDisabled?: boolean;
  /** The close control as an × (a head of icon buttons). */
  closeIcon?: boolean;
  /** Shown after the title, before the close control: a note, a subtitle, the frame's own head actions. */
  children?: ReactNode;
  className?: string;
}>(function FrameHead({ title, closeLabel, onClose, closeDisabled, closeIcon, children, className }, ref) {
  return (
    <header className={`q-frame-head ${className ?? ''}`}>
      <div className="q-frame-title">{title}</div>
      {children}
      {onClose && <FrameClose ref={ref} label={closeLabel} onClose={onClose} disabled={closeDisabled} icon={closeIcon} />}
    </header>
  );
});
