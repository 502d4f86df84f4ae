// Business objects of the sample world: the directory of customers,
// opportunities, projects and solutions, resolving names, each object's brief
// (header, facts, diagnosis, judgement, relations), the project overviews,
// bookmarks per user and following an object by name, which adds or removes
// its card in the user's operating overview.
//
// Reply shapes (as the page reads them):
//   object-workbench-directory → {status: "ready"|"empty", items, total, attention_total, available_years, selected_year}
//   object-workbench-resolve   → {schema_version, status: "ready", query, candidate_count, candidates, elapsed_ms, model_call_count}
//   object-workbench-read      → {status: "ready", brief, judgement_view, linked_project_diagnoses} or {status: "not_found"}
//   project-api-overview-read  → {status: "ready", project_id, project, order, acceptance_plans, invoice_plans, payment_plans, delivery_lines}
//                                or {status: "unavailable", reason: "invalid_project_id"}
//   list-object-bookmarks      → {items: [{object_ref, display_name}]}
//   set-object-bookmark        → {ok: true, items}
//   follow-object              → {ok: true, following}
// Scenario key `object_read_delay_ms` ({<object id>: ms}) holds that object's
// read back, so a test can make one reply arrive after a later one.
// Relation rows carry `fields` keyed by the column labels of their section;
// a section's source carries `permission_state` ("allowed", "not_connected",
// "not_found", "query_failed", "forbidden", "missing_key").
import fs from 'node:fs';
import path from 'node:path';
import { hostilePlaces } from '../lib/hostile.mjs';

const DIGEST = 'bd-glimhaven-2026';
const ref = (type, id) => ({ type, id, binding_digest: DIGEST });

// ------------------------------------------------------------------ data

const CUSTOMERS = [
  { id: 'C-1001', name: '远航物流', status: '正常', tone: 'attention', level: 'KA', industry: '物流', owner: '陈墨', group: '华东大客户' },
  { id: 'C-1002', name: '星河零售', status: '正常', tone: 'ok', level: 'KA', industry: '零售', owner: '林晓岚', group: '华东大客户' },
  { id: 'C-1003', name: '青禾医疗', status: '审批中', tone: 'ok', level: 'A', industry: '医疗', owner: '许宁', group: '' },
  { id: 'C-1004', name: '北辰能源', status: '正常', tone: 'danger', level: 'A', industry: '能源', owner: '陈墨', group: '' },
  { id: 'C-1005', name: '东岸制造', status: '变更中', tone: 'ok', level: 'B', industry: '制造', owner: '林晓岚', group: '' },
];

// One per stage; 青禾医疗新院区 is past its close date while still 进行中.
const OPPORTUNITIES = [
  { id: 'O-2001', name: '青禾医疗新院区', customer: 'C-1003', stage: '商务谈判', status: '进行中', year: 2026, amount: '3,200,000', rate: '60%', close: '2026-11-30', mode: 'opportunity_lines' },
  { id: 'O-2002', name: '远航物流续约', customer: 'C-1001', stage: '需求&方案', status: '进行中', year: 2026, amount: '1,800,000', rate: null, close: '2027-03-31', mode: 'open_forecast' },
  { id: 'O-2003', name: '星河零售门店扩容', customer: 'C-1002', stage: '初步接洽', status: '进行中', year: 2026, amount: '900,000', rate: '20%', close: '2027-06-30', mode: 'open_forecast' },
  { id: 'O-2004', name: '北辰能源储能一期', customer: 'C-1004', stage: '招投标', status: '进行中', year: 2026, amount: '5,600,000', rate: '40%', close: '2027-01-15', mode: 'opportunity_lines' },
  { id: 'O-2005', name: '远航物流仓储调度', customer: 'C-1001', stage: '赢单', status: '赢单', year: 2026, amount: '2,400,000', rate: '100%', close: '2026-06-30', mode: 'won_lines' },
  { id: 'O-2006', name: '东岸制造质检', customer: 'C-1005', stage: '输单', status: '输单', year: 2025, amount: '600,000', rate: '30%', close: '2025-10-31', mode: 'closed_no_lines' },
  { id: 'O-2007', name: '青禾医疗影像云', customer: 'C-1003', stage: '无效', status: '无效', year: 2025, amount: '300,000', rate: null, close: '2025-08-31', mode: 'closed_no_lines' },
];

const PROJECT_GROUPS = ['远航物流', '星河零售', '北辰能源', '华东储能', '青禾医疗'];
const PROJECT_KINDS = ['仓储调度', '门店数字化', '储能运维', '数据中台', '影像归档'];
// 25 projects over two pages; most 交付中, a few waiting for acceptance or paused.
const PROJECTS = Array.from({ length: 25 }, (_, i) => {
  const group = PROJECT_GROUPS[i % PROJECT_GROUPS.length];
  const status = i === 3 || i === 11 ? '交付完待验收' : i === 7 ? '暂停中' : '交付中';
  return {
    id: `P-${3001 + i}`,
    name: i === 0 ? '远航物流仓储调度二期' : `${group}${PROJECT_KINDS[(i + Math.floor(i / 5)) % PROJECT_KINDS.length]}${Math.floor(i / 5) + 1}期`,
    group,
    status,
    tone: i === 0 ? 'attention' : i === 7 ? 'danger' : 'ok',
    manager: ['林晓岚', '许宁', '陈墨'][i % 3],
  };
});

const SOLUTIONS = [{ id: 'S-4001', name: '储能云运维方案', owner: '许宁' }];
const ORDERS = [{ id: 'SO-5001', name: '远航物流仓储调度订单', customer: 'C-1001', amount: '2,400,000' }];

const customerOf = (id) => CUSTOMERS.find((c) => c.id === id);

function candidates() {
  return [
    ...CUSTOMERS.map((c) => ({ object_ref: ref('customer', c.id), display_name: c.name, subtitle: `${c.industry} · ${c.level}`, group_label: c.group, status_tone: c.tone, _status: c.status })),
    ...OPPORTUNITIES.map((o) => ({
      object_ref: ref('opportunity', o.id), display_name: o.name, subtitle: `${customerOf(o.customer).name} · ${o.stage}`, group_label: customerOf(o.customer).name,
      status_tone: o.status === '进行中' ? (o.id === 'O-2001' ? 'attention' : 'ok') : 'closed', _status: o.status, _year: o.year,
    })),
    ...PROJECTS.map((p) => ({ object_ref: ref('project', p.id), display_name: p.name, subtitle: `${p.status} · ${p.manager}`, group_label: p.group, status_tone: p.tone, _status: p.status })),
    ...SOLUTIONS.map((s) => ({ object_ref: ref('solution', s.id), display_name: s.name, subtitle: '解决方案', group_label: '', status_tone: 'ok' })),
  ];
}

const clean = ({ _status, _year, ...c }) => c;

// -------------------------------------------------------------- relations

const allowed = (key, items, extra = {}) => ({ key, source: { key: 'quillmart', permission_state: 'allowed' }, items, total: items.length, read_count: items.length, ...extra });
const denied = (key, state, source = 'quillmart') => ({ key, source: { key: source, permission_state: state }, items: [], total: null, read_count: 0 });

function customerSections(c) {
  const opps = OPPORTUNITIES.filter((o) => o.customer === c.id);
  const projects = PROJECTS.filter((p) => p.group === c.name);
  return [
    allowed('contacts', [
      { id: `${c.id}-k1`, title: '王建国', fields: { 联系人级别: '决策人', 职务: 'CIO', 负责人: c.owner } },
      { id: `${c.id}-k2`, title: '李敏', fields: { 职务: '采购经理', 邮箱: 'limin@example.test' } },
    ]),
    allowed('opportunities', opps.map((o) => ({ id: o.id, title: o.name, fields: { 阶段: o.stage, 商机金额: o.amount, 预计关闭: o.close, 负责人: c.owner } }))),
    c.id === 'C-1001'
      ? { ...allowed('sales_orders', [{ id: 'SO-5001', title: ORDERS[0].name, fields: { 客户: c.name, 订单状态: '已确认', 赢单日期: '2026-07-02', 含税金额: ORDERS[0].amount } }]), total: null, bounded: true }
      : denied('sales_orders', 'not_found'),
    projects.length ? allowed('projects', projects.slice(0, 6).map((p) => ({ id: p.id, title: p.name, fields: { 项目状态: p.status, 项目经理: p.manager, 所属BU: '华东' } })), { total: projects.length }) : denied('projects', 'missing_key', 'ostrel'),
    denied('payments', 'not_connected'),
  ];
}

function projectSections(p) {
  const customer = CUSTOMERS.find((c) => c.name === p.group);
  return [
    allowed('sales_orders', p.id === 'P-3001' ? [{ id: 'SO-5001', title: ORDERS[0].name, fields: { 客户: '远航物流', 订单状态: '已确认', 赢单日期: '2026-07-02', 含税金额: ORDERS[0].amount } }] : []),
    customer ? allowed('customer', [{ id: customer.id, title: customer.name, fields: { 成交状态: '已成交', 生命状态: customer.status, 负责人: customer.owner } }]) : denied('customer', 'missing_key'),
    allowed('materials', [
      { id: 'MAT-1', title: 'MAT-1', fields: { 材料大类: '交付', 材料类型: '初验报告', 材料来源: '上传', 上传时间: '2026-11-20 10:12', 材料提供人: '王建国', 上传人: p.manager } },
      { id: 'MAT-2', title: '周例会纪要', fields: { 材料大类: '会议', 材料类型: '纪要', 材料来源: '录音', 上传时间: '2026-12-08 18:30', 材料业务日期: '2026-12-08', 上传人: p.manager } },
    ], { source: { key: 'material', permission_state: 'allowed' } }),
    denied('revenue_recognitions', 'query_failed', 'ostrel'),
    { ...allowed('cost_payments', Array.from({ length: 5 }, (_, i) => ({ id: `CP-${i + 1}`, title: `成本付款 ${i + 1}`, fields: { 付款金额: `${(i + 1) * 10_000}`, 申请日期: `2026-1${i % 3}-0${i + 1}`, 供应商: '云栖外包', 状态: '已支付' } }))), total: 14 },
    denied('procurements', 'forbidden', 'ostrel'),
  ];
}

// ----------------------------------------------------------------- briefs

function customerBrief(c) {
  return {
    object_header: { type: 'customer', id: c.id, display_id: c.id, display_name: c.name, status: c.status, owner: c.owner, owning_department: '华东大客户部', customer_level: c.level, industry: c.industry, life_status: c.status, refreshed_at: '2026-12-14T01:30:00Z', coverage: '客户、商机、订单' },
    key_figures: [{ label: '在途商机金额', value: '5,000,000' }, { label: '订单金额', value: '2,400,000' }, { label: '已回款', value: '1,200,000' }, { label: '联系人', value: '2 位' }],
    facts: [{ label: '客户级别', value: c.level }, { label: '行业', value: c.industry }, { label: '主要联系人', value: '王建国' }],
    fact_hints: c.tone === 'attention' ? [{ kind: 'risk', text: '续约报价需在周三前发出' }, { kind: 'opportunity', text: '明年预算已确认' }] : [],
    actions: [{ text: '发出续约报价', owner: c.owner, due: '2026-12-16' }, { text: '约 CIO 复盘' }],
    relationship_sections: customerSections(c),
    judgement: { statement: `${c.name}整体稳定，关注续约节奏。`, risks: c.tone === 'attention' ? [{ statement: '续约报价延误', item_key: 'risk-quote' }] : [], opportunities: [], recommended_actions: [] },
    artifact_status: { diagnosis: 'ready', judgement: 'ready' },
  };
}

const NINE = [
  { title: '客户痛点是否明确', status: 'ok', items: [{ text: '调度效率低', evidence_quote: '调度效率' }] },
  { title: '决策链是否清楚', status: 'warn', deadline: '2026-12-01', items: [{ text: '新增两位决策人' }] },
  { title: '预算是否确认', status: 'part', deadline: '2027-01-10', items: [{ text: '预算待财务确认' }] },
  { title: '竞争格局', status: 'no_data', note: '暂无竞争对手信息' },
  { title: '方案是否认可', status: 'ok', deadline: '2026-12-20', items: [{ text: '演示反馈积极' }] },
];

function opportunityBrief(o) {
  const c = customerOf(o.customer);
  const rows = o.mode === 'won_lines' || o.mode === 'opportunity_lines'
    ? [{ product: '调度平台', line_count: 2, amount: '1,600,000' }, { product: '实施服务', line_count: 1, amount: '800,000' }] : [];
  return {
    object_header: { type: 'opportunity', id: o.id, display_id: o.id, display_name: o.name, status: o.status, owner: c.owner, customer: c.name, stage: o.stage, stage_status: o.status, amount: o.amount, win_rate: o.rate ?? undefined, expected_close_date: o.close, created_at: '2026-03-02T02:00:00Z', refreshed_at: '2026-12-14T01:30:00Z', coverage: '商机、销售活动' },
    key_figures: [{ label: '当前阶段', value: o.stage }, { label: '商机金额', value: o.amount }, { label: '赢率', value: o.rate ?? '' }, { label: '预计关闭', value: o.close }],
    facts: [{ label: '客户名称', value: c.name }, { label: '商机来源', value: '老客户' }],
    amount_breakdown: { mode: o.mode, rows, total: '2,400,000', amount: o.amount, rate: o.rate, forecast: o.rate ? '1,440,000' : null, bounded: o.id === 'O-2004' ? { total: 9, shown: 2 } : null },
    win_rates: { sales_rate: o.rate, ai_rate: o.id === 'O-2001' ? { status: 'unreadable' } : { status: 'ready', value: '45%' } },
    activities: [
      { occurred_at: '2026-12-03 15:00', activity_type: '拜访', owner: c.owner, purpose: '了解调度效率问题', conclusion: '客户认可方案方向', next_step: '安排演示' },
      { occurred_at: '2026-12-09T02:00:00Z', activity_type: '电话', owner: c.owner, conclusion: '预算待财务确认' },
    ],
    fact_hints: [{ kind: 'risk', text: '关闭日期已过仍在谈判' }],
    actions: [{ text: '确认预算', owner: c.owner, due: '2026-12-18' }],
    nine_questions_view: { questions: NINE.map((q, i) => ({ number: i + 1, ...q })), reported_win_rate: '55%' },
    diagnosis: { sales_stage: o.stage, customer_confirmation: 'UNKNOWN', key_risks: [{ value: '决策链变化' }], next_actions: ['安排演示'] },
    relationship_sections: [
      allowed('customer', [{ id: c.id, title: c.name, fields: { 成交状态: '已成交', 生命状态: c.status, 负责人: c.owner } }]),
      allowed('sales_activities', [{ id: 'A-1', title: '拜访', subtitle: '不显示', fields: { 负责人: c.owner, 负责人部门: '华东大客户部', 见到: '王建国', 沟通目的: '了解调度效率问题', 下一步: '安排演示', 有效拜访: '是' } }]),
      o.status === '赢单' ? allowed('delivery_rows', [{ id: 'L-1', title: '调度平台', fields: { 明细编号: 'L-1', 含税金额: '1,600,000' } }]) : denied('delivery_rows', 'not_found'),
      allowed('projects', o.id === 'O-2005' ? [{ id: 'P-3001', title: PROJECTS[0].name, fields: { 项目状态: '交付中', 项目经理: PROJECTS[0].manager } }] : []),
    ],
    judgement: { statement: o.status === '进行中' ? '推进中，关闭日期需要复核。' : `已${o.status}。` },
    artifact_status: { diagnosis: 'ready', judgement: 'ready', nine_questions: o.id === 'O-2001' ? 'ready' : 'pending' },
  };
}

const unreadableProject = 'P-3002';

function projectBrief(p) {
  const unreadable = p.id === unreadableProject;
  return {
    object_header: { type: 'project', id: p.id, display_id: p.id, display_name: p.name, status: p.status, owner: p.manager, customer: p.group, owning_department: '交付中心', refreshed_at: '2026-12-14T01:30:00Z', coverage: '项目、订单、材料' },
    key_figures: [{ label: '合同金额', value: '含税 2,400,000 · 不含税 2,123,893.81' }, { label: '预计执行金额', value: '2,000,000', note: '自有交付比例 70%' }, { label: '已确认收入', value: '800,000' }],
    facts: [{ label: '项目经理', value: p.manager }, { label: '客户', value: p.group }],
    diagnosis: unreadable ? null : {
      diagnosis_generated_at: '2026-12-13T18:05:00Z',
      delivery_progress: [{ value: '二期上线延后一周', material_id: 'MAT-2', evidence_quote: '上线延后' }],
      acceptance_state: { value: '初验已完成', material_id: 'MAT-1' },
      contract_scope: 'unknown', billing_state: '已开票 40%', collection_state: 'Unknown', income_recognition: '', cost_and_margin: '外包成本偏高',
      key_risks: [{ value: '终验排期未定', evidence_refs: [{ source: 'ostrel', path: 'acceptance_plans[1].expected_acceptance_date', quote: '未填写' }] }, { value: 'UNKNOWN' }],
      opportunities: [{ value: '三期扩容意向' }],
      next_actions: ['约终验时间'],
    },
    judgement: unreadable ? null : {
      statement: '交付基本按计划，终验是关键。',
      risks: [{ statement: '终验排期未定', item_key: 'risk-final', evidence_quote: '终验', material_id: 'MAT-1' }, { statement: '外包成本偏高', evidence_refs: [{ source: 'ostrel', path: 'project.outsourcing_cost_progress', quote: '92%' }] }],
      opportunities: [{ statement: '三期扩容意向' }],
      recommended_actions: [{ statement: '本周约客户确定终验时间', addresses: ['risk-final'] }, { statement: '复核外包结算', addresses: ['risk-2'] }, { statement: '整理交付案例' }],
    },
    relationship_sections: projectSections(p),
    artifact_status: unreadable ? { diagnosis: 'unreadable', judgement: 'unreadable' } : { diagnosis: 'ready', judgement: 'ready' },
  };
}

function solutionBrief(s) {
  return {
    object_header: { type: 'solution', id: s.id, display_id: s.id, display_name: s.name, status: '在售', owner: s.owner, refreshed_at: '2026-12-14T01:30:00Z', coverage: '方案、归因订单' },
    key_figures: [{ label: '模型归因订单明细含税金额', value: '6,800,000', note: '不是收入、确认收入或业绩' }, { label: '订单', value: '3' }, { label: '样本项目', value: '2', note: '有界证据' }],
    facts: [{ label: '方案负责人', value: s.owner }],
    relationship_sections: [
      allowed('attributed_orders', [{ id: 'SO-5001', title: ORDERS[0].name, fields: { 客户: '远航物流', 归因行数: '2', 含税金额: ORDERS[0].amount, 事业部: '华东' } }]),
      allowed('attributed_opportunities', []),
      allowed('projects', [{ id: 'P-3004', title: PROJECTS[3].name, fields: { 项目状态: PROJECTS[3].status, 项目经理: PROJECTS[3].manager } }]),
    ],
    artifact_status: { diagnosis: 'ready', judgement: 'ready' },
  };
}

function orderBrief(o) {
  const c = customerOf(o.customer);
  return {
    object_header: { type: 'order', id: o.id, display_id: o.id, display_name: o.name, status: '已确认', owner: c.owner, customer: c.name, refreshed_at: '2026-12-14T01:30:00Z', coverage: '订单、开票、回款' },
    key_figures: [{ label: '订单金额', value: '含税 2,400,000 · 不含税 2,123,893.81' }, { label: '已开票', value: '960,000', note: '待开票 1,440,000' }, { label: '已回款', value: '800,000' }],
    facts: [{ label: '客户名称', value: c.name }],
    relationship_sections: [
      allowed('customer', [{ id: c.id, title: c.name, fields: { 成交状态: '已成交', 生命状态: c.status, 负责人: c.owner } }]),
      allowed('opportunity', [{ id: 'O-2005', title: '远航物流仓储调度', fields: { 阶段: '赢单', 商机金额: '2,400,000', 预计关闭: '2026-06-30', 负责人: c.owner } }]),
      allowed('projects', [{ id: 'P-3001', title: PROJECTS[0].name, fields: { 项目状态: '交付中', 项目经理: PROJECTS[0].manager } }]),
      allowed('invoice_applications', [{ id: 'INV-1', title: 'INV-1', fields: { 已开票金额: '960,000', 开票日期: '2026-09-01' } }]),
    ],
    artifact_status: { diagnosis: 'ready', judgement: 'ready' },
  };
}

function briefOf(type, id) {
  if (type === 'customer') { const c = CUSTOMERS.find((x) => x.id === id); return c && customerBrief(c); }
  if (type === 'opportunity') { const o = OPPORTUNITIES.find((x) => x.id === id); return o && opportunityBrief(o); }
  if (type === 'project') { const p = PROJECTS.find((x) => x.id === id); return p && projectBrief(p); }
  if (type === 'solution') { const s = SOLUTIONS.find((x) => x.id === id); return s && solutionBrief(s); }
  if (type === 'order') { const o = ORDERS.find((x) => x.id === id); return o && orderBrief(o); }
  return null;
}

function projectOverview(p) {
  const lines = [
    { order_line_id: 'L-1', product_amount: '1,600,000', labor_cost: '400,000', outsourcing_cost: '300,000', standard_data_cost: '50,000', capital_cost: '10,000' },
    // One line without its capital cost: no margin can be given.
    { order_line_id: 'L-2', product_amount: '800,000', labor_cost: '200,000', outsourcing_cost: '150,000', standard_data_cost: '0' },
  ];
  return {
    status: 'ready', project_id: p.id,
    project: {
      project_id: p.id, project_name: p.name, project_status: p.status, confirm_status: '已确认', project_type: '实施交付', executing_entity: '微光港科技',
      business_unit: 'BU-EAST', business_unit_name: '华东事业部', project_manager: 'person_chen_mo', project_manager_name: p.manager,
      pmo_owner: 'person_gao_yue', pmo_owner_name: '高越', sales_owner: 'person_xu_ning', sales_owner_name: '许宁',
      estimated_execution_amount: '2000000.456', start_date: '2026-03-01', end_date: '2027-02-28', data_time: '2026-12-14T01:00:00Z',
    },
    order: {
      order_id: 'SO-5001', order_name: ORDERS[0].name, customer: 'C-1001', customer_name: '远航物流', order_status: '已确认', owner: 'person_xu_ning',
      owner_department: 'D-001', business_line: '智慧物流', order_amount: '2400000', invoiced_amount: '960000', uninvoiced_amount: '1440000',
      collected_amount: '800000', uncollected_amount: '1600000', data_time: '2026-12-14T01:00:00Z',
    },
    acceptance_plans: [
      { order_line_id: 'L-1', order_id: 'SO-5001', product: '调度平台', stage: '初验', planned_acceptance: '是', status: '已完成', expected_date: '2026-10-15', expected_amount: '800000', acceptance_amount: '800000' },
      { order_line_id: 'L-1', order_id: 'SO-5001', product: '调度平台', stage: '终验', planned_acceptance: '是', status: '未完成', expected_date: '2027-01-20', expected_amount: '', acceptance_amount: '533333.33' },
      { order_line_id: 'L-2', order_id: 'SO-5001', product: '实施服务', stage: '上线', planned_acceptance: '否', status: '已逾期', expected_date: '2026-11-30', expected_amount: '400000', acceptance_amount: '400000' },
    ],
    invoice_plans: [
      { plan_id: 'IP-1', status: '已开票', due_date: '2026-09-01', due_amount: '960000', actual_date: '2026-09-01', actual_amount: '960000', remaining_amount: '0' },
      { plan_id: 'IP-2', status: '未开票', due_date: '2027-02-01', due_amount: '1440000', expected_date: '2027-02-01', expected_amount: '1440000', remaining_amount: '1440000', remark: '终验后开票' },
    ],
    payment_plans: [
      { plan_id: 'PP-1', status: '已回款', due_date: '2026-10-01', due_amount: '800000', actual_date: '2026-10-08', actual_amount: '800000', remaining_amount: '0' },
      { plan_id: 'PP-2', status: '已逾期', overdue_days: '14', due_date: '2026-11-30', due_amount: '160000', remaining_amount: '160000' },
    ],
    delivery_lines: lines,
  };
}

// ----------------------------------------------------------------- state

function userOf(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_signed_in', '请先登录');
  return userId;
}

const bookmarks = (ctx, userId) => ctx.userState('objects-bookmarks', userId);

function overviewFile(ctx, userId) {
  return path.join(ctx.userDir(userId), 'quor', 'operating-overview.md');
}

const FOLLOW_GROUP = '# 关注对象';

/** Adds or removes the "## <name>" card under the followed-objects group. */
function setFollowCard(file, name, follow) {
  const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.trim() === `## ${name}`);
  if (start >= 0) {
    let end = start + 1;
    while (end < lines.length && !/^#{1,2} /.test(lines[end])) end++;
    lines.splice(start, end - start);
  }
  if (follow) {
    let at = lines.findIndex((l) => l.trim() === FOLLOW_GROUP);
    if (at < 0) {
      while (lines.length && lines[lines.length - 1].trim() === '') lines.pop();
      lines.push('', FOLLOW_GROUP, '');
      at = lines.length - 2;
    }
    lines.splice(at + 1, 0, '', `## ${name}`, '> Quor 关注', '已加入关注，Quor 会持续整理这个对象的变化。');
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `${lines.join('\n').replace(/\n{3,}/g, '\n\n').trim()}\n`);
}

// ---------------------------------------------------------------- actions

const lower = (v) => (typeof v === 'string' ? v.toLowerCase() : '');
const YEARS = [2026, 2025];

function statusesFor(filters, type) {
  const f = filters && typeof filters === 'object' ? filters : {};
  const key = { customer: 'customer_statuses', opportunity: 'opportunity_statuses', project: 'project_statuses' }[type];
  if (!key) return null;
  const defaults = { customer: ['正常'], opportunity: ['进行中'], project: ['交付中'] }[type];
  return Array.isArray(f[key]) ? f[key] : defaults;
}

/** The hostile world holds bookmarks, so that 我的收藏 shows names the runtime sent (its second one padded and spoiled). */
export function seedUser(ctx, userId) {
  if (!hostilePlaces(ctx.scenario())) return;
  const store = bookmarks(ctx, userId);
  if (store.exists()) return;
  store.write([
    { object_ref: ref('opportunity', 'O-2002'), display_name: '远航物流续约' },
    { object_ref: ref('customer', 'C-1001'), display_name: '远航物流' },
  ]);
}

export const actions = {
  'object-workbench-directory'(input, ctx) {
    userOf(ctx);
    const type = input.object_type;
    const page = Math.max(1, Number(input.page) || 1);
    const size = Math.max(1, Number(input.page_size) || 20);
    const statuses = statusesFor(input.filters, type);
    const year = type === 'opportunity' ? (input.filters?.opportunity_year ?? YEARS[0]) : null;
    const all = candidates().filter((c) => c.object_ref.type === type
      && (!statuses || statuses.includes(c._status))
      && (year === null || c._year === year));
    const items = all.slice((page - 1) * size, page * size).map(clean);
    return {
      status: all.length ? 'ready' : 'empty',
      items,
      total: all.length,
      attention_total: all.filter((c) => c.status_tone === 'attention' || c.status_tone === 'danger').length,
      available_years: type === 'opportunity' ? YEARS : [],
      selected_year: year,
    };
  },

  'object-workbench-resolve'(input, ctx) {
    userOf(ctx);
    const query = typeof input.query === 'string' ? input.query : '';
    const q = lower(query.trim());
    const pool = [...candidates(), ...ORDERS.map((o) => ({ object_ref: ref('order', o.id), display_name: o.name, subtitle: '订单', group_label: '', status_tone: 'ok' }))];
    const found = q ? pool.filter((c) => lower(c.display_name).includes(q) || lower(c.object_ref.id) === q).map(clean) : [];
    return { schema_version: 1, status: 'ready', query, candidate_count: found.length, candidates: found.slice(0, 20), elapsed_ms: 12, model_call_count: 0 };
  },

  'object-workbench-read'(input, ctx) {
    userOf(ctx);
    const r = input.object_ref && typeof input.object_ref === 'object' ? input.object_ref : {};
    const brief = briefOf(r.type, r.id);
    if (!brief) return { status: 'not_found', brief: null };
    const linked = r.type === 'order'
      ? [{ project_id: 'P-3001', status: 'ready', diagnosis: projectBrief(PROJECTS[0]).diagnosis }, { project_id: unreadableProject, status: 'unreadable' }]
      : [];
    const reply = {
      status: 'ready',
      brief,
      judgement_view: brief.judgement ? { current_judgement: { statement: brief.judgement.statement, fact_boundary: '仅含当前授权范围内的经营事实' } } : null,
      linked_project_diagnoses: linked,
    };
    const delays = ctx.scenario().object_read_delay_ms;
    const ms = delays && typeof delays === 'object' ? Number(delays[r.id] ?? 0) : 0;
    return ms > 0 ? new Promise((resolve) => ctx.schedule(ms, () => resolve(reply))) : reply;
  },

  'project-api-overview-read'(input, ctx) {
    userOf(ctx);
    const p = PROJECTS.find((x) => x.id === input.project_id);
    if (!p) return { status: 'unavailable', reason: 'invalid_project_id', project_id: input.project_id ?? null };
    return projectOverview(p);
  },

  'list-object-bookmarks'(_input, ctx) {
    return { items: bookmarks(ctx, userOf(ctx)).read([]) };
  },

  'set-object-bookmark'(input, ctx) {
    const userId = userOf(ctx);
    if (typeof input.object_type !== 'string' || typeof input.object_id !== 'string') {
      throw new ctx.WorldError('invalid_object', '收藏对象缺少类型或编号');
    }
    const store = bookmarks(ctx, userId);
    const items = store.read([]).filter((b) => !(b.object_ref.type === input.object_type && b.object_ref.id === input.object_id));
    if (input.bookmarked === true) {
      items.push({ object_ref: ref(input.object_type, input.object_id), display_name: input.display_name ?? input.object_id });
    }
    store.write(items);
    return { ok: true, items };
  },

  'follow-object'(input, ctx) {
    const userId = userOf(ctx);
    const name = typeof input.objectName === 'string' ? input.objectName.trim() : '';
    if (!name) throw new ctx.WorldError('invalid_object_name', '关注对象名称不能为空');
    setFollowCard(overviewFile(ctx, userId), name, input.follow === true);
    return { ok: true, following: input.follow === true };
  },
};
