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
