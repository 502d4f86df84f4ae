// What a read file answer holds for the preview, whatever shape it came in:
// the kind, the text of a text kind, a table's sheets of text cells, and a
// document's bytes. An answer that cannot be shown as its kind says it is
// unreadable (null) instead of drawing something wrong.
import { cleanText, displayTitle } from '../displayText';
import { optText, record, records, text, texts } from '../shape';

export interface PreviewSheetData {
  name: string;
  rows: string[][];
}

export interface ReadPreview {
  /** "markdown", "html", "text", "table", "pdf", "pptx" or what else the runtime named. */
  kind: string;
  /** The text of a text kind; "" for the others. */
  text: string;
  /** A table's sheets; none for the other kinds. */
  sheets: PreviewSheetData[];
  /** A table's truncation notes. */
  notes: string[];
  /** A document's bytes (pdf, pptx). */
  data: Uint8Array | null;
}

export const DOCUMENT_KINDS: readonly string[] = ['pdf', 'pptx'];
/** Kinds whose body is no text to copy. */
export const NO_TEXT_KINDS: readonly string[] = ['pdf', 'pptx', 'table'];

/** A table row: a list of cells, or a single value as a row of one cell; anything else is no row. */
function row(value: unknown): string[] | null {
  if (Array.isArray(value)) return value.map((cell) => cleanText(text(cell)));
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') return [cleanText(text(value))];
  return null;
}

/** The text a text kind carries, from the first of its fields that is set; a set field that is no text is unreadable. */
function bodyText(r: Record<string, unknown>): string | null {
  for (const key of ['body', 'content', 'text']) {
    const v = r[key];
    if (v === undefined || v === null) continue;
    return typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? text(v) : null;
  }
  return '';
}

/** A text kind that came with no text (or only blanks): there is nothing to draw. */
export const isEmptyText = (read: ReadPreview): boolean => !NO_TEXT_KINDS.includes(read.kind) && read.text.trim() === '';

export function readPreview(value: unknown): ReadPreview | null {
  const r = record(value);
  if (!r) return null;
  const kind = optText(r.kind) ?? '';
  const read: ReadPreview = { kind, text: '', sheets: [], notes: [], data: null };
  if (DOCUMENT_KINDS.includes(kind)) {
    if (!(r.data instanceof Uint8Array)) return null;
    return { ...read, data: r.data };
  }
  if (kind === 'table') {
    const sheets = records(r.sheets).map((s, i) => ({
      name: displayTitle(text(s.name)) || String(i + 1),
      rows: Array.isArray(s.rows) ? s.rows.map(row).filter((x): x is string[] => x !== null) : [],
    }));
    return { ...read, sheets, notes: texts(r.truncation_messages).filter((m) => m !== '') };
  }
  const body = bodyText(r);
  return body === null ? null : { ...read, text: body };
}
