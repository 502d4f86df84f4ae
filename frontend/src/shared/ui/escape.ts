// The one Esc order of the page. One key press closes one thing: a field
// holding the focus gives up its text or its drop-down first (it owns the
// key while the key starts inside it), then the topmost layer (a menu,
// dialog, sheet, drawer or picker), then the search field gives up its text,
// and a running answer's stop comes last.
// Dialogs and menus of the UI primitives close themselves on the same key and
// mark it taken (preventDefault); a key taken before it reaches the window is
// left alone here, so the layer under them stays open. The focused field's
// turn is taken on the key's way down, before those primitives see it: a
// field's drop-down is such a primitive and would otherwise close first.
import { useEffect, useRef } from 'react';

export type EscapeRank = 'field' | 'layer' | 'search' | 'stop';

/** Returns false when it had nothing to do, so that the next one in the order gets the key. */
export type EscapeHandler = (e: KeyboardEvent) => boolean | void;

interface Entry { rank: EscapeRank; handler: EscapeHandler; order: number; within?: () => ReadonlyArray<Node | null | undefined> }

const ORDER: Record<EscapeRank, number> = { field: -1, layer: 0, search: 1, stop: 2 };
const entries = new Set<Entry>();
let opened = 0;
let listening: Window | null = null;

/** The entries in the order they get the key: layers newest first, then search, then stop. */
export function escapeOrder<T extends { rank: EscapeRank; order: number }>(list: Iterable<T>): T[] {
  return [...list].sort((a, b) => ORDER[a.rank] - ORDER[b.rank] || b.order - a.order);
}

const isEsc = (e: KeyboardEvent) => e.key === 'Escape' && !e.isComposing && !e.defaultPrevented;

/** On the key's way down: a field that holds the focus has it first. */
function onKeyFirst(e: KeyboardEvent): void {
  if (!isEsc(e)) return;
  const at = e.target instanceof Node ? e.target : null;
  for (const entry of escapeOrder(entries)) {
    if (entry.rank !== 'field' || !at || !entry.within?.().some((n) => n?.contains(at))) continue;
    if (entry.handler(e) === false) continue;
    e.preventDefault();
    e.stopPropagation();
    return;
  }
}

function onKey(e: KeyboardEvent): void {
  if (!isEsc(e)) return;
  for (const entry of escapeOrder(entries)) {
    if (entry.rank === 'field') continue;
    if (entry.handler(e) === false) continue;
    e.preventDefault();
    return;
  }
}

/** Adds a handler to the order; the returned function takes it out. A 'field'
 *  has its turn only while the key starts inside one of the nodes `within` gives. */
export function addEscape(rank: EscapeRank, handler: EscapeHandler, within?: Entry['within']): () => void {
  if (typeof window !== 'undefined' && listening !== window) {
    listening?.removeEventListener('keydown', onKeyFirst, true);
    listening?.removeEventListener('keydown', onKey);
    window.addEventListener('keydown', onKeyFirst, true);
    window.addEventListener('keydown', onKey);
    listening = window;
  }
  const entry: Entry = { rank, handler, order: ++opened, within };
  entries.add(entry);
  return () => { entries.delete(entry); };
}

/** Takes part in the Esc order while mounted (and `active`); the handler may change between renders. */
export function useEscape(rank: EscapeRank, handler: EscapeHandler, active = true, within?: Entry['within']): void {
  const current = useRef(handler);
  current.current = handler;
  const inside = useRef(within);
  inside.current = within;
  useEffect(() => (active ? addEscape(rank, (e) => current.current(e), () => inside.current?.() ?? []) : undefined), [rank, active]);
}
