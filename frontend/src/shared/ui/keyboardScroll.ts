// A box that scrolls (a wide table, a reading body, a dialog's body) is moved
// by the arrow keys only once something in it has the focus. While it holds
// more than it shows and no control inside it can take the focus, the box
// itself joins the Tab order (and shows the focus ring); otherwise it stays
// out of it, so a table that fits costs the keyboard no stop.
import { useCallback, useRef, type RefCallback } from 'react';

/** What can take the focus inside a box by Tab. */
const REACHABLE = 'a[href], button, input, select, textarea, summary, iframe, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** Marks the box while it takes the focus in its own right (for its focus ring). */
export const KEYBOARD_SCROLL_ATTRIBUTE = 'data-keyboard-scroll';

function scrolls(el: HTMLElement): boolean {
  const style = getComputedStyle(el);
  const x = /auto|scroll/.test(style.overflowX) && el.scrollWidth > el.clientWidth + 1;
  const y = /auto|scroll/.test(style.overflowY) && el.scrollHeight > el.clientHeight + 1;
  return x || y;
}

/** Whether `el` should take the focus itself: it scrolls and nothing inside it can take the focus. */
export function needsKeyboardScroll(el: HTMLElement): boolean {
  return scrolls(el) && !el.querySelector(REACHABLE);
}

/** Keeps `el` in the Tab order exactly while it needs to be (see above); the returned function stops. */
export function keepKeyboardScroll(el: HTMLElement): () => void {
  const update = () => {
    const own = el.hasAttribute(KEYBOARD_SCROLL_ATTRIBUTE);
    const needs = needsKeyboardScroll(el);
    if (needs && !own) {
      el.tabIndex = 0;
      el.setAttribute(KEYBOARD_SCROLL_ATTRIBUTE, '');
    } else if (!needs && own) {
      el.removeAttribute('tabindex');
      el.removeAttribute(KEYBOARD_SCROLL_ATTRIBUTE);
    }
  };
  // The box's own size and its content's: the children are watched again whenever they change.
  const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
  const watch = () => {
    if (!sizes) return;
    sizes.disconnect();
    sizes.observe(el);
    for (const child of el.children) sizes.observe(child);
  };
  const content = new MutationObserver(() => {
    watch();
    update();
  });
  content.observe(el, { childList: true, subtree: true });
  watch();
  update();
  return () => {
    sizes?.disconnect();
    content.disconnect();
  };
}

/** A ref for a box that scrolls: keeps it reachable by the keyboard while it needs to be. */
export function useKeyboardScroll<T extends HTMLElement>(): RefCallback<T> {
  const stop = useRef<(() => void) | null>(null);
  return useCallback((el: T | null) => {
    stop.current?.();
    stop.current = el ? keepKeyboardScroll(el) : null;
  }, []);
}
