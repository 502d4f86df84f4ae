// Answer text as the renderer takes it in: nesting bounded so no input can
// exhaust the Markdown pipeline's recursion or make one parse take long.

/** Deeper quotes and list items (in any mix) are shown at this depth, their text kept. */
export const MAX_QUOTE_DEPTH = 16;
/** Leading white space beyond this (a list nested past any reading) is cut to it. */
export const MAX_INDENT = 32;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// A quote marker, or a list marker followed by white space.
const CONTAINER = String.raw`[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t]))`;
const CONTAINERS = new RegExp(`^(?:${CONTAINER})+`);
const ONE_CONTAINER = new RegExp(CONTAINER, 'y');
const DEEP = new RegExp(`^(?:${CONTAINER}){${MAX_QUOTE_DEPTH + 1}}|(?:>[ \\t]*){${MAX_QUOTE_DEPTH + 1}}|^[ \\t]{${MAX_INDENT + 1}}`, 'm');

/** Where the first `depth` containers of a line's container prefix end. */
function containersEnd(line: string, depth: number): number {
  ONE_CONTAINER.lastIndex = 0;
  for (let n = 0; n < depth && ONE_CONTAINER.test(line); n++);
  return ONE_CONTAINER.lastIndex;
}

/**
 * One line bounded (see boundNesting), given the fence open before it
 * (null outside fenced code); also the fence open after it.
 */
function boundLine(line: string, fence: string | null): [string, string | null] {
  const f = FENCE.exec(line);
  if (fence !== null) {
    const closes = f && f[1][0] === fence[0] && f[1].length >= fence.length && line.trim() === f[1];
    return [line, closes ? null : fence];
  }
  if (f) return [line, f[1]];
  const indent = /^[ \t]*/.exec(line)![0].length;
  if (indent > MAX_INDENT) return [' '.repeat(MAX_INDENT) + line.slice(indent), null];
  const m = CONTAINERS.exec(line);
  if (!m) return [line, null];
  const depth = (m[0].match(/>|[-*+]|\d+[.)]/g) ?? []).length;
  if (depth <= MAX_QUOTE_DEPTH) return [line, null];
  if (/^[\s>]*$/.test(m[0])) return ['>'.repeat(MAX_QUOTE_DEPTH) + ' ' + line.slice(m[0].length).replace(/^[\s>]*/, ''), null];
  return [line.slice(0, containersEnd(line, MAX_QUOTE_DEPTH)) + ' ' + line.slice(m[0].length).replace(/^\s*/, ''), null];
}

/**
 * Quote and list markers beyond the renderer's depth are dropped from the
 * start of a line, so its text shows flat at the deepest level instead of
 * being lost. Lines inside fenced code stay as written.
 */
export function boundNesting(text: string): string {
  // Only a text this finds has a line to bound.
  if (!DEEP.test(text)) return text;
  const lines = text.split('\n');
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) [lines[i], fence] = boundLine(lines[i], fence);
  return lines.join('\n');
}

// Lines that open a stretch no split may fall into, with what closes it.
const RAW_HTML: Array<[RegExp, RegExp]> = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];
const OPEN_FENCE = /^\s*(`{3,}|~{3,})/;
const LIST_ITEM = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const CARD_OPEN = ':::action-card';

/** Link reference or footnote definitions: a text holding one is never split. */
export const hasDefinitions = (text: string): boolean => DEFINITION.test(text);
const CARD_CLOSE = ':::';

/** Where splitting a text resumes once it has grown: a line start, with what is open there. */
interface SplitPoint {
  at: number;
  /** Where the block that line belongs to starts. */
  start: number;
  fence: string | null;
  rawEnd: RegExp | null;
  card: boolean;
  list: boolean;
}

const SPLIT_START: SplitPoint = { at: 0, start: 0, fence: null, rawEnd: null, card: false, list: false };

export interface BlockSplit {
  text: string;
  blocks: string[];
  /** Where each block starts in the text. */
  starts: number[];
  /** Where a text grown from this one is split on from; null when it must be split again whole. */
  resume: SplitPoint | null;
}

/**
 * Splits text from `from` on (see splitBlocks), after the blocks already
 * found before it. A cut after a line is decided by the line after it and
 * only once another line follows, so what is found before the text's last
 * two lines stands however the text grows: the split resumes there.
 */
function splitFrom(text: string, from: SplitPoint, blocks: string[], starts: number[]): BlockSplit {
  const last = text.lastIndexOf('\n');
  const keep = last < 0 ? 0 : text.lastIndexOf('\n', last - 1) + 1;
  let { start, fence, rawEnd, card, list } = from;
  let resume: SplitPoint | null = null;
  for (let at = from.at; ; ) {
    if (at === keep) resume = { at, start, fence, rawEnd, card, list };
    const end = text.indexOf('\n', at);
    // The last line cuts nothing: no line follows it yet.
    if (end < 0) break;
    const line = text.slice(at, end);
    at = end + 1;
    if (fence !== null) {
      const close = OPEN_FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
      continue;
    }
    if (rawEnd) {
      if (rawEnd.test(line)) rawEnd = null;
      continue;
    }
    if (card) {
      if (line.trim() === CARD_CLOSE) card = false;
      continue;
    }
    const open = OPEN_FENCE.exec(line);
    if (open) { fence = open[1]; continue; }
    const raw = RAW_HTML.find(([opens]) => opens.test(line));
    if (raw) {
      if (!raw[1].test(line.replace(raw[0], ''))) rawEnd = raw[1];
      continue;
    }
    if (line.trim() === CARD_OPEN) { card = true; continue; }
    if (LIST_ITEM.test(line)) list = true;
    if (line.trim() !== '') continue;
    // The line after the blank one decides, once it is whole: a line still
    // arriving may yet turn into a list item or an indented one.
    const nextEnd = text.indexOf('\n', at);
    if (nextEnd < 0) continue;
    const next = text.slice(at, nextEnd);
    if (!/^\S/.test(next)) continue;
    if (list && LIST_ITEM.test(next)) continue;
    blocks.push(text.slice(start, end));
    starts.push(start);
    start = at;
    list = false;
  }
  blocks.push(text.slice(start));
  starts.push(start);
  return { text, blocks, starts, resume };
}

const whole = (text: string): BlockSplit => ({ text, blocks: [text], starts: [0], resume: null });

/**
 * Cuts Markdown into top-level blocks that render, one by one, exactly as
 * the whole text does: blocks joined with "\n" give the text back, and a cut
 * falls only at a blank line followed by a whole line at the margin. Never inside
 * fenced code, raw HTML, a table or a list (a list item after a blank line
 * stays with the list), and an ":::action-card" block runs to its closing
 * line or to the end. Text with reference definitions (links or footnotes)
 * stays whole, since its references may point anywhere.
 */
export function splitBlocks(text: string): string[] {
  if (hasDefinitions(text)) return [text];
  return splitFrom(text, SPLIT_START, [], []).blocks;
}

/**
 * `text` starts with `prefix`. Compared as one slice, which the engine
 * does as a block compare, many times faster than startsWith on long text.
 */
export const grewFrom = (text: string, prefix: string): boolean =>
  text.length >= prefix.length && (text.length === prefix.length ? text === prefix : text.slice(0, prefix.length) === prefix);

/**
 * The split of a text that grew from the previous one by appending: the
 * finished blocks are kept and the split goes on from the previous text's
 * last two lines, so the work follows what was added, not the length of
 * the text or of its open block. The result is the one splitBlocks gives
 * for the whole text.
 */
export function splitGrowing(text: string, previous: BlockSplit | null): BlockSplit {
  if (!previous?.resume || !grewFrom(text, previous.text)) return hasDefinitions(text) ? whole(text) : splitFrom(text, SPLIT_START, [], []);
  const from = previous.resume;
  // What came before had none: only lines from the resuming one on may hold a definition.
  if (hasDefinitions(text.slice(from.at))) return whole(text);
  return splitFrom(text, from, previous.blocks.slice(0, -1), previous.starts.slice(0, -1));
}

/**
 * A block weighing more than this is cut at line ends into pieces parsed on
 * their own; see weightOf. A piece of this weight parses in well under a
 * tenth of a second.
 */
export const MAX_BLOCK_WEIGHT = 5_000;

// A character weighs 1; Markdown punctuation, which may open or close a
// construct the parser tries, weighs more; each line more again (it may be a
// block of its own, a list item, a table row), and its leading quote and list
// markers and indentation more still (each is a level the parser reopens).
const PUNCTUATION_WEIGHT = 4;
const LINE_WEIGHT = 16;
const PREFIX_WEIGHT = 6;
const MAX_CHAR_WEIGHT = LINE_WEIGHT;

// [ ] ( ) < > * _ ` | ~ ! \
const isPunctuation = (code: number) =>
  code === 91 || code === 93 || code === 40 || code === 41 || code === 60 || code === 62 || code === 42
  || code === 95 || code === 96 || code === 124 || code === 126 || code === 33 || code === 92;
// White space, > - * + and digits, . and ) of a list number.
const isPrefix = (code: number) =>
  code === 32 || code === 9 || code === 62 || code === 45 || code === 42 || code === 43 || (code >= 48 && code <= 57) || code === 46 || code === 41;

/**
 * The parse weight of a text, which follows the Markdown parser's work far
 * better than its length: characters, with punctuation, lines and their
 * leading markers counted several times.
 */
export function weightOf(text: string): number {
  let weight = LINE_WEIGHT;
  let lineStart = true;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 10) {
      weight += LINE_WEIGHT;
      lineStart = true;
    } else if (lineStart && isPrefix(code)) {
      weight += PREFIX_WEIGHT;
    } else {
      lineStart = false;
      weight += isPunctuation(code) ? PUNCTUATION_WEIGHT : 1;
    }
  }
  return weight;
}

/** Where a line must be cut so its first part weighs about `limit` at most. */
function cutAt(line: string, limit: number): number {
  let weight = LINE_WEIGHT;
  let i = 0;
  while (i < line.length) {
    const w = isPunctuation(line.charCodeAt(i)) ? PUNCTUATION_WEIGHT : 1;
    if (weight + w > limit) break;
    weight += w;
    i++;
  }
  return i;
}

const TABLE_ROW = /^\s*\|/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-*:?\s*)*\|?\s*$/;

/** A line heavier than a piece, broken at white space near the piece size, else at the size. */
function breakLine(line: string, limit: number): string[] {
  if (line.length * MAX_CHAR_WEIGHT <= limit || weightOf(line) <= limit) return [line];
  const parts: string[] = [];
  let rest = line;
  for (;;) {
    const most = Math.max(1, cutAt(rest, limit));
    if (most >= rest.length) break;
    // After the space, so the next line starts at the margin and may start a piece.
    let at = rest.lastIndexOf(' ', most - 1) + 1;
    if (at < most / 2) at = most;
    if (at > 1 && /[\uD800-\uDBFF]/.test(rest[at - 1])) at--;
    parts.push(rest.slice(0, at));
    rest = rest.slice(at);
  }
  parts.push(rest);
  return parts;
}

interface OpenFence { open: string; marker: string }

/** Where cutting a block resumes once it has grown: a line start, with what is open there. */
interface CutPoint {
  at: number;
  /** The fence open there as boundNesting sees it, and as the cut does. */
  bound: string | null;
  fence: OpenFence | null;
  header: string[] | null;
}

const CUT_START: CutPoint = { at: 0, bound: null, fence: null, header: null };

const isLight = (block: string, limit: number) =>
  block.length * MAX_CHAR_WEIGHT <= limit || (block.length <= limit && weightOf(block) <= limit);

/**
 * Cuts a block into pieces from `from` on, its lines bounded first when
 * `bound`. A cut is decided by the line after it; the pieces before the
 * last cut that starts a line before the block's last line therefore stand
 * however the block grows, and cutting a grown block resumes there.
 */
function cutFrom(block: string, from: CutPoint, limit: number, bound: boolean): { pieces: string[]; final: number; resume: CutPoint } {
  const lastLine = block.lastIndexOf('\n') + 1;
  const lines: string[] = [];
  // For each line, the line of the block it starts (with the fence open before it); null for the rest of a broken line.
  const starts: Array<{ at: number; bound: string | null } | null> = [];
  let boundFence = from.bound;
  for (let at = from.at; ; ) {
    const end = block.indexOf('\n', at);
    let line = block.slice(at, end < 0 ? block.length : end);
    const before = boundFence;
    if (bound) [line, boundFence] = boundLine(line, boundFence);
    const parts = breakLine(line, limit);
    for (let k = 0; k < parts.length; k++) {
      lines.push(parts[k]);
      starts.push(k === 0 ? { at, bound: before } : null);
    }
    if (end < 0) break;
    at = end + 1;
  }
  let { fence, header } = from;
  const pieces: string[] = [];
  let piece: string[] = fence ? [fence.open] : header ? [...header] : [];
  let size = piece.reduce((n, l) => n + weightOf(l), 0);
  let final = 0;
  let resume = from;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const f = OPEN_FENCE.exec(line);
    if (fence) {
      if (f && f[1][0] === fence.marker[0] && f[1].length >= fence.marker.length && line.trim() === f[1]) fence = null;
    } else if (f) {
      fence = { open: line, marker: f[1] };
    } else if (TABLE_ROW.test(line) && i + 1 < lines.length && TABLE_SEPARATOR.test(lines[i + 1]) && !header) {
      header = [line, lines[i + 1]];
    } else if (header && !TABLE_ROW.test(line)) {
      header = null;
    }
    piece.push(line);
    size += weightOf(line);
    if (size < limit || i + 1 >= lines.length || (header && line === header[0])) continue;
    // Outside a fence or table, prefer a cut before a line at the margin
    // (a new paragraph, item or heading); past twice the size, cut anyway.
    if (!fence && !header && size < 2 * limit && !/^\S/.test(lines[i + 1])) continue;
    if (fence) piece.push(fence.marker);
    pieces.push(piece.join('\n'));
    piece = fence ? [fence.open] : header ? [...header] : [];
    size = piece.reduce((n, l) => n + weightOf(l), 0);
    const next = starts[i + 1];
    if (next && next.at < lastLine) {
      final = pieces.length;
      resume = { at: next.at, bound: next.bound, fence, header };
    }
  }
  pieces.push(piece.join('\n'));
  return { pieces, final, resume };
}

/**
 * Cuts an over-heavy block (one table, list or fence of many kilobytes) into
 * pieces of about MAX_BLOCK_WEIGHT at line ends, so no single parse takes
 * long. A piece inside fenced code closes the fence and the next reopens it;
 * a piece inside a table repeats its header; a line heavier than a piece is
 * broken into lines. Pieces depend only on the text before them (and the
 * line after them), so the finished pieces of a growing block never change.
 */
export function cutLongBlock(block: string, limit = MAX_BLOCK_WEIGHT): string[] {
  return isLight(block, limit) ? [block] : cutFrom(block, CUT_START, limit, false).pieces;
}

/** A block with its nesting bounded and cut into pieces, kept so that a block grown from it is cut from where it stood. */
export interface BlockCut {
  block: string;
  /** cutLongBlock(boundNesting(block)). */
  pieces: string[];
  /** The first `final` pieces stay as they are whatever the block grows into. */
  final: number;
  /** The first `kept` pieces are the previous cut's. */
  kept: number;
  resume: CutPoint | null;
}

/**
 * The pieces of a block, its nesting bounded: a block that grew from the
 * previous one keeps that one's finished pieces and is cut on from the
 * last of them, so the work follows what was added, not the block's length.
 */
export function cutGrowing(block: string, previous: BlockCut | null, limit = MAX_BLOCK_WEIGHT): BlockCut {
  if (previous && previous.block === block) return { ...previous, kept: previous.pieces.length };
  if (previous?.resume && grewFrom(block, previous.block)) {
    const rest = cutFrom(block, previous.resume, limit, true);
    return {
      block,
      pieces: previous.pieces.slice(0, previous.final).concat(rest.pieces),
      final: previous.final + rest.final,
      kept: previous.final,
      resume: rest.resume,
    };
  }
  const bounded = boundNesting(block);
  if (isLight(bounded, limit)) return { block, pieces: [bounded], final: 0, kept: 0, resume: null };
  return { block, ...cutFrom(block, CUT_START, limit, true), kept: 0 };
}

/** A block that is a table still growing: its header and separator, its finished rows and the row arriving ('' when none). */
export interface OpenTable {
  head: string;
  rows: string[];
  open: string;
}

/**
 * The parts of an open block that is a table with at least one finished
 * row, every line of it a row starting with "|"; null for anything else.
 * Table rows parse each on its own, so the finished ones can be kept.
 */
export function openTable(block: string): OpenTable | null {
  const lines = block.split('\n');
  if (lines.length < 4 || !TABLE_SEPARATOR.test(lines[1])) return null;
  const open = lines[lines.length - 1];
  for (let i = 0; i < lines.length - 1; i++) if (!TABLE_ROW.test(lines[i])) return null;
  if (open !== '' && !TABLE_ROW.test(open)) return null;
  return { head: `${lines[0]}\n${lines[1]}`, rows: lines.slice(2, -1), open };
}

/**
 * The open end of a streaming answer without what is held back until it is
 * complete: a directive (":::name …") not yet closed by its ":::" line, or a
 * table at the end before its header and separator are both in. Shown raw,
 * either would read as stray markup for as long as it grows.
 */
export function withoutHeldTail(block: string): string {
  const lines = block.split('\n');
  // Inside a code fence still open, nothing is markup.
  let fences = 0;
  for (const line of lines) if (/^\s*(?:```|~~~)/.test(line)) fences++;
  if (fences % 2 === 1) return block;
  let cut = lines.length;
  for (let i = lines.length - 1; i >= 0; i--) {
    const line = lines[i].trim();
    if (line === ':::' || /^(?:```|~~~)/.test(line)) break;
    if (line.startsWith(':::')) { cut = i; break; }
  }
  let run = cut;
  while (run > 0 && TABLE_ROW.test(lines[run - 1])) run--;
  if (run < cut && (cut - run < 3 || !TABLE_SEPARATOR.test(lines[run + 1]))) cut = run;
  return cut === lines.length ? block : lines.slice(0, cut).join('\n').trimEnd();
}
