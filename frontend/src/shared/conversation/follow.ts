// Whether the message list follows what grows at its end. WebKitGTK does no
// scroll anchoring (and the list turns Chromium's off): the list decides.

/** A scroller's position and sizes, in CSS pixels. */
export interface ScrollBox {
  top: number;
  height: number;
  client: number;
}

/** How far above the end still counts as being at the end (rounding, a stray wheel tick). */
export const END_SLACK_PX = 24;

/** The list sits at its end: what is added below is followed. */
export function atEnd(b: ScrollBox): boolean {
  return b.height - b.top - b.client <= END_SLACK_PX;
}

/**
 * Where the list scrolls after its content or its own size changed: to the
 * end when it was at the end before the change, else nowhere (null), so a
 * place the user scrolled to holds while an answer grows below it. `seen` is
 * where the list was last known to be (its own scroll or the user's): a place
 * above that is a scroll of the user's whose event has not come yet (a wheel
 * while the answer is being laid out), and it holds too.
 */
export function followTo(wasAtEnd: boolean, now: ScrollBox, seen = now.top): number | null {
  if (!wasAtEnd || now.top < seen - 1) return null;
  const end = Math.max(0, now.height - now.client);
  return Math.abs(now.top - end) < 1 ? null : end;
}

/** What the list shows, as far as where it is placed goes. */
export interface ListShows {
  session: string | null;
  /** The active entry's title, null without one. */
  entry: string | null;
  /** The entry's state card is expanded above the messages. */
  cardOpen: boolean;
  /** The last message's id and whether it has text. */
  last: string | null;
  lastHasText: boolean;
  /** The conversation is running (a run just started or is under way). */
  running: boolean;
}

/**
 * Where the list goes when what it shows changed: to its top when an entry's
 * state card was just shown (the entry opened, the card expanded, or the
 * entry's conversation opened under it while no run goes), so the card is
 * read first; to its end when the last message, its having text, the
 * session or the entry changed otherwise, or the card was collapsed; null
 * when none of that changed. `before` is null on the list's first showing.
 */
export function placeOnChange(before: ListShows | null, now: ListShows): 'top' | 'end' | null {
  if (now.cardOpen) {
    if (!before || !before.cardOpen || before.entry !== now.entry) return 'top';
    if (before.session !== now.session && !now.running) return 'top';
  }
  if (!before) return 'end';
  const changed = before.session !== now.session || before.entry !== now.entry || before.last !== now.last
    || before.lastHasText !== now.lastHasText || before.cardOpen !== now.cardOpen;
  return changed ? 'end' : null;
}
