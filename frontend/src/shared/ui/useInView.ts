import { useLayoutEffect, type RefObject } from 'react';

/**
 * Brings what a click just showed into view: a notice that answers the click,
 * the part a head unfolded. Each time `shown` changes to a value that is not
 * null, undefined or false, the element is scrolled to the nearest edge of
 * every box that scrolls it (nothing moves when it is in view already).
 */
export function useInView(ref: RefObject<HTMLElement | null>, shown: unknown): void {
  useLayoutEffect(() => {
    if (shown === null || shown === undefined || shown === false) return;
    ref.current?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [ref, shown]);
}
