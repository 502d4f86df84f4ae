import { describe, expect, it } from 'vitest';
import type { Intent } from '../../shared/intentIcons';
import type { AttentionItem } from '../../shared/startPage/model';
import { read } from '../../test/runtimeTexts';
import { attentionView, detailBody, detailHasComposer, detailMessage, intentAccent, offeredIntents, whichHome, type AttentionRadar } from './model';

describe('which home', () => {
  it.each([
    ['no feed yet', null, null, 'intent'],
    ['feed "absent"', { status: 'absent' }, null, 'intent'],
    ['feed "absent" but the read failed', { status: 'absent' }, 'boom', 'attention'],
    ['no feed and the read failed', null, 'boom', 'attention'],
    ['feed "empty"', { status: 'empty' }, null, 'attention'],
    ['feed "ready"', { status: 'ready', items: [] }, null, 'attention'],
  ] as const)('%s', (_, feed, error, want) => expect(whichHome(feed as AttentionRadar | null, error)).toBe(want));
});

describe('attention home', () => {
  const item = { item_id: 'i1', title: '华东回款' };
  const standing = [{ item_id: 's1', title: '逾期回款' }, { item_id: 's2', title: '未开票' }];
  it.each([
    ['ready with items', { status: 'ready', items: [item], standing, updated_date: '12月14日' }, null, false,
      { heading: '今天你需要关注的 1 件事', date: '12月14日', standing: 2, loadingLine: false, emptyText: null }],
    ['ready, no items, two standing facts', { status: 'ready', items: [], standing }, null, false,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: false, emptyText: 'Attention Radar 尚无今日内容，生成后会显示在这里。' }],
    ['items but not ready: no count, no standing block', { status: 'stale', items: [item], standing }, null, false,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: false, emptyText: null }],
    ['empty', { status: 'empty' }, null, false,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: false, emptyText: '今天没有需要你关注的事。这里只放只有你能处理的事。' }],
    ['unavailable', { status: 'unavailable' }, null, false,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: false, emptyText: '今天没读上。重试一下，不影响你直接用对话框。' }],
    ['load error', null, 'boom', false,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: false, emptyText: '今天没读上。重试一下，不影响你直接用对话框。' }],
    ['a failed reload after an "empty" read', { status: 'empty' }, 'boom', false,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: false, emptyText: '今天没读上。重试一下，不影响你直接用对话框。' }],
    ['loading without items', { status: 'ready', items: [] }, null, true,
      { heading: 'Attention Radar', date: '今日', standing: 0, loadingLine: true, emptyText: null }],
    ['loading with items keeps them, no loading line', { status: 'ready', items: [item] }, null, true,
      { heading: '今天你需要关注的 1 件事', date: '今日', standing: 0, loadingLine: false, emptyText: null }],
  ] as const)('%s', (_, feed, error, loading, want) => {
    const v = attentionView(feed as AttentionRadar | null, error, loading);
    expect({ heading: v.heading, date: v.date, standing: v.standing.length, loadingLine: v.loadingLine, emptyText: v.emptyText }).toEqual(want);
  });
});

describe('intents', () => {
  it('"feedback" is never offered; accents by id with one default', () => {
    const intents = ['question', 'feedback', 'weekly'].map((id) => ({ id, title: id }) as unknown as Intent);
    expect(offeredIntents(intents).map((i) => i.id)).toEqual(['question', 'weekly']);
    expect(['meeting', 'weekly', 'interview', 'opportunity', 'offering', 'question', 'constructor'].map(intentAccent)).toEqual([
      'c-accent-meeting', 'c-accent-weekly', 'c-accent-interview', 'c-accent-opportunity', 'c-accent-offering', 'c-accent-default', 'c-accent-default',
    ]);
  });
});

describe('attention detail', () => {
  const item = read<AttentionItem>({ item_id: 'i1', title: '华东回款', why_now: '逾期 3 天', why_you: '你是负责人', next_action: '联系财务', source_kind: 'collection' });
  it('the message lists the item and the question, or asks to start from the files', () => {
    expect(detailMessage(item, ' 先看合同 ', 0)).toBe(
      '关于今天的Attention事项「华东回款」：\n为什么现在：逾期 3 天\n为什么找我：你是负责人\n建议下一步：联系财务\n我的问题：先看合同');
    expect(detailMessage(item, '', 1)?.endsWith('\n请先基于以上事项和我附上的材料梳理当前状态。')).toBe(true);
    expect(detailMessage(item, '  ', 0)).toBeNull();
  });

  it.each([
    ['plain item', item, null, '这件事目前在你手上：联系财务。先把状态和你要的判断说出来，Quor 会接着往下走。', true],
    ['S2M item', read<AttentionItem>({ ...item, destination: { kind: 's2m', s2m_inbox_item_id: 'x' } }), null, '这件事目前在你手上：联系财务。先把状态和你要的判断说出来，Quor 会接着往下走。', false],
    ['a next action already ending in a stop keeps one', read<AttentionItem>({ ...item, next_action: '联系财务。 ' }), null, '这件事目前在你手上：联系财务。先把状态和你要的判断说出来，Quor 会接着往下走。', true],
    ['S2M lookup failed', read<AttentionItem>({ ...item, destination: { kind: 's2m' } }), 'S2M事项暂时无法读取，请稍后再试。', 'S2M事项暂时无法读取，请稍后再试。', false],
  ] as const)('%s', (_, it_, error, body, composer) => {
    expect(detailBody(it_, error)).toBe(body);
    expect(detailHasComposer(it_, error)).toBe(composer);
  });
});
