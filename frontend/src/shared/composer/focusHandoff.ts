// Which composer takes the keys after an action that replaces the one on
// show: a message sent from the start page hands them to the conversation's
// composer, 新对话 to the start page's, a sign-in to the start page's of the
// screen that follows. The composer the action names takes
// the focus as soon as it is on show (at once when it already is); until
// then the focus is not moved.
import { useEffect, useRef, type RefObject } from 'react';

/** Tells by a composer's draft key ("home", "session:<id>", "entry:<id>") whether it is the one. */
export type ComposerTarget = (draftKey: string) => boolean;

interface Shown { key(): string; focus(): boolean }

let wanted: ComposerTarget | null = null;
let standing: ComposerTarget | null = null;
const shown = new Set<Shown>();

function offer(c: Shown): boolean {
  if (!wanted || !wanted(c.key()) || !c.focus()) return false;
  wanted = null;
  return true;
}

function offerStanding(c: Shown): boolean {
  const now = document.activeElement;
  if (!standing || (now && now !== document.body) || !standing(c.key())) return false;
  return c.focus();
}

/** The next composer on show whose draft key passes `target` takes the focus. */
export function focusComposer(target: ComposerTarget): void {
  wanted = target;
  for (const c of shown) if (offer(c)) return;
}

/**
 * A hand-over the user did not ask for by a key or a click of its own (a
 * sign-in, whose screen may draw its composer more than once as it settles):
 * each composer `target` names takes the focus when drawn while the focus is
 * nowhere (on the page's body), until the user's next key or pointer press,
 * so it never takes the focus from where the user put it.
 */
export function focusComposerUntilUserMoves(target: ComposerTarget, doc: Document = document): void {
  const stop = () => {
    doc.removeEventListener('keydown', stop, true);
    doc.removeEventListener('pointerdown', stop, true);
    if (standing === target) standing = null;
  };
  doc.addEventListener('keydown', stop, true);
  doc.addEventListener('pointerdown', stop, true);
  standing = target;
  for (const c of shown) if (offerStanding(c)) return;
}

/** The start page's composer: a new conversation's, outside any entry. */
export const onStartPage: ComposerTarget = (k) => k === 'home';

/** The action failed: no composer takes the focus for it. */
export function dropComposerFocus(target?: ComposerTarget): void {
  if (!target || wanted === target) wanted = null;
}

/** The composer's part: its draft key and its text area. */
export function useComposerFocus(draftKey: string, area: RefObject<HTMLTextAreaElement | null>): void {
  const key = useRef(draftKey);
  key.current = draftKey;
  const mine = useRef<Shown | null>(null);
  useEffect(() => {
    const c: Shown = {
      key: () => key.current,
      focus: () => {
        const el = area.current;
        if (!el || el.disabled || !el.isConnected) return false;
        el.focus({ preventScroll: true });
        return document.activeElement === el;
      },
    };
    mine.current = c;
    shown.add(c);
    if (!offer(c)) offerStanding(c);
    return () => { shown.delete(c); };
  }, [area]);
  useEffect(() => { if (mine.current && !offer(mine.current)) offerStanding(mine.current); }, [draftKey]);
}
