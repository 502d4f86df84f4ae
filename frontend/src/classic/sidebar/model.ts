// The classic sidebar's rules over the shared session-list model: which
// groups start expanded, paging, the session item's lines, and the search
// drop-down.
import { displayTitle } from '../../shared/displayText';
import { groupSessions, page, type ListedGroup, type SessionListView } from '../../shared/sessionList/model';
import type { SessionRecord } from '../../shared/sessionFilter';
import type { SearchResult, SearchStatus, SessionGroup } from '../../shared/workspace/types';
import { SEARCH_CATEGORY, SEARCH_CATEGORY_OTHER, SIDEBAR_TEXT as T } from './strings';

export { groupSessions };

export function searchCategory(type: unknown): string {
  return typeof type === 'string' && Object.prototype.hasOwnProperty.call(SEARCH_CATEGORY, type) ? SEARCH_CATEGORY[type] : SEARCH_CATEGORY_OTHER;
}

/** What the user did to the list: groups opened or folded by hand, and the "展开" clicks per list. */
export interface ListUi {
  /** Groups the user opened (true) or folded (false). */
  toggled: Readonly<Record<string, boolean>>;
  groupsOpen: boolean;
  ungroupedOpen: boolean;
  /** "展开" clicks: of the group list, of each group's sessions, of the ungrouped list. */
  groupPages: number;
  sessionPages: Readonly<Record<string, number>>;
  ungroupedPages: number;
}

export const initialListUi = (): ListUi => ({
  toggled: {}, groupsOpen: true, ungroupedOpen: true, groupPages: 0, sessionPages: {}, ungroupedPages: 0,
});

/**
 * Whether a group shows its sessions. A group the user toggled keeps that;
 * otherwise the first group that has sessions is open, until the user has
 * opened some group himself.
 */
export function groupExpanded(groupId: string, view: SessionListView, ui: ListUi): boolean {
  const toggled = ui.toggled[groupId];
  if (toggled !== undefined) return toggled;
  if (Object.values(ui.toggled).some((v) => v)) return false;
  return view.groups.find((g) => g.sessions.length > 0)?.id === groupId;
}

export interface SidebarGroupRow {
  group: ListedGroup;
  expanded: boolean;
  sessions: SessionRecord[];
  more: boolean;
}

export interface SidebarView {
  groups: SidebarGroupRow[];
  moreGroups: boolean;
  ungrouped: SessionRecord[];
  moreUngrouped: boolean;
  groupCount: number;
  /** Every group the list shows, beyond the rows paged in: the choices of the group dialogs. */
  listed: ListedGroup[];
}

export function sidebarView(sessions: readonly SessionRecord[], groups: readonly SessionGroup[], ui: ListUi): SidebarView {
  const view = groupSessions(sessions, groups);
  const shownGroups = page(view.groups, ui.groupPages);
  const ungrouped = page(view.recent, ui.ungroupedPages);
  return {
    groups: shownGroups.shown.map((group) => {
      const expanded = groupExpanded(group.id, view, ui);
      const rows = page(group.sessions, ui.sessionPages[group.id] ?? 0);
      return { group, expanded, sessions: expanded ? rows.shown : [], more: expanded && rows.more };
    }),
    moreGroups: shownGroups.more,
    ungrouped: ungrouped.shown,
    moreUngrouped: ungrouped.more,
    groupCount: view.groups.length,
    listed: view.groups,
  };
}

/** The second line of a session item: its last message, else its progress. */
export function secondLine(session: SessionRecord): string {
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  return displayTitle(session.last_message_text ?? '') || text(session.progress);
}

export type DropdownView =
  | null
  | { kind: 'loading'; aggregate: null }
  | { kind: 'results'; rows: Array<{ result: SearchResult; title: string; meta: string }>; aggregate: string | null }
  | { kind: 'empty'; aggregate: string | null };

/**
 * The drop-down under the search field: nothing while the field is blank;
 * "正在查找" while loading or while the typed text waits to be searched; the rows, or "没找到相关内容" (also for a failed
 * search). The aggregate line shows when not loading and the workbench is there.
 */
export function dropdownView(text: string, status: SearchStatus, results: readonly SearchResult[], hasWorkbench: boolean): DropdownView {
  const trimmed = text.trim();
  if (!trimmed) return null;
  // "idle" with text typed: the search waits for the typing to pause.
  if (status === 'loading' || status === 'idle') return { kind: 'loading', aggregate: null };
  const aggregate = hasWorkbench ? T.aggregateLine(trimmed) : null;
  if (status !== 'ready' || results.length === 0) return { kind: 'empty', aggregate };
  return {
    kind: 'results',
    aggregate,
    rows: results.map((result) => {
      const subtitle = displayTitle(result.subtitle ?? '');
      const category = searchCategory(result.type);
      return { result, title: displayTitle(result.title ?? ''), meta: subtitle ? `${category} · ${subtitle}` : category };
    }),
  };
}
