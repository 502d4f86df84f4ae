// The composer's text area grows with its text up to a cap, then scrolls.
// Measured in script: the webview has no CSS sizing to the content.
import { useLayoutEffect, type RefObject } from 'react';

/** Height and overflow for content of `scrollHeight` px under a cap of `max` px. */
export function grownSize(scrollHeight: number, max: number): { height: number; overflowY: 'hidden' | 'auto' } {
  return scrollHeight > max ? { height: max, overflowY: 'auto' } : { height: scrollHeight, overflowY: 'hidden' };
}

export function useAutoGrow(area: RefObject<HTMLTextAreaElement | null>, text: string, max: number): void {
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return undefined;
    const fit = () => {
      el.style.height = 'auto';
      // scrollHeight leaves out the border; the box is border-box or content-box alike here
      // because the composer's text area has no border.
      const { height, overflowY } = grownSize(el.scrollHeight, max);
      el.style.height = `${height}px`;
      el.style.overflowY = overflowY;
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [area, text, max]);
}
