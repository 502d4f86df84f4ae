// Rules of the composer: keys, files and send errors. Draft keys and storage live in ../storage.
import { fileSizeText } from '../conversation/view';
import { COMPOSER_TEXT as T } from './strings';

export interface KeyInput {
  key: string;
  shiftKey?: boolean;
  isComposing?: boolean;
  /** 229 while an input method holds the key (WebKit reports it this way). */
  keyCode?: number;
}

/** Enter sends; Shift+Enter and any key an input method is composing do not. */
export function enterSends(e: KeyInput): boolean {
  return e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.keyCode !== 229;
}

/** Esc closes the material picker first, else stops the running run. */
export function escapeAction(pickerOpen: boolean, running: boolean): 'close-picker' | 'stop' | null {
  if (pickerOpen) return 'close-picker';
  return running ? 'stop' : null;
}

export interface SendState {
  text: string;
  files: number;
  skill: boolean;
  sending: boolean;
  running: boolean;
  locked: boolean;
}

export function canSend(s: SendState): boolean {
  if (s.sending || s.running || s.locked) return false;
  return s.text.trim() !== '' || s.files > 0 || s.skill;
}

export const MiB = 1024 * 1024;
export const MAX_FILES = 10;
export const LARGE_FILE_LIMIT = 100 * MiB;
export const FILE_LIMIT = 50 * MiB;
export const TOTAL_LIMIT = 500 * MiB;

export type FileKind = 'audio' | 'image' | 'spreadsheet' | 'url' | 'document';

const SPREADSHEET_TYPES = new Set([
  'text/csv', 'text/tab-separated-values', 'application/vnd.ms-excel',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
]);

export function fileKind(name: string, mime: string): FileKind {
  const type = mime.toLowerCase();
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('image/')) return 'image';
  if (SPREADSHEET_TYPES.has(type) || /\.(csv|tsv|xls|xlsx)$/i.test(name)) return 'spreadsheet';
  if (/^https?:\/\//i.test(name)) return 'url';
  return 'document';
}

/** PDFs and PowerPoint files may be 100 MiB, anything else 50 MiB. */
export function sizeLimit(name: string, mime: string): number {
  const type = mime.toLowerCase();
  const large = /\.(pdf|ppt|pptx)$/i.test(name) || type === 'application/pdf'
    || type === 'application/vnd.ms-powerpoint'
    || type === 'application/vnd.openxmlformats-officedocument.presentationml.presentation';
  return large ? LARGE_FILE_LIMIT : FILE_LIMIT;
}

export interface SizedFile { name: string; size: number; type: string }

/**
 * Which of the incoming files join the draft: oversized ones are refused,
 * ones past ten files or past 500 MiB in all are dropped. The first problem
 * met is the one shown.
 */
export function admitFiles<F extends SizedFile>(existing: readonly SizedFile[], incoming: readonly F[]): { accepted: F[]; error: string | null } {
  const accepted: F[] = [];
  let count = existing.length;
  let total = existing.reduce((n, f) => n + (Number.isFinite(f.size) ? f.size : 0), 0);
  let error: string | null = null;
  for (const file of incoming) {
    let problem: string | null = null;
    if (file.size > sizeLimit(file.name, file.type)) problem = T.fileTooLarge;
    else if (count >= MAX_FILES) problem = T.tooManyFiles;
    else if (total + file.size > TOTAL_LIMIT) problem = T.filesTotalTooLarge;
    if (problem) {
      error ??= problem;
      continue;
    }
    accepted.push(file);
    count++;
    total += file.size;
  }
  return { accepted, error };
}

/** The text shown when staging a file failed. */
export function fileErrorText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() === 'pdf_file_too_large' ? T.pdfTooLarge : T.fileFailed;
}

/** Hashes bytes to lower-case hex SHA-256 (the page passes Web Crypto; tests a stand-in). */
export type Sha256 = (bytes: Uint8Array) => Promise<string>;

export interface PastedFile extends SizedFile {
  lastModified?: number;
  bytes(): Promise<Uint8Array>;
}

/** Pasted or dropped files without repeats: images by content, others by name, size, type and time. */
export async function dedupePastedFiles<F extends PastedFile>(files: readonly F[], seen: ReadonlySet<string>, sha256: Sha256): Promise<{ files: F[]; keys: Set<string> }> {
  const keys = new Set(seen);
  const out: F[] = [];
  for (const file of files) {
    let key: string;
    if (file.type.toLowerCase().startsWith('image/')) {
      key = `sha256:${await sha256(await file.bytes())}`;
    } else {
      key = `file:${file.name}|${file.size}|${file.type}|${file.lastModified ?? ''}`;
    }
    if (keys.has(key)) continue;
    keys.add(key);
    out.push(file);
  }
  return { files: out, keys };
}

export interface DraftFile {
  name?: string;
  size_bytes?: number;
  mime_type?: string;
  local_path?: string;
  kind?: string;
  /** A material reference's category label, shown on its chip. */
  tag?: string;
}

/** Staged drafts repeat when they have one local path, else one name, size and type. */
export function draftFileKey(f: DraftFile): string {
  return f.local_path ? `path:${f.local_path}` : `file:${f.name ?? ''}|${f.size_bytes ?? ''}|${f.mime_type ?? ''}`;
}

export function mergeDraftFiles<F extends DraftFile>(existing: readonly F[], added: readonly F[]): F[] {
  const keys = new Set(existing.map(draftFileKey));
  const out = [...existing];
  for (const f of added) {
    const key = draftFileKey(f);
    if (keys.has(key)) continue;
    keys.add(key);
    out.push(f);
  }
  return out;
}

/** A staged file's chip size, the same text as on the sent message's chip; audio shows none. */
export function fileChipSize(kind: string | undefined, bytes: unknown): string | null {
  return kind === 'audio' ? null : fileSizeText(bytes);
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '';
}

/** What a failed send (or stop) tells the user, read from the error's text. */
export function sendErrorText(error: unknown): string {
  const text = messageOf(error).trim();
  if (!text) return T.errorEmpty;
  if (/timeout|timed\s*out/i.test(text)) return T.errorTimeout;
  if (/no\s+api\s+key|api(?:[_\s-])?key/i.test(text)) return T.errorApiKey;
  if (/econnrefused|connection\s+refused|fetch\s+failed|spawn\s+enoent/i.test(text)) return T.errorLocalService;
  return T.errorOther;
}

export const MATERIAL_DRAG_TYPE = 'application/x-quor-material';

/** Whether a drag lights the drop zone: files always; business materials only where the composer takes them. */
export function acceptsDrag(types: readonly string[], takesMaterials: boolean): boolean {
  return types.includes('Files') || (takesMaterials && types.includes(MATERIAL_DRAG_TYPE));
}

/**
 * The composer's text after a prefill (继续修改, a meeting note's question):
 * the prefilled line, then what the user had typed and not sent, which is
 * never dropped. A draft that already starts with the same line stays as it is.
 */
export function prefilledText(prefill: string, draft: string): string {
  if (draft.trim() === '') return prefill;
  if (draft.startsWith(prefill)) return draft;
  return `${prefill}\n${draft}`;
}
