// Answer text before it is rendered: cleaning, action cards and broken tables.
import { ANSWER_TEXT as T } from './strings';

const STRUCTURED_KEYS = ['cards', 'target_updates', 'ledger_appends'];

function isStructuredPayload(body: string): boolean {
  // Only an object can carry them; anything else is not worth a parse that throws.
  if (!/^\s*\{/.test(body)) return false;
  try {
    const value = JSON.parse(body);
    return !!value && typeof value === 'object' && !Array.isArray(value)
      && STRUCTURED_KEYS.some((k) => Array.isArray((value as Record<string, unknown>)[k]));
  } catch {
    return false;
  }
}

/**
 * Drops the machine payloads a model sometimes writes into its answer (JSON
 * blocks carrying cards or updates), its thinking, and runs of blank lines.
 */
export function cleanAnswerText(raw: string): string {
  return collapseBlankRuns(dropThinking(dropPayloads(raw))).trim();
}

const PAYLOAD_BLOCK = /```[ \t]*(?:json)?[ \t]*\r?\n([\s\S]*?)\r?\n?```/gi;
const PAYLOAD_OPENING = /```[ \t]*(?:json)?[ \t]*\r?\n/iy;

const dropPayloads = (s: string) => s.replace(PAYLOAD_BLOCK, (block, body: string) => (isStructuredPayload(body) ? '' : block));
const dropThinking = (s: string) => s.replace(/<thinking>[\s\S]*?<\/thinking>/gi, '').replace(/<\/?thinking>/gi, '');

/**
 * How far the cleaning of a growing text is settled: `raw` up to `at`
 * cleans to `done` (its start trimmed) followed by the line ends `breaks`,
 * whatever text follows. `open`: a code block opened before `at`, kept as
 * written, runs on to the next "```".
 */
export interface CleanedPrefix {
  raw: string;
  at: number;
  done: string;
  breaks: string;
  open: boolean;
}

const THINKING_SPAN = /<thinking>[\s\S]*?<\/thinking>/gi;

/**
 * cleanAnswerText for a text that grows by appending, at the cost of what
 * was added since the previous call's settled point rather than of the
 * whole text; the result is the same string. Returns the cleaned text and
 * the settled point to pass next time. A text that did not grow from the
 * previous one is cleaned from its start.
 */
export function cleanGrowing(raw: string, previous: CleanedPrefix | null): { text: string; settled: CleanedPrefix } {
  const from: CleanedPrefix = previous && previous.at <= raw.length && raw.slice(0, previous.at) === previous.raw.slice(0, previous.at)
    ? previous : { raw, at: 0, done: '', breaks: '', open: false };
  const rest = raw.slice(from.at);
  // An open code block runs, kept as written, up to and including the next "```"; after it payloads are looked for again.
  const close = from.open ? rest.indexOf('```') : -1;
  const kept = !from.open ? '' : close < 0 ? rest : rest.slice(0, close + 3);
  const scanned = rest.slice(kept.length);
  const unsettled = collapseBlankRuns(from.breaks + dropThinking(kept + dropPayloads(scanned)));
  const text = from.done === '' ? unsettled.trim() : unsettled.trimEnd() === '' ? from.done.trimEnd() : from.done + unsettled.trimEnd();
  return { text, settled: settle(raw, from, kept, scanned) };
}

/**
 * The settled point moved as far into the new text as the cleaning allows:
 * to a line end (or just after a payload block) past every payload block and
 * thinking span that closed, and before any that opened and may still
 * close, unless it is a code block kept as written whatever follows.
 */
function settle(raw: string, from: CleanedPrefix, kept: string, scanned: string): CleanedPrefix {
  let cut: number;
  let open = false;
  const stillOpen = from.open && kept.length === raw.length - from.at;
  if (stillOpen) {
    cut = kept.lastIndexOf('\n') + 1;
    open = true;
  } else {
    let end = 0;
    for (const m of scanned.matchAll(PAYLOAD_BLOCK)) end = m.index + m[0].length;
    const lineEnd = scanned.lastIndexOf('\n') + 1;
    let at = end;
    if (lineEnd > end) {
      at = lineEnd;
      for (let fence = scanned.indexOf('```', end); fence >= 0 && fence < lineEnd; fence = scanned.indexOf('```', fence + 1)) {
        PAYLOAD_OPENING.lastIndex = fence;
        if (!PAYLOAD_OPENING.test(scanned)) continue;
        // Opened and not closed: a body that starts with anything but "{" is kept as written, whatever follows.
        const first = /\S/.exec(scanned.slice(PAYLOAD_OPENING.lastIndex, lineEnd));
        if (first && first[0] !== '{') open = true;
        else at = Math.max(end, scanned.lastIndexOf('\n', fence - 1) + 1);
        break;
      }
    }
    cut = kept.length + at;
  }
  if (cut === 0) return from;
  const segment = stillOpen ? kept.slice(0, cut) : kept + dropPayloads(scanned.slice(0, cut - kept.length));
  // A thinking span that opened and has not closed may yet take text after the point.
  let spanEnd = 0;
  for (const m of segment.matchAll(THINKING_SPAN)) spanEnd = m.index + m[0].length;
  if (/<thinking>/i.test(segment.slice(spanEnd))) return from;
  const joined = from.breaks + dropThinking(segment);
  const breaksAt = joined.search(/[\r\n]*$/);
  const settled = collapseBlankRuns(joined.slice(0, breaksAt));
  return {
    raw, at: from.at + cut, done: from.done === '' ? settled.trimStart() : from.done + settled, breaks: joined.slice(breaksAt), open,
  };
}

/**
 * Every run of three or more line ends ("\n" or "\r\n") becomes one blank
 * line, as /(?:\r?\n){3,}/g would replace it. Walked by hand: that pattern
 * costs the page's engine a tenth of a second on a few megabytes of text.
 */
export function collapseBlankRuns(text: string): string {
  const parts: string[] = [];
  let kept = 0;
  let from = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', from)) {
    const start = at > from && text.charCodeAt(at - 1) === 13 ? at - 1 : at;
    let end = at + 1;
    let count = 1;
    for (;;) {
      if (text.charCodeAt(end) === 10) end += 1;
      else if (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10) end += 2;
      else break;
      count++;
    }
    if (count >= 3) {
      parts.push(text.slice(kept, start), '\n\n');
      kept = end;
    }
    from = end;
  }
  if (kept === 0) return text;
  parts.push(text.slice(kept));
  return parts.join('');
}

export type ActionCardStatus = 'confirm_ready' | 'needs_split' | 'needs_evidence' | 'rejected';

export interface ActionCard {
  pendingId: string;
  status: ActionCardStatus;
  title: string;
  /** 会发生什么 */
  outcome: string;
  /** 一句话判断 */
  verdict: string;
  /** 关键依据 */
  evidence: string;
  fields: Record<string, string>;
}

const SECTIONS: Array<[string, 'outcome' | 'verdict' | 'evidence']> = [
  ['会发生什么', 'outcome'], ['一句话判断', 'verdict'], ['关键依据', 'evidence'],
];
const STATUSES: readonly string[] = ['needs_split', 'needs_evidence', 'rejected'];

function sectionHeading(line: string): { section: 'outcome' | 'verdict' | 'evidence'; rest: string } | null {
  const compact = line.replace(/\s+/g, '');
  for (const [heading, section] of SECTIONS) {
    if (!compact.startsWith(heading)) continue;
    const after = compact.slice(heading.length);
    if (after === '') return { section, rest: '' };
    if (after[0] === ':' || after[0] === '：') {
      // Keep the text after the colon as written, spaces inside it included.
      const at = line.search(/[:：]/);
      return { section, rest: line.slice(at + 1).trim() };
    }
  }
  return null;
}

export function parseActionCard(lines: readonly string[]): ActionCard | null {
  const fields: Record<string, string> = {};
  const collected: Partial<Record<'outcome' | 'verdict' | 'evidence', string[]>> = {};
  let current: 'outcome' | 'verdict' | 'evidence' | null = null;
  for (const line of lines) {
    const heading = sectionHeading(line);
    if (heading) {
      current = heading.section;
      collected[current] = heading.rest ? [heading.rest] : [];
      continue;
    }
    if (current) {
      collected[current]!.push(line.replace(/^ {1,2}/, ''));
      continue;
    }
    const kv = /^\s*([A-Za-z_][\w-]*)\s*:\s*(.*)$/.exec(line);
    if (kv) fields[kv[1]] = kv[2].trim();
  }
  const pendingId = fields.pending_id || fields.pendingId;
  if (!pendingId || !collected.outcome || !collected.verdict || !collected.evidence) return null;
  const status = STATUSES.includes(fields.status) ? (fields.status as ActionCardStatus) : 'confirm_ready';
  const join = (l: string[]) => l.join('\n').trim();
  return {
    pendingId, status, title: fields.title || T.actionCardDefaultTitle,
    outcome: join(collected.outcome), verdict: join(collected.verdict), evidence: join(collected.evidence), fields,
  };
}

/**
 * Takes out every ":::action-card" block (up to the next ":::" line, or to
 * the end when none follows) that parses as a card; a block that does not
 * parse stays in the text exactly as written, marker lines included.
 */
export function extractActionCards(text: string): { text: string; cards: ActionCard[] } {
  const lines = text.split('\n');
  const out: string[] = [];
  const cards: ActionCard[] = [];
  let i = 0;
  while (i < lines.length) {
    if (lines[i].trim() !== ':::action-card') {
      out.push(lines[i]);
      i++;
      continue;
    }
    let end = i + 1;
    while (end < lines.length && lines[end].trim() !== ':::') end++;
    const card = parseActionCard(lines.slice(i + 1, end));
    const blockEnd = Math.min(end + 1, lines.length);
    if (card) cards.push(card);
    else out.push(...lines.slice(i, blockEnd));
    i = blockEnd;
  }
  return { text: out.join('\n'), cards };
}

const SEPARATOR_CELL = /^:?-{3,}:?$/;

function cellsOf(line: string): string[] {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|')) s = s.slice(0, -1);
  return s.split('|').map((c) => c.trim());
}

const isTableLine = (line: string) => line.trim().startsWith('|');
const isSeparatorLine = (line: string) => {
  const cells = cellsOf(line);
  return isTableLine(line) && cells.length > 0 && cells.every((c) => SEPARATOR_CELL.test(c));
};
const row = (cells: string[]) => `| ${cells.join(' | ')} |`;

/** "| a | b | |---|---| | 1 | 2 |" on one line: header, separator and rows of the header's width. */
function splitOneLineTable(line: string): string[] | null {
  if (!isTableLine(line)) return null;
  const raw = line.trim().split('|').map((c) => c.trim());
  const sepAt = raw.findIndex((c) => SEPARATOR_CELL.test(c));
  if (sepAt < 0) return null;
  const header = raw.slice(0, sepAt).filter((c) => c !== '');
  if (header.length === 0) return null;
  let after = sepAt;
  while (after < raw.length && (SEPARATOR_CELL.test(raw[after]) || raw[after] === '')) after++;
  const cells = raw.slice(after).filter((c) => c !== '');
  const lines = [row(header), row(header.map(() => '---'))];
  for (let i = 0; i < cells.length; i += header.length) {
    const r = cells.slice(i, i + header.length);
    while (r.length < header.length) r.push('');
    lines.push(row(r));
  }
  return lines;
}

/**
 * Mends the tables models write: full-width bars and no-break spaces, a
 * whole table on one line, several rows joined by "||", and a separator
 * whose column count does not match its header.
 */
export function repairTables(text: string): string {
  const source = text.replace(/｜/g, '|').replace(/\u00a0/g, ' ').split('\n');
  const lines: string[] = [];
  const fenced: boolean[] = [];
  let inFence = false;
  for (const line of source) {
    // Code blocks are shown as written.
    if (/^\s*(```|~~~)/.test(line)) inFence = !inFence;
    if (inFence || /^\s*(```|~~~)/.test(line)) { lines.push(line); fenced.push(true); continue; }
    repairLine(line, lines);
    while (fenced.length < lines.length) fenced.push(false);
  }
  for (let i = 1; i < lines.length; i++) {
    if (fenced[i] || fenced[i - 1]) continue;
    if (!isSeparatorLine(lines[i]) || !isTableLine(lines[i - 1]) || isSeparatorLine(lines[i - 1])) continue;
    const width = cellsOf(lines[i - 1]).length;
    if (cellsOf(lines[i]).length !== width) lines[i] = row(Array.from({ length: width }, () => '---'));
  }
  return lines.join('\n');
}

function repairLine(line: string, lines: string[]): void {
  const oneLine = splitOneLineTable(line);
  if (oneLine) { lines.push(...oneLine); return; }
  if (isTableLine(line) && !isSeparatorLine(line) && line.includes('||')) {
    for (const group of line.trim().split('||')) {
      const cells = cellsOf(group);
      if (cells.some((c) => c !== '')) lines.push(row(cells));
    }
    return;
  }
  lines.push(line);
}

/** Everything the renderer is handed: cards taken out, text cleaned and tables mended. */
export function prepareAnswer(raw: string): { text: string; cards: ActionCard[] } {
  const { text, cards } = extractActionCards(raw);
  return { text: repairTables(text), cards };
}

/** A title as two places compare it: runs of white space as one space, trimmed. */
const titleKey = (t: string) => t.replace(/\s+/g, ' ').trim();

/**
 * A document's body under a head that already shows its title: a leading
 * level-1 heading (after blank lines, with or without closing hashes) equal to
 * that title is left out, with the blank lines after it, so the title shows
 * once. Any other first line, and every later heading, stays.
 */
export function withoutLeadingTitle(markdown: string, title: string): string {
  const m = /^(?:[ \t]*\r?\n)*[ ]{0,3}#[ \t]+([^\r\n]*?)(?:[ \t]+#+)?[ \t]*(?:\r?\n|$)/.exec(markdown);
  if (!m || titleKey(title) === '' || titleKey(m[1]) !== titleKey(title)) return markdown;
  return markdown.slice(m[0].length).replace(/^(?:[ \t]*\r?\n)+/, '');
}
