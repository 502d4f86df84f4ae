// An element's width in CSS pixels, followed while the window (or anything
// else) resizes it. A new width is rendered before the frame that laid it out
// is painted, so what is fitted to it never shows a frame late.
import { useLayoutEffect, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

/** Reads the element's width now and on every change of its size; the window's resizes where the page cannot observe the element. */
function useFollowed(ref: RefObject<HTMLElement | null>, read: (el: HTMLElement | null) => void): void {
  useLayoutEffect(() => {
    const el = ref.current;
    read(el);
    if (el && typeof ResizeObserver !== 'undefined') {
      const watch = new ResizeObserver(() => flushSync(() => read(el)));
      watch.observe(el);
      return () => watch.disconnect();
    }
    const onResize = () => read(el);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [ref]); // `read` only sets state: the first one serves for the element's life.
}

/** The element's width inside its borders and scroll bar; null before it is measured. */
export function useWidth(ref: RefObject<HTMLElement | null>): number | null {
  const [width, setWidth] = useState<number | null>(null);
  useFollowed(ref, (el) => { if (el) setWidth(el.clientWidth); });
  return width;
}

/** A frame's whole width, to fit its regions to; the window's width until the frame is laid out. */
export function useElementWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 0 : window.innerWidth));
  useFollowed(ref, (el) => setWidth(el?.getBoundingClientRect().width || window.innerWidth));
  return width;
}
