// The composer's text area grows with its text up to a cap, then scrolls.
// Measured in script: the webview has no CSS sizing to the content.
// Measuring makes the page lay out, which with a long conversation on screen
// is costly: typing measures once in the next frame, not on every keystroke.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { requestFrame } from '../frame';

/** Height and overflow for content of `scrollHeight` px under a cap of `max` px. */
export function grownSize(scrollHeight: number, max: number): { height: number; overflowY: 'hidden' | 'auto' } {
  return scrollHeight > max ? { height: max, overflowY: 'auto' } : { height: scrollHeight, overflowY: 'hidden' };
}

export function useAutoGrow(area: RefObject<HTMLTextAreaElement | null>, text: string, max: number): void {
  const fit = useRef<() => void>(() => {});
  fit.current = () => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    // scrollHeight leaves out the border; the box is border-box or content-box alike here
    // because the composer's text area has no border.
    const { height, overflowY } = grownSize(el.scrollHeight, max);
    el.style.height = `${height}px`;
    el.style.overflowY = overflowY;
  };

  // The first size before the first paint; a new cap at once. A change of the
  // text area's width (the window, or a panel beside it opening or collapsing)
  // rewraps the text: measure again then. Our own height changes are ignored.
  useLayoutEffect(() => {
    fit.current();
    const el = area.current;
    if (typeof ResizeObserver === 'undefined' || !el) {
      const onResize = () => fit.current();
      window.addEventListener('resize', onResize);
      return () => window.removeEventListener('resize', onResize);
    }
    let width = el.getBoundingClientRect().width;
    const watch = new ResizeObserver(() => {
      const now = el.getBoundingClientRect().width;
      if (now === width) return;
      width = now;
      fit.current();
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [area, max]);

  const pending = useRef<(() => void) | null>(null);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    pending.current ??= requestFrame(() => {
      pending.current = null;
      fit.current();
    });
  }, [text]);
  useEffect(() => () => pending.current?.(), []);
}
