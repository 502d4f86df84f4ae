// The classic cockpit's own rules: its three modes and titles, the material
// inbox (filter, groups, row lines), the home panel's empty state, the jump
// from a pending to-do back to its conversation, and the classic lines of the
// S2M review text. Everything else comes from the shared work panel.
import { displayTitle } from '../../shared/displayText';
import { labelOf } from '../../shared/labels';
import { REPORT_TYPE_LABEL } from '../../shared/materials/strings';
import { relativeTime } from '../../shared/time/format';
import { entryOfRef, type Entry } from '../../shared/overview/model';
import { codesOf, type RulesBlock } from '../../shared/s2m/model';
import { REVIEW_TEXT } from '../../shared/s2m/strings';
import { isMaterialItem, type InboxItem } from '../../shared/workpanel/model';
import { COCKPIT_TEXT as T } from './strings';

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

// ---------------------------------------------------------------- modes

export type CockpitMode = 'home' | 'entry' | 'conversation';

export interface CockpitContext {
  entryActive: boolean;
  conversationOpen: boolean;
}

/** Entry whenever an entry is active; home with neither an entry nor a conversation; else the conversation. */
export function cockpitMode(c: CockpitContext): CockpitMode {
  if (c.entryActive) return 'entry';
  return c.conversationOpen ? 'conversation' : 'home';
}

export function cockpitTitle(mode: CockpitMode): string {
  return mode === 'home' ? T.titleHome : mode === 'entry' ? T.titleEntry : T.titleConversation;
}

/** The line under the home title, while anything is unread. */
export function cockpitSubtitle(mode: CockpitMode, unread: number): string | null {
  return mode === 'home' && unread > 0 ? T.homeSub(unread) : null;
}

/** The home panel shows only the brief row and the empty text when nothing else is there. */
export function homeIsEmpty(pendingTodos: number, inboxItems: readonly InboxItem[], s2mItems: number): boolean {
  return pendingTodos === 0 && s2mItems === 0 && !inboxItems.some(isMaterialItem);
}

export function sectionTexts(mode: CockpitMode) {
  const entry = mode === 'entry';
  return {
    outputs: entry ? T.outputsEntry : T.outputs,
    outputsEmpty: entry ? T.outputsEmptyEntry : T.outputsEmpty,
    todos: entry ? T.todosEntry : T.todos,
    todosEmpty: entry ? T.todosEmptyEntry : T.todosEmpty,
  };
}

// ---------------------------------------------------------------- material inbox

const REPORT_TYPES = ['weekly', 'daily', 'monthly', 'quarterly', 'annual'] as const;
const FIXED_ORDER: readonly string[] = [...REPORT_TYPES, 'report', 'material'];

/** The group an item goes in: its report type, "report", "material", or a further report type as named. */
export function inboxKind(item: InboxItem): string {
  const reportType = str(item.report_type).toLowerCase();
  if (reportType !== '') return reportType;
  if (str(item.type) === 'report' || str(item.category).toLowerCase().includes('report')) return 'report';
  return 'material';
}

/** A report type by the names the materials use (周报, 半年报 …); other reports and materials by the cockpit's own; any other kind is a report. */
export const kindLabel = (kind: string): string => labelOf(REPORT_TYPE_LABEL, kind, labelOf(T.kinds, kind, T.kinds.report));
export const isReportKind = (kind: string): boolean => kind !== 'material';

export interface InboxGroup {
  kind: string;
  label: string;
  items: InboxItem[];
}

/** Material items in groups: the five report types, other reports, materials, then further types as they first appear. */
export function inboxGroups(items: readonly InboxItem[]): InboxGroup[] {
  const byKind = new Map<string, InboxItem[]>();
  for (const item of items) {
    if (!isMaterialItem(item)) continue;
    const kind = inboxKind(item);
    const list = byKind.get(kind);
    if (list) list.push(item);
    else byKind.set(kind, [item]);
  }
  const further = [...byKind.keys()].filter((k) => !FIXED_ORDER.includes(k));
  return [...FIXED_ORDER, ...further]
    .filter((k) => byKind.has(k))
    .map((kind) => ({ kind, label: kindLabel(kind), items: byKind.get(kind)! }));
}

export const isUnread = (item: InboxItem): boolean => item.unread === true;

export function unreadCount(items: readonly InboxItem[]): number {
  return items.filter((i) => isMaterialItem(i) && isUnread(i)).length;
}

export const bucketLabel = (bucket: string): string => labelOf(T.buckets, bucket, T.otherBucket);

/** "来自 {from} · {kind}", then the period and the bucket when present. */
export function inboxSubtitle(item: InboxItem): string {
  const parts = [`${T.from(displayTitle(item.from ?? ''))} · ${kindLabel(inboxKind(item))}`];
  const period = displayTitle(item.period ?? '');
  if (period !== '') parts.push(period);
  const bucket = str(item.bucket);
  if (bucket !== '') parts.push(bucketLabel(bucket));
  return parts.join(' · ');
}

export const inboxTime = (item: InboxItem, now: number): string => relativeTime(item.received_at, now);

/** A row without a source id is opened as its file, with the system. */
export function inboxOpen(item: InboxItem): { kind: 'source' } | { kind: 'file'; path: string } | { kind: 'none' } {
  if (str(item.source_id) !== '') return { kind: 'source' };
  const path = str(item.file_path);
  return path !== '' ? { kind: 'file', path } : { kind: 'none' };
}

// ---------------------------------------------------------------- all pending to-dos

export interface TodoJump {
  /** The entry to make active (state card collapsed); null leaves no entry active. */
  entry: Entry | null;
  /** The conversation to open, or null when it is already open. */
  open: string | null;
}

/** Where "回到对话" goes: the origin entry when one matches, and the origin conversation unless it is open. */
export function todoJump(
  item: { frontmatter?: { origin_conversation_id?: unknown; origin_entry?: unknown } | null },
  entries: readonly Entry[],
  openConversationId: string | null,
): TodoJump | null {
  const fm = isObj(item.frontmatter) ? item.frontmatter : {};
  const origin = str(fm.origin_conversation_id);
  if (origin === '') return null;
  return { entry: entryOfRef(entries, fm.origin_entry), open: origin === openConversationId ? null : origin };
}

/** "回到对话" is hidden on the open conversation's own to-dos. */
export function showsBackButton(item: { frontmatter?: { origin_conversation_id?: unknown } | null }, openConversationId: string | null): boolean {
  const origin = isObj(item.frontmatter) ? str(item.frontmatter.origin_conversation_id) : '';
  return openConversationId === null || origin !== openConversationId;
}

// ---------------------------------------------------------------- S2M review text

/** One line per value, and no run of quotes that could read as a fence. */
const flat = (v: string) => v.replace(/"{3,}/g, (run) => '＂'.repeat(run.length)).replace(/\s*[\r\n]+\s*/g, ' ');

/** The claim prefix: the signal id, and the solution code when there is exactly one. */
export function claimPrefix(signalId: string, codes: readonly string[]): string {
  return codes.length === 1 ? `s2m-resolve:${signalId}:${flat(codes[0])}` : `s2m-resolve:${signalId}`;
}

/** The interaction rules of the classic review conversation: its own material rule and claim line. */
export const CLASSIC_RULES: RulesBlock = (signalId, item) => {
  const rules: string[] = [...REVIEW_TEXT.rules];
  rules[2] = T.s2mMaterialRule;
  return [
    REVIEW_TEXT.rulesHeading,
    ...rules,
    ...(signalId ? [T.s2mSignalRule(claimPrefix(signalId, codesOf(item)))] : []),
  ];
};

const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** A related conversation's last message: the session's `last_message_text`, else an older `last_message`. */
export function lastMessageOf(session: Record<string, unknown>): string {
  return (text(session.last_message_text) || text(session.last_message)).trim();
}
