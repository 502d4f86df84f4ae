// Answer text before it is rendered: cleaning, action cards and broken tables.
import { CONVERSATION_TEXT as T } from './strings';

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
  let s = raw.replace(/```[ \t]*(?:json)?[ \t]*\r?\n([\s\S]*?)\r?\n?```/gi, (block, body: string) =>
    isStructuredPayload(body) ? '' : block);
  s = s.replace(/<thinking>[\s\S]*?<\/thinking>/gi, '');
  s = s.replace(/<\/?thinking>/gi, '');
  return collapseBlankRuns(s).trim();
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
