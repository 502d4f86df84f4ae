// Turns an attribution result into the Markdown document shown and copied.
import { bounded } from './displayText';
import { cleanShown, record, records, text, texts, type ShownFields } from './shape';

const STATUS: Record<string, string> = {
  attributed: '已归因', inconclusive: '未能归因', 'degraded-inconclusive': '降级运行，未能归因',
};
const CAUSE: Record<string, string> = {
  retrieval_gap: '检索缺口', read_coverage_gap: '读取覆盖不足', source_content_mismatch: '来源内容不符',
  tool_failure: '工具执行失败', reasoning_or_synthesis_error: '推理或综合错误', context_assembly_gap: '上下文组装缺口',
  intent_mismatch: '意图理解偏差', permission_or_access_denied: '权限或访问受限', other: '其他',
};
const AGREEMENT: Record<string, string> = { agree: '与用户标注一致', disagree: '与用户标注不一致', unclear: '与用户标注关系不明' };
const TIMELINE: Record<string, string> = { full: '完整事件流', skeleton: '概要（超预算收敛）', 'summary-only': '仅回合汇总（无事件流）' };
const LEDGER: Record<string, string> = {
  'report-chain': '周报链读取记录', 'read-args': '文件读取区间', 'search-hits': '仅搜索命中',
  'unknown-ranges': '有读取但范围不可知', empty: '无（本回答未读取材料）',
};

/** The word an evidence item without a kind shows in its place. */
const NO_KIND = '其他';
/** How many characters an evidence kind shows at most: a word that names a kind of source, not a text. */
const KIND_LIMIT = 40;
/** An evidence item's kind as its line names it: cut to a word's length, or a neutral word when it has none. */
const evidenceKind = (kind: string) => bounded(kind.trim(), KIND_LIMIT) || NO_KIND;

const label = (table: Record<string, string>, value: unknown) => {
  const key = String(value);
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
};

export interface AttributionResult {
  status: string;
  user_label_agreement?: string | null;
  error_code?: string | null;
  hypotheses?: Array<{ rank: number | string; cause_category: string; confidence: number | string; note: string; evidence?: Array<{ kind: string; ref: string }> }>;
  cost: { llm_calls: number | string; drilldown_rounds: number | string; elapsed_ms: number | string };
  provenance: { timeline: string; evidence_ledger: string; thinking: string; degraded?: string[] };
}

/** Every text of a result the report shows: codes it has no label for show as they came. */
export const ATTRIBUTION_SHOWN: ShownFields = {
  lines: ['status', 'user_label_agreement', 'error_code'],
  lists: { hypotheses: { lines: ['rank', 'cause_category', 'confidence'], bodies: ['note'], lists: { evidence: { lines: ['kind', 'ref'] } } } },
  nested: {
    cost: { lines: ['llm_calls', 'drilldown_rounds', 'elapsed_ms'] },
    provenance: { lines: ['timeline', 'evidence_ledger', 'thinking'], texts: ['degraded'] },
  },
};

/**
 * A result as the report reads it, or null when it cannot be read (not an
 * object, or without its cost or provenance). Texts are texts; the lists keep
 * only their objects (hypotheses, evidence) or texts (degraded items).
 */
export function readAttributionResult(value: unknown): AttributionResult | null {
  const r = record(value);
  const cost = record(r?.cost);
  const provenance = record(r?.provenance);
  if (!r || !cost || !provenance) return null;
  const optional = (v: unknown) => (v === undefined || v === null ? v : text(v));
  const figure = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : text(v));
  return cleanShown<AttributionResult>({
    status: text(r.status),
    user_label_agreement: optional(r.user_label_agreement) as string | null | undefined,
    error_code: optional(r.error_code) as string | null | undefined,
    hypotheses: records(r.hypotheses).map((h) => ({
      rank: figure(h.rank), cause_category: text(h.cause_category), confidence: figure(h.confidence), note: text(h.note),
      evidence: records(h.evidence).map((e) => ({ kind: text(e.kind), ref: text(e.ref) })),
    })),
    cost: { llm_calls: figure(cost.llm_calls), drilldown_rounds: figure(cost.drilldown_rounds), elapsed_ms: figure(cost.elapsed_ms) },
    provenance: {
      timeline: text(provenance.timeline), evidence_ledger: text(provenance.evidence_ledger),
      thinking: text(provenance.thinking), degraded: texts(provenance.degraded),
    },
  }, ATTRIBUTION_SHOWN);
}

export function attributionMarkdown(result: AttributionResult, userId?: string, traceId?: string): string {
  const lines: string[] = ['# 回答错误归因', ''];
  if (userId) lines.push(`- user_id: ${userId}`);
  if (traceId) lines.push(`- trace_id: ${traceId}`);
  if (userId || traceId) lines.push('');
  let summary = `**${label(STATUS, result.status)}**`;
  if (result.user_label_agreement !== undefined && result.user_label_agreement !== null) {
    summary += ` · ${label(AGREEMENT, result.user_label_agreement)}`;
  }
  if (result.error_code !== undefined && result.error_code !== null) summary += ` · 错误码：${result.error_code}`;
  lines.push(summary, '');
  const hypotheses = result.hypotheses ?? [];
  const degraded = result.provenance.degraded ?? [];
  for (const h of hypotheses) {
    lines.push(`## 假设 ${h.rank}：${label(CAUSE, h.cause_category)}（${h.cause_category}）· 置信度 ${h.confidence}`, '', h.note);
    if (h.evidence && h.evidence.length > 0) {
      lines.push('', '证据：');
      for (const e of h.evidence) lines.push(`- ${evidenceKind(e.kind)}: ${e.ref}`);
    }
    lines.push('');
  }
  if (hypotheses.length === 0) {
    const llm = degraded.find((d) => d.startsWith('stage1-llm-failed'));
    const parse = degraded.find((d) => d.startsWith('stage1-parse-failed'));
    let paragraph: string;
    if (result.status === 'degraded-inconclusive') paragraph = '部分观测数据不可得，本轮归因在降级模式下运行，未能形成有效结论。';
    else if (llm) paragraph = `归因模型调用失败（${llm}），本轮没有形成归因结论；重新打标可触发重试。`;
    else if (parse) paragraph = `归因模型输出解析失败（${parse}），本轮没有形成归因结论；重新打标可触发重试。`;
    else paragraph = '证据不足以形成可靠的归因结论。';
    lines.push(paragraph, '');
  }
  const c = result.cost;
  lines.push('## 运行信息', '',
    `- LLM 调用 ${c.llm_calls} · 下钻轮次 ${c.drilldown_rounds} · 耗时 ${c.elapsed_ms}ms · 状态 ${result.status}`,
    `- 时间线：${label(TIMELINE, result.provenance.timeline)}`,
    `- 证据台账：${label(LEDGER, result.provenance.evidence_ledger)}`);
  if (result.provenance.thinking !== 'absent') lines.push(`- thinking 轨迹：${result.provenance.thinking}`);
  if (degraded.length > 0) {
    lines.push('', '降级项：');
    for (const d of degraded) lines.push(`- ${d}`);
  }
  return lines.join('\n') + '\n';
}
