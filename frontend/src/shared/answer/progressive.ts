// Opening a long answer without holding the page: the text is taken in a
// growing prefix that always ends at a block boundary, so the renderer
// splits, prepares and parses only the beginning at first and the rest in
// short slices that leave the page free for input between them. The prefix
// grows only when the renderer has shown all of it and asks for more, which
// it does while the reader is near the answer's end. Once the reader asks
// for the end itself, the rest is taken in at once in larger slices, and the
// renderer builds the answer's end first, standing a space of about the
// right height in for what lies between until the reader comes near it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { hasDefinitions, splitBlocks } from './blocks';

/**
 * A text up to this long is taken whole; a longer one is taken in at first
 * up to about this much (a few screenfuls), then in growing slices.
 */
export const FIRST_CHARS = 3_000;
/** How long one slice may work before it yields. */
export const SLICE_MS = 8;
/** Bounds on the characters a slice adds to the prefix, whatever the clock says. */
export const MIN_STEP_CHARS = 2_000;
export const MAX_STEP_CHARS = 48_000;
/**
 * Characters a slice takes in once the reader asked for the end: the text is
 * only split and prepared then (nothing is parsed until the end is reached),
 * which for this much takes a few tens of milliseconds on a slow machine.
 */
export const AHEAD_STEP_CHARS = 64_000;

interface InputScheduling { scheduling?: { isInputPending?: () => boolean } }

/** Input is waiting (where the browser can tell; elsewhere the time budget alone decides). */
export function inputPending(): boolean {
  const nav = typeof navigator === 'undefined' ? undefined : (navigator as unknown as InputScheduling);
  try {
    return nav?.scheduling?.isInputPending?.() ?? false;
  } catch {
    return false;
  }
}

/**
 * Runs fn in a task of its own as soon as the page is free: through a
 * message port where there is one (no timer clamping between slices), else
 * a zero timer. With input waiting, the slice goes behind a timer so the
 * input is handled first. Returns a cancel function.
 */
export function scheduleSlice(fn: () => void): () => void {
  let cancelled = false;
  const run = () => {
    if (!cancelled) fn();
  };
  if (typeof MessageChannel === 'function' && !inputPending()) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      run();
    };
    channel.port2.postMessage(null);
    return () => {
      cancelled = true;
      channel.port1.close();
    };
  }
  const id = setTimeout(run, 0);
  return () => {
    cancelled = true;
    clearTimeout(id);
  };
}

/**
 * A prefix whose reach grew to this many steps without a block ending in it
 * ends at a line end inside that block: a block of a megabyte is taken in a
 * few steps at a time, like any other text.
 */
export const LONG_BLOCK_STEPS = 2;

/** Where a prefix ends; `open` when that may be inside a block (see prefixStep). */
export interface PrefixEnd {
  end: number;
  open: boolean;
}

/**
 * Where the shown prefix of text may end once it takes in about `step` more
 * characters after `from` (a block start): just before the start of the last
 * block that begins within reach, so every block of the prefix is a finished
 * block of the whole text, cut as the whole text is cut. The reach widens
 * until a block ends in it; the text's length when the rest is one block.
 * Past LONG_BLOCK_STEPS steps of one block, the prefix ends at the last line
 * end in reach instead, and is `open`: its last block goes on.
 */
export function prefixStep(text: string, from: number, step: number): PrefixEnd {
  const least = Math.max(step, 1);
  for (let size = least; ; size *= 2) {
    if (from + size >= text.length) return { end: text.length, open: false };
    const blocks = splitBlocks(text.slice(from, from + size));
    if (blocks.length >= 2) {
      let start = from;
      for (let i = 0; i < blocks.length - 1; i++) start += blocks[i].length + 1;
      // The separating line end stays out: the prefix ends with the last finished block.
      return { end: start - 1, open: false };
    }
    if (size >= LONG_BLOCK_STEPS * least) {
      const end = text.lastIndexOf('\n', from + size - 1);
      if (end >= from) return { end, open: true };
    }
  }
}

/** Where the prefix ends (see prefixStep). */
export const prefixEnd = (text: string, from: number, step: number): number => prefixStep(text, from, step).end;

/** The first prefix of a text to show: all of a short text, else about FIRST_CHARS (see prefixStep). */
function firstStep(text: string): PrefixEnd {
  if (text.length <= FIRST_CHARS || hasDefinitions(text)) return { end: text.length, open: false };
  return prefixStep(text, 0, FIRST_CHARS);
}

/** Where the first prefix of a text to show ends: all of a short text, else about FIRST_CHARS at a block boundary or a line end. */
export const firstPrefix = (text: string): number => firstStep(text).end;

/** The text to render now, and how to take in more of it. */
export interface OpeningText {
  shown: string;
  /**
   * Takes in the next part of a text opened at once (rendering again), a
   * larger one when the reader asked for the end (`ahead`); null while the
   * whole text is shown or streaming.
   */
  more: ((ahead?: boolean) => void) | null;
  /**
   * The shown text may end inside a block: the pieces of its last block
   * past the finished ones may yet change, and wait for more.
   */
  open: boolean;
}

/**
 * The text to render: while it streams, all of it; a long text opened at
 * once, a prefix ending at a block boundary that grows by about what a
 * SLICE_MS slice handles each time `more` is called (AHEAD_STEP_CHARS once
 * the reader asked for the end), until it is the whole text. A text
 * that grew from the shown one keeps what was shown; a text that replaced it
 * starts again from its beginning. A block of many steps is taken in a few
 * steps at a time (see prefixStep).
 */
export function useOpeningText(text: string, streaming: boolean): OpeningText {
  const state = useRef<{ text: string; end: number; step: number; open: boolean } | null>(null);
  const [, setTick] = useState(0);
  const rendered = useRef(0);
  rendered.current = typeof performance === 'undefined' ? 0 : performance.now();
  let current = state.current;
  if (streaming) {
    current = { text, end: text.length, step: current?.step ?? MIN_STEP_CHARS, open: false };
  } else if (current === null || current.text !== text) {
    const kept = current !== null && current.end <= text.length && text.startsWith(current.text.slice(0, current.end)) ? current.end : 0;
    const first = kept === text.length ? { end: kept, open: false } : firstStep(text);
    const step = current?.step ?? 8_000;
    current = kept >= first.end ? { text, end: kept, step, open: current?.open ?? false } : { text, end: first.end, step, open: first.open };
  }
  state.current = current;
  const { end, open } = current;
  const pending = end < text.length;

  // The cost of the render that took in the last part sets the next part's size.
  const sized = useRef(-1);
  useLayoutEffect(() => {
    const now = state.current;
    if (!now || sized.current === now.end || typeof performance === 'undefined') return;
    sized.current = now.end;
    const took = performance.now() - rendered.current;
    const scaled = took > 0 ? Math.round((now.step * SLICE_MS) / took) : MAX_STEP_CHARS;
    now.step = Math.min(MAX_STEP_CHARS, Math.max(MIN_STEP_CHARS, Math.min(scaled, now.step * 2)));
  });

  // A new function for every prefix, so a caller waiting on it asks again once the prefix grew.
  const more = useCallback((ahead?: boolean) => {
    const now = state.current;
    if (!now || now.text !== text || now.end !== end || now.end >= text.length) return;
    // The prefix ends before a line end; the next block starts after it.
    const next = prefixStep(text, now.end + 1, ahead === true ? Math.max(now.step, AHEAD_STEP_CHARS) : now.step);
    now.end = next.end;
    now.open ||= next.open;
    setTick((t) => t + 1);
  }, [text, end]);

  return { shown: end >= text.length ? text : text.slice(0, end), more: pending ? more : null, open: pending && open };
}

/**
 * How far from the window an answer being opened is rendered ahead of the
 * reader, in window heights. Past that the page is left alone until the
 * reader scrolls closer.
 */
export const AHEAD_SCREENS = 2;

/**
 * Where the reader is, for an answer being built out: whether its built
 * beginning (`head`) or the end built first (`tail`) has to grow toward
 * them, and whether they asked for the end (`toEnd`).
 */
export interface ReaderReach {
  head: boolean;
  tail: boolean;
  toEnd: boolean;
}

const ALL_NEAR: ReaderReach = { head: true, tail: true, toEnd: false };

/**
 * Without a space standing in for the unbuilt middle (`gap`), the head grows
 * while the answer's end is within AHEAD_SCREENS window heights below the
 * window. With one, the head grows while the space's top is within that
 * reach of the window, and the tail grows (upward) while any of the space is;
 * a reader inside the space is met from below.
 */
function reach(el: HTMLElement, gap: HTMLElement | null): { head: boolean; tail: boolean } {
  const view = window.innerHeight || document.documentElement.clientHeight;
  const lowest = view * (1 + AHEAD_SCREENS);
  if (!gap) return { head: el.getBoundingClientRect().bottom <= lowest, tail: false };
  const { top, bottom } = gap.getBoundingClientRect();
  const highest = -view * AHEAD_SCREENS;
  return { head: top <= lowest && top >= highest, tail: bottom >= highest && top <= lowest };
}

/**
 * Where the reader is (see reach), looked at after every render while
 * `watching` (so each part taken in is laid out in the task that committed
 * it, and the frame after it only paints) and on every scroll and resize.
 * All near when not watching.
 */
export function useReaderNear(ref: RefObject<HTMLElement | null>, gap: RefObject<HTMLElement | null>, watching: boolean): ReaderReach {
  const [near, setNear] = useState({ head: true, tail: false });
  // The reader asked for the end (End, Ctrl+End, the scrollbar dragged to the
  // bottom): the rest is taken in without waiting for them to come near it,
  // and while they stay at the bottom they are kept there as it grows.
  const [toEnd, setToEnd] = useState(false);
  const pinned = useRef(false);
  // Where the box was left the last time it was kept at the bottom: a view
  // above that was moved by the reader (a wheel whose scroll event has not
  // come yet), and the reader's move wins.
  const pinnedTop = useRef(-1);
  const look = useCallback(() => {
    const el = ref.current;
    if (!el || typeof window === 'undefined') return;
    const now = reach(el, gap.current);
    setNear((was) => (was.head === now.head && was.tail === now.tail ? was : now));
  }, [ref, gap]);
  useLayoutEffect(() => {
    if (!watching) return;
    const el = ref.current;
    const box = pinned.current && el ? scrollingBox(el) ?? document.scrollingElement : null;
    if (box instanceof HTMLElement) {
      if (pinnedTop.current >= 0 && box.scrollTop < pinnedTop.current - 1) pinned.current = false;
      else {
        box.scrollTop = box.scrollHeight;
        pinnedTop.current = box.scrollTop;
      }
    }
    look();
  });
  useEffect(() => {
    if (!watching || typeof document === 'undefined') return undefined;
    const ask = () => {
      pinned.current = true;
      pinnedTop.current = -1;
      setToEnd(true);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'End' && !typingIn(e.target)) ask();
    };
    // Only the reader's own drag counts: the view itself scrolls to the bottom when a conversation opens.
    let held = false;
    const press = () => { held = true; };
    const release = () => { held = false; };
    const onScroll = (e: Event) => {
      const el = ref.current;
      const box = e.target instanceof HTMLElement ? e.target : document.scrollingElement;
      if (!el || !(box instanceof HTMLElement) || !box.contains(el)) return;
      if (box.scrollTop + box.clientHeight < box.scrollHeight - 2) pinned.current = false;
      else if (held) ask();
    };
    const options = { capture: true, passive: true } as const;
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('scroll', onScroll, options);
    document.addEventListener('pointerdown', press, true);
    window.addEventListener('pointerup', release, true);
    // Scrolling anywhere (the conversation, a dialog's body) may bring the reader near what is unbuilt.
    document.addEventListener('scroll', look, options);
    window.addEventListener('resize', look);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('scroll', onScroll, options);
      document.removeEventListener('pointerdown', press, true);
      window.removeEventListener('pointerup', release, true);
      document.removeEventListener('scroll', look, options);
      window.removeEventListener('resize', look);
    };
  }, [watching, ref, look]);
  if (!watching) return ALL_NEAR;
  return { head: near.head, tail: near.tail, toEnd };
}

/** A key typed into a field (End moves its caret there) is not for the page. */
function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

/** The part of its scrolling box an answer rendered empty at first keeps free for what comes. */
export const EMPTY_ROOM = 0.8;

/** The nearest box around the element that scrolls vertically. */
export function scrollingBox(el: HTMLElement): HTMLElement | null {
  for (let box = el.parentElement; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return box;
  }
  return null;
}

/**
 * While `empty`, the element keeps most of its scrolling box's height free,
 * before the views around it settle their scroll position (a conversation
 * opened at its end then shows where the answer begins, not a bare heading
 * with the answer coming in below the fold); the room goes with the first
 * content.
 */
export function useRoomWhileEmpty(ref: RefObject<HTMLElement | null>, empty: boolean): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const box = empty ? scrollingBox(el) : null;
    el.style.minHeight = box && box.clientHeight > 0 ? `${Math.round(box.clientHeight * EMPTY_ROOM)}px` : '';
  }, [ref, empty]);
}
