// Opening operating-overview entries from anywhere in the workbench (the rail,
// search, the object page), 重新开一段对话, and the entries as search rows.
import { entryOfRef, entryRef, type Entry } from '../../shared/overview/model';
import type { ConversationPort, OverviewStore } from '../../shared/overview/store';
import { readSessions } from '../../shared/sessionFilter';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { SearchRow } from '../search/model';
import { stillHere, stillInView } from '../shell/place';
import type { ShellStore } from '../shell/shellStore';
import { panelServices } from './services';

export interface EntryHost {
  runtime: UiRuntime;
  shell: ShellStore;
}

function overviewOf(host: EntryHost): OverviewStore {
  return panelServices(host.runtime, host.shell.getState().identityKey).overview;
}

/** The shell's active entry (an entry, or a reference to one) as the overview's fresh copy. */
export function resolveEntry(active: unknown, entries: readonly Entry[]): Entry | null {
  if (!active || typeof active !== 'object') return null;
  const a = active as Partial<Entry>;
  if (typeof a.legacyId === 'string' && typeof a.id === 'string') return entries.find((e) => e.id === a.id) ?? (a as Entry);
  return entryOfRef(entries, active);
}

/**
 * The conversation steps of opening `entry`. Steps that arrive after the user
 * left the entry change nothing on screen, and a cockpit the user opened or
 * resized meanwhile is not collapsed under them.
 */
export function conversationPort({ runtime, shell }: EntryHost): ConversationPort {
  // The port opens the entry's conversation itself, so the open conversation is not part of the check.
  const current = stillInView(shell);
  const layout = shell.getState().layout;
  return {
    async sessions() {
      try {
        return readSessions(await runtime.store.api.listSessions());
      } catch {
        return [];
      }
    },
    async open(sessionId) {
      if (!current()) return true;
      try {
        return (await runtime.store.openSession(sessionId)) !== null;
      } catch {
        return false;
      }
    },
    prepareNew() {
      if (!current()) return;
      runtime.store.startNewSession();
      if (shell.getState().layout === layout) shell.collapseRight();
    },
  };
}

/** Start view, the overview read again, the entry active with its card shown, then its conversation or a new one. */
export function openEntry(host: EntryHost, target: unknown): void {
  const overview = overviewOf(host);
  const entry = resolveEntry(target, overview.entries);
  if (!entry) return;
  const { shell } = host;
  shell.closeMaterials();
  shell.update({ activeView: 'home', flowTaskId: null, attentionItem: null, workbench: null, activeEntry: entry, entryCardCollapsed: false });
  void overview.openEntry(entry, conversationPort(host));
}

/** Opens a conversation and makes `entry` the active one, card collapsed, unless a later open won meanwhile. */
export async function openUnderEntry(
  shell: ShellStore, open: (sessionId: string) => Promise<boolean>, sessionId: string, entry: unknown,
): Promise<void> {
  const opened = await open(sessionId);
  if (opened && entry) shell.update({ activeEntry: entry, entryCardCollapsed: true });
}

/** A to-do as far as opening its conversation goes. */
export interface TodoOrigin {
  frontmatter?: { origin_conversation_id?: unknown; origin_entry?: unknown } | null;
}

/**
 * The one way a to-do's conversation opens, wherever its row is (the to-do
 * page, the work panel, the start page): under the to-do's entry when it
 * resolves, else under `fallback` (the entry whose panel lists it), card collapsed.
 */
export function openTodoConversation(
  host: EntryHost, open: (sessionId: string) => Promise<boolean>, item: TodoOrigin, fallback: unknown = null,
): void {
  const fm = item.frontmatter;
  const id = typeof fm?.origin_conversation_id === 'string' ? fm.origin_conversation_id : '';
  if (!id) return;
  const entry = entryOfRef(overviewOf(host).entries, fm?.origin_entry) ?? fallback;
  void openUnderEntry(host.shell, open, id, entry);
}

/**
 * A conversation related to the active entry takes the entry's reference, then
 * opens under it; nothing opens when the user left the entry meanwhile.
 */
export async function openRelatedUnderEntry(
  { runtime, shell }: EntryHost, open: (sessionId: string) => Promise<boolean>, sessionId: string, entry: Entry,
): Promise<void> {
  const here = stillHere(runtime.store, shell);
  await runtime.store.api.updateSessionEntry(sessionId, entryRef(entry)).catch(() => undefined);
  if (!here()) return;
  await openUnderEntry(shell, open, sessionId, entry);
}

/** 重新开一段对话: the entry forgets its conversation and a new one starts with the card shown. */
export function restartEntry(host: EntryHost): void {
  const overview = overviewOf(host);
  const entry = resolveEntry(host.shell.getState().activeEntry, overview.entries);
  if (!entry) return;
  host.shell.update({ activeEntry: entry, entryCardCollapsed: false, flowTaskId: null });
  overview.restart(entry, conversationPort(host));
}

/** An entry as a row of the search's 正在经营 scope. */
export function entrySearchRow(entry: Entry): SearchRow {
  return { type: 'view', id: entry.id, title: entry.title, subtitle: entry.group, entry };
}

/**
 * Keeps the search's entry rows in step with the current identity's overview,
 * and gives up an entry's prepared new conversation once the entry is left
 * (every other conversation, view or flow task clears the active entry first),
 * so a conversation opened afterwards is never taken for the entry's.
 */
export function attachEntrySearch(host: EntryHost): () => void {
  let store: OverviewStore | null = null;
  let unsubscribe = () => {};
  let shown: unknown;
  let hadEntry = false;
  const push = () => {
    const overview = store?.getState().overview ?? null;
    if (overview === shown) return;
    shown = overview;
    host.shell.update({ searchEntries: (overview?.entries ?? []).map(entrySearchRow) });
  };
  const follow = () => {
    const hasEntry = !!host.shell.getState().activeEntry;
    if (hadEntry && !hasEntry) store?.dropPrepared();
    hadEntry = hasEntry;
    const next = overviewOf(host);
    if (next === store) return;
    unsubscribe();
    store = next;
    shown = undefined;
    unsubscribe = next.subscribe(push);
    push();
  };
  follow();
  const unShell = host.shell.subscribe(follow);
  return () => {
    unShell();
    unsubscribe();
  };
}
