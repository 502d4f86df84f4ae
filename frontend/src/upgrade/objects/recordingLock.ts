// Whether a recording holds a conversation's question box. Recordings are not
// wired into the upgrade UI yet, so nothing is held; the recordings screen
// replaces this with its own lock.
export interface ConversationLock {
  locked: boolean;
  hint: string | null;
}

export function conversationLock(_sessionId: string | null): ConversationLock {
  return { locked: false, hint: null };
}
