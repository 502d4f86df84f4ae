// The classic home screen's rules: which home shows, the attention home's
// heading and empty texts, intent accents, and the attention detail's texts.
import type { Intent } from '../../shared/intentIcons';
import { sourceLabel, titledItems, type AttentionItem, type AttentionRadar, type HomeBriefFeed } from '../../shared/startPage/model';
import { DETAIL_LINES, HOME_TEXT as T } from './strings';

export type { AttentionItem, AttentionRadar, HomeBriefFeed } from '../../shared/startPage/model';

declare module '../../shared/desktopApi' {
  interface ApiResults {
    homeBriefFeed: HomeBriefFeed | null;
  }
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The intent home when nothing failed and there is no radar; otherwise the attention home. */
export function whichHome(feed: AttentionRadar | null, loadError: string | null): 'intent' | 'attention' {
  return loadError === null && (!feed || feed.status === 'absent') ? 'intent' : 'attention';
}

export interface AttentionView {
  heading: string;
  date: string;
  items: AttentionItem[];
  /** Standing facts are listed only with items, on a ready feed. */
  standing: AttentionItem[];
  loadingLine: boolean;
  emptyText: string | null;
}

export function attentionView(feed: AttentionRadar | null, loadError: string | null, loading: boolean): AttentionView {
  const items = titledItems(list<AttentionItem>(feed?.items));
  const ready = feed?.status === 'ready';
  const standing = ready && items.length > 0 ? titledItems(list<AttentionItem>(feed?.standing)) : [];
  let emptyText: string | null = null;
  if (items.length === 0 && !loading) {
    // A failed read says so even when an earlier read left an "empty" radar behind.
    if (loadError !== null || feed?.status === 'unavailable') emptyText = T.loadFailed;
    else if (feed?.status === 'empty') emptyText = T.emptyToday;
    else emptyText = T.notYet;
  }
  return {
    heading: ready && items.length > 0 ? T.radarHeading(items.length) : T.radarCaption,
    date: text(feed?.updated_date) || T.today,
    items,
    standing,
    loadingLine: loading && items.length === 0,
    emptyText,
  };
}

/** Intents offered as cards and pills: never "feedback". */
export function offeredIntents(intents: readonly Intent[]): Intent[] {
  return intents.filter((i) => i.id !== 'feedback');
}

const ACCENTS: Record<string, string> = {
  meeting: 'meeting', weekly: 'weekly', interview: 'interview', opportunity: 'opportunity', offering: 'offering',
};

/** The accent class of an intent card; ids without their own share the default. */
export function intentAccent(id: string): string {
  return `c-accent-${Object.prototype.hasOwnProperty.call(ACCENTS, id) ? ACCENTS[id] : 'default'}`;
}

export const isS2mItem = (item: AttentionItem) => item.destination?.kind === 's2m';

export function detailEyebrow(item: AttentionItem): string {
  return sourceLabel(item.source_kind) + (isS2mItem(item) ? T.s2mSuffix : '');
}

/** The detail's sentence: the lookup's error, else what is in the user's hands. */
export function detailBody(item: AttentionItem, error: string | null): string {
  const e = error ?? '';
  // The sentence adds its own stop after the action.
  return e || T.detailBody(text(item.next_action).trim().replace(/[。.]+$/u, ''));
}

/** The detail page offers a composer unless the item is an S2M suggestion or shows an error. */
export function detailHasComposer(item: AttentionItem, error: string | null): boolean {
  return !isS2mItem(item) && !error;
}

/** The text a detail-page message sends, or null when there is neither text nor a file. */
export function detailMessage(item: AttentionItem, typed: string, fileCount: number): string | null {
  const question = typed.trim();
  if (!question && fileCount === 0) return null;
  return [
    DETAIL_LINES.about(text(item.title)),
    DETAIL_LINES.whyNow(text(item.why_now)),
    DETAIL_LINES.whyYou(text(item.why_you)),
    DETAIL_LINES.next(text(item.next_action)),
    question ? DETAIL_LINES.question(question) : DETAIL_LINES.filesOnly,
  ].join('\n');
}
