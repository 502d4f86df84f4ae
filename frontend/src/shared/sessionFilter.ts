export interface SessionRecord {
  session_id: string;
  session_kind?: string;
  updatedAt?: string;
  status?: string;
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

export function filterSessions(list: unknown): SessionRecord[] {
  return Array.isArray(list) ? (list as SessionRecord[]).filter(isListedSession) : [];
}

/** Inserts or replaces one session when it passes the filter, keeping newest first. */
export function upsertSession(list: SessionRecord[], session: SessionRecord): SessionRecord[] {
  if (!isListedSession(session)) return list;
  const rest = list.filter((s) => s.session_id !== session.session_id);
  return sortSessions([...rest, session]);
}
