// The 待办 view's rules: action items, business flows and notifications, day
// labels, the drawer's completion errors, and the business-flow task's form
// (merge, checks, decisions). Pure functions.
import { cleanText, displayTitle, runtimeLine, runtimeText, type RuntimeText } from '../displayText';
import { errorMessage } from '../errors';
import { cleanShown, shapedRecord, text, type Fields, type ShownFields } from '../shape';
import { dayLabel } from '../time/format';
import { FLOW_TEXT as F, TODO_TEXT as T } from './strings';

type Rec = Record<string, unknown>;
const isObj = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/** A personal to-do: its title, body, due label and owner are runtime texts; ids, status and times stay strings. */
export interface ActionItem {
  id: string;
  body?: RuntimeText;
  updated_at?: string;
  status?: string;
  frontmatter?: {
    title?: RuntimeText;
    due_label?: RuntimeText;
    owner?: RuntimeText;
    origin_conversation_id?: string;
    origin_entry?: unknown;
    status?: string;
  } | null;
}

/** A business flow: its title, business number and failure message are runtime texts; codes, ids and times stay strings. */
export interface Flow {
  flow_instance_id: string;
  flow_title?: RuntimeText;
  business_ref?: RuntimeText;
  flow_status?: string;
  failure_code?: string;
  failure_details?: { message?: RuntimeText } | null;
  detail_task_id?: string;
  created_at?: string;
  updated_at?: string;
  completed_at?: string;
  failed_at?: string;
}

/** A notification: its title, body and summary are runtime texts; ids and its time stay strings. */
export interface Notification {
  id?: string;
  notification_id?: string;
  title?: RuntimeText;
  body?: RuntimeText;
  summary?: RuntimeText;
  received_at?: string;
  unread?: unknown;
  archived_at?: unknown;
}

// ---------------------------------------------------------------- action items

/** A to-do's title as shown: its own, else the first line of its body, else "待跟进事项". */
export function itemTitle(item: ActionItem): string {
  const fm = isObj(item.frontmatter) ? item.frontmatter : {};
  const title = displayTitle(fm.title ?? '');
  if (title) return title;
  const first = cleanText(item.body ?? '').split('\n').map((l) => displayTitle(l)).find((l) => l !== '');
  return first ?? T.untitled;
}

export function itemDue(item: ActionItem, now: number): string {
  const fm = isObj(item.frontmatter) ? item.frontmatter : {};
  return displayTitle(fm.due_label ?? '') || dayLabel(item.updated_at, now) || T.notDue;
}

export function originConversation(item: ActionItem): string {
  return isObj(item.frontmatter) ? str(item.frontmatter.origin_conversation_id) : '';
}

/** The valid entries of a list reply (the list itself or its `key` field), their shown texts cleaned. */
export function readList<T>(reply: unknown, key: string, valid: (x: unknown) => boolean, shown?: ShownFields): T[] {
  const list = Array.isArray(reply) ? reply : isObj(reply) && Array.isArray(reply[key]) ? (reply[key] as unknown[]) : [];
  const kept = list.filter(valid);
  return (shown ? kept.map((x) => cleanShown(x as Rec, shown)) : kept) as T[];
}

/** The texts of an action item, a flow and a notification that the page only shows. */
export const ACTION_ITEM_SHOWN: ShownFields = {
  bodies: ['body'], nested: { frontmatter: { lines: ['title', 'due_label', 'owner'] } },
};
export const FLOW_SHOWN: ShownFields = { lines: ['flow_title', 'business_ref'], nested: { failure_details: { lines: ['message'] } } };
export const NOTIFICATION_SHOWN: ShownFields = { lines: ['title'], bodies: ['body', 'summary'] };

/** How the fields of each row are read: every named field a text or an object of texts, or left out. */
const ACTION_ITEM_FIELDS: Fields = {
  id: 'text', body: 'text', updated_at: 'text', status: 'text',
  frontmatter: { obj: { title: 'text', due_label: 'text', owner: 'text', origin_conversation_id: 'text', status: 'text' } },
};
const FLOW_FIELDS: Fields = {
  flow_instance_id: 'text', flow_title: 'text', business_ref: 'text', flow_status: 'text', failure_code: 'text',
  failure_details: { obj: { message: 'text' } }, detail_task_id: 'text',
  created_at: 'text', updated_at: 'text', completed_at: 'text', failed_at: 'text',
};
const NOTIFICATION_FIELDS: Fields = {
  id: 'text', notification_id: 'text', title: 'text', body: 'text', summary: 'text', received_at: 'text',
};

/** The rows of a list reply, each with its fields read by their shapes and its shown texts cleaned. */
function readRows<T>(reply: unknown, key: string, valid: (x: unknown) => boolean, fields: Fields, shown: ShownFields): T[] {
  return readList<Rec>(reply, key, valid).map((x) => cleanShown<T>(shapedRecord(x, fields), shown));
}

export const readActionItems = (reply: unknown) => readRows<ActionItem>(reply, 'items', isActionItem, ACTION_ITEM_FIELDS, ACTION_ITEM_SHOWN);
export const readFlows = (reply: unknown) => readRows<Flow>(reply, 'flows', isFlow, FLOW_FIELDS, FLOW_SHOWN);
export const readNotifications = (reply: unknown) => readRows<Notification>(reply, 'notifications', isNotification, NOTIFICATION_FIELDS, NOTIFICATION_SHOWN);
/** One notification a reply hands back (the mark-read reply's), read as the list reads its rows; null when it is none. */
export const readNotification = (value: unknown): Notification | null => readNotifications([value])[0] ?? null;

export const isActionItem = (x: unknown) => isObj(x) && typeof x.id === 'string';
export const isFlow = (x: unknown) => isObj(x) && typeof x.flow_instance_id === 'string';
export const isNotification = (x: unknown) => isObj(x) && (typeof x.notification_id === 'string' || typeof x.id === 'string');

// ---------------------------------------------------------------- flows

export type FlowTab = 'pending' | 'in_progress' | 'completed' | 'failed';
export const FLOW_TABS: FlowTab[] = ['pending', 'in_progress', 'completed', 'failed'];
export const ALREADY_SPLIT = 'pmo_order_already_split';

export const isAlreadySplit = (flow: Flow) => flow.failure_code === ALREADY_SPLIT;

/** The four tabs from the four status lists; an already-split failure counts as completed. */
export function flowTabs(lists: Record<FlowTab, Flow[]>): Record<FlowTab, Flow[]> {
  const failed = lists.failed ?? [];
  return {
    pending: lists.pending ?? [],
    in_progress: lists.in_progress ?? [],
    completed: [...(lists.completed ?? []), ...failed.filter(isAlreadySplit)],
    failed: failed.filter((f) => !isAlreadySplit(f)),
  };
}

/** The row's second line: "业务编号：<ref> · <day>". */
export function flowMeta(flow: Flow, now: number): string {
  const at = flow.completed_at ?? flow.failed_at ?? flow.updated_at;
  const day = dayLabel(at, now);
  return T.businessRef(displayTitle(flow.business_ref ?? '')) + (day ? ` · ${day}` : '');
}

/** The failure line of a row, or null for a flow that did not fail. */
export function flowFailure(flow: Flow): string | null {
  const message = isObj(flow.failure_details) ? flow.failure_details.message : '';
  if (isAlreadySplit(flow)) return T.alreadySplitLine(errorMessage(message, F.splitDefault));
  if (flow.flow_status !== 'failed') return null;
  return errorMessage(message, T.flowFailedDefault);
}

/** Only flows with a task can be opened: there is nothing to read otherwise. */
export const flowTaskId = (flow: Flow) => str(flow.detail_task_id);

// ---------------------------------------------------------------- notifications

/** A flow's title as its row shows it. */
export const flowTitle = (flow: Flow): string => displayTitle(flow.flow_title ?? '');

/** A notification's title as its row shows it. */
export const notificationTitle = (n: Notification): string => displayTitle(n.title ?? '');

/** A notification's line under its title: its body, else its summary (a body that is empty gives way). */
export const notificationBody = (n: Notification): string => cleanText(n.body ?? '').trim() || cleanText(n.summary ?? '').trim();

export const notificationId = (n: Notification) => str(n.notification_id) || str(n.id);

export function liveNotifications(list: Notification[]): Notification[] {
  return list.filter((n) => n.archived_at === undefined || n.archived_at === null || n.archived_at === '');
}

export interface TodoCounts {
  personal: number;
  flows: number;
  notifications: number;
}

/** Unread notifications count, or all of them when none is unread. */
export function todoCounts(items: ActionItem[], pendingFlows: Flow[], notifications: Notification[]): TodoCounts {
  const live = liveNotifications(notifications);
  const unread = live.filter((n) => n.unread === true).length;
  return { personal: items.length, flows: pendingFlows.length, notifications: unread > 0 ? unread : live.length };
}

// ---------------------------------------------------------------- drawer

/** The drawer's text for a failed completion. */
export function completionError(message: string): string {
  if (message.includes('action_item_state_conflict')) return T.conflict;
  if (message.includes('sync_intent_journal_invalid')) return T.syncInvalid;
  return T.archiveFailed;
}

/**
 * The work panel's to-do rows: the two specific texts as the drawer has them,
 * anything else the short "· 归档失败".
 */
export function rowCompletionError(message: string): string {
  const text = completionError(message);
  return text === T.archiveFailed ? T.rowArchiveFailed : `· ${text}`;
}

// ---------------------------------------------------------------- flow task form

export interface Split {
  salesUserId: string;
  ratio: number;
}

export interface FormData {
  customerName?: unknown;
  orderAmount?: unknown;
  opportunityId?: unknown;
  opportunityName?: unknown;
  orderStatus?: unknown;
  businessLine?: unknown;
  ownerName?: unknown;
  orderNumber: string;
  splits: Split[];
  [key: string]: unknown;
}

export interface FlowTask {
  status?: unknown;
  allowed_actions?: unknown;
  flow?: { status?: unknown; business_ref?: unknown; failure_code?: unknown; failure_details?: { message?: unknown } | null } | null;
}

export interface FlowForm {
  data?: unknown;
  previous_submission?: { round?: unknown; data?: unknown; rejected_by_user_id?: unknown; rejection_reason?: unknown } | null;
  round_result?: { status?: unknown; rejected_by_user_id?: unknown; rejection_reason?: unknown } | null;
}

export function allowed(task: FlowTask | null, action: 'submit' | 'confirm' | 'reject'): boolean {
  return !!task && task.status === 'pending' && Array.isArray(task.allowed_actions) && task.allowed_actions.includes(action);
}

/** Whether the user may edit: the task is pending and submit is allowed. */
export const editable = (task: FlowTask | null) => allowed(task, 'submit');

function readSplits(v: unknown): Split[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isObj).map((s) => ({
    salesUserId: str(s.salesUserId),
    ratio: typeof s.ratio === 'number' && Number.isFinite(s.ratio) ? s.ratio : Number(s.ratio) || 0,
  }));
}

/**
 * The form shown: the previous submission's data (only when the form has no
 * splits) overlaid by the form's own data; an empty order number takes the
 * flow's business reference; an editable form without splits gets one empty split.
 * A form whose split list is empty has no splits: the previous round's splits
 * stay as the rows the user edits for the next submission.
 */
export function mergeForm(task: FlowTask | null, form: FlowForm | null): FormData {
  const data = isObj(form?.data) ? form!.data : {};
  const previous = isObj(form?.previous_submission) && isObj(form!.previous_submission!.data) ? (form!.previous_submission!.data as Rec) : {};
  const ownSplits = readSplits(data.splits);
  const base: Rec = ownSplits.length ? {} : previous;
  const merged: Rec = { ...base };
  for (const [k, v] of Object.entries(data)) if (v !== undefined && v !== null) merged[k] = v;
  let splits = ownSplits.length ? ownSplits : readSplits(previous.splits);
  const orderNumber = str(merged.orderNumber) || str(task?.flow?.business_ref);
  if (editable(task) && splits.length === 0) splits = [{ salesUserId: '', ratio: 0 }];
  return { ...merged, orderNumber, splits };
}

/** Ratios as integer hundredths, so 33.33 × 3 is 9,999 and never 99.99000000000001. */
export const hundredths = (ratio: number) => Math.round(ratio * 100);

/** The first failing check of a submission, or null. */
export function submissionError(form: FormData): string | null {
  return submissionRefusal(form)?.text ?? null;
}

/** Why the form cannot be sent, with the split whose share it is about when it is about one share. */
export function submissionRefusal(form: FormData): { text: string; ratioOf: number | null } | null {
  const whole = (text: string) => ({ text, ratioOf: null });
  if (str(form.orderNumber) === '') return whole(F.checks.orderNumber);
  if (!form.splits.length) return whole(F.checks.noSplits);
  const seen = new Set<string>();
  for (const [i, s] of form.splits.entries()) {
    if (s.salesUserId === '') return whole(F.checks.person);
    if (seen.has(s.salesUserId)) return whole(F.checks.duplicate);
    seen.add(s.salesUserId);
    if (!(hundredths(s.ratio) > 0)) return { text: F.checks.ratio, ratioOf: i };
  }
  const total = form.splits.reduce((sum, s) => sum + hundredths(s.ratio), 0);
  if (total !== 10_000) return whole(F.checks.total(`${Math.trunc(total / 100)}.${String(Math.abs(total % 100)).padStart(2, '0')}`));
  return null;
}

/** What a share's field keeps of what is typed: digits and one decimal point with at most two decimals ("abc-12.345" keeps "12.34"). */
export function typedRatio(typed: string): string {
  const [whole, ...rest] = typed.replace(/[^\d.]/g, '').split('.');
  return rest.length ? `${whole}.${rest.join('').slice(0, 2)}` : whole;
}

export function rejectError(comment: string): string | null {
  return comment.trim() === '' ? F.checks.rejectReason : null;
}

export type Decision = 'submit' | 'confirm' | 'reject';

/** A failed decision's text, by error code. */
export function decisionError(code: string): string {
  return F.errors[code] ?? F.submitFailed;
}

export function eyebrow(task: FlowTask | null): string {
  // Nothing is known of a task not read yet.
  if (!task) return '';
  const flow = isObj(task?.flow) ? task!.flow! : {};
  if (flow.failure_code === ALREADY_SPLIT) return F.eyebrowSplit;
  if (flow.status === 'completed') return F.eyebrowCompleted;
  if (task?.status === 'pending') return F.eyebrowPending;
  return F.eyebrowHistory;
}

/** A person's name (display name, Chinese name, user name; on one line, clean), else the id. */
export function personName(user: unknown, id: string): RuntimeText {
  if (!isObj(user)) return runtimeText(id);
  return runtimeText(displayTitle(str(user.display_name) || str(user.chinese_name) || str(user.username) || str(user.user_name)) || id);
}

/** Ids whose names the task needs: split persons and rejecters. */
export function namesNeeded(form: FormData, raw: FlowForm | null): string[] {
  const ids = [
    ...form.splits.map((s) => s.salesUserId),
    ...readSplits(isObj(raw?.previous_submission?.data) ? (raw!.previous_submission!.data as Rec).splits : []).map((s) => s.salesUserId),
    str(raw?.previous_submission?.rejected_by_user_id),
    str(raw?.round_result?.rejected_by_user_id),
  ];
  return [...new Set(ids.filter((id) => id !== ''))];
}

export function ratioText(ratio: number): string {
  const h = hundredths(ratio);
  return h % 100 === 0 ? String(h / 100) : (h / 100).toFixed(2).replace(/0$/, '');
}

export interface Notices {
  alreadySplit: string | null;
  roundRejected: { rejecter: string; reason: string } | null;
  previous: { title: string; rejecter: string; reason: string; splits: string } | null;
}

/**
 * A value of the form as the page shows it: on one line, clean and bounded.
 * The form keeps the value as the runtime gave it, for it is sent back.
 */
export const shownValue = (value: unknown): string => runtimeLine(text(value));

export function notices(task: FlowTask | null, raw: FlowForm | null, names: Readonly<Record<string, RuntimeText>>): Notices {
  const flow = isObj(task?.flow) ? task!.flow! : {};
  const name = (id: string) => (!id ? F.unknownPerson : names[id] !== undefined ? displayTitle(names[id]) : shownValue(id));
  const reason = (v: unknown) => shownValue(str(v)) || F.noReason;
  const round = isObj(raw?.round_result) ? raw!.round_result! : null;
  const prev = isObj(raw?.previous_submission) ? raw!.previous_submission! : null;
  const prevSplits = readSplits(isObj(prev?.data) ? (prev!.data as Rec).splits : []);
  return {
    alreadySplit: flow.failure_code === ALREADY_SPLIT
      ? errorMessage(isObj(flow.failure_details) ? flow.failure_details.message : '', F.splitDefault) : null,
    roundRejected: round && round.status === 'rejected'
      ? { rejecter: F.rejecter(name(str(round.rejected_by_user_id))), reason: F.rejectReason(reason(round.rejection_reason)) } : null,
    previous: prev && str(prev.rejected_by_user_id) !== ''
      ? {
        title: F.previousRejected(Number(prev.round) || 0),
        rejecter: F.rejecter(name(str(prev.rejected_by_user_id))),
        reason: F.rejectReason(reason(prev.rejection_reason)),
        splits: F.previousSplits + (prevSplits.length
          ? prevSplits.map((s) => F.splitItem(s.salesUserId ? name(s.salesUserId) : F.noPerson, ratioText(s.ratio))).join('、')
          : F.noSplits),
      } : null,
  };
}

/** A random UUID, else "quor-<ms>-<base-36>". */
export function newIdempotencyKey(now: number, random: () => number = Math.random, uuid?: () => string): string {
  try {
    const make = uuid ?? (globalThis.crypto?.randomUUID ? () => globalThis.crypto.randomUUID() : undefined);
    if (make) return make();
  } catch {
    // no secure context: fall through
  }
  return `quor-${now}-${random().toString(36).slice(2, 10)}`;
}

/**
 * The key of a decision: the same task, action, form and comment keep their
 * key until one succeeds, so a decision the runtime finished after the
 * client's time-out is not made twice.
 */
export class DecisionKeys {
  private keys = new Map<string, string>();

  constructor(private readonly make: () => string) {}

  private static id(taskId: string, action: Decision, form: unknown, comment: string): string {
    return JSON.stringify([taskId, action, form ?? null, comment]);
  }

  keyFor(taskId: string, action: Decision, form: unknown, comment: string): string {
    const id = DecisionKeys.id(taskId, action, form, comment);
    let key = this.keys.get(id);
    if (!key) this.keys.set(id, (key = this.make()));
    return key;
  }

  succeeded(taskId: string, action: Decision, form: unknown, comment: string): void {
    this.keys.delete(DecisionKeys.id(taskId, action, form, comment));
  }
}
