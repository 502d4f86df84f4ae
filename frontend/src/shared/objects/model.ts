// Rules of the object workbench that need no state: which operating-overview
// entry belongs to a query, the quick questions, related-object kinds, the
// personal signals and the follow request.
import { OBJECT_TEXT as T, QUICK_QUESTIONS } from './strings';
import { cleanShown, record, records, shaped, shapedRecord, text as asText, type Fields, type Rec, type ShownFields } from '../shape';
import type { AggregateItem, AggregateResult, ObjectRef, ObjectType, PersonalSignal, ReadReply } from './types';
import { errorMessage } from '../errors';
import { displayTitle, runtimeText, storedText, type RuntimeText, type ShownSource } from '../displayText';

/** What the workbench reads of an operating-overview entry. */
export interface OverviewEntryLike {
  id: string;
  title: ShownSource;
  group?: string;
  meta?: ShownSource;
  headline?: ShownSource;
}

/** A text as it came, lower-cased, for matching a query. */
const lower = (v: ShownSource | null | undefined) => storedText(v).toLowerCase();

/**
 * The entry of a query: the one whose title equals the trimmed query
 * (ignoring case), else the shortest title among those that contain the
 * query or are contained in it.
 */
export function matchingEntry<E extends OverviewEntryLike>(query: string, entries: readonly E[]): E | null {
  const q = query.trim().toLowerCase();
  if (!q) return null;
  const exact = entries.find((e) => lower(e.title).trim() === q);
  if (exact) return exact;
  let best: E | null = null;
  for (const e of entries) {
    const t = lower(e.title).trim();
    if (!t) continue;
    if (!(t.includes(q) || q.includes(t))) continue;
    if (!best || [...storedText(e.title)].length < [...storedText(best.title)].length) best = e;
  }
  return best;
}

/** The other entries whose title, group or meta contains the query. */
export function relatedEntries<E extends OverviewEntryLike>(query: string, entries: readonly E[], matching: E | null): E[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  return entries.filter((e) => e !== matching && (e.id !== matching?.id)
    && (lower(e.title).includes(q) || lower(e.group).includes(q) || lower(e.meta).includes(q)));
}

const GROUP_RULES: ReadonlyArray<[RegExp, keyof typeof QUICK_QUESTIONS]> = [
  [/客户|ka|customer/i, 'customer'],
  [/solution|方案/i, 'solution'],
  [/项目|专项|交付|project/i, 'project'],
  [/订单|order/i, 'order'],
  [/商机|opportunity|pipeline/i, 'opportunity'],
];

/** Quick questions: by the object's type, else by the keywords of the matching entry's group. */
export function quickQuestionsFor(type: string | null | undefined, entryGroup: string | null | undefined): readonly string[] {
  if (type && type !== 'other' && Object.prototype.hasOwnProperty.call(QUICK_QUESTIONS, type)) return QUICK_QUESTIONS[type];
  const group = entryGroup ?? '';
  for (const [re, key] of GROUP_RULES) if (re.test(group)) return QUICK_QUESTIONS[key];
  return QUICK_QUESTIONS.other;
}

const RELATED_KIND: Record<string, ObjectType> = {
  customer: 'customer', opportunity: 'opportunity', opportunities: 'opportunity', projects: 'project', sales_orders: 'order',
};

/** The object type a relation kind opens, or null when the kind opens nothing directly. */
export function relatedKind(kind: string | null | undefined): ObjectType | null {
  return kind && Object.prototype.hasOwnProperty.call(RELATED_KIND, kind) ? RELATED_KIND[kind] : null;
}

export const sameRef = (a: ObjectRef | null | undefined, b: ObjectRef | null | undefined): boolean =>
  !!a && !!b && a.type === b.type && a.id === b.id;

export const MAX_SIGNALS = 12;
export const MAX_TRAIL = 5;

const text = (v: unknown) => (typeof v === 'string' ? v : '');

function signalOf(prefix: string, item: AggregateItem): PersonalSignal {
  return {
    signal_id: `${prefix}:${text(item.id) || text(item.session_id)}`,
    title: item.title ?? runtimeText(''),
    summary: item.summary ?? runtimeText(''),
    source: text(item.source) || prefix,
    updated_at: text(item.updated_at),
  };
}

export type AggregateList = 'sessions' | 'materials' | 'artifacts' | 'actions';

const TRACE_LISTS: ReadonlyArray<readonly [string, AggregateList]> = [['session', 'sessions'], ['material', 'materials'], ['artifact', 'artifacts'], ['action', 'actions']];

/** One trace of the aggregate search with the list it came from, so opening it knows what to do. */
export interface TraceRow { signal: PersonalSignal; list: AggregateList; item: AggregateItem }

/** The aggregate search's traces in signal order: sessions, materials, outputs, actions; at most `room`. */
export function traceRows(result: AggregateResult | null, room: number = MAX_SIGNALS): TraceRow[] {
  const out: TraceRow[] = [];
  if (result) {
    for (const [prefix, list] of TRACE_LISTS) for (const item of result[list]) out.push({ signal: signalOf(prefix, item), list, item });
  }
  return out.slice(0, Math.max(0, room));
}

/**
 * The user's own traces about the object, at most 12: the matching entry
 * first, then sessions, materials, outputs and actions of the search.
 */
export function buildPersonalSignals(entry: OverviewEntryLike | null, result: AggregateResult | null, entryUpdatedAt = ''): PersonalSignal[] {
  const out: PersonalSignal[] = [];
  if (entry) {
    out.push({
      signal_id: `operating_overview:${entry.id}`,
      title: runtimeText(storedText(entry.title)),
      summary: runtimeText([entry.group, entry.meta, entry.headline].map((p) => storedText(p)).filter((p) => p !== '').join(' · ')),
      source: 'operating_overview',
      updated_at: entryUpdatedAt,
    });
  }
  for (const row of traceRows(result, MAX_SIGNALS - out.length)) out.push(row.signal);
  return out;
}

/** How an aggregate item's known fields are read: texts (numbers written out), else left out. */
const AGGREGATE_ITEM_FIELDS: Fields = Object.fromEntries(
  ['id', 'title', 'summary', 'source', 'updated_at', 'session_id', 'path', 'category'].map((k) => [k, 'text']),
);

/** The four lists of an aggregate reply; anything else reads as empty. */
export function aggregateOf(reply: unknown): AggregateResult {
  const r = (reply && typeof reply === 'object' ? reply : {}) as Record<string, unknown>;
  const list = (v: unknown) => records(v).map((x) => cleanShown<AggregateItem>(shapedRecord(x, AGGREGATE_ITEM_FIELDS), AGGREGATE_ITEM_SHOWN));
  const out: AggregateResult = { sessions: list(r.sessions), materials: list(r.materials), artifacts: list(r.artifacts), actions: list(r.actions) };
  if (r.totals && typeof r.totals === 'object') out.totals = r.totals as AggregateResult['totals'];
  if (typeof r.actions_error === 'string' && r.actions_error !== '') out.actions_error = r.actions_error;
  return out;
}

/** Counts for the personal-signals line: the conversations and materials among the object's signals. */
export function signalCounts(signals: readonly PersonalSignal[]): { sessions: number; materials: number } {
  const count = (prefix: string) => signals.filter((x) => x.signal_id.startsWith(prefix)).length;
  return { sessions: count('session:'), materials: count('material:') };
}

export interface FollowApi {
  followObject(objectName: string, follow: boolean): Promise<unknown>;
}

/**
 * Follows or unfollows by name. Resolves with the note to show, or rejects
 * with the toast text.
 */
export async function requestFollow(api: FollowApi, query: string, following: boolean): Promise<string> {
  const follow = !following;
  try {
    await api.followObject(query, follow);
  } catch (e) {
    const message = errorMessage(e);
    throw new Error(follow ? T.followFailed(message) : T.unfollowFailed(message));
  }
  return follow ? T.followSent : T.unfollowSent;
}

export type AggregateOpen =
  | { kind: 'conversation'; sessionId: string }
  | { kind: 'drawer' }
  | { kind: 'reveal'; path: string; title: string }
  | { kind: 'none' };

/** What opening one aggregate result does. */
export function aggregateOpen(list: AggregateList, item: AggregateItem): AggregateOpen {
  const sessionId = text(item.session_id) || (list === 'sessions' ? text(item.id) : '');
  if (sessionId) return { kind: 'conversation', sessionId };
  if (list === 'actions') return { kind: 'drawer' };
  const path = text(item.path);
  if (path) return { kind: 'reveal', path, title: displayTitle(item.title ?? '') || displayTitle(path) };
  return { kind: 'none' };
}

/** Where 打开相关材料 leads: one counted material's detail, or the category that holds several. */
export type MaterialsTarget =
  | { kind: 'one'; category: string; id: string; title: string }
  | { kind: 'list'; category: string; query: string };

const MATERIAL_CATEGORIES = ['output', 'shared', 'report'];
/** Registered materials that name no category of their own are shared ones. */
const DEFAULT_MATERIAL_CATEGORY = 'shared';

const categoryOf = (item: AggregateItem): string => {
  const c = text(item.category);
  return MATERIAL_CATEGORIES.includes(c) ? c : DEFAULT_MATERIAL_CATEGORY;
};

/**
 * The counted materials (the search's materials among the signals): one
 * opens its detail; several open the category holding most of them,
 * searched for the query when every one of those titles carries it (so the
 * search keeps them all), else unsearched. Null when none was counted.
 */
export function materialsTarget(result: AggregateResult | null, signals: readonly PersonalSignal[], query: string): MaterialsTarget | null {
  const counted = (result?.materials ?? []).slice(0, signalCounts(signals).materials);
  if (counted.length === 0) return null;
  if (counted.length === 1) {
    const m = counted[0];
    const id = text(m.material_id) || text(m.id).replace(/^material:/, '');
    return { kind: 'one', category: categoryOf(m), id, title: text(m.title) };
  }
  const tally = new Map<string, number>();
  for (const m of counted) tally.set(categoryOf(m), (tally.get(categoryOf(m)) ?? 0) + 1);
  const category = [...tally.entries()].sort((a, b) => b[1] - a[1])[0][0];
  const q = query.trim().toLowerCase();
  const held = counted.filter((m) => categoryOf(m) === category);
  const searchable = q !== '' && held.every((m) => text(m.title).toLowerCase().includes(q));
  return { kind: 'list', category, query: searchable ? query.trim() : '' };
}

export type QuestionPlan =
  | { kind: 'send'; sessionId: string; text: string }
  | { kind: 'start-run'; intent: 'question'; text: string; entryId: string | null };

/** Inside the workbench conversation the text goes as typed; otherwise a new run with the composed text. */
export function questionPlan(workbenchSessionId: string | null, typed: string, composed: string, entry: OverviewEntryLike | null): QuestionPlan {
  if (workbenchSessionId) return { kind: 'send', sessionId: workbenchSessionId, text: typed };
  return { kind: 'start-run', intent: 'question', text: composed, entryId: entry?.id ?? null };
}

/**
 * Whether the page offers 关注: not for a page that could not be opened or a
 * search that found no object, and not while it lists several candidates to
 * choose from (nothing is chosen yet).
 */
export function followOffered(s: { objectResolve: { status: string; candidates: readonly unknown[] } | null; selectedObjectRef: unknown }): boolean {
  const r = s.objectResolve;
  if (r?.status === 'unavailable') return false;
  // Following a name that is no object would ask for nothing.
  if (r?.status === 'ready' && r.candidates.length === 0) return false;
  if (r?.status === 'ready' && r.candidates.length > 1 && !s.selectedObjectRef) return false;
  return true;
}

// ---- the read reply as the page reads it -------------------------------

const EVIDENCED: Fields = {
  material_id: 'text', evidence_quote: 'text', evidence_refs: { list: { source: 'text', path: 'text', quote: 'text', material_id: 'text' } },
};
const JUDGEMENT_ITEM: Fields = { ...EVIDENCED, statement: 'text', item_key: 'text', addresses: 'texts' };
const HEADER_TEXTS = [
  'type', 'id', 'display_id', 'display_name', 'status', 'owner', 'customer', 'owning_department', 'customer_level', 'industry',
  'life_status', 'refreshed_at', 'coverage', 'amount', 'win_rate', 'expected_close_date', 'created_at', 'stage', 'stage_status',
] as const;
const LABELLED: Fields = { label: 'text', value: 'text', note: 'text' };

const BRIEF: Fields = {
  object_header: { obj: Object.fromEntries(HEADER_TEXTS.map((k) => [k, 'text'])) },
  facts: { list: { label: 'text', value: 'text' } },
  key_figures: { list: { key: 'text', ...LABELLED } },
  fact_sections: { list: { placement: 'text', label: 'text', note: 'text', items: { list: LABELLED } } },
  amount_breakdown: {
    obj: {
      mode: 'text', rows: { list: { product: 'text', line_count: 'count', amount: 'text' } }, total: 'text', amount: 'text',
      rate: 'text', forecast: 'text', bounded: { obj: { total: 'count', shown: 'count' } },
    },
  },
  win_rates: { obj: { sales_rate: 'text', ai_rate: { obj: { status: 'text', value: 'text' } } } },
  activities: {
    list: { occurred_at: 'text', activity_type: 'text', owner: 'text', purpose: 'text', conclusion: 'text', next_step: 'text', content: 'text' },
  },
  fact_hints: { list: { kind: 'text', text: 'text' } },
  actions: { list: { text: 'text', owner: 'text', due: 'text' } },
  diagnosis: { obj: { diagnosis_generated_at: 'text' } },
  nine_questions_view: {
    obj: {
      questions: { list: { number: 'number', title: 'text', items: { list: { text: 'text', evidence_quote: 'text' } }, note: 'text', status: 'text', deadline: 'text' } },
      note: 'text', reported_win_rate: 'text',
    },
  },
  relationship_sections: {
    list: {
      key: 'text', source: { obj: { key: 'text', permission_state: 'text' } },
      items: { list: { id: 'text', title: 'text', subtitle: 'text', fields: 'any' } },
      total: 'count', read_count: 'count', bounded: 'bool',
    },
  },
  judgement: {
    obj: { statement: 'text', risks: { list: JUDGEMENT_ITEM }, opportunities: { list: JUDGEMENT_ITEM }, recommended_actions: { list: JUDGEMENT_ITEM } },
  },
  artifact_status: { obj: { diagnosis: 'text', judgement: 'text', nine_questions: 'text' } },
};

const READ_REPLY: Fields = {
  status: 'text',
  brief: { obj: BRIEF },
  judgement_view: { obj: { current_judgement: { obj: { statement: 'text', fact_boundary: 'text' } } } },
  linked_project_diagnoses: { list: { project_id: 'text', status: 'text', diagnosis: { obj: { diagnosis_generated_at: 'text' } } } },
};

// The texts of the read reply the page shows: object names, facts, activities,
// the model's diagnosis and judgement, relation rows. Codes, ids and times are
// left out; a diagnosis and a relation row's columns have no fixed shape.
// A reference's source and field name show as they came when the page has no words of its own for them.
const EVIDENCED_SHOWN: ShownFields = { lines: ['evidence_quote'], lists: { evidence_refs: { lines: ['quote', 'source', 'path'] } } };
const JUDGEMENT_ITEM_SHOWN: ShownFields = { ...EVIDENCED_SHOWN, lines: ['statement', 'evidence_quote'] };
const LABELLED_SHOWN: ShownFields = { lines: ['label', 'value', 'note'] };

export const BRIEF_SHOWN: ShownFields = {
  nested: {
    object_header: {
      lines: ['display_id', 'display_name', 'owner', 'customer', 'owning_department', 'customer_level', 'industry', 'life_status',
        'coverage', 'amount', 'win_rate', 'stage'],
    },
    amount_breakdown: { lines: ['total', 'amount', 'rate', 'forecast'], lists: { rows: { lines: ['product', 'amount'] } } },
    win_rates: { lines: ['sales_rate'], nested: { ai_rate: { lines: ['value'] } } },
    nine_questions_view: {
      lines: ['note', 'reported_win_rate'],
      lists: { questions: { lines: ['title', 'note'], lists: { items: { lines: ['text', 'evidence_quote'] } } } },
    },
    judgement: {
      lines: ['statement'],
      lists: { risks: JUDGEMENT_ITEM_SHOWN, opportunities: JUDGEMENT_ITEM_SHOWN, recommended_actions: JUDGEMENT_ITEM_SHOWN },
    },
  },
  lists: {
    facts: { lines: ['label', 'value'] },
    key_figures: LABELLED_SHOWN,
    fact_sections: { lines: ['label', 'note'], lists: { items: LABELLED_SHOWN } },
    activities: { lines: ['activity_type', 'owner', 'purpose', 'conclusion', 'next_step'], bodies: ['content'] },
    fact_hints: { lines: ['text'] },
    actions: { lines: ['text', 'owner', 'due'] },
    relationship_sections: { lists: { items: { lines: ['title', 'subtitle'], open: ['fields'] } } },
  },
  open: ['diagnosis'],
};

export const READ_REPLY_SHOWN: ShownFields = {
  nested: { brief: BRIEF_SHOWN, judgement_view: { nested: { current_judgement: { lines: ['statement', 'fact_boundary'] } } } },
  lists: { linked_project_diagnoses: { open: ['diagnosis'] } },
};

/** A candidate object of a search or the directory: its name, subtitle and group as shown. */
export const CANDIDATE_SHOWN: ShownFields = { lines: ['display_name', 'subtitle', 'group_label'] };

/** An item of the aggregate search: its title and summary as shown. */
export const AGGREGATE_ITEM_SHOWN: ShownFields = { lines: ['title', 'summary'] };

/** A relation row's fields keyed by column label: texts only. */
function relationFields(value: unknown): Record<string, RuntimeText> {
  const r = record(value);
  if (!r) return {};
  return Object.fromEntries(Object.entries(r).filter(([, v]) => v !== null && v !== undefined).map(([k, v]) => [k, runtimeText(asText(v))]));
}

/**
 * `quor_object_workbench_read` as the page reads it: every text of the brief
 * a text, its lists holding only objects; anything that is not an object
 * gives an empty reply (not "ready").
 */
export function readReplyOf(value: unknown): ReadReply {
  const reply = shaped<ReadReply>(value, READ_REPLY) ?? {};
  for (const section of reply.brief?.relationship_sections ?? []) {
    for (const row of section.items ?? []) {
      if ('fields' in row) row.fields = relationFields(row.fields);
    }
  }
  return cleanShown<ReadReply>(reply as Rec, READ_REPLY_SHOWN);
}
