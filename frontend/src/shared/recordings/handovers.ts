// Finished microphone files waiting for the runtime, and the running
// recording's context, kept in local storage so that a reload (UI switch,
// update restart, web-process crash) neither loses a recording nor detaches it
// from its conversation. Entries carry their owner like drafts: another
// owner's entries are kept as they are and never read.
import { readKey, writeKey, type KeyValueStore } from '../storage';

export const HANDOVER_KEY = 'quor.recording-handovers.v1';
/** Paths already handed over, remembered so a path the core still reports is never sent twice. */
const DONE_LIMIT = 20;

export interface RecordingContext {
  originSessionId: string | null;
  autoCreated: boolean;
  templateId: string | null;
  /**
   * The recording was stopped and the core keeps its outcome for this owner
   * until it can show it to them (the runtime had no signed-in user at the
   * stop): the context waits for that outcome instead of a running recording.
   */
  outcomeKept?: true;
}

export interface PendingHandover {
  path: string;
  /** The folder the core reported it recorded into; only a file inside it is handed over. */
  folder?: string;
  templateId: string | null;
  originSessionId: string | null;
  warning?: string;
  notice?: string;
}

export interface OwnerHandovers {
  context: RecordingContext | null;
  pending: PendingHandover[];
  done: string[];
}

interface StoredEntry extends OwnerHandovers {
  owner: string;
}

export const EMPTY_HANDOVERS: OwnerHandovers = { context: null, pending: [], done: [] };

function readAll(storage: KeyValueStore | null): StoredEntry[] {
  const text = readKey(storage, HANDOVER_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    const list = parsed && typeof parsed === 'object' ? (parsed as { entries?: unknown }).entries : null;
    return Array.isArray(list) ? list.filter((e): e is StoredEntry => !!e && typeof e === 'object' && typeof e.owner === 'string') : [];
  } catch {
    return [];
  }
}

const str = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

function cleanContext(v: unknown): RecordingContext | null {
  if (!v || typeof v !== 'object') return null;
  const c = v as Record<string, unknown>;
  return {
    originSessionId: str(c.originSessionId), autoCreated: c.autoCreated === true, templateId: str(c.templateId),
    ...(c.outcomeKept === true ? { outcomeKept: true as const } : {}),
  };
}

function cleanPending(v: unknown): PendingHandover | null {
  if (!v || typeof v !== 'object') return null;
  const p = v as Record<string, unknown>;
  const path = str(p.path);
  if (!path) return null;
  return {
    path, folder: str(p.folder) ?? undefined, templateId: str(p.templateId), originSessionId: str(p.originSessionId),
    warning: str(p.warning) ?? undefined, notice: str(p.notice) ?? undefined,
  };
}

export function loadHandovers(storage: KeyValueStore | null, owner: string | null): OwnerHandovers {
  if (!owner) return EMPTY_HANDOVERS;
  const entry = readAll(storage).find((e) => e.owner === owner);
  if (!entry) return EMPTY_HANDOVERS;
  return {
    context: cleanContext(entry.context),
    pending: Array.isArray(entry.pending) ? entry.pending.map(cleanPending).filter((p): p is PendingHandover => p !== null) : [],
    done: Array.isArray(entry.done) ? entry.done.filter((d): d is string => typeof d === 'string').slice(-DONE_LIMIT) : [],
  };
}

/** Writes `owner`'s record; other owners' entries are written back unchanged. */
export function saveHandovers(storage: KeyValueStore | null, owner: string | null, value: OwnerHandovers): void {
  if (!owner) return;
  const others = readAll(storage).filter((e) => e.owner !== owner);
  const mine: StoredEntry[] = value.context || value.pending.length || value.done.length
    ? [{ owner, context: value.context, pending: value.pending, done: value.done.slice(-DONE_LIMIT) }]
    : [];
  writeKey(storage, HANDOVER_KEY, JSON.stringify({ entries: [...others, ...mine] }));
}
