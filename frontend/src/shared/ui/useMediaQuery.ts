// Whether a media query matches the window now, followed as the window changes.
import { useCallback, useMemo, useSyncExternalStore } from 'react';

/** A window low enough that a panel folds what is not its main content. */
export const LOW_WINDOW = '(max-height: 720px)';

export function useMediaQuery(query: string): boolean {
  const list = useMemo(() => (typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(query) : null), [query]);
  const subscribe = useCallback((changed: () => void) => {
    list?.addEventListener('change', changed);
    return () => list?.removeEventListener('change', changed);
  }, [list]);
  return useSyncExternalStore(subscribe, () => list?.matches ?? false, () => false);
}
