// A preview (and a panel's detail) belongs to the place it was opened in: the
// panel's mode, its conversation and its entry. Leaving that place closes it,
// in both UIs' panels.
import { useEffect, useRef } from 'react';

/** The place a panel shows: its mode, the conversation and the entry it is about. */
export function panelPlace(mode: string, conversationId: string | null | undefined, entryId: unknown): string {
  return `${mode}|${conversationId ?? ''}|${typeof entryId === 'string' ? entryId : ''}`;
}

/**
 * Runs `leave` when the place changes. Its effect is declared where it is
 * called: call it before the effects that open what a new place asked for,
 * so those run after it.
 */
export function useLeavePlace(place: string, leave: () => void): void {
  const shown = useRef(place);
  const latest = useRef(leave);
  latest.current = leave;
  useEffect(() => {
    if (shown.current === place) return;
    shown.current = place;
    latest.current();
  }, [place]);
}
