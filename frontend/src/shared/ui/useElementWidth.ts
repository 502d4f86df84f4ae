// The width of a frame element in CSS pixels, followed as the window (or
// anything else) resizes it; the window's width until it is laid out.
import { useLayoutEffect, useState, type RefObject } from 'react';

export function useElementWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 0 : window.innerWidth));
  useLayoutEffect(() => {
    const el = ref.current;
    const read = () => setWidth(el?.getBoundingClientRect().width || window.innerWidth);
    read();
    if (el && typeof ResizeObserver !== 'undefined') {
      const watch = new ResizeObserver(read);
      watch.observe(el);
      return () => watch.disconnect();
    }
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
  }, [ref]);
  return width;
}
