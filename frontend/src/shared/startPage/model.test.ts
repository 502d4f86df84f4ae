import { describe, expect, it } from 'vitest';
import { read } from '../../test/runtimeTexts';
import {
  createdDay,
  chooseIntent, composerPlaceholder, detailEyebrow, detailMessage, dueRank, launcherIntents, matchS2m, memberItem,
  normalizeHomeBriefFeed, radarItems, radarSections, sortActionItems, splitTitle, standingItems, standingMembers, startHeader, startLayout,
  todoDue, todoTitle, visibleTodos, type ActionItem, type AttentionItem,
} from './model';

describe('due rank', () => {
  it.each([
    ['今天', 0], ['明天', 1], ['后天', 2], ['本周', 7], ['下周', 14],
    ['3个工作日内', 3], ['3 个工作日内', 3], ['5工作日内', 5], [' 2 个 工作日内 ', 2],
    ['4天内', 4], ['10 天内', 10], ['2周内', 14], ['第3周', 21], ['第 1 周', 7],
    ['月底', Infinity], ['', Infinity], [undefined, Infinity], ['本周内', Infinity],
  ])('%s → %s', (label, rank) => {
    expect(dueRank(label as string | undefined)).toBe(rank);
  });
});

describe('to-do order and rows', () => {
  const item = (id: string, due: string | undefined, updated: string): ActionItem =>
    read<ActionItem>({ id, updated_at: updated, frontmatter: due === undefined ? {} : { due_label: due } });
  const items = [
    item('a', undefined, '2026-12-14T08:00:00Z'),
    item('b', '本周', '2026-12-10T08:00:00Z'),
    item('c', '3个工作日内', '2026-12-01T08:00:00Z'),
    item('e', '明天', '2026-12-12T08:00:00Z'),
    item('d', '明天', '2026-12-12T08:00:00Z'),
    item('f', '明天', '2026-12-13T08:00:00Z'),
    item('g', '奇怪的标签', '2026-12-14T09:00:00Z'),
  ];

  it('sorts by rank, then the newest update, then the id; three working days before 本周', () => {
    expect(sortActionItems(items).map((i) => i.id)).toEqual(['f', 'd', 'e', 'c', 'b', 'g', 'a']);
  });

  it('shows three beside radar items, else six', () => {
    expect(visibleTodos(items, true).map((i) => i.id)).toEqual(['f', 'd', 'e']);
    expect(visibleTodos(items, false)).toHaveLength(6);
  });

  it.each([
    [{ id: '1', body: '正文第一行\n第二行', frontmatter: { title: '  标题 ' } }, '标题'],
    [{ id: '1', body: '\n  正文第一行\n第二行', frontmatter: {} }, '正文第一行'],
    [{ id: '1', body: '  \n' }, '待办事项'],
  ])('title of %j is %s', (it_, title) => {
    expect(todoTitle(read<ActionItem>(it_))).toBe(title);
  });

  // Noon of 16 December in Shanghai; the day labels are the to-do page's.
  const NOW = Date.parse('2026-12-16T04:00:00Z');
  it.each([
    [{ id: '1', updated_at: '2026-12-14T08:00:00Z', frontmatter: { due_label: '明天' } }, '明天'],
    [{ id: '1', updated_at: '2026-12-15T05:30:42.947Z', frontmatter: {} }, '昨天'],
    [{ id: '1', updated_at: '2026-12-16T03:30:00Z', frontmatter: { due_label: '  ' } }, '刚刚'],
    [{ id: '1', updated_at: '2026-11-02T05:30:00Z' }, '11月2日'],
    [{ id: '1', updated_at: '上周五' }, '上周五'],
    [{ id: '1', updated_at: '昨天\u202e午下\u0007' }, '昨天午下'],
    [{ id: '1' }, '未办'],
  ])('due text of %j is %s', (it_, due) => {
    expect(todoDue(it_ as ActionItem, NOW)).toBe(due);
  });
});

describe('layout, header and launcher', () => {
  it.each([
    [{ status: 'ready', items: [{ item_id: 'x', title: '续约' }] }, 0, 'board', 1],
    [{ status: 'ready', items: [] }, 2, 'board', 0],
    [{ status: 'empty', items: [{ item_id: 'x', title: '续约' }] }, 0, 'welcome', 0],
    [{ status: 'unavailable' }, 0, 'welcome', 0],
    [null, 0, 'welcome', 0],
  ])('radar %j with %i to-dos → %s', (radar, todos, layout, count) => {
    const n = radarItems({ attention_radar: radar as never }).length;
    expect(n).toBe(count);
    expect(startLayout(n, todos)).toBe(layout);
  });

  it('header counts the radar items', () => {
    expect(startHeader(2).title).toBe('你好，今天有 2 件事需要你关注');
    expect(startHeader(0)).toEqual({ title: '你好，今天要处理什么？', sub: '选一个任务开始，或者直接说你的需求，文字、文件都行。' });
  });

  it('never offers feedback and never selects weekly', () => {
    const intents = [{ id: 'weekly' }, { id: 'meeting', placeholder: '贴上会议纪要…' }, { id: 'feedback' }];
    expect(launcherIntents(intents).map((i) => i.id)).toEqual(['weekly', 'meeting']);
    expect(chooseIntent('meeting', 'weekly')).toEqual({ kind: 'weekly' });
    expect(chooseIntent(null, 'meeting')).toEqual({ kind: 'select', selected: 'meeting' });
    expect(chooseIntent('meeting', 'meeting')).toEqual({ kind: 'select', selected: null });
    expect(composerPlaceholder(intents, 'meeting')).toBe('贴上会议纪要…');
    expect(composerPlaceholder(intents, null)).toBe('说事、贴原话、拖文件都行；输入 / 可调用 Skill；输入@可引用材料');
  });
});

describe('attention radar', () => {
  it.each([
    ['远航物流 · 待签约', '远航物流', '待签约'],
    ['远航物流 · 续约 · 待签约', '远航物流 · 续约', '待签约'],
    ['远航物流 · 一二三四五六七八九十', '远航物流', '一二三四五六七八九十'],
    ['远航物流 · 一二三四五六七八九十一', '远航物流 · 一二三四五六七八九十一', null],
    [' · 待签约', ' · 待签约', null],
    ['远航物流 · ', '远航物流 · ', null],
    ['远航物流', '远航物流', null],
  ])('%s splits into %s / %s', (title, name, status) => {
    expect(splitTitle(title)).toEqual({ name, status });
  });

  it('leaves out rows and members without a title to show or open', () => {
    const feed = normalizeHomeBriefFeed({
      attention_radar: {
        status: 'ready',
        items: [{ item_id: 'a', title: { zh: '续约' } }, { item_id: 'b', title: '  ' }, { item_id: 'c' }, { item_id: 'd', title: '远航物流 · 待签约' }],
        standing: [
          { item_id: 's1', title: ['逾期'] },
          { item_id: 's2', title: '逾期回款', cohort: { members: [{ name: { zh: '星河' }, object_id: 'x' }, { name: '北辰能源', object_id: 'y' }, { object_id: 'z' }] } },
        ],
      },
    });
    expect(radarItems(feed).map((i) => i.item_id)).toEqual(['d']);
    expect(standingItems(feed).map((i) => i.item_id)).toEqual(['s2']);
    expect(standingMembers(standingItems(feed)[0], true).members.map((m) => m.object_id)).toEqual(['y']);
  });

  it('lists the non-empty sections in order', () => {
    const item = read<AttentionItem>({ item_id: 'a', next_action: '打电话', why_now: '', why_you: '你是负责人', source_kind: 'unknown-kind' });
    expect(radarSections(item)).toEqual([
      { label: '建议下一步', text: '打电话' },
      { label: '为什么找你', text: '你是负责人' },
      { label: '来自', text: 'Attention' },
    ]);
  });

  const standing = read<AttentionItem>({
    item_id: 'st-1', why_now: '积压三周', why_you: '你是负责人', next_action: '批量确认', lane: 'decision', source_kind: 'l2c',
    cohort: {
      members: Array.from({ length: 12 }, (_, i) => ({
        name: `客户${i + 1}`, object_id: `obj-${i + 1}`, destination: { kind: 'object', object_type: 'customer', object_id: `obj-${i + 1}` },
      })),
    },
  });

  it('shows ten members until expanded', () => {
    const first = standingMembers(standing, false);
    expect(first.members).toHaveLength(10);
    expect(first.more).toBe('展开全部 12 条');
    expect(standingMembers(standing, true)).toEqual({ members: standing.cohort!.members, more: null });
  });

  it('builds a member item from the standing texts and the member destination', () => {
    expect(memberItem(standing, standing.cohort!.members![2])).toEqual({
      item_id: 'st-1:obj-3', title: '客户3', why_now: '积压三周', why_you: '你是负责人', next_action: '批量确认',
      evidence: undefined, lane: 'decision', source_kind: 'l2c',
      destination: { kind: 'object', object_type: 'customer', object_id: 'obj-3' },
    });
  });

  it.each([
    [[{ item_id: 's1' }], 'review'],
    [[], 'unavailable'],
    [[{ item_id: 's1', n: 1 }, { item_id: 's1', n: 2 }], 'unavailable'],
    [[{ item_id: 's2' }], 'unavailable'],
  ])('S2M inbox %j → %s', (items, kind) => {
    expect(matchS2m({ items }, 's1').kind).toBe(kind);
  });
});

describe('attention detail', () => {
  const item = read<AttentionItem>({
    item_id: 'a', title: '远航物流续约 · 待签约', why_now: '报价周三截止', why_you: '你是客户负责人', next_action: '今天发出报价',
    lane: 'decision', source_kind: 'collection', destination: { kind: 's2m', s2m_inbox_item_id: 's1' },
  });

  it('eyebrow names the source, the lane and S2M', () => {
    expect(detailEyebrow(item)).toBe('回款 · 判断 · S2M建议');
    expect(detailEyebrow({ item_id: 'b', lane: 'other', destination: { kind: 'conversation' } })).toBe('Attention · 推进');
  });

  it.each([
    ['  先看报价  ', '我的问题：先看报价'],
    ['   ', '请先基于以上事项和我附上的材料梳理当前状态。'],
  ])('composes the run text for %j', (text, last) => {
    expect(detailMessage(item, text)).toBe([
      '关于今天的Attention事项「远航物流续约 · 待签约」：',
      '为什么现在：报价周三截止',
      '为什么找我：你是客户负责人',
      '建议下一步：今天发出报价',
      last,
    ].join('\n'));
  });
});

describe('created day', () => {
  it.each([
    ['late evening UTC is the next day in Shanghai', '2026-12-13T17:30:00Z', '2026-12-14'],
    ['an offset is honoured', '2026-12-14T01:00:00+09:00', '2026-12-14'],
    ['an offset without colon', '2026-12-13T23:59:00-0100', '2026-12-14'],
    ['a time without a zone keeps its date', '2026-12-13 23:30', '2026-12-13'],
    ['a date stays', '2026-12-13', '2026-12-13'],
    ['anything else as it came, cleaned', '上周', '上周'],
    ['a time no reader reads, without its control and direction characters', '昨天\u202e午下\u0007', '昨天午下'],
  ])('%s', (_, value, want) => expect(createdDay(value)).toBe(want));
});
