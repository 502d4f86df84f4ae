// The session list of the left rail: groups, order, paging and the rules of
// its dialogs and drops. Pure; the store and the rail component sit on it.
import { runtimeText, storedText, type RuntimeText } from '../displayText';
import { isListedSession, type SessionRecord } from '../sessionFilter';
import type { SessionGroup } from '../workspace/types';
import { SESSION_LIST_TEXT as T } from './strings';

export interface ListedGroup {
  id: string;
  title: RuntimeText;
  sessions: SessionRecord[];
}

export interface SessionListView {
  groups: ListedGroup[];
  recent: SessionRecord[];
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

/** Newest first by comparing the update times as text, as the core writes them. */
function byUpdatedDesc(a: SessionRecord, b: SessionRecord): number {
  const x = textOf(a.updatedAt);
  const y = textOf(b.updatedAt);
  return x < y ? 1 : x > y ? -1 : 0;
}

function groupKey(group: ListedGroup, record: SessionGroup | undefined): string {
  return textOf(group.sessions[0]?.updatedAt) || textOf(record?.updated_at) || textOf(record?.created_at);
}

/**
 * Each group with its known sessions (an id listed twice shows once, an
 * unknown id not at all), newest first; groups by their newest session, else
 * their own update or creation time; sessions of no group form the recent list.
 */
export function groupSessions(sessions: readonly SessionRecord[], groups: readonly SessionGroup[]): SessionListView {
  const listed = sessions.filter(isListedSession);
  const byId = new Map(listed.map((s) => [s.session_id, s] as const));
  const grouped = new Set<string>();
  const records = new Map<string, SessionGroup>();
  const out: ListedGroup[] = [];
  for (const g of groups) {
    if (!g || typeof g.id !== 'string') continue;
    const seen = new Set<string>();
    const members: SessionRecord[] = [];
    for (const id of Array.isArray(g.session_ids) ? g.session_ids : []) {
      const s = byId.get(id);
      if (!s || seen.has(id)) continue;
      seen.add(id);
      grouped.add(id);
      members.push(s);
    }
    members.sort(byUpdatedDesc);
    records.set(g.id, g);
    out.push({ id: g.id, title: runtimeText(textOf(g.title)), sessions: members });
  }
  const keys = new Map(out.map((g) => [g.id, groupKey(g, records.get(g.id))] as const));
  out.sort((a, b) => {
    const x = keys.get(a.id)!;
    const y = keys.get(b.id)!;
    return x < y ? 1 : x > y ? -1 : 0;
  });
  const recent = listed.filter((s) => !grouped.has(s.session_id)).sort(byUpdatedDesc);
  return { groups: out, recent };
}

export const FIRST_PAGE = 5;
export const PAGE_STEP = 10;

/** How many rows show after the given number of "展开" clicks. */
export function visibleCount(expansions: number): number {
  return FIRST_PAGE + PAGE_STEP * Math.max(0, Math.floor(expansions));
}

export function page<T>(items: readonly T[], expansions: number): { shown: T[]; more: boolean } {
  const n = visibleCount(expansions);
  return { shown: items.slice(0, n), more: items.length > n };
}

/** 最近会话 opens by itself when it holds the open session; groups never do. */
export function recentExpandedByDefault(view: SessionListView, activeSessionId: string | null): boolean {
  return !!activeSessionId && view.recent.some((s) => s.session_id === activeSessionId);
}

/** Three placeholder rows while the first lists load and nothing is known yet. */
export function showLoadingRows(sessionsLoading: boolean, sessions: readonly unknown[], groups: readonly unknown[]): boolean {
  return sessionsLoading && sessions.length === 0 && groups.length === 0;
}

export type RowMark = 'done' | 'failed' | 'running' | 'pending';

/** A row's mark by its session's status; a conversation whose recording runs or is being handed over is running whatever its status says. */
export function rowMark(status: unknown, recording = false): RowMark {
  if (recording) return 'running';
  if (status === 'done' || status === 'waiting_user') return 'done';
  if (status === 'failed') return 'failed';
  if (status === 'running') return 'running';
  return 'pending';
}

export const NAME_MAX = 48;
export const NAME_KEY_LENGTH = 32;
export const GROUP_CAP = 50;

/** What the name field keeps of a typed name. */
export function clampName(name: string): string {
  const chars = Array.from(name);
  return chars.length > NAME_MAX ? chars.slice(0, NAME_MAX).join('') : name;
}

/** The form two group names are compared in. */
export function groupNameKey(name: string): string {
  const collapsed = name.replace(/\s+/g, ' ').trim();
  return Array.from(collapsed).slice(0, NAME_KEY_LENGTH).join('').toLowerCase();
}

/**
 * Why a group name cannot be saved, or null. Renaming a group compares it
 * with the other groups only.
 */
export function groupNameProblem(name: string, groups: readonly Pick<SessionGroup, 'id' | 'title'>[], renamingId?: string): string | null {
  const key = groupNameKey(name);
  if (!key) return null;
  const taken = groups.some((g) => g.id !== renamingId && groupNameKey(storedText(g.title)) === key);
  return taken ? T.duplicateGroupName : null;
}

export function canConfirmName(name: string, saving: boolean): boolean {
  return !saving && name.trim() !== '';
}

/** The 51st group is refused from the group button and from the move dialog alike. */
export function canCreateGroup(groups: readonly unknown[]): boolean {
  return groups.length < GROUP_CAP;
}

/**
 * After creating a group for a move: the group that was not there before,
 * else (a reply that kept no trace of it) the last group of that title.
 */
export function createdGroupId(
  before: readonly Pick<SessionGroup, 'id'>[],
  after: readonly Pick<SessionGroup, 'id' | 'title'>[],
  title: string,
): string | null {
  const known = new Set(before.map((g) => g.id));
  // Only a group with an id can take the conversation.
  const candidates = after.filter((g) => typeof g.id === 'string' && g.id !== '');
  const added = candidates.find((g) => !known.has(g.id));
  if (added) return added.id;
  const wanted = title.trim();
  for (let i = candidates.length - 1; i >= 0; i--) if (storedText(candidates[i].title).trim() === wanted) return candidates[i].id;
  return null;
}

/** A drop counts only when its text names a listed session. */
export function droppedSessionId(text: unknown, listed: readonly Pick<SessionRecord, 'session_id'>[]): string | null {
  if (typeof text !== 'string') return null;
  const id = text.trim();
  return id && listed.some((s) => s.session_id === id) ? id : null;
}

/** The group a session sits in, for 移出分组 and the move dialog. */
export function groupOf(sessionId: string, view: SessionListView): ListedGroup | null {
  return view.groups.find((g) => g.sessions.some((s) => s.session_id === sessionId)) ?? null;
}
