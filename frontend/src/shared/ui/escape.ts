// The one Esc order of the page. One key press closes one thing: the topmost
// layer (a menu, dialog, sheet, drawer or picker) first, then the search
// field gives up its text, and a running answer's stop comes last.
// Dialogs and menus of the UI primitives close themselves on the same key and
// mark it taken (preventDefault); a key taken before it reaches the window is
// left alone here, so the layer under them stays open.
import { useEffect, useRef } from 'react';

export type EscapeRank = 'layer' | 'search' | 'stop';

/** Returns false when it had nothing to do, so that the next one in the order gets the key. */
export type EscapeHandler = (e: KeyboardEvent) => boolean | void;

interface Entry { rank: EscapeRank; handler: EscapeHandler; order: number }

const ORDER: Record<EscapeRank, number> = { layer: 0, search: 1, stop: 2 };
const entries = new Set<Entry>();
let opened = 0;
let listening: Window | null = null;

/** The entries in the order they get the key: layers newest first, then search, then stop. */
export function escapeOrder<T extends { rank: EscapeRank; order: number }>(list: Iterable<T>): T[] {
  return [...list].sort((a, b) => ORDER[a.rank] - ORDER[b.rank] || b.order - a.order);
}

function onKey(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || e.isComposing || e.defaultPrevented) return;
  for (const entry of escapeOrder(entries)) {
    if (entry.handler(e) === false) continue;
    e.preventDefault();
    return;
  }
}

/** Adds a handler to the order; the returned function takes it out. */
export function addEscape(rank: EscapeRank, handler: EscapeHandler): () => void {
  if (typeof window !== 'undefined' && listening !== window) {
    listening?.removeEventListener('keydown', onKey);
    window.addEventListener('keydown', onKey);
    listening = window;
  }
  const entry: Entry = { rank, handler, order: ++opened };
  entries.add(entry);
  return () => { entries.delete(entry); };
}

/** Takes part in the Esc order while mounted (and `active`); the handler may change between renders. */
export function useEscape(rank: EscapeRank, handler: EscapeHandler, active = true): void {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => (active ? addEscape(rank, (e) => current.current(e)) : undefined), [rank, active]);
}
