// The start page's rules: which layout shows, the most urgent to-dos, the
// attention radar's rows and members, the detail of one item and the text a
// detail sends. Pure functions; the components only render what they give.
import { cleanText, displayTitle, runtimeText, storedText, type RuntimeText, type ShownSource } from '../displayText';
import { cleanShown, optCount, record, records, text, withTexts, type Rec, type ShownFields } from '../shape';
import { SOURCE_LABEL, SOURCE_LABEL_OTHER, START_TEXT as T } from './strings';
import { dayLabel, formatTime } from '../time/format';
import type { ActionItem } from '../todo/model';
import { intentLine } from '../intentIcons';

export interface AttentionDestination {
  kind?: string;
  object_type?: string;
  object_id?: string;
  s2m_inbox_item_id?: string;
}

export interface StandingMember {
  name?: RuntimeText;
  object_id?: string;
  source_created_at?: string;
  destination?: AttentionDestination;
}

export interface AttentionItem {
  item_id: string;
  title?: RuntimeText;
  why_now?: RuntimeText;
  why_you?: RuntimeText;
  next_action?: RuntimeText;
  evidence?: unknown;
  lane?: string;
  source_kind?: string;
  route_status?: string;
  destination?: AttentionDestination;
  cohort?: { members?: StandingMember[] };
}

export interface AttentionRadar {
  status?: string;
  items?: AttentionItem[];
  standing?: AttentionItem[];
  updated_date?: string;
  deferred_count?: number;
}

/** The part of `quor_home_brief_feed` this page reads; the work panel reads the rest. */
export interface HomeBriefFeed {
  title?: RuntimeText;
  summary_line?: RuntimeText;
  content?: RuntimeText;
  attention_radar?: AttentionRadar | null;
  [key: string]: unknown;
}

export type { ActionItem };

export interface Intent {
  id: string;
  title?: string;
  placeholder?: string;
  seed_text?: string;
  icon?: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

// ---- reading the feed ------------------------------------------------

const ITEM_TEXTS = ['item_id', 'title', 'why_now', 'why_you', 'next_action', 'lane', 'source_kind', 'route_status'];

function destinationOf(value: unknown): AttentionDestination | undefined {
  const d = record(value);
  return d ? withTexts<AttentionDestination & Rec>(d, ['kind', 'object_type', 'object_id', 's2m_inbox_item_id']) : undefined;
}

/** The texts of the brief, a radar item and a standing item's member that the page only shows. */
export const FEED_SHOWN: ShownFields = { lines: ['title', 'summary_line'], bodies: ['content'] };
export const ATTENTION_ITEM_SHOWN: ShownFields = { lines: ['title', 'why_now', 'why_you', 'next_action'] };
export const MEMBER_SHOWN: ShownFields = { lines: ['name'] };

function memberOf(value: Rec): StandingMember {
  const m = cleanShown<StandingMember & Rec>(withTexts(value, ['name', 'object_id', 'source_created_at']), MEMBER_SHOWN);
  m.destination = destinationOf(value.destination);
  return m;
}

function attentionItemOf(value: Rec): AttentionItem {
  const item = cleanShown<AttentionItem & Rec>(withTexts(value, ITEM_TEXTS), ATTENTION_ITEM_SHOWN);
  item.item_id = text(value.item_id);
  item.destination = destinationOf(value.destination);
  const cohort = record(value.cohort);
  item.cohort = cohort ? { ...cohort, members: records(cohort.members).map(memberOf) } : undefined;
  return item;
}

/**
 * The home brief feed as the page reads it: the brief's texts are texts, the
 * radar's lists keep only their objects and every text field of an item,
 * a standing item and a member is a text. Anything that is not an object
 * gives no feed.
 */
export function normalizeHomeBriefFeed(value: unknown): HomeBriefFeed | null {
  const feed = record(value);
  if (!feed) return null;
  const out = cleanShown<HomeBriefFeed>(withTexts(feed, ['title', 'updated_date', 'summary_line', 'content']), FEED_SHOWN);
  out.has_summary = feed.has_summary === true;
  out.unread = feed.unread === true;
  const radar = record(feed.attention_radar);
  out.attention_radar = radar
    ? {
      ...withTexts<AttentionRadar & Rec>(radar, ['status', 'updated_date']),
      items: records(radar.items).map(attentionItemOf),
      standing: records(radar.standing).map(attentionItemOf),
      deferred_count: optCount(radar.deferred_count),
    }
    : null;
  return out;
}
const chars = (s: string): number => [...s].length;

// ---- layout and header -------------------------------------------------

/**
 * A row needs a title to show and to open: one without (or whose title was
 * not text) would show blank and open an empty search, so it is left out.
 */
export const titledItems = <T extends { title?: unknown }>(list: readonly T[]): T[] => list.filter((i) => str(i.title).trim() !== '');

/** Radar items count only when the radar is "ready". */
export function radarItems(feed: HomeBriefFeed | null | undefined): AttentionItem[] {
  const radar = feed?.attention_radar;
  if (!radar || radar.status !== 'ready' || !Array.isArray(radar.items)) return [];
  return titledItems(radar.items);
}

export function standingItems(feed: HomeBriefFeed | null | undefined): AttentionItem[] {
  const radar = feed?.attention_radar;
  if (!radar || radar.status !== 'ready' || !Array.isArray(radar.standing)) return [];
  return titledItems(radar.standing);
}

export type StartLayout = 'board' | 'welcome';

/** The board (radar and to-dos side by side) needs radar items or pending to-dos; else the centred welcome. */
export function startLayout(radarCount: number, todoCount: number): StartLayout {
  return radarCount > 0 || todoCount > 0 ? 'board' : 'welcome';
}

export function startHeader(radarCount: number): { title: string; sub: string } {
  return radarCount > 0
    ? { title: T.headerWithRadar(radarCount), sub: T.subWithRadar }
    : { title: T.headerPlain, sub: T.subPlain };
}

// ---- to-dos ----------------------------------------------------------

const FIXED_RANK: Record<string, number> = { 今天: 0, 明天: 1, 后天: 2, 本周: 7, 下周: 14 };

/** Urgency of a due label; labels the table does not know sort last. */
export function dueRank(label: ShownSource | null | undefined): number {
  const text = storedText(label).trim();
  if (text === '') return Number.POSITIVE_INFINITY;
  if (text in FIXED_RANK) return FIXED_RANK[text];
  let m = /^(\d+)\s*(?:个\s*)?工\s*作\s*日\s*内$/.exec(text);
  if (m) return Number(m[1]);
  m = /^(\d+)\s*天\s*内$/.exec(text);
  if (m) return Number(m[1]);
  m = /^(\d+)\s*周\s*内$/.exec(text);
  if (m) return Number(m[1]) * 7;
  m = /^第\s*(\d+)\s*周$/.exec(text);
  if (m) return Number(m[1]) * 7;
  return Number.POSITIVE_INFINITY;
}

function updatedMs(item: ActionItem): number {
  const ms = Date.parse(str(item.updated_at));
  return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
}

/** Due rank, then the newest update first, then the id. */
export function sortActionItems(items: readonly ActionItem[]): ActionItem[] {
  return [...items].sort((a, b) => {
    const ra = dueRank(a.frontmatter?.due_label);
    const rb = dueRank(b.frontmatter?.due_label);
    if (ra !== rb) return ra < rb ? -1 : 1;
    const ua = updatedMs(a);
    const ub = updatedMs(b);
    if (ua !== ub) return ua > ub ? -1 : 1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

/** 3 beside radar items, else 6. */
export function visibleTodos(items: readonly ActionItem[], besideRadar: boolean): ActionItem[] {
  return sortActionItems(items).slice(0, besideRadar ? 3 : 6);
}

export function todoTitle(item: ActionItem): string {
  const fm = displayTitle(item.frontmatter?.title ?? '');
  if (fm) return fm;
  const line = cleanText(item.body ?? '').split(/\r?\n/).map((l) => displayTitle(l)).find((l) => l !== '');
  return line ?? T.todoFallbackTitle;
}

/**
 * The due label, else the update time as the to-do page labels its day
 * ("昨天"), else an update time that is no time as it came, else "未办".
 */
export function todoDue(item: ActionItem, now: number): string {
  return displayTitle(item.frontmatter?.due_label ?? '') || dayLabel(item.updated_at, now) || formatTime(item.updated_at) || T.todoNoDue;
}

export function todoOrigin(item: ActionItem): string | null {
  return str(item.frontmatter?.origin_conversation_id).trim() || null;
}

// ---- launcher and composer -------------------------------------------

/** "feedback" is not offered on the start page. */
export function launcherIntents<I extends { id: string }>(intents: readonly I[]): I[] {
  return intents.filter((i) => i.id !== 'feedback');
}

export type IntentChoice = { kind: 'select'; selected: string | null } | { kind: 'weekly' };

/** "weekly" starts its run at once and is never selected; other intents toggle. */
export function chooseIntent(selected: string | null, id: string): IntentChoice {
  if (id === 'weekly') return { kind: 'weekly' };
  return { kind: 'select', selected: selected === id ? null : id };
}

export function composerPlaceholder(intents: readonly { id: string; placeholder?: unknown }[], selected: string | null): string {
  const intent = selected ? intents.find((i) => i.id === selected) : undefined;
  return intentLine(intent?.placeholder) || T.composerPlaceholder;
}

// ---- attention radar ---------------------------------------------------

/** "<name> · <status>" shows the status as a tag when both parts are there and the status is short. */
export function splitTitle(title: ShownSource | null | undefined): { name: string; status: string | null } {
  const text = str(storedText(title));
  const at = text.lastIndexOf(' · ');
  if (at >= 0) {
    const name = text.slice(0, at).trim();
    const status = text.slice(at + 3).trim();
    if (name && status && chars(status) <= 10) return { name, status };
  }
  return { name: text, status: null };
}

export function sourceLabel(kind: string | null | undefined): string {
  const k = str(kind);
  return Object.prototype.hasOwnProperty.call(SOURCE_LABEL, k) ? SOURCE_LABEL[k] : SOURCE_LABEL_OTHER;
}

export function laneLabel(lane: string | null | undefined): string {
  return lane === 'decision' ? T.laneDecision : T.laneProgress;
}

export function isUnverified(item: AttentionItem): boolean {
  return item.route_status === 'unavailable';
}

export function goLabel(destination: AttentionDestination | undefined): string {
  if (destination?.kind === 'object') return T.goObject;
  if (destination?.kind === 's2m') return T.goS2m;
  return T.goConversation;
}

/** The expanded row's sections in order, the empty ones left out. */
export function radarSections(item: AttentionItem): { label: string; text: string }[] {
  return [
    { label: T.nextAction, text: str(item.next_action).trim() },
    { label: T.whyNow, text: str(item.why_now).trim() },
    { label: T.whyYou, text: str(item.why_you).trim() },
    { label: T.from, text: item.source_kind ? sourceLabel(item.source_kind) : '' },
  ].filter((s) => s.text !== '');
}

export const STANDING_FIRST = 10;

/** The first ten members, or all once expanded, and the "展开全部" label while some are hidden. */
export function standingMembers(item: AttentionItem, expanded: boolean): { members: StandingMember[]; more: string | null } {
  // A member opens an item titled by its name: one without a name is left out.
  const all = Array.isArray(item.cohort?.members) ? item.cohort!.members!.filter((m) => str(m.name).trim() !== '') : [];
  if (expanded || all.length <= STANDING_FIRST) return { members: all, more: null };
  return { members: all.slice(0, STANDING_FIRST), more: T.standingMore(all.length) };
}

/** The item a standing member opens: its name, the standing item's texts, its own destination. */
export function memberItem(standing: AttentionItem, member: StandingMember): AttentionItem {
  return {
    item_id: `${standing.item_id}:${str(member.object_id)}`,
    title: runtimeText(str(member.name)),
    why_now: standing.why_now,
    why_you: standing.why_you,
    next_action: standing.next_action,
    evidence: standing.evidence,
    lane: standing.lane,
    source_kind: standing.source_kind,
    destination: member.destination,
  };
}

// ---- opening an item ---------------------------------------------------

export interface S2mInboxItem {
  item_id?: string;
  [key: string]: unknown;
}

export type S2mLookup<I> = { kind: 'review'; item: I } | { kind: 'unavailable'; text: string };

/** Exactly one inbox item with the destination's id opens its review; none or several cannot be told apart. */
export function matchS2m<I extends S2mInboxItem>(inbox: unknown, id: string | null | undefined): S2mLookup<I> {
  const items = Array.isArray(inbox) ? inbox : Array.isArray((inbox as { items?: unknown })?.items) ? (inbox as { items: unknown[] }).items : [];
  const matches = id ? (items as I[]).filter((i) => i && i.item_id === id) : [];
  return matches.length === 1 ? { kind: 'review', item: matches[0] } : { kind: 'unavailable', text: T.s2mUnavailable };
}

export type OpenTarget =
  | { kind: 'object'; objectType: string; objectId: string }
  | { kind: 's2m'; id: string }
  | { kind: 'detail' };

export function openTarget(item: AttentionItem): OpenTarget {
  const d = item.destination;
  if (d?.kind === 'object') return { kind: 'object', objectType: str(d.object_type), objectId: str(d.object_id) };
  if (d?.kind === 's2m') return { kind: 's2m', id: str(d.s2m_inbox_item_id) };
  return { kind: 'detail' };
}

// ---- detail ------------------------------------------------------------

export function detailEyebrow(item: AttentionItem): string {
  const base = `${sourceLabel(item.source_kind)} · ${laneLabel(item.lane)}`;
  return item.destination?.kind === 's2m' ? base + T.s2mSuffix : base;
}

/** A detail message needs text or files. */
export function canSendDetail(text: string, fileCount: number): boolean {
  return text.trim() !== '' || fileCount > 0;
}

/** The run text a detail sends: the item's lines, then the question or the request to sort things out. */
export function detailMessage(item: AttentionItem, text: string): string {
  const question = text.trim();
  return [
    T.detailIntro(str(item.title)),
    T.detailWhyNow(str(item.why_now)),
    T.detailWhyMe(str(item.why_you)),
    T.detailNext(str(item.next_action)),
    question ? T.detailQuestion(question) : T.detailNoText,
  ].join('\n');
}

const ZONED_TIME = /^(\d{4}-\d{2}-\d{2})[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$/i;
const SHANGHAI_MS = 8 * 3_600_000;

/**
 * The day shown in "创建于 <date>": a zoned time is taken in Asia/Shanghai
 * (whatever the machine's zone); a date, or a time without a zone, keeps its
 * own date; anything else is shown as it came.
 */
export function createdDay(value: string): string {
  const v = value.trim();
  if (ZONED_TIME.test(v)) {
    const ms = Date.parse(v.replace(' ', 'T').replace(/([+-]\d{2})(\d{2})$/, '$1:$2'));
    if (Number.isFinite(ms)) return new Date(ms + SHANGHAI_MS).toISOString().slice(0, 10);
  }
  const day = /^(\d{4}-\d{2}-\d{2})(?:[T ]|$)/.exec(v);
  return day ? day[1] : formatTime(value);
}
