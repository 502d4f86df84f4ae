// The width of a frame element in CSS pixels, followed as the window (or
// anything else) resizes it; the window's width until it is laid out. A new
// width is rendered before the frame that laid it out is painted, so what is
// fitted to the width never shows a frame late.
import { useLayoutEffect, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

export function useElementWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 0 : window.innerWidth));
  useLayoutEffect(() => {
    const el = ref.current;
    const read = () => setWidth(el?.getBoundingClientRect().width || window.innerWidth);
    read();
    if (el && typeof ResizeObserver !== 'undefined') {
      const watch = new ResizeObserver(() => flushSync(read));
      watch.observe(el);
      return () => watch.disconnect();
    }
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
  }, [ref]);
  return width;
}
