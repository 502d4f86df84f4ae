import { describe, expect, it } from 'vitest';
import type { SessionRecord } from '../../shared/sessionFilter';
import { dropdownView, groupExpanded, initialListUi, searchCategory, secondLine, sidebarView, groupSessions } from './model';
import { runtimeText as rt } from '../../shared/displayText';

const s = (id: string, updatedAt: string, extra: Partial<SessionRecord> = {}): SessionRecord => ({ session_id: id, updatedAt, ...extra });

describe('groups shown expanded', () => {
  const sessions = [s('a', '3'), s('b', '2')];
  const groups = [
    { id: 'empty', title: rt('空'), session_ids: [], updated_at: '9' },
    { id: 'g1', title: rt('一'), session_ids: ['a'] },
    { id: 'g2', title: rt('二'), session_ids: ['b'] },
  ];
  const view = groupSessions(sessions, groups);
  it.each([
    ['nothing touched: the first group with sessions', {}, { empty: false, g1: true, g2: false }],
    ['the user opened another group', { g2: true }, { empty: false, g1: false, g2: true }],
    ['the user folded the first one', { g1: false }, { empty: false, g1: false, g2: false }],
    ['the user opened the empty one', { empty: true }, { empty: true, g1: false, g2: false }],
  ] as const)('%s', (_, toggled, want) => {
    const ui = { ...initialListUi(), toggled };
    expect(Object.fromEntries(['empty', 'g1', 'g2'].map((id) => [id, groupExpanded(id, view, ui)]))).toEqual(want);
  });
});

describe('paging', () => {
  it('12 ungrouped sessions show 5, then all 12 after one 展开', () => {
    const sessions = Array.from({ length: 12 }, (_, i) => s(`s${i}`, String(100 + i)));
    const first = sidebarView(sessions, [], initialListUi());
    expect(first.ungrouped.map((x) => x.session_id)).toEqual(['s11', 's10', 's9', 's8', 's7']);
    expect(first.moreUngrouped).toBe(true);
    const after = sidebarView(sessions, [], { ...initialListUi(), ungroupedPages: 1 });
    expect(after.ungrouped).toHaveLength(12);
    expect(after.moreUngrouped).toBe(false);
  });

  it('5 groups and 5 sessions of the open group at first; a folded group lists nothing', () => {
    const sessions = Array.from({ length: 7 }, (_, i) => s(`s${i}`, `2026-12-1${i}`));
    const groups = Array.from({ length: 7 }, (_, i) => ({ id: `g${i}`, title: rt(`G${i}`), session_ids: i === 0 ? sessions.map((x) => x.session_id) : [], created_at: `2026-11-0${i}` }));
    const view = sidebarView(sessions, groups, initialListUi());
    expect(view.groups.map((g) => g.group.id)).toEqual(['g0', 'g6', 'g5', 'g4', 'g3']);
    expect(view.moreGroups).toBe(true);
    expect(view.groups[0]).toMatchObject({ expanded: true, more: true });
    expect(view.groups[0].sessions).toHaveLength(5);
    expect(view.groups[1]).toMatchObject({ expanded: false, sessions: [], more: false });
    expect(view.groupCount).toBe(7);
  });
});

describe('search drop-down', () => {
  it.each([
    ['view', '我们正在经营的'], ['session', '最近的对话'], ['proposal', '待确认'], ['source', '原始材料'],
    ['knowledge', '企业知识'], ['object', '线索'], [undefined, '线索'], ['toString', '线索'],
  ])('category of %s is %s', (type, want) => expect(searchCategory(type)).toBe(want));

  const results = [{ id: 'r1', type: 'session', title: rt('华东续约'), subtitle: rt('昨天') }, { id: 'r2', type: 'knowledge', title: rt('报价规则'), subtitle: rt(' ') }];
  it.each([
    ['blank field: no drop-down', '  ', 'ready', results, true, null],
    ['loading: no aggregate line', '华东', 'loading', [], true, { kind: 'loading', aggregate: null }],
    ['typed, search not yet sent: still finding, not "nothing found"', '华东', 'idle', [], true, { kind: 'loading', aggregate: null }],
    ['failed reads as nothing found', '华东', 'failed', [], true, { kind: 'empty', aggregate: '查看「华东」的全部聚合（回车）' }],
    ['no workbench, no aggregate line', ' 华东 ', 'ready', [], false, { kind: 'empty', aggregate: null }],
  ] as const)('%s', (_, text, status, rs, workbench, want) => {
    expect(dropdownView(text, status, rs, workbench)).toEqual(want);
  });

  it('rows read "category · subtitle", the category alone without a subtitle', () => {
    const view = dropdownView('华东', 'ready', results, false);
    expect(view?.kind === 'results' && view.rows.map((r) => [r.title, r.meta])).toEqual([['华东续约', '最近的对话 · 昨天'], ['报价规则', '企业知识']]);
  });
});

it.each([
  [{ last_message_text: rt('好的'), progress: '进行中' }, '好的'],
  [{ last_message_text: rt('  '), progress: '进行中' }, '进行中'],
  [{}, ''],
])('second line %#', (extra, want) => expect(secondLine(s('x', '1', extra))).toBe(want));
