// Answer text as the renderer takes it in: nesting bounded so no input can
// exhaust the Markdown pipeline's recursion.

/** Deeper quotes are shown at this depth, their text kept. */
export const MAX_QUOTE_DEPTH = 16;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const QUOTE_MARKERS = /^(?: {0,3}>)+/;
const DEEP = new RegExp(`(?:>[ \\t]*){${MAX_QUOTE_DEPTH + 1}}`);

/**
 * Quote markers beyond the renderer's depth are dropped from the start of a
 * line, so its text shows flat at the deepest level instead of being lost.
 * Lines inside fenced code stay as written.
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
    const m = QUOTE_MARKERS.exec(line);
    if (!m) continue;
    const depth = (m[0].match(/>/g) ?? []).length;
    if (depth <= MAX_QUOTE_DEPTH) continue;
    lines[i] = '>'.repeat(MAX_QUOTE_DEPTH) + ' ' + line.slice(m[0].length).replace(/^[\s>]*/, '');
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
 * The split of a text that grew from the previous one by appending: the
 * finished blocks are kept and only the last block onwards is cut again, so
 * the work follows the length of the open end, not of the whole text. The
 * result is the one splitBlocks gives for the whole text.
 */
export function splitGrowing(text: string, previous: BlockSplit | null): BlockSplit {
  if (!previous || previous.blocks.length < 2 || text.length < previous.text.length || !text.startsWith(previous.text)) {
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
