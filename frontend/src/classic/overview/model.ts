// What the sidebar's operating-overview panel shows for the overview's state.
// Pure functions.
import { groupStyle, type GroupStyle, type Overview, type OverviewGroup } from '../../shared/overview/model';
import { PANEL_TEXT as T } from './strings';

export interface PanelGroup {
  key: string;
  title: string;
  style: GroupStyle;
  entries: OverviewGroup['entries'];
}

export type PanelContent =
  | { kind: 'parse-failed'; text: string }
  | { kind: 'groups'; groups: PanelGroup[] }
  | { kind: 'loading'; text: string }
  | { kind: 'none'; lines: [string, string] };

/** The memo's time for the heading, when it is known. */
export function memoTime(overview: Overview | null): number | null {
  const t = overview?.mtimeMs;
  return typeof t === 'number' && Number.isFinite(t) && t > 0 ? t : null;
}

export function panelContent(overview: Overview | null, loading: boolean): PanelContent {
  if (overview?.parseFailed) return { kind: 'parse-failed', text: T.parseFailed };
  const groups = (overview?.groups ?? []).filter((g) => g.entries.length > 0);
  if (groups.length > 0) {
    return { kind: 'groups', groups: groups.map((g) => ({ key: g.key, title: g.title, style: groupStyle(g.title), entries: g.entries })) };
  }
  if (loading) return { kind: 'loading', text: T.generating };
  return { kind: 'none', lines: [T.none, T.noneHint] };
}
