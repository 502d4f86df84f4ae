import { useEffect, useState } from 'react';

/**
 * A value shown for a while: show(value, ms) keeps it for ms (without ms, until
 * the next value). A newer value or the component's end cancels the wait, so no
 * timer outlives what it clears.
 */
export function usePassing<T>(): [T | null, (value: T | null, ms?: number) => void] {
  const [shown, setShown] = useState<{ value: T | null; ms?: number }>({ value: null });
  useEffect(() => {
    if (shown.value === null || !shown.ms) return undefined;
    const timer = setTimeout(() => setShown({ value: null }), shown.ms);
    return () => clearTimeout(timer);
  }, [shown]);
  return [shown.value, (value, ms) => setShown({ value, ms })];
}
