// Renders answer text, and every other Markdown the app shows (previews,
// minutes, cards, notes): tables mended, nesting bounded, Markdown with file
// and material buttons, and a plain rendering when the Markdown renderer
// fails. Answers also have their action cards taken out and not shown, and
// count relative document names as local files; other text keeps both as
// written.
//
// The text is rendered block by block (see splitBlocks): a finished block is
// parsed once and kept by its text, so while an answer streams only its
// last, open block is parsed again on each render. A streaming answer is
// rendered at most once per frame by the conversation that shows it (its
// rows read the store through a frame store), so it is not held back again
// here.
import { Component, Fragment, cloneElement, isValidElement, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentPropsWithoutRef, type ReactElement, type ReactNode } from 'react';
import ReactMarkdown, { defaultUrlTransform, type Components, type Options } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { cleanText } from '../displayText';
import { prepareAnswer, repairTables } from './answerText';
import { AnswerActionsContext, AnswerImage, AnswerLink, LocalPathButton, type AnswerActions } from './AnswerLinks';
import { PlainAnswer } from './PlainAnswer';
import { rehypeDropRawText } from './rehypeDropRawText';
import { remarkDropMarkupImages } from './remarkDropMarkupImages';
import { PATH_AFTER_PROPERTY, PATH_PROPERTY, rehypeLocalPaths } from './rehypeLocalPaths';
import { boundNesting, cutGrowing, openTable, splitGrowing, withoutHeldTail, type BlockCut, type BlockSplit, type OpenTable } from './blocks';
import { SLICE_MS, scheduleSlice, scrollingBox, useOpeningText, useReaderNear, useRoomWhileEmpty } from './progressive';
import { requestFrame } from '../frame';
import { keepClass } from '../ui/Table';
import { useKeyboardScroll } from '../ui/keyboardScroll';
import type { Element as HastElement } from 'hast';

export type { AnswerActions } from './AnswerLinks';

type PluggableList = NonNullable<Options['rehypePlugins']>;

/**
 * Link and image targets reach the components untouched (so material and
 * file links can be recognised); the components alone decide what becomes
 * an href or a src.
 */
function urlTransform(url: string, key: string): string {
  if (key === 'href' || key === 'src') return url;
  return defaultUrlTransform(url);
}

/** The text of a parsed element, its descendants' text joined. */
function textOf(node: HastElement | undefined): string {
  return (node?.children ?? []).map((c) => (c.type === 'text' ? c.value : c.type === 'element' ? textOf(c) : '')).join('');
}

/** A short table cell keeps to one line, as a preview's does; an answer's table scrolls sideways instead. */
function withKeep(className: string | undefined, node: HastElement | undefined): string | undefined {
  return [className, keepClass(textOf(node))].filter(Boolean).join(' ') || undefined;
}

/** The punctuation the path plugin moved from after a link or a path into it. */
function afterOf(node: HastElement | undefined): string | undefined {
  const after = node?.properties?.[PATH_AFTER_PROPERTY];
  return typeof after === 'string' ? after : undefined;
}

/** A table scrolls sideways in its own box; the keyboard reaches it while it does. */
function ScrollingTable({ node: _node, ...props }: ComponentPropsWithoutRef<'table'> & { node?: HastElement }) {
  const keyboardScroll = useKeyboardScroll<HTMLTableElement>();
  return <table {...props} ref={keyboardScroll} />;
}

const components: Components = {
  table: ScrollingTable,
  a: ({ node, href, children }) => <AnswerLink href={href} after={afterOf(node)}>{children}</AnswerLink>,
  td: ({ node, className, ...props }) => <td {...props} className={withKeep(className, node)} />,
  th: ({ node, className, ...props }) => <th {...props} className={withKeep(className, node)} />,
  img: ({ src, alt }) => <AnswerImage src={typeof src === 'string' ? src : undefined} alt={alt} />,
  // Raw HTML is skipped, so every button in the tree is a path marked by the plugin.
  button: ({ node, children }) => {
    const path = node?.properties?.[PATH_PROPERTY];
    return typeof path === 'string' ? <LocalPathButton path={path} after={afterOf(node)}>{children}</LocalPathButton> : <>{children}</>;
  },
};

/**
 * remark-gfm's syntax and tree extensions, made once, by the first parse
 * rather than when the module loads (it loads on the way to the first
 * screen). The plugin makes them afresh each time a processor is set up,
 * which the Markdown renderer does for every parse; they hold no state of
 * their own, so every parse can share one set.
 */
let gfmExtensions: Record<string, unknown[]> | null = null;

function sharedGfmExtensions(): Record<string, unknown[]> {
  if (!gfmExtensions) {
    const made: Record<string, unknown[]> = {};
    remarkGfm.call({ data: () => made } as never);
    gfmExtensions = made;
  }
  return gfmExtensions;
}

function remarkGfmShared(this: { data: () => Record<string, unknown[] | undefined> }): void {
  const data = this.data();
  for (const [key, extensions] of Object.entries(sharedGfmExtensions())) (data[key] ??= []).push(...extensions);
}

const remarkPlugins = [remarkGfmShared, remarkDropMarkupImages] as unknown as NonNullable<Options['remarkPlugins']>;
const answerPlugins: PluggableList = [rehypeDropRawText, [rehypeLocalPaths, { answer: true }]];
const notePlugins: PluggableList = [rehypeDropRawText, [rehypeLocalPaths, { answer: false }]];
const streamingPlugins: PluggableList = [rehypeDropRawText, [rehypeLocalPaths, { answer: true, openTail: true }]];

/** How a block is rendered: in an answer, in a note or preview, or as the open end of a streaming answer. */
export type BlockMode = 'answer' | 'note' | 'tail';

const PLUGINS: Record<BlockMode, PluggableList> = { answer: answerPlugins, note: notePlugins, tail: streamingPlugins };

/** The renderer's options for one mode; the whole text parsed with them is what the blocks add up to. */
export function markdownOptions(mode: BlockMode): Omit<Options, 'children'> {
  return { remarkPlugins, rehypePlugins: PLUGINS[mode], skipHtml: true, urlTransform, components };
}

/**
 * The text the Markdown renderer is given: without controls and direction
 * characters, action cards out (answers only), tables mended, nesting bounded.
 */
export function renderedText(text: string, answer = true): string {
  const clean = cleanText(text);
  return boundNesting(answer ? prepareAnswer(clean).text : repairTables(clean));
}

interface Prepared {
  answer: boolean;
  split: BlockSplit | null;
  /** Each block's pieces, and the text given to the renderer for each. */
  cuts: BlockCut[];
  ready: string[][];
  /** The pieces to show, blank ones left out, and where each block's end in them. */
  flat: string[];
  ends: number[];
}

/**
 * The answer cut into blocks, each prepared on its own (no block boundary
 * falls inside a card, a table or a fence, so that is the whole text's
 * preparation, block by block). A growing text re-cuts and re-prepares only
 * what was added to it, however long its open block; pieces that prepare to
 * nothing are left out. While the text is `open` (it may end inside its last
 * block), the last block's pieces that may yet change are held back.
 */
function usePreparedBlocks(text: string, answer: boolean, open: boolean): string[] {
  const state = useRef<Prepared | null>(null);
  return useMemo(() => {
    // Pieces prepared for the other form are prepared again.
    const before: Prepared = state.current?.answer === answer ? state.current : { answer, split: null, cuts: [], ready: [], flat: [], ends: [] };
    const split = splitGrowing(text, before.split);
    // The blocks kept from the previous split are the same strings: their pieces stand. The last one is
    // looked at again: it may have grown, and some of its pieces may have been held back.
    let same = 0;
    while (same < before.cuts.length - 1 && same < split.blocks.length && split.blocks[same] === before.split?.blocks[same]) same++;
    const cuts = before.cuts.slice(0, same);
    const ready = before.ready.slice(0, same);
    const ends = before.ends.slice(0, same);
    const flat = before.flat.slice(0, same > 0 ? ends[same - 1] : 0);
    for (let i = same; i < split.blocks.length; i++) {
      // Bounded before it is cut: a line nested thousands deep is cut as the short line it becomes, not into runs of bare markers.
      const cut = cutGrowing(split.blocks[i], i === same ? before.cuts[i] ?? null : null);
      const pieces = cut.kept > 0 ? before.ready[i].slice(0, cut.kept) : [];
      for (let k = cut.kept; k < cut.pieces.length; k++) pieces.push(renderedText(cut.pieces[k], answer));
      cuts.push(cut);
      ready.push(pieces);
      const shown = open && i === split.blocks.length - 1 ? cut.final : pieces.length;
      for (let k = 0; k < shown; k++) if (pieces[k].trim() !== '') flat.push(pieces[k]);
      ends.push(flat.length);
    }
    state.current = { answer, split, cuts, ready, flat, ends };
    return flat;
  }, [text, answer, open]);
}

// Finished blocks by mode and text. Bounded by the text they hold: what
// falls out is parsed again when it is shown again.
const CACHE_CHARS = 1_000_000;
const CACHE_BLOCK_CHARS = 100_000;
const cache = new Map<string, ReactElement>();
let cachedChars = 0;

/**
 * How fast parses have gone lately: milliseconds and characters, older
 * parses weighing less once this many characters are counted. A page's
 * first parses run before the engine has compiled the pipeline, at several
 * times the usual cost per character.
 */
const PACE_CHARS = 8_000;
const pace = { ms: 0, chars: 0 };

function parse(text: string, mode: BlockMode): ReactElement {
  const start = performance.now();
  try {
    return ReactMarkdown({ ...markdownOptions(mode), children: text }) as ReactElement;
  } finally {
    pace.ms += performance.now() - start;
    pace.chars += text.length;
    if (pace.chars > PACE_CHARS) {
      pace.ms /= 2;
      pace.chars /= 2;
    }
  }
}

function parseCached(text: string, mode: BlockMode): ReactElement {
  if (text.length > CACHE_BLOCK_CHARS) return parse(text, mode);
  const key = `${mode}\u0000${text}`;
  const hit = cache.get(key);
  if (hit) {
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  const element = parse(text, mode);
  cache.set(key, element);
  cachedChars += key.length;
  for (const old of cache.keys()) {
    if (cachedChars <= CACHE_CHARS) break;
    cache.delete(old);
    cachedChars -= old.length;
  }
  return element;
}

type Element = ReactElement<{ children?: ReactNode }>;

const childrenOf = (element: Element): ReactNode[] => {
  const children = element.props.children;
  return Array.isArray(children) ? children : children == null ? [] : [children];
};

const childOf = (element: Element | undefined, type: Element['type']): Element | undefined =>
  element && (childrenOf(element).find((c) => isValidElement(c) && c.type === type) as Element | undefined);

/**
 * An open table shown as parsing it whole would show it, at the cost of its
 * header and the row arriving: each finished row is parsed once (with the
 * header) and kept, and the table is put together from the rows' parses.
 * Null when the parses do not have the expected shape.
 */
function parseOpenTable(table: OpenTable, mode: BlockMode, openMode: BlockMode): ReactElement | null {
  const rowMode: BlockMode = mode === 'tail' ? 'answer' : mode;
  const parses = table.rows.map((row) => parseCached(`${table.head}\n${row}`, rowMode) as Element);
  if (table.open !== '') parses.push(parse(`${table.head}\n${table.open}`, openMode) as Element);
  const root = parses[parses.length - 1];
  const tableElement = childOf(root, ScrollingTable);
  const rows = parses.map((p) => childOf(childOf(childOf(p, ScrollingTable), 'tbody'), 'tr'));
  if (!tableElement || rows.some((r) => !r)) return null;
  const body = rows.map((row, i) => cloneElement(row!, { key: `tr-${i}` }));
  const children = childrenOf(tableElement).map((c) => (isValidElement(c) && c.type === 'tbody' ? cloneElement(c, undefined, body) : c));
  return cloneElement(root, undefined, cloneElement(tableElement, undefined, children));
}

/**
 * One block: a finished one is parsed once per text (and mode) and
 * re-rendered only when its text changes; the open end of a streaming
 * answer is parsed on every change and never kept, except the finished
 * rows of a table still growing.
 */
const Block = memo(function Block({ text, mode, open }: { text: string; mode: BlockMode; open: boolean }) {
  if (!open) return parseCached(text, mode);
  const table = openTable(text);
  return (table && parseOpenTable(table, mode, mode)) ?? parse(text, mode);
});

/** Blocks are rendered in groups of this many, so a change at the end leaves the groups before it untouched. */
const GROUP = 16;

/** A run of blocks starting at `first`; `open` is the index (within the group) of the open block, or -1. */
const BlockGroup = memo(function BlockGroup({ blocks, first, mode, open, openMode }: {
  blocks: readonly string[]; first: number; mode: BlockMode; open: number; openMode: BlockMode;
}) {
  // Keyed by place in the answer: a group that grows at its start keeps the blocks it had.
  return blocks.map((block, j) => (
    <Fragment key={first + j}>
      {first + j > 0 ? '\n' : null}
      <Block text={block} mode={j === open ? openMode : mode} open={j === open} />
    </Fragment>
  ));
});

/** A run of blocks and where it starts. */
interface Group {
  first: number;
  blocks: readonly string[];
}

/**
 * The shown blocks from `from` up to `to` cut into groups at multiples of
 * GROUP (so a run that grows at either end changes only its first or last
 * group); a group whose blocks are unchanged keeps its array, so its memo
 * holds while the answer grows past it.
 */
function useGroups(blocks: readonly string[], from: number, to: number): Group[] {
  const previous = useRef(new Map<number, readonly string[]>());
  return useMemo(() => {
    const groups: Group[] = [];
    const kept = new Map<number, readonly string[]>();
    for (let first = from; first < to; first = (Math.floor(first / GROUP) + 1) * GROUP) {
      const group = blocks.slice(first, Math.min((Math.floor(first / GROUP) + 1) * GROUP, to));
      const old = previous.current.get(first);
      const same = old && old.length === group.length && old.every((b, j) => b === group[j]) ? old : group;
      kept.set(first, same);
      groups.push({ first, blocks: same });
    }
    previous.current = kept;
    return groups;
  }, [blocks, from, to]);
}

interface BoundaryProps { text: string; answer: boolean; children: ReactNode }
interface BoundaryState { failed: boolean; text: string }

/** Falls back to the plain renderer for the text that failed; a new text tries Markdown again. */
class MarkdownBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false, text: this.props.text };

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.text === state.text ? null : { failed: false, text: props.text };
  }

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  render() {
    if (this.state.failed) return <div className="q-answer-plain"><PlainAnswer text={renderedText(this.props.text, this.props.answer)} /></div>;
    return this.props.children;
  }
}

/** Characters of blocks parsed in one slice at most, whatever the clock says. */
const SLICE_CHARS = 24_000;
/**
 * Finished blocks of a streaming answer up to this many characters are shown
 * in the frame they arrive in: parsing them stays within a frame's budget on
 * a slow machine (about 14 ms per 1,000 characters there).
 */
const STREAM_STEP_CHARS = 1_000;
/** ... which is this long; where parses go slower (as in a page's first ones), fewer characters are. */
const STREAM_STEP_MS = 14;

/**
 * Characters of finished blocks a render of a streaming answer parses at
 * most: what fits in a frame's budget at the pace parses have gone lately,
 * none before a parse was timed. The rest is parsed in slices.
 */
function streamStepChars(): number {
  if (pace.chars === 0) return 0;
  if (pace.ms <= 0) return STREAM_STEP_CHARS;
  return Math.min(STREAM_STEP_CHARS, Math.floor((STREAM_STEP_MS * pace.chars) / pace.ms));
}
/**
 * A backlog of a streaming answer is shown this many characters at a time
 * at most, each part in a frame of its own: the page lays out and repaints
 * what each change adds, which for a few thousand characters of tables and
 * lists takes longer than a frame on such a machine.
 */
const STREAM_SHOW_CHARS = 2_000;
/**
 * Blocks parsed ahead while an answer opens are shown together, at most this
 * often: every change to the page's content costs a repaint of the view,
 * which on a machine without a graphics card takes as long as several
 * slices of parsing.
 */
export const SHOW_EVERY_MS = 200;
/**
 * ... and at most this many characters of them at once: laying out new
 * content (tables and CJK text most) costs about 10 ms per 1,000 characters
 * there, all in the task that shows them.
 */
export const SHOW_MOST_CHARS = 3_000;

/**
 * The first render of an answer opened at once parses this much of it (its
 * first block at least): a screenful; the slices parse the rest. In a page
 * that has not parsed Markdown yet every parse is slow, however short, until
 * the engine has compiled the pipeline: a long answer opened at once (likely
 * the page's first) is first rendered empty, and its first screenful is parsed in
 * slices after the conversation around it is painted.
 */
const FIRST_SHOWN_CHARS = 1_000;

function firstCount(blocks: readonly string[], most: number): number {
  let chars = 0;
  let n = 0;
  while (n < blocks.length && (n === 0 || chars + blocks[n].length <= most)) chars += blocks[n++].length;
  return n;
}

/** The blocks from `from` up to `to` add up to no more than `most` characters. */
function fewChars(blocks: readonly string[], from: number, to: number, most: number): boolean {
  let chars = 0;
  for (let i = from; i < to; i++) {
    chars += blocks[i].length;
    if (chars > most) return false;
  }
  return true;
}

/**
 * How many blocks to show: a long answer shows its beginning at once and the
 * rest in slices, each parsing blocks ahead for a few milliseconds, so
 * opening it never holds the page for long; what the slices parsed is shown
 * a few times a second, not after every slice. It goes on only while the
 * reader is `near` the answer's end; once all blocks are shown it asks for
 * `more` of the text, if there is more. While streaming, the blocks
 * that finished since the last render are shown at once when they are few;
 * a backlog (a poll that brought a lot) follows in slices, shown once
 * they caught up, a few times a second, or a couple of thousand characters
 * at a time, each such part in a frame of its own.
 */
function useProgressiveCount(blocks: readonly string[], mode: BlockMode, streaming: boolean, near: boolean, more: (() => void) | null,
  limit: number, hold: () => void): number {
  const [shown, setCount] = useState(() => {
    if (streaming) return firstCount(blocks, streamStepChars());
    return more !== null ? 0 : firstCount(blocks, FIRST_SHOWN_CHARS);
  });
  const latest = useRef(blocks);
  latest.current = blocks;
  // Blocks that arrived while streaming are shown as they come (each parsed
  // once, when it finished) and stay shown.
  const streamed = useRef(0);
  if (streaming && fewChars(blocks, Math.max(shown, streamed.current), blocks.length - 1, streamStepChars())) {
    streamed.current = Math.max(streamed.current, blocks.length);
  }
  const count = Math.max(shown, streamed.current);
  // While streaming the open block is not parsed ahead: it is shown once the finished ones are.
  // Blocks from `limit` on were built from the end.
  const target = Math.min(limit, streaming ? blocks.length - 1 : blocks.length);
  const pending = count < target;
  useEffect(() => {
    if (!near && !streaming) return undefined;
    if (!pending) return more ? scheduleSlice(more) : undefined;
    const since = performance.now();
    const most = streaming ? STREAM_SHOW_CHARS : count === 0 ? FIRST_SHOWN_CHARS : SHOW_MOST_CHARS;
    let n = count;
    let ahead = 0;
    let cancel = () => {};
    const slice = () => {
      const all = latest.current;
      const end = Math.min(limit, streaming ? all.length - 1 : all.length);
      const start = performance.now();
      let chars = 0;
      while (n < end) {
        try {
          parseCached(all[n], mode);
        } catch {
          // The render shows the plain text for it.
        }
        chars += all[n].length;
        n++;
        if (chars >= SLICE_CHARS || ahead + chars >= most || performance.now() - start >= SLICE_MS) break;
      }
      ahead += chars;
      if (n >= end || ahead >= most || performance.now() - since >= SHOW_EVERY_MS) {
        hold();
        setCount(n);
        return;
      }
      cancel = scheduleSlice(slice);
    };
    const first = () => { cancel = scheduleSlice(slice); };
    // While streaming, what the last part showed is drawn before the next part is taken on;
    // an answer opened at once parses its first screenful after the page around it is painted.
    if (streaming || count === 0) cancel = requestFrame(first);
    else first();
    return () => cancel();
  }, [pending, count, mode, streaming, near, more, limit, hold]);
  return Math.min(count, blocks.length);
}

/**
 * Where the blocks built first from the end begin (blocks.length while there
 * are none). Once the reader asked for the end (`ask`) of a text taken in
 * whole (`whole`), the last blocks are parsed in slices, backward, until
 * about SHOW_MOST_CHARS of them (a screenful or two) are shown together; then
 * more above them in the same way while the reader is near the unbuilt space
 * above them (`near`), until they meet the `head` built from the beginning.
 */
function useTail(blocks: readonly string[], mode: BlockMode, whole: boolean, ask: boolean, near: boolean, head: number, hold: () => void): number {
  const [tail, setTail] = useState<{ at: number; of: readonly string[] } | null>(null);
  const at = tail !== null && tail.of === blocks ? tail.at : blocks.length;
  const going = whole && at > head && (at < blocks.length ? near : ask);
  useEffect(() => {
    if (!going) return undefined;
    const since = performance.now();
    let n = at;
    let ahead = 0;
    let cancel = () => {};
    const slice = () => {
      const start = performance.now();
      let chars = 0;
      while (n > head) {
        n--;
        try {
          parseCached(blocks[n], mode);
        } catch {
          // The render shows the plain text for it.
        }
        chars += blocks[n].length;
        if (chars >= SLICE_CHARS || ahead + chars >= SHOW_MOST_CHARS || performance.now() - start >= SLICE_MS) break;
      }
      ahead += chars;
      if (n <= head || ahead >= SHOW_MOST_CHARS || performance.now() - since >= SHOW_EVERY_MS) {
        hold();
        setTail({ at: n, of: blocks });
        return;
      }
      cancel = scheduleSlice(slice);
    };
    cancel = scheduleSlice(slice);
    return () => cancel();
  }, [going, at, head, blocks, mode, hold]);
  return at;
}

/** Characters of the blocks from `from` up to `to`. */
function charsOf(blocks: readonly string[], from: number, to: number): number {
  let chars = 0;
  for (let i = from; i < to; i++) chars += blocks[i].length;
  return chars;
}

export interface AnswerRendererProps extends AnswerActions {
  text: string;
  className?: string;
  /**
   * An answer (the default) also treats relative document names such as
   * "报告.md" as local files; notes and previews pass false.
   */
  answer?: boolean;
  /** The answer is still arriving: a local path at its very end is not offered until it is complete. */
  streaming?: boolean;
}

export const AnswerRenderer = memo(function AnswerRenderer({ text, className, onOpenPath, onMaterialAction, onOpenUrl, answer = true, streaming = false }: AnswerRendererProps) {
  const opening = useOpeningText(text, streaming);
  const { more, open } = opening;
  // While an answer streams, an unfinished directive or table at its end waits until it is complete.
  const shown = useMemo(() => (streaming && answer ? withoutHeldTail(opening.shown) : opening.shown), [opening.shown, streaming, answer]);
  const blocks = usePreparedBlocks(shown, answer, open);
  const mode: BlockMode = answer ? 'answer' : 'note';
  const tailMode: BlockMode = streaming && answer && !/\s$/.test(shown) ? 'tail' : mode;
  // An answer opened at once and not all shown yet (as of the last render)
  // grows only while the reader is near what is unbuilt; one that streamed
  // here is shown to its end as it finishes.
  const body = useRef<HTMLDivElement>(null);
  const gap = useRef<HTMLDivElement>(null);
  const unshown = useRef(false);
  const streamed = useRef(false);
  if (streaming) streamed.current = true;
  const reach = useReaderNear(body, gap, !streaming && (more !== null || (unshown.current && !streamed.current)));
  // The reader asked for the end: the rest of the text is taken in without waiting for the build.
  useEffect(() => (reach.toEnd && more ? scheduleSlice(() => more(true)) : undefined), [reach.toEnd, more]);

  // What is built above a reader who reads the end built first would move
  // them: the answer's bottom, and what they read above it, stay where they
  // were. A reader at the beginning sees nothing move.
  const anchor = useRef<number | null>(null);
  const hold = useCallback(() => {
    const el = body.current;
    const box = el && gap.current ? scrollingBox(el) : null;
    if (!el || !box) return;
    const { top, bottom } = box.getBoundingClientRect();
    const space = gap.current!.getBoundingClientRect();
    anchor.current = space.top <= top && space.bottom < bottom ? el.getBoundingClientRect().bottom - top : null;
  }, []);
  useLayoutEffect(() => {
    const held = anchor.current;
    anchor.current = null;
    const el = body.current;
    const box = el && held !== null ? scrollingBox(el) : null;
    if (el && box) box.scrollTop += el.getBoundingClientRect().bottom - box.getBoundingClientRect().top - held!;
  });

  // The head stops where the end built first began (as of the last render).
  const tailAt = useRef<{ at: number; of: readonly string[] } | null>(null);
  const headLimit = tailAt.current?.of === blocks ? tailAt.current.at : blocks.length;
  const headCount = useProgressiveCount(blocks, mode, streaming, reach.head, more, headLimit, hold);
  const tail = useTail(blocks, mode, !streaming && more === null, reach.toEnd, reach.tail, headCount, hold);
  tailAt.current = { at: tail, of: blocks };
  const count = Math.min(headCount, tail);
  unshown.current = count < tail;
  useRoomWhileEmpty(body, count === 0 && tail === blocks.length && blocks.length > 0);
  const groups = useGroups(blocks, 0, count);
  const tailGroups = useGroups(blocks, tail, blocks.length);
  // The unbuilt space stands about as high as its blocks will: the height of
  // what was built before it per character. The measure stays while the
  // space stands, so its height changes only with what it stands for.
  const perChar = useRef(0);
  const gapped = count < tail && tail < blocks.length;
  const gapChars = gapped ? charsOf(blocks, count, tail) : 0;
  useLayoutEffect(() => {
    const el = body.current;
    if (!el || (gapped && perChar.current > 0) || count === 0) return;
    const height = el.getBoundingClientRect().height - (gap.current?.getBoundingClientRect().height ?? 0);
    if (height > 0) perChar.current = height / (charsOf(blocks, 0, count) + charsOf(blocks, tail, blocks.length));
  });
  const actions = useMemo(() => ({ onOpenPath, onMaterialAction, onOpenUrl, answer }), [onOpenPath, onMaterialAction, onOpenUrl, answer]);
  return (
    <AnswerActionsContext.Provider value={actions}>
      <div ref={body} className={`markdown-body ${answer ? 'q-answer' : 'q-markdown'}${className ? ` ${className}` : ''}`}>
        <MarkdownBoundary text={shown} answer={answer}>
          {groups.map(({ first, blocks: group }) => {
            const open = streaming && first + group.length === blocks.length ? group.length - 1 : -1;
            return <BlockGroup key={first} blocks={group} first={first} mode={mode} open={open} openMode={tailMode} />;
          })}
          {gapped && <div ref={gap} className="q-answer-gap" aria-hidden="true" style={{ height: `${Math.round(gapChars * perChar.current)}px` }} />}
          {tailGroups.map(({ first, blocks: group }) => (
            <BlockGroup key={`end-${Math.floor(first / GROUP)}`} blocks={group} first={first} mode={mode} open={-1} openMode={tailMode} />
          ))}
        </MarkdownBoundary>
      </div>
    </AnswerActionsContext.Provider>
  );
});
