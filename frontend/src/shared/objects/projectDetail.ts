// The project detail (概览 of a project) from the project overview reply:
// project and order facts, acceptance milestones with their allocation in
// whole cents, invoice and payment plans, and the delivery cost.
import { cents, formatCents, formatNumber } from './format';
import { OBJECT_TEXT as T, PROJECT_TEXT as P } from './strings';
import type { ProjectOverviewReply } from './types';
import { cleanShown, type ShownFields } from '../shape';

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const rec = (v: unknown): Rec => (v && typeof v === 'object' ? (v as Rec) : {});

export type ProjectDetailOutcome = { kind: 'ready'; view: ProjectDetailView } | { kind: 'unavailable'; text: string } | { kind: 'stale' };

/** The project overview's records and plans, shown as they came (their columns vary by source). */
export const PROJECT_OVERVIEW_SHOWN: ShownFields = {
  open: ['project', 'order', 'acceptance_plans', 'invoice_plans', 'payment_plans', 'delivery_lines'],
};

/** The project overview reply as the page shows it. */
export const projectOverviewOf = (reply: unknown): ProjectOverviewReply => cleanShown<ProjectOverviewReply>(rec(reply), PROJECT_OVERVIEW_SHOWN);

/** A reply is shown only when ready and for the shown project. */
export function projectDetailOutcome(reply: unknown, shownProjectId: string): ProjectDetailOutcome {
  const r = projectOverviewOf(reply);
  if (r.status === 'ready') {
    if (str(r.project_id) !== shownProjectId) return { kind: 'stale' };
    return { kind: 'ready', view: projectDetailView(r) };
  }
  const text = r.reason === 'invalid_project_id' ? P.invalidId : r.reason === 'invalid_response' ? P.invalidResponse : P.failed;
  return { kind: 'unavailable', text };
}

const hasChinese = (v: string) => /[\u4e00-\u9fff]/.test(v);

/** A field as shown: its "_name" form first; department codes only when they read as Chinese. */
function field(source: Rec, key: string, opts: { department?: boolean; number?: boolean } = {}): string {
  const named = str(source[`${key}_name`]);
  let v = named || str(source[key]);
  if (opts.department && v && !hasChinese(v)) v = '';
  if (opts.number && v) v = formatNumber(v);
  return v || T.missing;
}

export interface ProjectDetailView {
  info: Array<[string, string]>;
  acceptance: AcceptanceView;
  plans: PlanView[];
  cost: CostView;
}

function ownerName(order: Rec, project: Rec): string {
  const named = str(order.owner_name);
  if (named) return named;
  const id = str(order.owner);
  if (!id) return T.missing;
  for (const key of ['project_manager', 'pmo_owner', 'sales_owner']) {
    if (str(project[key]) === id && str(project[`${key}_name`])) return str(project[`${key}_name`]);
  }
  return id;
}

function infoRows(r: ProjectOverviewReply): Array<[string, string]> {
  const p = rec(r.project);
  const o = rec(r.order);
  if (!r.project && !r.order) return [];
  const start = str(p.start_date);
  const end = str(p.end_date);
  const period = start && end ? `${start} 至 ${end}` : start || end || T.missing;
  return [
    ['项目编号', field(p, 'project_id')], ['项目名称', field(p, 'project_name')], ['项目状态', field(p, 'project_status')],
    ['确认状态', field(p, 'confirm_status')], ['项目类型', field(p, 'project_type')], ['执行主体', field(p, 'executing_entity')],
    ['所属事业部', field(p, 'business_unit', { department: true })], ['项目经理', field(p, 'project_manager')],
    ['PMO 负责人', field(p, 'pmo_owner')], ['销售负责人', field(p, 'sales_owner')],
    ['预计执行金额（元）', field(p, 'estimated_execution_amount', { number: true })], ['项目周期', period],
    ['订单编号', field(o, 'order_id')], ['订单名称', field(o, 'order_name')], ['客户', field(o, 'customer')],
    ['订单状态', field(o, 'order_status')], ['订单负责人', ownerName(o, p)], ['订单负责部门', field(o, 'owner_department', { department: true })],
    ['业务线', field(o, 'business_line')], ['订单金额（元）', field(o, 'order_amount', { number: true })],
  ];
}

export interface MilestoneGroup {
  orderLineId: string;
  orderId: string;
  product: string;
  rows: Rec[];
  /** The order line's product amount, the acceptance amounts allocated to it and what remains, in cents. */
  productCents: number | null;
  allocatedCents: number;
  remainingCents: number | null;
}

export interface AcceptanceView {
  failed: boolean;
  total: number;
  done: number;
  open: number;
  overdue: number;
  nextDue: string | null;
  /** Shown only when an unfinished milestone has an amount. */
  openAmount: string | null;
  groups: MilestoneGroup[];
}

function acceptanceView(r: ProjectOverviewReply): AcceptanceView {
  const plans = list(r.acceptance_plans);
  const unfinished = plans.filter((p) => str(p.status) !== '已完成');
  const dates = unfinished.map((p) => str(p.expected_date)).filter(Boolean).sort();
  const amounts = unfinished.map((p) => cents(p.acceptance_amount)).filter((c): c is number => c !== null);
  const lines = list(r.delivery_lines);
  const groups: MilestoneGroup[] = [];
  for (const row of plans) {
    const key = [str(row.order_line_id), str(row.order_id), str(row.product)];
    const last = groups[groups.length - 1];
    if (last && last.orderLineId === key[0] && last.orderId === key[1] && last.product === key[2]) {
      last.rows.push(row);
      continue;
    }
    groups.push({ orderLineId: key[0], orderId: key[1], product: key[2], rows: [row], productCents: null, allocatedCents: 0, remainingCents: null });
  }
  for (const g of groups) {
    const matching = lines.filter((l) => g.orderLineId && str(l.order_line_id) === g.orderLineId);
    g.productCents = matching.length === 1 ? cents(matching[0].product_amount) : null;
    g.allocatedCents = g.rows.reduce((sum, row) => sum + (cents(row.acceptance_amount) ?? 0), 0);
    g.remainingCents = g.productCents === null ? null : g.productCents - g.allocatedCents;
  }
  return {
    failed: r.acceptance_plans_error === true,
    total: plans.length,
    done: plans.length - unfinished.length,
    open: unfinished.length,
    overdue: plans.filter((p) => str(p.status) === '已逾期').length,
    nextDue: dates[0] ?? null,
    openAmount: amounts.length ? formatCents(amounts.reduce((a, b) => a + b, 0)) : null,
    groups,
  };
}

export interface PlanView {
  title: string;
  countText: string;
  byStatus: Array<[string, number]>;
  remaining: string | null;
  rows: Rec[];
}

const PLAN_TONE: Record<string, 'success' | 'danger'> = { 已完成: 'success', 已开票: 'success', 已回款: 'success', 已逾期: 'danger' };
export const planTone = (status: unknown): 'success' | 'danger' | null => PLAN_TONE[str(status)] ?? null;

function planView(title: string, plans: Rec[]): PlanView {
  const counts = new Map<string, number>();
  for (const p of plans) counts.set(str(p.status) || T.missing, (counts.get(str(p.status) || T.missing) ?? 0) + 1);
  const remaining = plans.map((p) => cents(p.remaining_amount)).filter((c): c is number => c !== null);
  return {
    title,
    countText: plans.length ? P.plansCount(plans.length) : P.noPlans,
    byStatus: [...counts.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
    remaining: remaining.length ? P.remaining(formatCents(remaining.reduce((a, b) => a + b, 0))) : null,
    rows: plans,
  };
}

/** The columns of a plan's detail table, with the field each reads; amounts are grouped. */
export const PLAN_COLUMNS: ReadonlyArray<readonly [string, string, boolean]> = [
  ['计划编号', 'plan_id', false], ['状态', 'status', false], ['逾期天数', 'overdue_days', false], ['应付日期', 'due_date', false],
  ['应付金额（元）', 'due_amount', true], ['实际日期', 'actual_date', false], ['实际金额（元）', 'actual_amount', true],
  ['预计日期', 'expected_date', false], ['预计金额（元）', 'expected_amount', true], ['备注', 'remark', false],
];

/** One plan as the cells of its detail table; missing values "—". */
export function planCells(plan: Rec): string[] {
  return PLAN_COLUMNS.map(([, key, amount]) => {
    const v = str(plan[key]);
    return v ? (amount ? formatNumber(v) : v) : T.missing;
  });
}

/** The columns of a milestone row, with the field each reads. */
export const MILESTONE_COLUMNS: ReadonlyArray<readonly [string, string, boolean]> = [
  ['阶段', 'stage', false], ['计划验收', 'planned_acceptance', false], ['状态', 'status', false],
  ['预计日期', 'expected_date', false], ['验收金额（元）', 'acceptance_amount', true],
];

export function milestoneCells(row: Rec): string[] {
  return MILESTONE_COLUMNS.map(([, key, amount]) => {
    const v = str(row[key]);
    return v ? (amount ? formatNumber(v) : v) : T.missing;
  });
}

const COSTS: ReadonlyArray<[string, string]> = [
  ['labor_cost', '人力成本（元）'], ['outsourcing_cost', '外包成本（元）'], ['standard_data_cost', '标品与数据成本（元）'], ['capital_cost', '资金成本（元）'],
];

export interface CostView {
  sums: Array<[string, string]>;
  margin: string;
  partial: boolean;
}

function costView(r: ProjectOverviewReply): CostView {
  const lines = list(r.delivery_lines);
  const sumOf = (key: string) => {
    const values = lines.map((l) => cents(l[key])).filter((c): c is number => c !== null);
    return values.length ? values.reduce((a, b) => a + b, 0) : null;
  };
  const product = sumOf('product_amount');
  const costs = COSTS.map(([key, label]) => [label, sumOf(key)] as const);
  const present = costs.filter(([, v]) => v !== null).map(([, v]) => v as number);
  const costTotal = present.length ? present.reduce((a, b) => a + b, 0) : null;
  const complete = lines.length > 0 && lines.every((l) => ['product_amount', ...COSTS.map(([k]) => k)].every((k) => cents(l[k]) !== null));
  const show = (c: number | null) => (c === null ? T.missing : formatCents(c));
  return {
    sums: [['产品金额（元）', show(product)], ...costs.map(([label, v]) => [label, show(v)] as [string, string]), ['成本合计（元）', show(costTotal)]],
    margin: complete && product !== null && costTotal !== null ? formatCents(product - costTotal) : P.marginUnknown,
    partial: !complete,
  };
}

export function projectDetailView(r: ProjectOverviewReply): ProjectDetailView {
  return {
    info: infoRows(r),
    acceptance: acceptanceView(r),
    plans: [planView('开票计划', list(r.invoice_plans)), planView('回款计划', list(r.payment_plans))],
    cost: costView(r),
  };
}
