import { describe, expect, it } from 'vitest';
import {
  amountView, defaultTab, evidenceFieldLabel, evidenceLines, flowStrip, keyFigures, knownMaterials, linkedObjectView, nineQuestion, relationView,
  riskColumns, showsModelDiagnosis, stageSequence, winRates,
} from './details';
import { milestoneCells, planCells, projectDetailOutcome } from './projectDetail';
import type { Brief, Evidenced, NineQuestion, RelationSection } from './types';
import { read, type Plain } from '../../test/runtimeTexts';

process.env.TZ = 'UTC';

const section = (key: string, extra: Partial<Plain<RelationSection>> = {}): RelationSection => read<RelationSection>({
  key, source: { key: 'quillmart', permission_state: 'allowed' }, items: [], ...extra,
});
const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `r${i}`, title: `行${i}` }));

describe('the linked opportunity or order', () => {
  const brief = (type: string, sections: RelationSection[]): Brief => ({ object_header: { type, id: 'x' }, relationship_sections: sections });
  const order = { id: 'SO-1', title: '调度平台订单', fields: { 订单状态: '已确认', 含税金额: '1,200,000' } };
  const opp = { id: 'O-1', title: '调度平台商机', fields: { 阶段: '赢单' } };
  it.each([
    ['an order shows its opportunity', 'order', [section('sales_orders', { items: [order] }), section('opportunity', { items: [opp] })], '关联商机', [['O-1', 'opportunity']]],
    ['an opportunity shows its order', 'opportunity', [section('opportunity', { items: [opp] }), section('sales_orders', { items: [order] })], '销售订单', [['SO-1', 'order']]],
    ['a project shows its order', 'project', [section('sales_orders', { items: [order] })], '销售订单', [['SO-1', 'order']]],
  ] as const)('%s', (_, type, sections, title, opens) => {
    const v = linkedObjectView(brief(type, [...sections]))!;
    expect(v.title).toBe(title);
    expect(v.rows.map((r) => [r.opens?.id, r.opens?.type])).toEqual(opens);
  });

  it('no section for a customer or without the relation; a denied one keeps its state', () => {
    expect(linkedObjectView(brief('customer', [section('sales_orders', { items: [order] })]))).toBeNull();
    expect(linkedObjectView(brief('order', []))).toBeNull();
    const denied = linkedObjectView(brief('order', [section('opportunity', { source: { key: 'quillmart', permission_state: 'not_found' } })]))!;
    expect([denied.stateText, denied.rows]).toEqual(['没有找到或当前无权查看', []]);
  });
});

describe('flow strip', () => {
  const project = (status: string, sections: RelationSection[] = []): Brief => ({ object_header: { type: 'project', id: 'p', status }, relationship_sections: sections });
  const states = (b: Brief) => flowStrip(b).nodes.map((n) => `${n.label}:${n.state}${n.note ? `(${n.note})` : ''}`);

  it.each([
    ['交付中', ['订单:done', '立项:done', '交付:current(交付中)', '验收·收入确认:upcoming']],
    ['已下单', ['订单:current(已下单)', '立项:upcoming', '交付:upcoming', '验收·收入确认:upcoming']],
    ['验收完待回款', ['订单:done', '立项:done', '交付:done', '验收·收入确认:current(验收完待回款)']],
    ['暂停中', ['订单:done', '立项:done', '交付:done', '验收·收入确认:done', '暂停中:current(暂停中)']],
  ])('a project at %s', (status, expected) => {
    expect(states(project(status))).toEqual(expected);
  });

  it('other types: the last node with evidence or a count is current; counts only for allowed sections', () => {
    const customer: Brief = {
      object_header: { type: 'customer', id: 'c' },
      relationship_sections: [
        section('opportunities', { items: rows(2), total: 7 }),
        section('sales_orders', { items: rows(3), total: null, read_count: 3 }),
        section('projects', { items: rows(1), total: 1, source: { key: 'ostrel', permission_state: 'forbidden' } }),
        section('payments', { items: [], total: 0 }),
      ],
    };
    const nodes = flowStrip(customer).nodes;
    expect(nodes.map((n) => [n.label, n.count, n.bounded, n.state])).toEqual([
      ['商机', 7, false, 'done'], ['订单', 3, true, 'current'], ['交付', null, false, 'upcoming'], ['回款', 0, false, 'upcoming'],
    ]);
  });

  it('solutions show coverage, each node done on its own', () => {
    const strip = flowStrip(read<Brief>({
      object_header: { type: 'solution', id: 's' },
      key_figures: [{ label: '模型归因订单明细含税金额', value: '1,200 万' }],
      relationship_sections: [section('attributed_orders', { items: rows(2), total: 2 })],
    }));
    expect(strip.title).toBe('经营覆盖');
    expect(strip.nodes.map((n) => `${n.label}:${n.state}${n.note ? `(${n.note})` : ''}`)).toEqual(['方案定义:done', '在途商机:upcoming', '归因订单:done(1,200 万)', '交付案例:upcoming']);
  });
});

describe('relation tables', () => {
  it('columns, renamed headers, missing values, no subtitle for sales activities', () => {
    const v = relationView(section('sales_activities', { items: [{ id: 'a', title: '拜访', subtitle: '不显示', fields: { 负责人: '林岚', 见到: '王总' } }], total: 1 }));
    expect(v.title).toBe('2025年以后销售活动');
    expect(v.headers).toEqual(['名称', '负责人', '负责人部门', '见到谁', '沟通目的', '下一步计划', '有效拜访']);
    expect(v.rows[0]).toMatchObject({ subtitle: null, cells: ['林岚', '—', '王总', '—', '—', '—'], opens: null });
    expect(v.rowsExpand).toBe(true);
  });

  it('contacts use the union of their rows\' labels and do not expand; linked sections open objects', () => {
    const contacts = relationView(section('contacts', { items: [{ title: 'A', fields: { 职务: 'CTO' } }, { title: 'B', fields: { 邮箱: 'b@x', 职务: 'CFO' } }] }));
    expect(contacts.headers).toEqual(['名称', '职务', '邮箱']);
    expect(contacts.rowsExpand).toBe(false);
    const orders = relationView(section('sales_orders', { items: [{ id: 'SO-1', title: 'SO-1' }] }));
    expect(orders.rows[0].opens).toEqual({ kind: 'sales_orders', type: 'order', id: 'SO-1', name: 'SO-1' });
  });

  it('a section the page has no name for is named by its neutral word, never by its key', () => {
    expect(relationView(section('unheard_of_contacts', { items: [{ title: 'A', fields: { 职务: 'CTO' } }] })).title).toBe('其他关联');
  });

  it.each([
    [{ items: rows(3), total: 3 }, '共 3', null, null],
    [{ items: rows(5), total: 12 }, '共 12 · 仅显示前 5 条', null, null],
    [{ items: rows(5), total: null, bounded: true }, '仅显示前 5 条', null, null],
    [{ items: [], total: 0 }, '共 0', null, '当前授权范围没有可展示的关联记录'],
    [{ source: { key: 'ostrel', permission_state: 'not_connected' } }, null, '未接入', null],
    [{ source: { key: 'ostrel', permission_state: 'missing_key' }, items: rows(2) }, null, '缺少关联标识', null],
  ] as const)('counts and states %#', (extra, count, state, empty) => {
    const v = relationView(section('projects', extra as Partial<Plain<RelationSection>>));
    expect([v.countText, v.stateText, v.emptyText]).toEqual([count, state, empty]);
  });
});

describe('evidence', () => {
  it.each([
    ['sales_orders[0].order_amount', '订单金额'],
    ['project.recognized_revenue', '已确认收入'],
    ['acceptance_plans[1].expected_acceptance_date', '验收计划 · 预计验收日期'],
    ['project.payment_plans[0].status', '回款计划 · 状态'],
    ['materials[2].excerpt', '项目材料 · 原文摘录'],
    ['delivery_lines[0].unit_price', '交付明细 · unit_price'],
    ['contracts[0].currency', 'currency'],
  ])('%s reads %s', (path, label) => {
    expect(evidenceFieldLabel(path)).toBe(label);
  });

  it('quotes with known materials, and references by source and field', () => {
    const brief: Brief = {
      relationship_sections: [section('materials', {
        key: 'materials',
        items: [
          { id: 'm1', title: 'm1', fields: { 材料类型: '验收单', 上传时间: '2026-11-02 10:00', 材料提供人: '王总', 上传人: '林岚' } },
          { id: 'm2', title: '周报', fields: { 材料业务日期: '2026-10-01' } },
        ],
      })],
    };
    const materials = knownMaterials(brief);
    expect(evidenceLines(read<Evidenced>({
      evidence_quote: '已签字', material_id: 'm1',
      evidence_refs: [{ material_id: 'm2', quote: '延期' }, { source: 'ostrel', path: 'project.contract_amount', quote: '100 万' }],
    }), materials)).toEqual([
      '验收单 · 2026-11-02（提供人：王总 · 上传人：林岚）：已签字',
      '周报 · 2026-10-01（提供人：— · 上传人：—）：延期',
      'Ostrel 项目事实 · 合同金额：100 万',
    ]);
    expect(evidenceLines({ material_id: 'm2' }, materials)).toEqual(['周报 · 2026-10-01（提供人：— · 上传人：—）']);
  });
});

describe('overview pieces', () => {
  it('tabs default by type; model diagnosis only while the nine questions are not ready; columns', () => {
    expect([defaultTab('project'), defaultTab('customer')]).toEqual(['diagnosis', 'overview']);
    expect([
      showsModelDiagnosis({ artifact_status: { nine_questions: 'ready' } }),
      showsModelDiagnosis({ artifact_status: { nine_questions: 'unreadable' } }),
      showsModelDiagnosis({ nine_questions_view: { questions: [] } }),
      showsModelDiagnosis({}),
    ]).toEqual([false, true, false, true]);
    expect([riskColumns(720, true), riskColumns(719, true), riskColumns(900, false)]).toEqual([2, 1, 1]);
  });

  it('key figures in the type\'s order, empty ones out', () => {
    const figures = keyFigures(read<Brief>({
      object_header: { type: 'order' },
      key_figures: [{ label: '已回款', value: '10' }, { label: '其他', value: '1' }, { label: '订单金额', value: '含税 12 · 不含税 11' }, { label: '执行金额', value: '' }],
    }));
    expect(figures.map((f) => f.label)).toEqual(['订单金额', '已回款']);
  });

  it.each([
    ['招投标', false, ['初步接洽:done', '需求&方案:done', '招投标:current', '商务谈判:upcoming']],
    ['输单', false, ['初步接洽:done', '需求&方案:done', '招投标:done', '商务谈判:done', '输单:current']],
    ['意向', true, ['意向:current']],
  ])('stage %s', (stage, alone, steps) => {
    const s = stageSequence(stage);
    expect([s.alone, s.steps.map((x) => `${x.label}:${x.state}`)]).toEqual([alone, steps]);
  });

  it.each([
    [{ mode: 'opportunity_lines', total: '100 万', rate: '60%', forecast: '60 万', rows: [{ product: '储能', line_count: 2, amount: '100 万' }] },
      ['加权预测', '已按商机产品行汇总', '100 万 × 填报赢率 60% = 60 万', '按商机产品行合计与填报赢率计算；下方保留产品拆分。', 1]],
    [{ mode: 'opportunity_lines', total: '100 万', rows: [] }, ['加权预测', '已按商机产品行汇总', null, '未提供填报赢率，不推算加权预测；下方保留产品拆分。', 0]],
    [{ mode: 'open_forecast', amount: '80 万', rate: '50%', forecast: '40 万' }, ['加权预测', '整单 · 尚无订单明细', '80 万 × 填报赢率 50% = 40 万', '按整单金额与填报赢率直接相乘；本次没有可用的商机产品行，无法按产品拆分。', 0]],
    [{ mode: 'open_forecast', amount: '80 万' }, ['加权预测', '整单 · 尚无订单明细', null, '未提供填报赢率，不推算加权预测。', 0]],
    [{ mode: 'closed_no_lines', amount: '80 万' }, ['商机金额', '整单 · 尚无订单明细', '80 万', '该商机已结束且没有可用的产品行，不再给出加权预测。', 0]],
  ])('amount mode %#', (breakdown, [title, subtitle, formula, note, rowCount]) => {
    const v = amountView(breakdown)!;
    expect([v.title, v.subtitle, v.formula, v.note, v.rows.length]).toEqual([title, subtitle, formula, note, rowCount]);
  });

  it('win rates: the sales rate, else the reported one; the AI rate by status', () => {
    expect(winRates({ win_rates: { sales_rate: '60%', ai_rate: { status: 'ready', value: '45%' } } })).toEqual({ sales: '60%', ai: '45%' });
    expect(winRates(read<Brief>({ nine_questions_view: { reported_win_rate: '30%' }, win_rates: { ai_rate: { status: 'unreadable' } } }))).toEqual({ sales: '30%', ai: '暂时无法读取' });
    expect(winRates({})).toEqual({ sales: '暂无', ai: '暂无' });
  });

  it('nine questions: marks, overdue at least warn, deadlines by Shanghai day, evidence with matching activities', () => {
    const now = Date.parse('2026-12-14T23:00:00+08:00');
    const activities = [
      { occurred_at: '2026-12-01', activity_type: '拜访', owner: '林岚', conclusion: '王总确认预算已批' },
      { occurred_at: '2026-12-02', activity_type: '电话', owner: '林岚', purpose: '其他' },
    ];
    const q = (status: string, deadline?: string) => nineQuestion(read<NineQuestion>({ title: '预算', status, deadline, items: [{ text: '已批', evidence_quote: '预算已批' }] }), 1, now, activities);
    expect([q('ok', '2026-12-10'), q('part', '2026-12-14'), q('ok', '2026-12-20'), q('warn')].map((v) => [v.mark, v.deadline])).toEqual([
      ['⚠ 需关注', '已过期 4 天'], ['◐ 待补', '今天到期'], ['✓ 正常', '距成交 6 天'], ['⚠ 需关注', null],
    ]);
    expect(q('ok').items[0].evidence).toEqual({ quote: '预算已批', activities: ['销售活动 · 拜访 · 2026-12-01 · 负责人：林岚'] });
    expect(q('bogus').mark).toBe('— 暂无数据');
  });

  it('nine-question evidence shows the activity time to the minute in Shanghai time', () => {
    const view = nineQuestion(read<NineQuestion>({ title: '预算', status: 'ok', items: [{ text: '已批', evidence_quote: '预算已批' }] }), 0, 0,
      [{ occurred_at: '2026-12-01T02:05:09Z', activity_type: '拜访', owner: '林岚', conclusion: '预算已批' }]);
    expect(view.items[0].evidence?.activities).toEqual(['销售活动 · 拜访 · 2026-12-01 10:05 · 负责人：林岚']);
  });
});

describe('project detail', () => {
  const reply = {
    status: 'ready', project_id: 'P-1',
    project: { project_id: 'P-1', project_manager: 'u1', project_manager_name: '林岚', business_unit: 'BU-07', estimated_execution_amount: '1234567.891', start_date: '2026-01-01' },
    order: { order_id: 'SO-1', owner: 'u1', owner_department: '华东事业部', order_amount: '2000000' },
    acceptance_plans: [
      { order_line_id: 'L1', order_id: 'SO-1', product: '储能', status: '已完成', acceptance_amount: '0.1' },
      { order_line_id: 'L1', order_id: 'SO-1', product: '储能', status: '未完成', acceptance_amount: '0.2', expected_date: '2027-02-01' },
      { order_line_id: 'L2', order_id: 'SO-1', product: '运维', status: '已逾期', expected_date: '2026-11-01' },
      { order_line_id: 'L1', order_id: 'SO-1', product: '储能', status: '未完成', acceptance_amount: '1' },
    ],
    invoice_plans: [{ status: '已开票', remaining_amount: '0' }, { status: '未开票', remaining_amount: '10.05' }, { status: '已逾期', remaining_amount: '0.1' }],
    payment_plans: [],
    delivery_lines: [
      { order_line_id: 'L1', product_amount: '0.3', labor_cost: '0.1', outsourcing_cost: '0', standard_data_cost: '0', capital_cost: '0' },
      { order_line_id: 'L2', product_amount: '5', labor_cost: '1' },
    ],
  };

  it('accepted only when ready for the shown project; reasons', () => {
    expect(projectDetailOutcome(reply, 'P-2').kind).toBe('stale');
    expect(projectDetailOutcome({ status: 'unavailable', reason: 'invalid_project_id' }, 'P-1')).toEqual({ kind: 'unavailable', text: '项目编号无效，无法加载详情。' });
    expect(projectDetailOutcome({ status: 'unavailable', reason: 'invalid_response' }, 'P-1')).toEqual({ kind: 'unavailable', text: '项目详情数据异常，请稍后重试。' });
    expect(projectDetailOutcome(null, 'P-1')).toEqual({ kind: 'unavailable', text: '项目详情暂时无法加载，请稍后重试。' });
  });

  it('names, department codes, grouping, milestones in whole cents, plan counts and the margin rule', () => {
    const outcome = projectDetailOutcome(reply, 'P-1');
    if (outcome.kind !== 'ready') throw new Error(outcome.kind);
    const v = outcome.view;
    const info = Object.fromEntries(v.info);
    expect([info['项目经理'], info['所属事业部'], info['订单负责部门'], info['订单负责人'], info['预计执行金额（元）'], info['项目周期']])
      .toEqual(['林岚', '—', '华东事业部', '林岚', '1,234,567.89', '2026-01-01']);
    expect(v.acceptance).toMatchObject({ total: 4, done: 1, open: 3, overdue: 1, nextDue: '2026-11-01', openAmount: '1.2' });
    expect(v.acceptance.groups.map((g) => [g.orderLineId, g.rows.length, g.productCents, g.allocatedCents, g.remainingCents])).toEqual([
      ['L1', 2, 30, 30, 0], ['L2', 1, 500, 0, 500], ['L1', 1, 30, 100, -70],
    ]);
    expect(v.plans[0]).toMatchObject({ countText: '共 3 条', byStatus: [['已开票', 1], ['已逾期', 1], ['未开票', 1]], remaining: '剩余金额 10.15' });
    expect(v.plans[1]).toMatchObject({ countText: '暂无计划', remaining: null });
    expect(v.cost).toMatchObject({ margin: '暂无法计算', partial: true });
    expect(Object.fromEntries(v.cost.sums)['成本合计（元）']).toBe('1.1');
    const complete = projectDetailOutcome({ ...reply, delivery_lines: [reply.delivery_lines[0]] }, 'P-1');
    expect(complete.kind === 'ready' && complete.view.cost).toMatchObject({ margin: '0.2', partial: false });
  });

  it('plan and milestone rows as table cells: amounts grouped, missing values "—"', () => {
    expect(planCells({ plan_id: 'IP-2', status: '未开票', due_date: '2027-02-01', due_amount: '1440000', remark: '终验后开票' }))
      .toEqual(['IP-2', '未开票', '—', '2027-02-01', '1,440,000', '—', '—', '—', '—', '终验后开票']);
    expect(milestoneCells({ stage: '终验', status: '未完成', acceptance_amount: '533333.333' })).toEqual(['终验', '—', '未完成', '—', '533,333.33']);
  });
});
