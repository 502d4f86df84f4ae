// Reading the model's diagnosis and the current judgement of a brief: block
// order and titles, values that carry information, and the 智能诊断 tab's
// risks, opportunities and actions with what each action addresses.
import type { Brief, Diagnosis, DiagnosisValue, Evidenced, JudgementItem } from './types';
import { runtimeText, storedText, type RuntimeText, type ShownSource } from '../displayText';

export const DIAGNOSIS_BLOCKS: ReadonlyArray<[string, string]> = [
  ['sales_stage', '销售阶段'],
  ['customer_confirmation', '客户确认'],
  ['competitive_position', '竞争位置'],
  ['sales_urgency', '推进紧迫度'],
  ['contract_scope', '签约口径'],
  ['amount_consistency', '金额自洽'],
  ['delivery_progress', '交付进度'],
  ['acceptance_state', '验收状态'],
  ['billing_state', '开票情况'],
  ['collection_state', '回款情况'],
  ['cost_and_margin', '成本与毛利'],
  ['income_recognition', '收入确认'],
  ['key_risks', '关键风险'],
  ['next_actions', '下一步行动'],
  ['opportunities', '机会'],
];

const TITLE = new Map(DIAGNOSIS_BLOCKS);
const ORDER = new Map(DIAGNOSIS_BLOCKS.map(([k], i) => [k, i]));
/** Keys of the diagnosis that are not blocks. */
const NOT_BLOCKS = new Set(['diagnosis_generated_at', 'schema_version']);

export const blockTitle = (key: string): string => TITLE.get(key) ?? key;

/** A value carries information unless it is empty or reads "unknown" in any letter case. */
export const informative = (v: unknown): v is ShownSource =>
  typeof v === 'string' && v.trim() !== '' && v.trim().toLowerCase() !== 'unknown';

/** An informative value, trimmed, as the runtime text it is. */
const trimmed = (v: ShownSource): RuntimeText => runtimeText(storedText(v).trim());

/** The values of one block: a text, a value object or a list of them; uninformative ones dropped. */
export function blockValues(raw: unknown): DiagnosisValue[] {
  const list = Array.isArray(raw) ? raw : raw === undefined || raw === null ? [] : [raw];
  const out: DiagnosisValue[] = [];
  for (const item of list) {
    if (typeof item === 'string') {
      if (informative(item)) out.push({ value: trimmed(item) });
    } else if (item && typeof item === 'object') {
      const v = item as DiagnosisValue;
      if (informative(v.value)) out.push({ ...v, value: trimmed(v.value) });
    }
  }
  return out;
}

/** The blocks of a diagnosis in display order (known keys first, others after). */
export function diagnosisBlocks(diagnosis: Diagnosis | null | undefined): Array<{ key: string; title: string; values: DiagnosisValue[] }> {
  if (!diagnosis || typeof diagnosis !== 'object') return [];
  const keys = Object.keys(diagnosis).filter((k) => !NOT_BLOCKS.has(k));
  keys.sort((a, b) => (ORDER.get(a) ?? DIAGNOSIS_BLOCKS.length) - (ORDER.get(b) ?? DIAGNOSIS_BLOCKS.length));
  return keys.map((key) => ({ key, title: blockTitle(key), values: blockValues(diagnosis[key]) }));
}

export const diagnosisReadable = (brief: Brief | null | undefined): boolean =>
  !!brief && brief.artifact_status?.diagnosis !== 'unreadable';

export const judgementReadable = (brief: Brief | null | undefined): boolean =>
  !!brief && brief.artifact_status?.judgement !== 'unreadable';

export interface DiagnosisEntry extends Evidenced {
  key: string;
  text: RuntimeText;
  addresses: string[];
}

export interface DiagnosisTabEntries {
  source: 'judgement' | 'diagnosis' | 'none';
  risks: DiagnosisEntry[];
  opportunities: DiagnosisEntry[];
  /** Actions beneath what they address, keyed by the risk's or opportunity's key. */
  actionsFor: Record<string, DiagnosisEntry[]>;
  /** Actions that address nothing shown. */
  otherActions: DiagnosisEntry[];
}

const items = (v: unknown): JudgementItem[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function fromJudgement(list: JudgementItem[], prefix: string): DiagnosisEntry[] {
  return list.filter((it) => informative(it.statement)).map((it, i) => ({
    key: typeof it.item_key === 'string' && it.item_key ? it.item_key : `${prefix}-${i + 1}`,
    text: trimmed(it.statement as ShownSource),
    addresses: strings(it.addresses),
    material_id: it.material_id, evidence_quote: it.evidence_quote, evidence_refs: it.evidence_refs,
  }));
}

function fromDiagnosis(raw: unknown, prefix: string): DiagnosisEntry[] {
  return blockValues(raw).map((v, i) => ({
    key: `${prefix}-${i + 1}`, text: v.value as RuntimeText, addresses: strings((v as { addresses?: unknown }).addresses),
    material_id: v.material_id, evidence_quote: v.evidence_quote, evidence_refs: v.evidence_refs,
  }));
}

/**
 * Where the 智能诊断 tab's lists come from: the judgement when it is readable
 * and names any risk, opportunity or action; otherwise the diagnosis.
 */
export function diagnosisTabEntries(brief: Brief | null | undefined): DiagnosisTabEntries {
  const empty: DiagnosisTabEntries = { source: 'none', risks: [], opportunities: [], actionsFor: {}, otherActions: [] };
  if (!brief) return empty;
  const j = brief.judgement;
  let risks: DiagnosisEntry[] = [];
  let opportunities: DiagnosisEntry[] = [];
  let actions: DiagnosisEntry[] = [];
  let source: DiagnosisTabEntries['source'] = 'none';
  if (judgementReadable(brief) && j && (items(j.risks).length || items(j.opportunities).length || items(j.recommended_actions).length)) {
    source = 'judgement';
    risks = fromJudgement(items(j.risks), 'risk');
    opportunities = fromJudgement(items(j.opportunities), 'opportunity');
    actions = fromJudgement(items(j.recommended_actions), 'action');
  } else if (diagnosisReadable(brief) && brief.diagnosis) {
    source = 'diagnosis';
    risks = fromDiagnosis(brief.diagnosis.key_risks, 'risk');
    opportunities = fromDiagnosis(brief.diagnosis.opportunities, 'opportunity');
    actions = fromDiagnosis(brief.diagnosis.next_actions, 'action');
  }
  const shown = new Set([...risks, ...opportunities].map((e) => e.key));
  const actionsFor: Record<string, DiagnosisEntry[]> = {};
  const otherActions: DiagnosisEntry[] = [];
  for (const a of actions) {
    const targets = a.addresses.filter((k) => shown.has(k));
    if (targets.length === 0) otherActions.push(a);
    for (const k of targets) (actionsFor[k] ??= []).push(a);
  }
  return { source, risks, opportunities, actionsFor, otherActions };
}

/**
 * The 智能诊断 tab's count: none while the judgement is unreadable; otherwise
 * the number of risks the tab's 风险 section shows.
 */
export function diagnosisCount(brief: Brief | null | undefined): number | null {
  if (!brief || !judgementReadable(brief)) return null;
  const entries = diagnosisTabEntries(brief);
  return entries.source === 'none' ? null : entries.risks.length;
}
