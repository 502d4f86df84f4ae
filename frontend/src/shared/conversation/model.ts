// Selectors over the open conversation. Lists select ids; each row selects
// its own message, so a streamed event changes only the streaming row.
import type { Message } from '../reducer';
import type { SessionRecord } from '../sessionFilter';
import type { WorkspaceState } from '../workspace/types';

const NO_IDS: readonly string[] = Object.freeze([]);

export function messageIds(s: WorkspaceState): readonly string[] {
  const conversation = s.activeSnapshot?.conversation;
  return conversation && conversation.length > 0 ? conversation.map((m) => m.id) : NO_IDS;
}

const indexes = new WeakMap<readonly Message[], Map<string, Message>>();

/** The message with this id; the index is built once per conversation array. */
export function messageById(s: WorkspaceState, id: string): Message | undefined {
  const conversation = s.activeSnapshot?.conversation;
  if (!conversation) return undefined;
  let index = indexes.get(conversation);
  if (!index) {
    index = new Map();
    // A repeated id keeps its last message, as a keyed list shows one row per id.
    for (const m of conversation) index.set(m.id, m);
    indexes.set(conversation, index);
  }
  return index.get(id);
}

export function sessionIds(s: WorkspaceState): readonly string[] {
  return s.sessions.length > 0 ? s.sessions.map((x) => x.session_id) : NO_IDS;
}

export function sessionById(s: WorkspaceState, id: string): SessionRecord | undefined {
  return s.sessions.find((x) => x.session_id === id);
}

export const openSessionId = (s: WorkspaceState): string | null => s.activeSnapshot?.session?.session_id ?? null;
export const openSessionRunning = (s: WorkspaceState): boolean => s.activeSnapshot?.session?.status === 'running';

export const anySessionRunning = (s: WorkspaceState): boolean => s.sessions.some((x) => x.status === 'running');

const sameValue = (a: unknown, b: unknown): boolean =>
  Object.is(a, b) || (typeof a === 'object' && typeof b === 'object' && a !== null && b !== null && JSON.stringify(a) === JSON.stringify(b));

/**
 * Whether two reads of a message show the same thing: a conversation read
 * again after a run brings new objects for unchanged messages, and their
 * rows need not be drawn again.
 */
export function sameMessage(a: Message | undefined, b: Message | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a) as Array<keyof Message>;
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => k in b && sameValue(a[k], b[k]));
}
