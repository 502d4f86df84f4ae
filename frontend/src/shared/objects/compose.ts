// The question sent when the user asks about an object outside its
// conversation: the question with the facts the page has read, so the agent
// starts from them instead of looking the object up again.
import { diagnosisBlocks, diagnosisReadable, judgementReadable } from './diagnosis';
import { formatDiagnosisTime } from '../time/format';
import { cut } from './format';
import { sameRef } from './model';
import { OBJECT_TEXT as T, PROJECT_LINE_TEXT as P, TYPE_NAME } from './strings';
import type { Brief, JudgementView, LinkedProjectDiagnosis, ObjectRef, ProjectOverviewReply } from './types';
import { storedText } from '../displayText';

export const FACT_LINE_MAX = 160;
export const MAX_FACT_LINES = 12;
export const RECOMMENDATION_MAX = 400;
export const MAX_RECOMMENDATIONS = 3;
export const MAX_PROJECT_LINES = 24;
export const PROJECT_VALUE_MAX = 180;

interface Line { group: number; label: string; value: string }

const G_JUDGEMENT = 0;
const G_FIGURES = 1;
const G_DIAGNOSIS = 2;
const G_LINKED = 3;
const G_IDENTITY = 4;
/** How many lines each group may place before the rest fill up in order. */
const QUOTA = [1, 3, 3, 2, 2];

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

function candidateLines(brief: Brief, judgementView: JudgementView | null, linked: readonly LinkedProjectDiagnosis[]): Line[] {
  const header = brief.object_header ?? {};
  const judgementOk = judgementReadable(brief);
  const diagnosisOk = diagnosisReadable(brief);
  const statement = judgementOk ? str(judgementView?.current_judgement?.statement) || str(brief.judgement?.statement) : '';
  const diagnosisBlocksShown = diagnosisOk ? diagnosisBlocks(brief.diagnosis).filter((b) => b.values.length > 0) : [];
  const figures = list<{ label?: string; value?: string }>(brief.key_figures).map((f) => ({ label: str(f.label), value: str(f.value) }));
  const facts = list<{ label?: string; value?: string }>(brief.facts).map((f) => ({ label: str(f.label), value: str(f.value) }));
  const status = { label: '状态', value: str(header.status) };
  const owner = { label: '负责人', value: str(header.owner) };
  const rich = !!statement || diagnosisBlocksShown.length > 0 || linked.length > 0;
  const out: Line[] = [];
  const add = (group: number, l: { label: string; value: string }) => {
    if (l.label && l.value) out.push({ group, ...l });
  };
  if (!rich) {
    for (const l of [status, owner, ...figures, ...facts]) add(G_IDENTITY, l);
    return out;
  }
  if (statement) add(G_JUDGEMENT, { label: '当前判断', value: statement });
  for (const f of figures) add(G_FIGURES, f);
  const nine = brief.nine_questions_view;
  if (header.type === 'opportunity' && nine && Array.isArray(nine.questions)) {
    for (const q of list<{ title?: string; items?: unknown; note?: string }>(nine.questions)) {
      const texts = list<{ text?: string }>(q.items).map((i) => str(i.text)).filter(Boolean);
      if (texts.length) for (const t of texts) add(G_DIAGNOSIS, { label: str(q.title), value: t });
      else add(G_DIAGNOSIS, { label: str(q.title), value: str(q.note) });
    }
  } else {
    for (const b of diagnosisBlocksShown) add(G_DIAGNOSIS, { label: b.title, value: b.values.map((v) => storedText(v.value)).join('；') });
  }
  for (const p of linked) {
    const id = str(p.project_id);
    if (p.status !== 'ready') {
      out.push({ group: G_LINKED, label: `项目 ${id} · ${T.projectDiagnosisUnreadable}`, value: '' });
      continue;
    }
    for (const b of diagnosisBlocks(p.diagnosis)) {
      if (b.values.length) add(G_LINKED, { label: `项目 ${id} · ${b.title}`, value: b.values.map((v) => storedText(v.value)).join('；') });
    }
  }
  for (const l of [...facts, status, owner]) add(G_IDENTITY, l);
  return out;
}

/** Drops repeated (label, value) pairs, then takes at most 12 by the group quotas and fills up in order. */
export function chooseFactLines(lines: readonly Line[]): { chosen: Line[]; omitted: number } {
  const seen = new Set<string>();
  const unique = lines.filter((l) => {
    const k = `${l.label}\u0000${l.value}`;
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
  const taken = new Set<number>();
  const used = [0, 0, 0, 0, 0];
  unique.forEach((l, i) => {
    if (taken.size < MAX_FACT_LINES && used[l.group] < QUOTA[l.group]) {
      used[l.group]++;
      taken.add(i);
    }
  });
  unique.forEach((_, i) => {
    if (taken.size < MAX_FACT_LINES) taken.add(i);
  });
  return { chosen: unique.filter((_, i) => taken.has(i)), omitted: unique.length - taken.size };
}

const factLine = (l: Line) => cut(l.value ? `${l.label}：${l.value}` : l.label, FACT_LINE_MAX, '…').text;

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});

/** A field's shown value: its "_name" form when present; null when the field is absent. */
function fieldValue(source: Record<string, unknown>, key: string): string | null {
  const named = source[`${key}_name`];
  if (typeof named === 'string' && named.trim()) return named;
  if (!(key in source)) return null;
  return str(source[key]);
}

const PROJECT_FIELDS: ReadonlyArray<[string, string]> = [
  ['项目', 'project_name'], ['项目状态', 'project_status'], ['项目经理', 'project_manager'],
  ['开始日期', 'start_date'], ['结束日期', 'end_date'], ['项目数据时间', 'data_time'],
];
const ORDER_FIELDS: ReadonlyArray<[string, string]> = [
  ['订单号', 'order_id'], ['该订单金额', 'order_amount'], ['该订单已开票', 'invoiced_amount'], ['该订单未开票', 'uninvoiced_amount'],
  ['该订单已回款', 'collected_amount'], ['该订单未回款', 'uncollected_amount'], ['订单数据时间', 'data_time'],
];
const PLAN_FIELDS: ReadonlyArray<[string, string]> = [
  ['阶段', 'stage'], ['计划验收', 'planned_acceptance'], ['状态', 'status'], ['预计日期', 'expected_date'], ['预计金额', 'expected_amount'],
];
const PLANS: ReadonlyArray<[string, keyof ProjectOverviewReply]> = [
  ['验收计划', 'acceptance_plans'], ['开票计划', 'invoice_plans'], ['回款计划', 'payment_plans'],
];
const PLANS_LISTED = 2;

/** The latest-project lines of a loaded project overview, with how many items were left out or cut. */
export function latestProjectLines(overview: ProjectOverviewReply): { lines: string[]; omitted: number } {
  let omitted = 0;
  const value = (v: string) => {
    const flat = v.replace(/\r\n|\r|\n/g, ' ');
    if (!flat) return P.notProvided;
    const c = cut(flat, PROJECT_VALUE_MAX, P.excerpt);
    if (c.cut) omitted++;
    return c.text;
  };
  const lines: string[] = [];
  const fields = (source: Record<string, unknown>, table: ReadonlyArray<[string, string]>) => {
    for (const [label, key] of table) {
      const v = fieldValue(source, key);
      if (v !== null) lines.push(`${label}：${value(v)}`);
    }
  };
  fields(rec(overview.project), PROJECT_FIELDS);
  fields(rec(overview.order), ORDER_FIELDS);
  for (const [name, key] of PLANS) {
    const plans = list<Record<string, unknown>>(overview[key]);
    lines.push(P.planCount(name, plans.length));
    plans.slice(0, PLANS_LISTED).forEach((plan, i) => {
      for (const [label, k] of PLAN_FIELDS) {
        const v = fieldValue(plan, k);
        if (v !== null) lines.push(`${name}${i + 1} ${label}：${value(v)}`);
      }
    });
    omitted += Math.max(0, plans.length - PLANS_LISTED);
  }
  if (lines.length > MAX_PROJECT_LINES) {
    omitted += lines.length - MAX_PROJECT_LINES;
    lines.length = MAX_PROJECT_LINES;
  }
  return { lines, omitted };
}

export interface ComposeInput {
  query: string;
  question: string;
  selectedRef: ObjectRef | null;
  brief: Brief | null;
  judgementView?: JudgementView | null;
  linkedProjectDiagnoses?: readonly LinkedProjectDiagnosis[];
  /** The project detail, when loaded; its lines are used only for the brief's own project. */
  projectOverview?: ProjectOverviewReply | null;
}

/** The text sent as the question of a new object conversation. */
export function composeObjectQuestion(input: ComposeInput): string {
  const { query, question, selectedRef, brief } = input;
  if (!brief) return T.aboutQuery(query, question);
  const header = brief.object_header ?? {};
  const briefRef = { type: str(header.type), id: str(header.id), binding_digest: '' };
  if (!selectedRef || !sameRef(selectedRef, briefRef)) {
    const ref = selectedRef ?? briefRef;
    return T.aboutRef(TYPE_NAME[ref.type] ?? ref.type, ref.id, question);
  }
  const typeName = TYPE_NAME[briefRef.type] ?? briefRef.type;
  const name = str(header.display_name) || query;
  const { chosen, omitted } = chooseFactLines(candidateLines(brief, input.judgementView ?? null, input.linkedProjectDiagnoses ?? []));
  const out = [
    T.aboutObject(typeName, name, briefRef.id, question),
    '',
    `${T.composedOpening}${str(header.coverage) || T.missing}）：`,
    ...chosen.map((l) => `- ${factLine(l)}`),
  ];
  if (briefRef.type === 'project') out.push(...projectLines(brief, input).map((l) => `- ${l}`));
  if (omitted > 0) out.push(T.composedOmitted(omitted));
  out.push('', T.composedClosing);
  return out.join('\n');
}

function projectLines(brief: Brief, input: ComposeInput): string[] {
  const lines: string[] = [];
  const when = diagnosisReadable(brief) ? brief.diagnosis?.diagnosis_generated_at : undefined;
  if (typeof when === 'string' && when.trim()) lines.push(P.diagnosedAt(formatDiagnosisTime(when) ?? when));
  if (judgementReadable(brief)) {
    const actions = list<{ statement?: string }>(brief.judgement?.recommended_actions)
      .map((a) => str(a.statement)).filter(Boolean).slice(0, MAX_RECOMMENDATIONS);
    for (const a of actions) lines.push(P.recommendation(cut(a, RECOMMENDATION_MAX, P.excerpt).text));
  }
  const overview = input.projectOverview;
  const projectId = str(brief.object_header?.id);
  if (overview && overview.status === 'ready' && str(overview.project_id) === projectId) {
    const latest = latestProjectLines(overview);
    lines.push(P.latestHeading, ...latest.lines);
    if (latest.omitted > 0) lines.push(P.omitted(latest.omitted));
    lines.push(P.last);
  }
  return lines;
}

