// A field's hint that fits its box: the whole hint where there is room, else
// a shorter form, else the shortest cut with "…" (the field's name and tooltip
// keep the whole one). A field draws no ellipsis of its own while focused, so
// the cut is made here.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

/** A cut never ends on a separator or an opening bracket ("搜索客户、…" reads as "搜索客户…"). */
const TRAILING_SEPARATORS = /[\s、，,；;：:（(【[]+$/u;
const SEPARATOR = /^[\s、，,；;：:（(【[]$/u;

/**
 * `text` whole when it fits `room`, else its longest start that fits with "…" after it. A longer start
 * never cuts narrower, so the cut is found by halving: a few measures whatever the text's length (a
 * runtime text may run to thousands of characters, and each measure is work on the page's thread).
 */
export function cutToFit(text: string, room: number, width: (text: string) => number): string {
  if (width(text) <= room) return text;
  const chars = [...text];
  const cut = (n: number) => `${chars.slice(0, n).join('').replace(TRAILING_SEPARATORS, '')}…`;
  // The shortest start that keeps a character once its separators are dropped.
  const first = chars.findIndex((c) => !SEPARATOR.test(c)) + 1;
  if (first === 0 || first > chars.length - 1 || width(cut(first)) > room) return '…';
  let fits = first;
  let over = chars.length;
  while (over - fits > 1) {
    const mid = (fits + over) >> 1;
    if (width(cut(mid)) <= room) fits = mid;
    else over = mid;
  }
  return cut(fits);
}

/** The first hint whose width fits `room`, else the last (the shortest) cut to fit. */
export function hintThatFits(hints: readonly string[], room: number, width: (text: string) => number): string {
  return hints.find((h) => width(h) <= room) ?? cutToFit(hints[hints.length - 1], room, width);
}

/**
 * The hint the field shows, chosen again whenever the field is resized. The
 * field may mount after the component (a list that shows its tools once
 * loaded), or be replaced: whichever element the ref holds after a render is
 * the one measured.
 */
export function useFittingHint(ref: RefObject<HTMLInputElement | null>, hints: readonly string[]): string {
  const [hint, setHint] = useState(hints[0]);
  const key = hints.join('\n');
  const watched = useRef<{ el: HTMLInputElement | null; key: string | null; stop: () => void }>({ el: null, key: null, stop: () => {} });
  useLayoutEffect(() => {
    const el = ref.current;
    const w = watched.current;
    if (w.el === el && w.key === key) return;
    w.stop();
    w.el = el;
    w.key = key;
    w.stop = () => {};
    const list = key.split('\n');
    const ctx = el && typeof document !== 'undefined' ? document.createElement('canvas').getContext?.('2d') : null;
    if (!el || !ctx) {
      setHint(list[0]);
      return;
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
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(choose);
    watch.observe(el);
    w.stop = () => watch.disconnect();
  });
  useEffect(() => () => {
    watched.current.stop();
    watched.current = { el: null, key: null, stop: () => {} };
  }, []);
  return hint;
}
