import type { RuntimeText } from './displayText';
import { cleanShown, optNumber, record, recordOr, records, withTexts, type Rec, type ShownFields } from './shape';
/** A session as the page holds it: ids, kinds, states and times are compared; the texts it shows are runtime texts. */
export interface SessionRecord {
  session_id: string;
  session_kind?: string;
  updatedAt?: string;
  status?: string;
  title?: RuntimeText;
  last_message_text?: RuntimeText;
  intent?: { id?: string; title?: RuntimeText; [key: string]: unknown };
  user_profile?: { avatar_initial?: RuntimeText; display_name?: RuntimeText; user_id?: string; operating_unit_name?: RuntimeText; [key: string]: unknown };
  entry?: { stable_id?: unknown; slug?: unknown } | null;
  [key: string]: unknown;
}

/** Sessions that belong to entries or views never appear in the conversation list. */
export function isListedSession(session: SessionRecord | null | undefined): boolean {
  if (!session || typeof session !== 'object') return false;
  if (session.session_kind === 'view') return false;
  if (typeof session.session_id === 'string' && session.session_id.startsWith('quor-')) return false;
  const entry = session.entry;
  if (entry && typeof entry === 'object' && (entry.stable_id || entry.slug)) return false;
  return true;
}

const updatedText = (s: SessionRecord) => String(s.updatedAt ?? '');

export function sortSessions(list: SessionRecord[]): SessionRecord[] {
  return [...list].sort((a, b) => {
    const x = updatedText(a);
    const y = updatedText(b);
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

/** Every session of a runtime list, each normalised; anything that is not an object is dropped. */
export function readSessions(list: unknown): SessionRecord[] {
  return records(list).map(normalizeSession);
}

export function filterSessions(list: unknown): SessionRecord[] {
  return readSessions(list).filter(isListedSession);
}

const SESSION_TEXTS = [
  'session_id', 'session_kind', 'updatedAt', 'status', 'title', 'agent_runtime', 'last_message_text', 'created_at', 'updated_at',
];

/**
 * The texts of a session the page only shows. Its title is not among them:
 * a rename starts from it, so it is cleaned where it is shown.
 */
export const SESSION_SHOWN: ShownFields = {
  lines: ['last_message_text', 'last_message', 'progress'],
  nested: {
    intent: { lines: ['title'] },
    user_profile: { lines: ['avatar_initial', 'display_name', 'operating_unit_name'] },
  },
  lists: { operating_object_refs: { lines: ['display_name'] }, source_envelopes: { lines: ['file_name'] } },
};
export const SOURCE_SHOWN: ShownFields = { lines: ['file_name'] };

/** A source envelope (a message's or a session's file) with its texts as texts. */
export function normalizeSource(value: Rec): Rec {
  const out = withTexts<Rec>(value, ['source_id', 'session_id', 'kind', 'file_name', 'local_path', 'mime_type', 'ingestion_status', 'source_ref']);
  if ('size_bytes' in out && optNumber(out.size_bytes) === undefined) delete out.size_bytes;
  return cleanShown(out, SOURCE_SHOWN);
}

/** A session record from the runtime: its texts are texts and its lists hold only objects. */
export function normalizeSession(value: unknown): SessionRecord {
  const out = withTexts<Rec>(recordOr(value), SESSION_TEXTS);
  if (typeof out.session_id !== 'string') out.session_id = '';
  const intent = record(out.intent);
  if (intent) out.intent = withTexts(intent, ['id', 'title']);
  else delete out.intent;
  const profile = record(out.user_profile);
  if (profile) out.user_profile = withTexts(profile, ['avatar_initial', 'display_name', 'user_id', 'operating_unit_name']);
  else delete out.user_profile;
  if ('operating_object_refs' in out) out.operating_object_refs = records(out.operating_object_refs).map((r) => withTexts(r, ['display_name']));
  if ('source_envelopes' in out) out.source_envelopes = records(out.source_envelopes).map(normalizeSource);
  if ('entry' in out && out.entry !== null) out.entry = record(out.entry);
  if ('last_run' in out && out.last_run !== null) {
    const run = record(out.last_run);
    out.last_run = run ? withTexts(run, ['terminal_status', 'event_publish_status']) : null;
  }
  return cleanShown<SessionRecord>(out, SESSION_SHOWN);
}

/**
 * Inserts or replaces one session when it passes the filter, keeping newest
 * first; one that no longer passes (it was bound to an entry) leaves the list.
 */
export function upsertSession(list: SessionRecord[], session: SessionRecord): SessionRecord[] {
  if (!isListedSession(session)) {
    return list.some((s) => s.session_id === session.session_id) ? list.filter((s) => s.session_id !== session.session_id) : list;
  }
  const rest = list.filter((s) => s.session_id !== session.session_id);
  return sortSessions([...rest, session]);
}
