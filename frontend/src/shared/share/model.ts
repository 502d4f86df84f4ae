// Share links: the operation id, what a status record shows, and the copy text.
import { displayTitle, readableAsIs } from '../displayText';
import { errorMessage } from '../errors';
import { SHARE_TEXT as T } from './strings';

export type ShareTarget =
  | { kind: 'answer'; session_id: string; message_id: string }
  | { kind: 'artifact'; session_id: string; artifact_id: string }
  | { kind: 'recording-note'; job_id: string };

export const SHARE_PERIODS = [7, 30] as const;

function secureRandom(): ((bytes: Uint8Array) => Uint8Array) | null {
  const c = globalThis.crypto;
  return c && typeof c.getRandomValues === 'function' ? (b) => c.getRandomValues(b) : null;
}

/** A random UUID version 4, or null when no secure random source exists. */
export function uuidV4(getRandomValues: ((bytes: Uint8Array) => Uint8Array) | null = secureRandom()): string | null {
  if (!getRandomValues) return null;
  let bytes: Uint8Array;
  try { bytes = getRandomValues(new Uint8Array(16)); } catch { return null; }
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * A creation's status as the runtime reports it: `status` (running,
 * cancelling, ready, result_uncertain, cancelled_uncertain, cancelled,
 * not_found, failed), `phase`, `remote_state`, `persistence_state`, and for a
 * ready share `title`, `url`, `view_code`, `expires_at`, `duration_days`, `ticket_id`.
 */
export interface ShareRecord {
  status?: unknown;
  phase?: unknown;
  remote_state?: unknown;
  persistence_state?: unknown;
  title?: unknown;
  url?: unknown;
  view_code?: unknown;
  expires_at?: unknown;
  duration_days?: unknown;
  ticket_id?: unknown;
  error?: unknown;
  error_code?: unknown;
  [key: string]: unknown;
}

export function recordOf(value: unknown): ShareRecord {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as ShareRecord) : {};
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** Still being created: the dialog keeps loading. */
export function inFlight(r: ShareRecord): boolean {
  return r.status === 'running' || r.status === 'cancelling';
}

/** Worth asking again: in flight, or ready while the receipt is still being saved. */
export function needsFollow(r: ShareRecord): boolean {
  return inFlight(r) || (r.status === 'ready' && r.persistence_state === 'pending');
}

export function timeoutText(r: ShareRecord): string {
  return r.phase === 'creating' || r.remote_state === 'pending' || r.remote_state === 'uncertain' ? T.timeoutPending : T.timeoutStopped;
}

/** "yyyy-mm-dd hh:mm" in local time. */
export function shareDate(value: unknown): string {
  const ms = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : Number.NaN;
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

/** Whether a link and its view code can be shown and copied as they are. */
export const readableShare = (url: string, code: string): boolean => readableAsIs(url) && readableAsIs(code);

export type ShareResultView =
  | { kind: 'ready'; title: string; url: string; code: string; days: number; date: string; persistence: 'pending' | 'failed' | null; ticketId: string | null }
  | { kind: 'no-code'; title: string; body: string; ticketId: string | null }
  | { kind: 'unreadable'; body: string; ticketId: string | null }
  | { kind: 'notice'; title: string | null; body: string };

export function resultView(r: ShareRecord, chosenDays: number): ShareResultView {
  const ticketId = text(r.ticket_id) || null;
  switch (r.status) {
    case 'ready': {
      const url = text(r.url);
      if (!url) return { kind: 'no-code', title: T.noCodeTitle, body: T.noCodeBody, ticketId };
      if (!readableShare(url, text(r.view_code))) return { kind: 'unreadable', body: T.unreadable, ticketId };
      const days = typeof r.duration_days === 'number' && r.duration_days > 0 ? r.duration_days : chosenDays;
      const persistence = r.persistence_state === 'pending' || r.persistence_state === 'failed' ? r.persistence_state : null;
      return { kind: 'ready', title: displayTitle(text(r.title)), url, code: text(r.view_code), days, date: shareDate(r.expires_at), persistence, ticketId };
    }
    case 'result_uncertain':
    case 'cancelled_uncertain':
      return { kind: 'notice', title: T.uncertainTitle, body: T.uncertainBody };
    case 'cancelled':
      return { kind: 'notice', title: null, body: T.cancelled };
    case 'not_found':
      return { kind: 'notice', title: null, body: T.notFound };
    default:
      return { kind: 'notice', title: T.failedTitle, body: errorMessage(r.error, T.failedDefault) };
  }
}

/** "复制全部": title, link, code and validity on four lines. */
export function copyAllText(v: Extract<ShareResultView, { kind: 'ready' }>): string {
  return T.copyAllText(v.title, v.url, v.code, v.date, v.days);
}

// Every create, status, retry and regenerate reply is one status record.
declare module '../desktopApi' {
  interface ApiResults {
    createAnswerDocumentShare: ShareRecord | null;
    createArtifactDocumentShare: ShareRecord | null;
    createRecordingNoteDocumentShare: ShareRecord | null;
    getDocumentShareCreationStatus: ShareRecord | null;
    cancelDocumentShareCreation: ShareRecord | null;
    retryDocumentSharePersistence: ShareRecord | null;
    regenerateDocumentShare: ShareRecord | null;
    revokeDocumentShare: { ok?: unknown; ticket_id?: unknown; status?: unknown } | null;
  }
}
