// What the object page's details show, decided without a component: tabs,
// the flow strip, key figures, stages, relation tables, evidence lines,
// amounts, win rates and the nine questions.
//
// Evidence paths are dotted field paths of the fact sources, list positions
// in brackets: "sales_orders[0].order_amount", "acceptance_plans[1].acceptance_stage".
import { displayTitle, storedText } from '../displayText';
import { blockValues } from './diagnosis';
import { calendarDaysUntil, formatTime } from '../time/format';
import { relatedKind } from './model';
import { AMOUNT_TEXT as A, DETAIL_TEXT as D, NINE_MARK, OBJECT_TEXT as T, PERMISSION_TEXT, RELATION_TEXT as R, SOURCE_LABEL } from './strings';
import type {
  Activity, AmountBreakdown, Brief, EvidenceRef, Evidenced, KeyFigure, NineQuestion, NineQuestionItem, ObjectType, RelationRow, RelationSection,
} from './types';

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const list = <X>(v: unknown): X[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

// ---- Tabs -------------------------------------------------------------

export type DetailTab = 'overview' | 'diagnosis' | 'relations';

export function detailTabs(type: string | undefined): DetailTab[] {
  return type === 'project' ? ['overview', 'diagnosis', 'relations'] : ['overview', 'relations'];
}

export const defaultTab = (type: string | undefined): DetailTab => (type === 'project' ? 'diagnosis' : 'overview');

/** 模型诊断 shows only while the nine questions are not ready. */
export function showsModelDiagnosis(brief: Brief): boolean {
  const status = brief.artifact_status;
  if (status) return status.nine_questions !== 'ready';
  return !brief.nine_questions_view;
}

/** 风险与机会 beside 下一步: two columns only on a wide panel with an action to show. */
export const riskColumns = (panelWidth: number, hasAction: boolean): 1 | 2 => (panelWidth >= 720 && hasAction ? 2 : 1);

// ---- Relation sections ------------------------------------------------

export const RELATION_TABLE: Record<string, { label: string; columns: readonly string[] }> = {
  contacts: { label: '联系人', columns: ['联系人级别', '职务', '负责人'] },
  opportunities: { label: '商机', columns: ['阶段', '商机金额', '预计关闭', '负责人'] },
  opportunity: { label: '关联商机', columns: ['阶段', '商机金额', '预计关闭', '负责人'] },
  sales_activities: { label: '2025年以后销售活动', columns: ['负责人', '负责人部门', '见到', '沟通目的', '下一步', '有效拜访'] },
  customer: { label: '客户', columns: ['成交状态', '生命状态', '负责人'] },
  projects: { label: '项目', columns: ['项目状态', '项目经理', '所属BU'] },
  delivery_rows: { label: '确认关联订单明细', columns: ['明细编号', '含税金额', '执行金额', '产品金额'] },
  opportunity_lines: { label: '商机产品行', columns: ['产品行编号', '产品', '金额', '数量'] },
  sales_orders: { label: '销售订单', columns: ['客户', '订单状态', '赢单日期', '含税金额'] },
  sales_order_lines: { label: '订单明细', columns: ['明细编号', '含税金额', '执行金额', '产品金额'] },
  contract_terms: { label: '合同条款', columns: ['含税金额', '不含税金额', '付款条件', '开票条件'] },
  contracts: { label: '合同', columns: ['合同编号', '币种', '合同金额', '服务开始'] },
  quote_approvals: { label: '报价审批', columns: ['审批状态', '报价金额', '综合毛利', '毛利率'] },
  invoice_applications: { label: '开票申请', columns: ['已开票金额', '待开票金额', '开票日期', '税额'] },
  payments: { label: '回款明细', columns: ['回款金额', '回款日期', '回款方式', '客户'] },
  materials: { label: '项目材料', columns: ['材料大类', '材料类型', '材料来源', '上传时间'] },
  procurements: { label: '采购记录', columns: ['供应商', '采购金额', '审批状态'] },
  cost_payments: { label: '成本付款', columns: ['付款金额', '申请日期', '供应商', '状态'] },
  revenue_recognitions: { label: '收入确认', columns: ['单据类型', '确认金额（未税）', '确认期间', '销售订单'] },
  attributed_order_lines: { label: '归因订单明细', columns: ['订单行', '客户', '含税金额', '事业部'] },
  attributed_orders: { label: '关联订单', columns: ['客户', '归因行数', '含税金额', '事业部'] },
  attributed_customers: { label: '关联客户', columns: ['订单数', '归因行数', '含税金额'] },
  attributed_opportunities: { label: '关联商机', columns: ['客户', '归因行数', '含税金额'] },
  win_allocations: { label: '赢单业绩分配', columns: ['销售', '分配比例', '赢单业绩', '销售组织'] },
};

const HEADER_RENAME: Record<string, string> = { 见到: '见到谁', 下一步: '下一步计划' };
export const RELATION_ROWS_SHOWN = 5;

export interface RelationRowView {
  id: string;
  name: string;
  subtitle: string | null;
  cells: string[];
  /** Every field of the row, for its expansion. */
  fields: Array<[string, string]>;
  /** The related object a click on the name opens. */
  opens: { kind: string; type: ObjectType; id: string | null; name: string } | null;
}

export interface RelationView {
  key: string;
  title: string;
  sourceLabel: string;
  /** The access state's text; null when the section may be read. */
  stateText: string | null;
  countText: string | null;
  headers: string[];
  rows: RelationRowView[];
  emptyText: string | null;
  rowsExpand: boolean;
}

const sectionAllowed = (s: RelationSection) => (s.source?.permission_state ?? 'allowed') === 'allowed';

/** A section's count text: all of it, the first n of an unknown total, or the first n of a known larger total. */
export function relationCountText(s: RelationSection): string | null {
  if (!sectionAllowed(s)) return null;
  const shown = list(s.items).length;
  const total = typeof s.total === 'number' ? s.total : null;
  if (total === null) return s.bounded ? R.firstOnly(shown) : R.count(shown);
  return total > shown ? R.countFirst(total, shown) : R.count(total);
}

const LINKED_SECTIONS = new Set(['customer', 'opportunity', 'opportunities', 'projects', 'sales_orders']);

export function relationView(s: RelationSection): RelationView {
  const def = RELATION_TABLE[s.key];
  const rows = list<RelationRow>(s.items);
  const columns = s.key === 'contacts'
    ? [...new Set(rows.flatMap((r) => Object.keys(r.fields ?? {})))]
    : [...(def?.columns ?? [...new Set(rows.flatMap((r) => Object.keys(r.fields ?? {})))])];
  const allowed = sectionAllowed(s);
  const state = s.source?.permission_state;
  const kind = LINKED_SECTIONS.has(s.key) ? relatedKind(s.key) : null;
  return {
    key: s.key,
    title: def?.label ?? R.otherSection,
    sourceLabel: SOURCE_LABEL[s.source?.key ?? ''] ?? '',
    stateText: allowed ? null : PERMISSION_TEXT[state ?? ''] ?? PERMISSION_TEXT.query_failed,
    countText: relationCountText(s),
    headers: [R.nameColumn, ...columns.map((c) => HEADER_RENAME[c] ?? c)],
    rows: allowed ? rows.map((r, i) => {
      const name = str(r.title) || T.missing;
      const fields = r.fields ?? {};
      return {
        id: str(r.id) || `${s.key}-${i}`,
        name,
        subtitle: s.key === 'sales_activities' ? null : str(r.subtitle) || null,
        cells: columns.map((c) => formatTime(str(fields[c])) || T.missing),
        fields: Object.entries(fields).map(([k, v]) => [HEADER_RENAME[k] ?? k, formatTime(str(v)) || T.missing] as [string, string]),
        opens: kind ? { kind: s.key, type: kind, id: str(r.id) || null, name } : null,
      };
    }) : [],
    emptyText: allowed && rows.length === 0 ? R.empty : null,
    rowsExpand: s.key !== 'contacts',
  };
}

// ---- The linked opportunity or order ----------------------------------

/** Where an object's linked opportunity or order is: an order's opportunity, an opportunity's or project's sales orders. */
const LINKED_OBJECT_SECTION: Record<string, string> = { order: 'opportunity', opportunity: 'sales_orders', project: 'sales_orders' };

/** The section of the page that shows the linked opportunity or order (with its access state), or null. */
export function linkedObjectView(brief: Brief): RelationView | null {
  const key = LINKED_OBJECT_SECTION[brief.object_header?.type ?? ''];
  const section = key ? (brief.relationship_sections ?? []).find((x) => x.key === key) : undefined;
  return section ? relationView(section) : null;
}

// ---- Flow strip -------------------------------------------------------

export interface FlowNode {
  label: string;
  /** The relation section the node counts and opens. */
  section: string | null;
  count: number | null;
  bounded: boolean;
  note: string | null;
  state: 'done' | 'current' | 'upcoming';
}

type NodeDef = { label: string; section?: string; self?: boolean; note?: (b: Brief) => string | null };

const joinNote = (...parts: Array<string | null>) => parts.filter((p): p is string => !!p).join(' · ') || null;

const FLOW: Record<string, NodeDef[]> = {
  customer: [{ label: '商机', section: 'opportunities' }, { label: '订单', section: 'sales_orders' }, { label: '交付', section: 'projects' }, { label: '回款', section: 'payments' }],
  opportunity: [
    { label: '客户触达', section: 'sales_activities' },
    {
      label: '商机', self: true,
      note: (b) => joinNote(str(b.object_header?.stage) || null, str(b.object_header?.amount) ? `金额 ${str(b.object_header?.amount)}` : null,
        str(b.object_header?.win_rate) ? `赢率 ${str(b.object_header?.win_rate)}` : null),
    },
    { label: '订单', section: 'delivery_rows', note: (b) => (str(b.object_header?.expected_close_date) ? `预计成交 ${str(b.object_header?.expected_close_date)}` : null) },
    { label: '交付·回款', section: 'projects' },
  ],
  project: [{ label: '订单', section: 'sales_orders' }, { label: '立项' }, { label: '交付' }, { label: '验收·收入确认', section: 'revenue_recognitions' }],
  order: [
    { label: '商机', section: 'opportunity' }, { label: '报价审批' }, { label: '订单', self: true }, { label: '交付', section: 'sales_order_lines' },
    { label: '开票', section: 'invoice_applications' }, { label: '回款', section: 'payments' },
  ],
  solution: [{ label: '方案定义', self: true }, { label: '在途商机', section: 'attributed_opportunities' }, { label: '归因订单', section: 'attributed_orders' }, { label: '交付案例', section: 'projects' }],
};

/** Sections a flow node opens in 关联情况, per type. */
const OPENS: Record<string, ReadonlySet<string>> = {
  customer: new Set(['opportunities', 'sales_orders', 'projects', 'payments']),
  opportunity: new Set(['sales_activities', 'delivery_rows', 'projects']),
  project: new Set(['sales_orders']),
  order: new Set(['opportunity', 'sales_order_lines', 'invoice_applications', 'payments']),
  solution: new Set(),
};

const PROJECT_NODE: Record<string, string> = {
  已下单: '订单', 待立项: '立项', 立项中: '立项', 已立项: '立项', 实施中: '交付', 交付中: '交付',
  交付完待验收: '验收·收入确认', 验收完待回款: '验收·收入确认', 已验收: '验收·收入确认', 已结项: '验收·收入确认', 已完结: '验收·收入确认',
};

/** Whether a flow node opens 关联情况 at its section. */
export const flowNodeOpens = (type: string, section: string | null): boolean => !!section && !!OPENS[type]?.has(section);

/** The flow strip (or, for solutions, the coverage strip) of a brief. */
export function flowStrip(brief: Brief): { title: string; nodes: FlowNode[] } {
  const type = str(brief.object_header?.type);
  const defs = [...(FLOW[type] ?? [])];
  const status = str(brief.object_header?.status);
  if (type === 'project' && (status === '暂停中' || status === '已取消')) defs.push({ label: status });
  const sections = new Map(list<RelationSection>(brief.relationship_sections).map((s) => [s.key, s]));
  const nodes = defs.map((d) => {
    const s = d.section ? sections.get(d.section) : undefined;
    const allowed = !!s && sectionAllowed(s);
    const total = allowed && typeof s!.total === 'number' ? s!.total : null;
    const count = allowed ? total ?? (typeof s!.read_count === 'number' ? s!.read_count : list(s!.items).length) : null;
    const evidence = !!d.self || (count !== null && count > 0);
    return {
      node: { label: d.label, section: d.section ?? null, count, bounded: allowed && total === null, note: d.note?.(brief) ?? null, state: 'upcoming' as FlowNode['state'] },
      evidence,
    };
  });
  if (type === 'solution') {
    for (const n of nodes) n.node.state = n.evidence ? 'done' : 'upcoming';
    const attributed = (brief.key_figures ?? []).find((f) => f.label === '模型归因订单明细含税金额');
    const orders = nodes.find((n) => n.node.label === '归因订单');
    if (orders && attributed?.value) orders.node.note = str(attributed.value);
    return { title: T.coverageTitle, nodes: nodes.map((n) => n.node) };
  }
  let current = -1;
  if (type === 'project') {
    const label = status === '暂停中' || status === '已取消' ? status : PROJECT_NODE[status];
    current = nodes.findIndex((n) => n.node.label === label);
    if (current >= 0 && status) nodes[current].node.note = status;
  }
  if (current < 0) for (let i = nodes.length - 1; i >= 0 && current < 0; i--) if (nodes[i].evidence) current = i;
  nodes.forEach((n, i) => {
    n.node.state = current < 0 ? 'upcoming' : i < current ? 'done' : i === current ? 'current' : 'upcoming';
  });
  return { title: T.flowTitle, nodes: nodes.map((n) => n.node) };
}

// ---- Key figures and stages -------------------------------------------

const FIGURES: Record<string, readonly string[]> = {
  customer: ['在途商机金额', '订单金额', '已回款', '联系人'],
  opportunity: ['当前阶段', '商机金额', '赢率', '预计关闭'],
  project: ['合同金额', '预计执行金额', '当月收入预测', '已确认收入'],
  order: ['订单金额', '执行金额', '已开票', '已回款'],
  solution: ['模型归因订单明细含税金额', '订单', '订单明细', '样本商机', '样本项目'],
};

/** The key figures of a type in their order; empty ones left out. */
export function keyFigures(brief: Brief): KeyFigure[] {
  const wanted = FIGURES[str(brief.object_header?.type)] ?? [];
  const given = list<KeyFigure>(brief.key_figures);
  return wanted.flatMap((label) => given.filter((f) => f.label === label && str(f.value) !== ''));
}

const STAGES = ['初步接洽', '需求&方案', '招投标', '商务谈判'];
const TERMINAL = new Set(['赢单', '输单', '无效']);

export function stageSequence(stage: string | undefined): { alone: boolean; steps: Array<{ label: string; state: 'done' | 'current' | 'upcoming' }> } {
  const s = str(stage);
  if (TERMINAL.has(s)) return { alone: false, steps: [...STAGES.map((label) => ({ label, state: 'done' as const })), { label: s, state: 'current' }] };
  const at = STAGES.indexOf(s);
  if (at < 0) return { alone: true, steps: s ? [{ label: s, state: 'current' }] : [] };
  return { alone: false, steps: STAGES.map((label, i) => ({ label, state: i < at ? 'done' : i === at ? 'current' : 'upcoming' })) };
}

// ---- Evidence ---------------------------------------------------------

const FACT_FIELD: Record<string, string> = {
  order_amount: '订单金额', invoiced_amount: '已开票金额', uninvoiced_amount: '未开票金额', received_amount: '已收款金额',
  unreceived_amount: '未收款金额', contract_amount: '合同金额', recognized_revenue: '已确认收入',
  current_year_recognized_revenue: '本年确认收入', historical_recognized_revenue: '历史确认收入', outsourcing_amount: '外包金额',
  outsourcing_rate: '外包费率', outsourcing_cost_progress: '外包成本执行进度', contract_payment_terms: '合同付款条件',
  contract_payment_deadline: '合同付款期限', estimated_execution_amount: '预计执行金额', project_status: '项目状态',
  project_start_date: '项目开始日期', project_end_date: '项目结束日期',
};
const PLAN_LIST: Record<string, string> = {
  acceptance_plans: '验收计划', delivery_lines: '交付明细', invoice_plans: '开票计划', payment_plans: '回款计划', materials: '项目材料',
};
const PLAN_FIELD: Record<string, string> = {
  acceptance_stage: '验收阶段', acceptance_amount: '验收金额', expected_acceptance_date: '预计验收日期', expected_acceptance_month: '预计验收月份',
  contract_acceptance_date: '合同验收日期', status: '状态', stage_name: '阶段名称', product: '产品', delivery_mode: '交付方式',
  material_summary: '材料摘要', excerpt: '原文摘录',
};

/** A field path as a reader knows it: plan and material fields under their list, fact fields by name. */
export function evidenceFieldLabel(path: string): string {
  const parts = path.split('.').map((p) => p.replace(/\[\d+\]$/, ''));
  const field = parts[parts.length - 1] ?? path;
  const planList = parts.slice(0, -1).reverse().find((p) => p in PLAN_LIST);
  if (planList) return `${PLAN_LIST[planList]} · ${PLAN_FIELD[field] ?? field}`;
  return FACT_FIELD[field] ?? field;
}

/** Known materials: the rows of the brief's materials section, by id, with their description. */
export function knownMaterials(brief: Brief | null | undefined): Map<string, string> {
  const out = new Map<string, string>();
  const section = list<RelationSection>(brief?.relationship_sections).find((s) => s.key === 'materials');
  for (const row of list<RelationRow>(section?.items)) {
    const id = str(row.id);
    if (!id) continue;
    const f = row.fields ?? {};
    const title = str(row.title);
    const name = title && title !== id ? title : str(f['材料类型']) || id;
    const uploaded = str(f['上传时间']);
    const date = str(f['材料业务日期']) || (/^\d{4}-\d{2}-\d{2}/.test(uploaded) ? uploaded.slice(0, 10) : '');
    out.set(id, D.materialLine(name, date || T.missing, str(f['材料提供人']) || T.missing, str(f['上传人']) || T.missing));
  }
  return out;
}

/** The lines of one piece of evidence. */
export function evidenceLines(e: Evidenced, materials: Map<string, string>): string[] {
  const lines: string[] = [];
  const quote = displayTitle(e.evidence_quote ?? '');
  const material = e.material_id ? materials.get(e.material_id) : undefined;
  if (quote) lines.push(material ? `${material}：${quote}` : quote);
  else if (material) lines.push(material);
  for (const ref of list<EvidenceRef>(e.evidence_refs)) {
    const m = ref.material_id ? materials.get(ref.material_id) : undefined;
    const refQuote = displayTitle(ref.quote ?? '');
    if (m) lines.push(`${m}：${refQuote}`);
    else lines.push(`${SOURCE_LABEL[str(ref.source)] ?? str(ref.source)} · ${evidenceFieldLabel(str(ref.path))}：${refQuote}`);
  }
  return lines;
}

// ---- Amounts and win rates -------------------------------------------

export interface AmountView {
  title: string;
  subtitle: string | null;
  formula: string | null;
  note: string | null;
  rows: Array<{ product: string; lines: string; amount: string }>;
  total: string | null;
  boundedText: string | null;
}

export function amountView(b: AmountBreakdown | null | undefined): AmountView | null {
  if (!b || typeof b !== 'object') return null;
  const rows = list<{ product?: string; line_count?: number; amount?: string }>(b.rows)
    .map((r) => ({ product: str(r.product) || T.missing, lines: str(r.line_count) || T.missing, amount: str(r.amount) || T.missing }));
  const bounded = b.bounded && typeof b.bounded.total === 'number' && typeof b.bounded.shown === 'number' ? A.bounded(b.bounded.total, b.bounded.shown) : null;
  const rate = str(b.rate);
  const base = { rows, total: null as string | null, boundedText: bounded, subtitle: null as string | null, formula: null as string | null, note: null as string | null };
  switch (b.mode) {
    case 'won_lines':
      return { ...base, title: A.byProduct, total: str(b.total) || null };
    case 'opportunity_lines':
      return { ...base, title: A.weighted, subtitle: A.byLines, formula: rate ? A.formula(str(b.total), rate, str(b.forecast)) : null, note: rate ? A.linesNote : A.linesNoRate };
    case 'open_forecast':
      return { ...base, rows: [], title: A.weighted, subtitle: A.wholeNoLines, formula: rate ? A.formula(str(b.amount), rate, str(b.forecast)) : null, note: rate ? A.openNote : A.openNoRate };
    case 'closed_no_lines':
      return { ...base, rows: [], title: A.amount, subtitle: A.wholeNoLines, formula: str(b.amount) || T.missing, note: A.closedNote };
    default:
      return null;
  }
}

export function winRates(brief: Brief): { sales: string; ai: string } {
  const w = brief.win_rates ?? {};
  const sales = displayTitle(w.sales_rate ?? '') || displayTitle(brief.nine_questions_view?.reported_win_rate ?? '') || D.none;
  const ai = w.ai_rate?.status === 'ready' && str(w.ai_rate.value) ? str(w.ai_rate.value) : w.ai_rate?.status === 'unreadable' ? D.aiUnreadable : D.none;
  return { sales, ai };
}

export function activityHeading(a: Activity): string {
  return [str(a.occurred_at), str(a.activity_type), str(a.owner)].filter(Boolean).join(' · ');
}

// ---- Nine questions --------------------------------------------------

export interface NineQuestionView {
  number: number;
  title: string;
  status: string;
  mark: string;
  deadline: string | null;
  note: string;
  items: Array<{ text: string; evidence: { quote: string; activities: string[] } | null }>;
}

const SEVERITY: Record<string, number> = { no_data: 0, ok: 1, part: 2, warn: 3 };

export function nineQuestion(q: NineQuestion, index: number, nowMs: number, activities: readonly Activity[]): NineQuestionView {
  const days = calendarDaysUntil(q.deadline, nowMs);
  let status = str(q.status) in NINE_MARK ? str(q.status) : 'no_data';
  if (days !== null && days < 0 && (SEVERITY[status] ?? 0) < SEVERITY.warn) status = 'warn';
  const deadline = days === null ? null : days < 0 ? T.overdue(-days) : days === 0 ? D.todayDue : D.daysToClose(days);
  return {
    number: typeof q.number === 'number' ? q.number : index + 1,
    title: displayTitle(q.title ?? ''),
    status,
    mark: NINE_MARK[status],
    deadline,
    note: displayTitle(q.note ?? ''),
    items: list<NineQuestionItem>(q.items).map((it) => {
      // The quote is looked for in the activities as it came, and shown cleaned.
      const stored = storedText(it.evidence_quote).trim();
      const quote = displayTitle(stored);
      if (!quote) return { text: displayTitle(it.text ?? ''), evidence: null };
      const found = activities.filter((a) => [a.purpose, a.conclusion, a.next_step, a.content].some((t) => storedText(t).includes(stored)));
      return {
        text: displayTitle(it.text ?? ''),
        evidence: { quote, activities: found.map((a) => D.activityEvidence(str(a.activity_type) || T.missing, formatTime(str(a.occurred_at)) || T.missing, str(a.owner) || T.missing)) },
      };
    }),
  };
}

/** The shown values of a diagnosis block, or the empty text. */
export function blockText(raw: unknown): string[] {
  const values = blockValues(raw).map((v) => displayTitle(v.value ?? ''));
  return values.length ? values : [D.emptyBlock];
}

