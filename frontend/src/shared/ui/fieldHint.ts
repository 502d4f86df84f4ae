// A field's hint that fits its box: the whole hint where there is room, else
// a shorter form (the field's name and tooltip keep the whole one).
import { useLayoutEffect, useState, type RefObject } from 'react';

/** The first hint whose width fits `room`, else the last (the shortest). */
export function hintThatFits(hints: readonly string[], room: number, width: (text: string) => number): string {
  return hints.find((h) => width(h) <= room) ?? hints[hints.length - 1];
}

/** The hint the field shows, chosen again whenever the field is resized. */
export function useFittingHint(ref: RefObject<HTMLInputElement | null>, hints: readonly string[]): string {
  const [hint, setHint] = useState(hints[0]);
  const key = hints.join('\n');
  useLayoutEffect(() => {
    const el = ref.current;
    const list = key.split('\n');
    const ctx = el && typeof document !== 'undefined' ? document.createElement('canvas').getContext?.('2d') : null;
    if (!el || !ctx) {
      setHint(list[0]);
      return undefined;
    }
    const choose = () => {
      const s = getComputedStyle(el);
      // The placeholder's own font where it has one.
      const ph = getComputedStyle(el, '::placeholder');
      ctx.font = `${s.fontStyle} ${s.fontWeight} ${ph.fontSize || s.fontSize} ${s.fontFamily}`;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      // Not laid out yet (a hidden panel): the whole hint until it is.
      setHint(room > 0 ? hintThatFits(list, room, (t) => ctx.measureText(t).width) : list[0]);
    };
    choose();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(choose);
    watch.observe(el);
    return () => watch.disconnect();
  }, [ref, key]);
  return hint;
}
