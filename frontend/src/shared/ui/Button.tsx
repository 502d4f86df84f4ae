// A button that can be turned off for a reason the user can read. WebKitGTK
// sends no pointer or focus events to a disabled <button>, so a tip on one
// never shows. With a `reason`, a disabled button stays hoverable and
// focusable instead: it is marked aria-disabled, its tip is the reason, and
// it swallows a click, Enter and Space (a submit button submits nothing).
// Without a reason it is an ordinary disabled button.
import { forwardRef, type ButtonHTMLAttributes, type KeyboardEvent, type SyntheticEvent } from 'react';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** Why the button is off; shown as its tip while `disabled`. */
  reason?: string | null;
}

const swallow = (e: SyntheticEvent) => {
  e.preventDefault();
  e.stopPropagation();
};

/** Enter and Space would press the button: they do nothing. Other keys (Esc, Tab) go on as usual. */
export const swallowPressKeys = (e: KeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ' || e.key === 'Spacebar') swallow(e);
};

/** The attributes and handlers that turn an element off while keeping its tip (`reason`) reachable. */
export function offFor(reason: string) {
  return { 'aria-disabled': true, title: reason, onClick: swallow, onKeyDown: swallowPressKeys, onKeyUp: swallowPressKeys } as const;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button({ disabled, reason, type = 'button', ...rest }, ref) {
  if (disabled && reason) {
    const { onClick: _click, onKeyDown: _down, onKeyUp: _up, title: _title, ...keep } = rest;
    return <button ref={ref} type={type} {...keep} {...offFor(reason)} />;
  }
  return <button ref={ref} type={type} disabled={disabled} {...rest} />;
});
