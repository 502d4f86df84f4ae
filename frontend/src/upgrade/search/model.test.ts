import { describe, expect, it } from 'vitest';
import { artifactOpen, directoryRoundRobin, enterAction, mergeSearch, moveFocus, openAction, scopeTabs, stateText, typeLabel, type SearchRow } from './model';

const row = (type: string, id: string, title = id, extra: Partial<SearchRow> = {}): SearchRow => ({ type, id, title, ...extra });

describe('search rows', () => {
  const local = [row('session', 's1', '华东订单', { session_id: 's1' }), row('view', 'e1', '回款', { subtitle: '华东 Q4' }), row('session', 's2', '其他', { session_id: 's2' })];
  const remote = [row('session', 's1', '华东订单'), row('artifact', 'a1', '周报', { session_id: 's1' }), row('item', 'i1', '跟进华东'), row('session', 's3', '华东复盘', { session_id: 's3' })];

  it('local matches first, then remote rows except sessions already listed', () => {
    expect(mergeSearch('华东', local, [row('object', 'o1')], remote).map((r) => r.id)).toEqual(['s1', 'e1', 'a1', 'i1', 's3']);
  });

  it('a directory object the last object search found too is listed once', () => {
    const objects = [row('object', 'customer:c1'), row('object', 'customer:c2')];
    const rows = mergeSearch('', [], objects, [row('object', 'customer:c1'), row('artifact', 'artifact:a1')]);
    expect(rows.map((r) => `${r.type}:${r.id}`)).toEqual(['object:customer:c1', 'object:customer:c2', 'artifact:artifact:a1']);
  });

  it.each([
    ['its artifact id names an output of the conversation: preview', { session_id: 's1', artifact_id: 'a1' }, { kind: 'preview', artifact: { id: 'a1', title: '周报' } }],
    ['the row id without its prefix names it', { session_id: 's1' }, { kind: 'preview', artifact: { id: 'a1', title: '周报' } }],
    ['no such output, a local path: open the file', { session_id: 's1', artifact_id: 'gone', local_path: '/tmp/周报.docx' }, { kind: 'local', path: '/tmp/周报.docx' }],
    ['no such output and no path', { session_id: 's1', artifact_id: 'gone' }, { kind: 'unavailable' }],
    ['neither a conversation nor a path', { artifact_id: 'gone' }, { kind: 'missing' }],
  ])('an output result whose %s', (_n, extra, want) => {
    expect(artifactOpen(row('artifact', 'artifact:a1', '周报', extra), [{ id: 'a0' }, { id: 'a1', title: '周报' }])).toEqual(want);
  });

  it('an empty query lists every local row, then directory objects', () => {
    expect(mergeSearch(' ', local, [row('object', 'o1')], []).map((r) => r.id)).toEqual(['s1', 'e1', 's2', 'o1']);
  });

  it('takes up to 20 directory objects in turn from each category', () => {
    const cat = (p: string, n: number) => Array.from({ length: n }, (_, i) => row('object', `${p}${i}`));
    expect(directoryRoundRobin([cat('a', 2), cat('b', 1), cat('c', 3)]).map((r) => r.id)).toEqual(['a0', 'b0', 'c0', 'a1', 'c1', 'c2']);
    expect(directoryRoundRobin([cat('a', 30), cat('b', 30)])).toHaveLength(20);
  });

  it('tabs: six fixed, then other scopes present', () => {
    const tabs = scopeTabs([row('session', 's'), row('proposal', 'p'), row('action', 'a'), row('knowledge', 'k'), row('weird', 'w')]);
    expect(tabs).toEqual([
      { scope: '全部', count: 5 }, { scope: '会话', count: 1 }, { scope: '正在经营', count: 0 }, { scope: '经营本体', count: 0 },
      { scope: '待办', count: 2 }, { scope: '产出', count: 0 }, { scope: '企业知识', count: 1 }, { scope: '其他', count: 1 },
    ]);
    expect(['session', 'proposal', 'source', 'x'].map(typeLabel)).toEqual(['最近的对话', '待确认', '原始材料', '线索']);
  });

  it.each([
    ['loading', 0, 'x', 0, '正在查找'], ['failed', 0, 'x', 0, '搜索失败，请稍后重试'],
    ['ready', 0, 'x', 3, '当前范围没有匹配结果。请更换关键词或搜索范围。'], ['ready', 0, '', 0, '当前没有可搜索内容'],
    ['loading', 2, 'x', 2, null],
  ] as const)('state %s with %d rows', (status, shown, query, total, want) => expect(stateText(status, shown, query, total)).toBe(want));
});

describe('keys and opening', () => {
  it.each([
    [-1, 'ArrowDown', 3, 0], [2, 'ArrowDown', 3, 2], [0, 'ArrowUp', 3, -1], [-1, 'ArrowUp', 3, -1], [-1, 'ArrowDown', 0, -1],
  ] as const)('from %d %s of %d → %d', (i, key, n, want) => expect(moveFocus(i, key, n)).toBe(want));

  it('Enter opens the first object only in the 经营本体 scope', () => {
    const o = row('object', 'o1');
    expect(enterAction('经营本体', [o])).toEqual({ kind: 'open', row: o });
    expect(enterAction('全部', [o])).toEqual({ kind: 'submit' });
    expect(enterAction('经营本体', [])).toEqual({ kind: 'submit' });
  });

  it.each([
    [row('view', 'e'), 'entry'], [row('object', 'o'), 'object'], [row('artifact', 'a', 'x', { session_id: 's' }), 'artifact'],
    [row('item', 'i', 'x', { session_id: 's9' }), 'session'], [row('session', 's1'), 'session'],
  ])('%j → %s', (r, kind) => expect(openAction(r).kind).toBe(kind));

  it('a result without a session starts a question about it', () => {
    expect(openAction(row('item', 'i', '回款计划'))).toEqual({ kind: 'ask', intent: 'question', text: '帮我看一下「回款计划」：它现在的状态、风险和下一步是什么？' });
  });
});
