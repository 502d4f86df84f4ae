import { describe, expect, it } from 'vitest';
import { chooseFactLines, composeObjectQuestion, latestProjectLines } from './compose';
import type { Brief, ProjectOverviewReply } from './types';
import { read } from '../../test/runtimeTexts';
import { runtimeText } from '../displayText';

const ref = (type: string, id: string) => ({ type, id, binding_digest: 'd' });
const header = (type: string, id: string, name: string) => ({ type, id, display_name: runtimeText(name), coverage: runtimeText('客户、商机') });

describe('composed question', () => {
  it('without a brief, and with a brief of another object', () => {
    expect(composeObjectQuestion({ query: '华东能源', question: '风险？', selectedRef: ref('customer', 'c1'), brief: null }))
      .toBe('关于「华东能源」：风险？');
    expect(composeObjectQuestion({
      query: '华东能源', question: '风险？', selectedRef: ref('customer', 'c1'), brief: { object_header: header('customer', 'c2', '别的') },
    })).toBe('关于客户（c1）：风险？');
  });

  it('an object with 20 distinct facts lists 12 and reports 8 left out', () => {
    const facts = Array.from({ length: 20 }, (_, i) => ({ label: runtimeText(`事实${i + 1}`), value: runtimeText(`值${i + 1}`) }));
    const text = composeObjectQuestion({
      query: '华东能源', question: '客户当前处于什么状态', selectedRef: ref('customer', 'c1'),
      brief: { object_header: header('customer', 'c1', '华东能源'), facts },
    });
    expect(text).toBe([
      '关于客户「华东能源」（c1）：客户当前处于什么状态',
      '',
      '我正在看这个对象的经营工作台，当前授权范围内已读到的事实（覆盖：客户、商机）：',
      ...facts.slice(0, 12).map((_, i) => `- 事实${i + 1}：值${i + 1}`),
      '（以上为节选，另有 8 项未列入）',
      '',
      '请基于以上事实回答；需要更多信息时用授权查询补齐，不要重新检索这个对象是什么。',
    ].join('\n'));
  });

  it('fact quotas per group, then the rest in order; duplicates, unknowns and unreadable artifacts left out', () => {
    const brief = read<Brief>({
      object_header: { ...header('opportunity', 'o1', '储能'), status: '进行中', owner: '林岚' },
      key_figures: ['a', 'b', 'c', 'd'].map((k) => ({ label: `数字${k}`, value: k })),
      nine_questions_view: { questions: [
        { title: '谁拍板', items: [{ text: '王总' }, { text: '李总' }] },
        { title: '预算', note: '未确认' },
        { title: '竞争', items: [{ text: '两家' }] },
        { title: '时间', items: [{ text: 'Q1' }] },
      ] },
      facts: [{ label: '客户', value: '华东' }, { label: '数字a', value: 'a' }, { label: '行业', value: '能源' }],
      diagnosis: { sales_stage: 'unknown' },
    });
    const text = composeObjectQuestion({
      query: '储能', question: '卡点？', selectedRef: ref('opportunity', 'o1'), brief,
      judgementView: { current_judgement: { statement: '推进正常' } },
    });
    const lines = text.split('\n').filter((l) => l.startsWith('- '));
    expect(lines).toEqual([
      '- 当前判断：推进正常',
      '- 数字a：a', '- 数字b：b', '- 数字c：c', '- 数字d：d',
      '- 谁拍板：王总', '- 谁拍板：李总', '- 预算：未确认', '- 竞争：两家', '- 时间：Q1',
      '- 客户：华东', '- 行业：能源',
    ]);
    expect(text).toContain('另有 2 项');

    const unreadable = composeObjectQuestion({
      query: '储能', question: '卡点？', selectedRef: ref('opportunity', 'o1'),
      brief: { ...brief, nine_questions_view: null, key_figures: [], artifact_status: { judgement: 'unreadable' } },
      judgementView: { current_judgement: { statement: '推进正常' } },
    });
    expect(unreadable).not.toContain('当前判断');
    expect(unreadable.split('\n').filter((l) => l.startsWith('- '))).toEqual(['- 状态：进行中', '- 负责人：林岚', '- 客户：华东', '- 数字a：a', '- 行业：能源']);
  });

  it('quotas pick the first lines of each group and keep their order', () => {
    const l = (group: number, n: number) => ({ group, label: `g${group}-${n}`, value: 'v' });
    const lines = [l(4, 1), l(4, 2), l(4, 3), l(1, 1), l(1, 2), l(1, 3), l(1, 4), l(1, 5), l(2, 1), l(2, 2), l(2, 3), l(2, 4), l(3, 1), l(3, 2), l(3, 3), l(0, 1), l(0, 2)];
    const { chosen, omitted } = chooseFactLines(lines);
    expect(chosen.map((c) => c.label)).toEqual(['g4-1', 'g4-2', 'g4-3', 'g1-1', 'g1-2', 'g1-3', 'g2-1', 'g2-2', 'g2-3', 'g3-1', 'g3-2', 'g0-1']);
    expect(omitted).toBe(5);
  });

  it('cuts a fact line at 160 characters', () => {
    const text = composeObjectQuestion({
      query: 'x', question: 'q', selectedRef: ref('customer', 'c1'),
      brief: read<Brief>({ object_header: header('customer', 'c1', 'x'), facts: [{ label: '长', value: '字'.repeat(200) }] }),
    });
    expect(text).toContain(`- 长：${'字'.repeat(158)}…\n`);
  });
});

describe('project lines', () => {
  const project: Brief = {
    object_header: header('project', 'P-1', '储能二期'),
    diagnosis: { diagnosis_generated_at: '2026-12-13T18:30:00Z', delivery_progress: '按期' },
    judgement: read<Brief['judgement']>({ recommended_actions: [{ statement: '催验收' }, { statement: '长'.repeat(401) }, { statement: '补材料' }, { statement: '第四条' }] }),
  };
  const overview: ProjectOverviewReply = {
    status: 'ready', project_id: 'P-1',
    project: { project_name: '储能二期', project_status: '交付中', project_manager: 'u1', project_manager_name: '林岚', start_date: '2026-01-01', end_date: '' },
    order: { order_id: 'SO-1', order_amount: '1200000', invoiced_amount: '备注\n换行' },
    acceptance_plans: [{ stage: '初验', status: '未完成', expected_amount: '' }, { stage: '终验', planned_acceptance: 'x'.repeat(181) }, { stage: '第三' }],
    invoice_plans: [],
    payment_plans: [{ status: '已回款' }],
  };

  it('diagnosis time, three recommendations, the latest detail with every cut, and the fixed last line', () => {
    const text = composeObjectQuestion({ query: '储能二期', question: '到哪一步', selectedRef: ref('project', 'P-1'), brief: project, projectOverview: overview });
    const lines = text.split('\n').filter((l) => l.startsWith('- ')).slice(1);
    expect(lines).toEqual([
      '- 诊断时间：2026/12/14 02:30',
      '- 建议：催验收',
      `- 建议：${'长'.repeat(400)}（节选）`,
      '- 建议：补材料',
      '- 项目最新信息（刷新时读取；订单金额仅属该订单，不等于项目合计；与已生成诊断分开）：',
      '- 项目：储能二期', '- 项目状态：交付中', '- 项目经理：林岚', '- 开始日期：2026-01-01', '- 结束日期：未提供',
      '- 订单号：SO-1', '- 该订单金额：1200000', '- 该订单已开票：备注 换行',
      '- 验收计划：已返回 3 条',
      '- 验收计划1 阶段：初验', '- 验收计划1 状态：未完成', '- 验收计划1 预计金额：未提供',
      '- 验收计划2 阶段：终验', `- 验收计划2 计划验收：${'x'.repeat(180)}（节选）`,
      '- 开票计划：已返回 0 条',
      '- 回款计划：已返回 1 条',
      '- 回款计划1 状态：已回款',
      '- 以上摘要省略或节选了 2 项；需要明细请按项目编号授权查询。',
      '- 最新事实优先；已生成的诊断是历史分析，不能覆盖较新的事实，也不能因本次刷新冒充已重算。',
    ]);
  });

  it('no latest lines for another project, a reply that is not ready, or none loaded', () => {
    for (const projectOverview of [{ ...overview, project_id: 'P-2' }, { ...overview, status: 'unavailable' }, null]) {
      const text = composeObjectQuestion({ query: '储能二期', question: 'q', selectedRef: ref('project', 'P-1'), brief: project, projectOverview });
      expect(text).not.toContain('项目最新信息');
      expect(text).not.toContain('最新事实优先');
    }
  });

  it('keeps at most 24 lines and counts the rest', () => {
    const many = Array.from({ length: 30 }, (_, i) => ({ stage: `s${i}`, status: '未完成' }));
    const { lines, omitted } = latestProjectLines({ status: 'ready', project_id: 'P', project: Object.fromEntries(Array.from({ length: 6 }, (_, i) => [['project_name', 'project_status', 'project_manager', 'start_date', 'end_date', 'data_time'][i], 'v'])), order: { order_id: 'a', order_amount: '1', invoiced_amount: '1', uninvoiced_amount: '1', collected_amount: '1', uncollected_amount: '1', data_time: 't' }, acceptance_plans: many, invoice_plans: many, payment_plans: many });
    // 13 field lines + 3 × (count + 2 plans × 2 fields) = 28 lines: 4 dropped, and 3 × 28 plans omitted
    expect(lines).toHaveLength(24);
    expect(lines[23]).toBe('回款计划：已返回 30 条');
    expect(omitted).toBe(4 + 84);
  });
});
