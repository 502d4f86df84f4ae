import { describe, expect, it } from 'vitest';
import { parseOverview } from '../../shared/overview/model';
import { memoTime, panelContent } from './model';

const MEMO = '# 客户\n## 远航物流续约\n> 续约\n报价周三前发出\n## 星河零售\n验收\n# L2C 流程\n## 回款节奏\n月底\n';

describe('operating-overview panel', () => {
  it('groups in memo order with their counts and looks; a custom key takes the look its pattern names', () => {
    const c = panelContent(parseOverview(MEMO, 1), false);
    expect(c.kind === 'groups' && c.groups.map((g) => [g.title, g.style, g.entries.length])).toEqual([
      ['客户', '客户', 2], ['L2C 流程', '经营链路', 1],
    ]);
  });

  it.each([
    ['parse failure wins over loading', parseOverview('just prose', 1), true, { kind: 'parse-failed' }],
    ['no memo yet, loading', null, true, { kind: 'loading', text: '正在生成你的经营视图…' }],
    ['blank memo, loading', parseOverview('', null), true, { kind: 'loading' }],
    ['no entries, idle', parseOverview('', null), false, { kind: 'none', lines: ['Quor 还没有生成经营视图。', '可以在主页对话框告诉它：“盘一下我现在在经营什么”。'] }],
    ['entries stay listed while reloading', parseOverview(MEMO, 1), true, { kind: 'groups' }],
  ])('%s', (_, overview, loading, expected) => {
    expect(panelContent(overview, loading)).toMatchObject(expected);
  });

  it('the heading shows the memo time only when it is known', () => {
    expect([memoTime(null), memoTime(parseOverview(MEMO, null)), memoTime(parseOverview(MEMO, 0)), memoTime(parseOverview(MEMO, 1_700_000_000_000))])
      .toEqual([null, null, null, 1_700_000_000_000]);
  });
});
