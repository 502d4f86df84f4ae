import { describe, expect, it } from 'vitest';
import { diagnosisCount, diagnosisTabEntries } from './diagnosis';
import { cents, formatNumber } from './format';
import { aggregateOpen, buildPersonalSignals, materialsTarget, matchingEntry, traceRows, questionPlan, quickQuestionsFor, relatedEntries, relatedKind, requestFollow, followOffered } from './model';
import { relationView } from './details';
import { readReplyOf } from './model';
import type { AggregateItem, Brief } from './types';
import { read } from '../../test/runtimeTexts';

// Run with a zone that is neither UTC nor UTC+8: nothing here may read the machine's zone.
process.env.TZ = 'America/Los_Angeles';

const entry = (id: string, title: string, group = '', meta = '') => ({ id, title, group, meta, headline: '' });

describe('matching entry', () => {
  const entries = [entry('a', '华东能源集团'), entry('b', '华东能源'), entry('c', '能源'), entry('d', 'ACME 续约', '客户', '华东')];
  it.each([
    ['exact, ignoring case and spaces', '  acme 续约 ', 'd'],
    ['an exact title wins over shorter contained ones', '华东能源', 'b'],
    ['the shortest title containing the query', '华东能', 'b'],
    ['the shortest title contained in the query', '华东能源集团二期', 'c'],
    ['nothing for an empty query', '  ', null],
    ['nothing when no title relates', '西南', null],
  ])('%s', (_n, query, id) => {
    expect(matchingEntry(query, entries)?.id ?? null).toBe(id);
  });

  it('related cards: other entries whose title, group or meta contains the query', () => {
    const matching = matchingEntry('华东', entries);
    expect(matching?.id).toBe('b');
    expect(relatedEntries('华东', entries, matching).map((e) => e.id)).toEqual(['a', 'd']);
  });
});

describe('quick questions', () => {
  it.each([
    ['project', null, '项目现在到哪一步'],
    ['order', '客户', '订单金额和执行情况怎么样'],
    [null, '重点KA', '客户当前处于什么状态'],
    [null, 'Customer success', '客户当前处于什么状态'],
    [null, '方案能力', '当前经营覆盖怎么样'],
    [null, '交付专项', '项目现在到哪一步'],
    [null, 'Order desk', '订单金额和执行情况怎么样'],
    [null, 'pipeline', '当前阶段和金额是什么'],
    [null, '经营目标', '当前状态'],
    [null, null, '当前状态'],
  ])('type %s, group %s', (type, group, first) => {
    expect(quickQuestionsFor(type, group)[0]).toBe(first);
  });
});

it('related kinds', () => {
  expect(['customer', 'opportunity', 'opportunities', 'projects', 'sales_orders', 'payments', 'project', ''].map(relatedKind))
    .toEqual(['customer', 'opportunity', 'opportunity', 'project', 'order', null, null, null]);
});

describe('personal signals and aggregate results', () => {
  it('the entry first, then sessions, materials, outputs, actions; at most 12', () => {
    const items = (p: string, n: number) => read<AggregateItem[]>(Array.from({ length: n }, (_, i) => ({ id: `${p}${i}`, title: p })));
    const signals = buildPersonalSignals({ id: 'e', title: '华东', group: '客户', meta: '', headline: '续约' },
      { sessions: items('s', 3), materials: items('m', 3), artifacts: items('a', 3), actions: items('x', 5) });
    expect(signals).toHaveLength(12);
    expect(signals.map((s) => s.signal_id).slice(0, 5)).toEqual(['operating_overview:e', 'session:s0', 'session:s1', 'session:s2', 'material:m0']);
    expect(signals[0].summary).toBe('客户 · 续约');
    expect(signals[11].signal_id).toBe('action:x1');
    // The rows shown beside an entry's card keep the list each came from, so an action opens the drawer.
    const rows = traceRows({ sessions: items('s', 1), materials: [], artifacts: [], actions: items('x', 3) }, 3);
    expect(rows.map((r) => [r.signal.signal_id, r.list])).toEqual([['session:s0', 'sessions'], ['action:x0', 'actions'], ['action:x1', 'actions']]);
  });

  it.each([
    ['sessions', { id: 's1' }, { kind: 'conversation', sessionId: 's1' }],
    ['artifacts', { id: 'a1', session_id: 's2', path: '/x' }, { kind: 'conversation', sessionId: 's2' }],
    ['actions', { id: 'i1' }, { kind: 'drawer' }],
    ['materials', { id: 'm1', title: '合同', path: '/home/u/合同.pdf' }, { kind: 'reveal', path: '/home/u/合同.pdf', title: '合同' }],
    ['materials', { id: 'm2' }, { kind: 'none' }],
  ] as const)('opening from %s', (list, item, action) => {
    expect(aggregateOpen(list, read<AggregateItem>(item))).toEqual(action);
  });

  it('a question inside the workbench conversation goes as typed, else a run with the composed text', () => {
    expect(questionPlan('s1', '还有呢', '关于…', null)).toEqual({ kind: 'send', sessionId: 's1', text: '还有呢' });
    expect(questionPlan(null, '还有呢', '关于…', entry('e', 'x'))).toEqual({ kind: 'start-run', intent: 'question', text: '关于…', entryId: 'e' });
  });
});

describe('where 打开相关材料 leads', () => {
  const m = (id: string, title: string, category?: string) => ({ id: `material:${id}`, material_id: id, title, ...(category ? { category } : {}) });
  const result = (materials: Array<Record<string, unknown>>, sessions = 0) => ({
    sessions: Array.from({ length: sessions }, (_, i) => ({ id: `s${i}`, session_id: `s${i}` })), materials, artifacts: [], actions: [],
  });
  it.each([
    ['one counted material opens its own detail', result([m('sh_01', '远航物流历史合同摘要', 'shared')]), '远航物流',
      { kind: 'one', category: 'shared', id: 'sh_01', title: '远航物流历史合同摘要' }],
    ['one without a category or material id is a shared item by its row id', result([{ id: 'material:x1', title: '合同.pdf' }]), '远航',
      { kind: 'one', category: 'shared', id: 'x1', title: '合同.pdf' }],
    ['several whose titles carry the query: their category searched for it', result([m('a', '星河零售试点数据口径', 'shared'), m('b', '星河零售门店分布', 'shared')]), ' 星河零售 ',
      { kind: 'list', category: 'shared', query: '星河零售' }],
    ['several, one title without the query: the category unsearched', result([m('a', '星河零售试点数据口径', 'shared'), m('b', '门店分布', 'shared')]), '星河零售',
      { kind: 'list', category: 'shared', query: '' }],
    ['several across categories: the one holding most', result([m('a', 'A 汇报', 'report'), m('b', 'A 周报', 'report'), m('c', 'A 摘要', 'shared')]), 'A',
      { kind: 'list', category: 'report', query: 'A' }],
    ['none counted', result([]), 'A', null],
  ])('%s', (_name, r, query, target) => {
    expect(materialsTarget(r, buildPersonalSignals(null, r), query)).toEqual(target);
  });

  it('counts only the materials the signals hold (twelve at most)', () => {
    const r = result([m('a', 'A1', 'shared'), m('b', 'A2', 'shared')], 11);
    expect(materialsTarget(r, buildPersonalSignals(null, r), 'A')).toEqual({ kind: 'one', category: 'shared', id: 'a', title: 'A1' });
  });
});

describe('follow', () => {
  const ref = { type: 'customer', id: 'C-1', binding_digest: '' };
  it.each([
    ['a page that could not be opened', { status: 'unavailable', candidates: [] }, null, false],
    ['a choice among candidates', { status: 'ready', candidates: [{}, {}] }, null, false],
    ['a search that found nothing', { status: 'ready', candidates: [] }, null, false],
    ['a candidate chosen from the choice', { status: 'ready', candidates: [{}, {}] }, ref, true],
    ['one object', { status: 'ready', candidates: [{}] }, ref, true],
    ['while verifying', null, null, true],
  ])('offered on %s: %s', (_, objectResolve, selectedObjectRef, offered) => {
    expect(followOffered({ objectResolve, selectedObjectRef })).toBe(offered);
  });

  it.each([
    [false, null, true, '已发送关注请求，Quor 正在生成左栏关注卡（稍后刷新左栏可见）。'],
    [true, null, false, '已发送取消关注请求，Quor 会移除左栏关注卡。'],
    [false, 'busy', true, '关注请求发送失败：操作没有完成（busy），请稍后重试'],
    [true, '运行时正忙', false, '取消关注请求发送失败：运行时正忙'],
  ])('following %s, failure %s', async (following, failure, sent, text) => {
    const calls: unknown[] = [];
    const api = { followObject: async (name: string, follow: boolean) => { calls.push([name, follow]); if (failure) throw new Error(failure); } };
    const outcome = await requestFollow(api, '华东能源', following).then((t) => t, (e: Error) => e.message);
    expect(outcome).toBe(text);
    expect(calls).toEqual([['华东能源', sent]]);
  });
});

describe('formatters', () => {
  it.each([
    ['1234567.891', '1,234,567.89'],
    ['1,200', '1,200'],
    [12.5, '12.5'],
    ['约 12 万', '约 12 万'],
  ])('number %s', (input, shown) => {
    expect(formatNumber(input)).toBe(shown);
  });

  it('whole cents from the decimal text', () => {
    expect([cents('1.005'), cents('0.1'), cents(0.29), cents('1,234.5'), cents('-2.675'), cents('x')]).toEqual([101, 10, 29, 123450, -268, null]);
  });

});

describe('diagnosis tab sourcing', () => {
  const diagnosis = {
    key_risks: [{ value: '验收延期', evidence_quote: '客户未签字' }, { value: 'Unknown' }, ' ', '回款慢'],
    opportunities: 'UNKNOWN',
    next_actions: ['约客户', { value: 'unknown' }],
  };

  it('from the judgement when it names any risk, opportunity or action; actions under what they address', () => {
    const brief: Brief = {
      diagnosis,
      judgement: read<Brief['judgement']>({
        risks: [{ statement: '验收延期', item_key: 'r-accept' }, { statement: '回款慢' }],
        opportunities: [{ statement: '二期扩容' }],
        recommended_actions: [
          { statement: '约验收会', addresses: ['r-accept', 'opportunity-1'] },
          { statement: '催款', addresses: ['risk-2'] },
          { statement: '整理材料', addresses: ['nothing-shown'] },
        ],
      }),
    };
    const e = diagnosisTabEntries(brief);
    expect(e.source).toBe('judgement');
    expect(e.risks.map((r) => r.key)).toEqual(['r-accept', 'risk-2']);
    expect(Object.fromEntries(Object.entries(e.actionsFor).map(([k, v]) => [k, v.map((a) => a.text)])))
      .toEqual({ 'r-accept': ['约验收会'], 'opportunity-1': ['约验收会'], 'risk-2': ['催款'] });
    expect(e.otherActions.map((a) => a.text)).toEqual(['整理材料']);
    expect(diagnosisCount(brief)).toBe(2);
  });

  it('from the diagnosis otherwise, dropping empty and "unknown" values in any case', () => {
    for (const brief of [{ diagnosis, judgement: { risks: [] } }, { diagnosis, judgement: { risks: [{ statement: 'x' }] }, artifact_status: { judgement: 'unreadable' } }] as Brief[]) {
      const e = diagnosisTabEntries(brief);
      expect(e.source).toBe('diagnosis');
      expect(e.risks.map((r) => [r.key, r.text])).toEqual([['risk-1', '验收延期'], ['risk-2', '回款慢']]);
      expect(e.opportunities).toEqual([]);
      expect(e.otherActions.map((a) => a.text)).toEqual(['约客户']);
    }
  });

  it('count: none while the judgement is unreadable or nothing is known', () => {
    expect(diagnosisCount({ diagnosis })).toBe(2);
    expect(diagnosisCount({ diagnosis, artifact_status: { judgement: 'unreadable' } })).toBeNull();
    expect(diagnosisCount({ diagnosis, artifact_status: { diagnosis: 'unreadable' } })).toBeNull();
    expect(diagnosisCount(null)).toBeNull();
  });
});

describe('counts of the read reply', () => {
  // A relation's total, an amount row's line count and the bounds of a breakdown are whole numbers 0 or more, else not shown.
  it.each([['negative', -1], ['fractional', 2.5], ['a text', '3']])('a count that is %s is left out', (_n, count) => {
    const brief = readReplyOf({
      status: 'ready',
      brief: {
        relationship_sections: [{ key: 'projects', items: [{ id: 'p1', title: '一期' }], total: count, read_count: count }],
        amount_breakdown: { rows: [{ product: '储能', line_count: count }], bounded: { total: count, shown: count } },
      },
    }).brief!;
    const section = brief.relationship_sections![0];
    expect([section.total, section.read_count]).toEqual([undefined, undefined]);
    expect(relationView(section).countText).toBe('共 1');
    expect(brief.amount_breakdown).toEqual({ rows: [{ product: '储能' }], bounded: {} });
  });
});
