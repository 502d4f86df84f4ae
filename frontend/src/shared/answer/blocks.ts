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
 * Quote and list markers beyond the renderer's depth are dropped from the
 * start of a line, so its text shows flat at the deepest level instead of
 * being lost. Lines inside fenced code stay as written.
 */
export function boundNesting(text: string): string {
  if (!DEEP.test(text)) return text;
  const lines = text.split('\n');
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const f = FENCE.exec(line);
    if (fence !== null) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length && line.trim() === f[1]) fence = null;
      continue;
    }
    if (f) { fence = f[1]; continue; }
    const indent = /^[ \t]*/.exec(line)![0].length;
    if (indent > MAX_INDENT) {
      lines[i] = ' '.repeat(MAX_INDENT) + line.slice(indent);
      continue;
    }
    const m = CONTAINERS.exec(line);
    if (!m) continue;
    const depth = (m[0].match(/>|[-*+]|\d+[.)]/g) ?? []).length;
    if (depth <= MAX_QUOTE_DEPTH) continue;
    if (/^[\s>]*$/.test(m[0])) {
      lines[i] = '>'.repeat(MAX_QUOTE_DEPTH) + ' ' + line.slice(m[0].length).replace(/^[\s>]*/, '');
    } else {
      lines[i] = line.slice(0, containersEnd(line, MAX_QUOTE_DEPTH)) + ' ' + line.slice(m[0].length).replace(/^\s*/, '');
    }
  }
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
  const lines = text.split('\n');
  const blocks: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let rawEnd: RegExp | null = null;
  let card = false;
  let list = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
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
    // The line after the blank one decides, once it is whole: a line still
    // arriving may yet turn into a list item or an indented one.
    if (line.trim() !== '' || i + 2 >= lines.length) continue;
    const next = lines[i + 1];
    if (!/^\S/.test(next)) continue;
    if (list && LIST_ITEM.test(next)) continue;
    blocks.push(lines.slice(start, i + 1).join('\n'));
    start = i + 1;
    list = false;
  }
  blocks.push(lines.slice(start).join('\n'));
  return blocks;
}

export interface BlockSplit {
  text: string;
  blocks: string[];
  /** Where each block starts in the text. */
  starts: number[];
}

function withStarts(text: string, blocks: string[], from = 0): BlockSplit {
  const starts: number[] = [];
  let at = from;
  for (const block of blocks) {
    starts.push(at);
    at += block.length + 1;
  }
  return { text, blocks, starts };
}

/**
 * `text` starts with `prefix`. Compared as one slice, which the engine
 * does as a block compare, many times faster than startsWith on long text.
 */
export const grewFrom = (text: string, prefix: string): boolean =>
  text.length >= prefix.length && (text.length === prefix.length ? text === prefix : text.slice(0, prefix.length) === prefix);

/**
 * The split of a text that grew from the previous one by appending: the
 * finished blocks are kept and only the last block onwards is cut again, so
 * the work follows the length of the open end, not of the whole text. The
 * result is the one splitBlocks gives for the whole text.
 */
export function splitGrowing(text: string, previous: BlockSplit | null): BlockSplit {
  if (!previous || previous.blocks.length < 2 || !grewFrom(text, previous.text)) {
    return withStarts(text, splitBlocks(text));
  }
  const from = previous.starts[previous.starts.length - 1];
  const tail = text.slice(from);
  if (hasDefinitions(tail)) return withStarts(text, [text]);
  const added = withStarts(text, splitBlocks(tail), from);
  return {
    text,
    blocks: previous.blocks.slice(0, -1).concat(added.blocks),
    starts: previous.starts.slice(0, -1).concat(added.starts),
  };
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

/**
 * Cuts an over-heavy block (one table, list or fence of many kilobytes) into
 * pieces of about MAX_BLOCK_WEIGHT at line ends, so no single parse takes
 * long. A piece inside fenced code closes the fence and the next reopens it;
 * a piece inside a table repeats its header; a line heavier than a piece is
 * broken into lines. Pieces depend only on the text
 * before them, so the finished pieces of a growing block never change.
 */
export function cutLongBlock(block: string, limit = MAX_BLOCK_WEIGHT): string[] {
  if (block.length * MAX_CHAR_WEIGHT <= limit || (block.length <= limit && weightOf(block) <= limit)) return [block];
  // A line heavier than a piece is broken at white space near the piece size, else at the size.
  const lines = block.split('\n').flatMap((line) => {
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
    return [...parts, rest];
  });
  const pieces: string[] = [];
  let piece: string[] = [];
  let size = 0;
  let fence: { open: string; marker: string } | null = null;
  let header: string[] | null = null;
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
  }
  pieces.push(piece.join('\n'));
  return pieces;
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
