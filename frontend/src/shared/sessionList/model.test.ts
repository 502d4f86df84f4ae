import { describe, expect, it } from 'vitest';
import type { SessionRecord } from '../sessionFilter';
import { runtimeText as rt, type RuntimeText } from '../displayText';
import {
  canCreateGroup, clampName, createdGroupId, droppedSessionId, groupNameKey, groupNameProblem, groupSessions,
  page, recentExpandedByDefault, rowMark, showLoadingRows,
} from './model';
import { groupsOf } from '../workspace/types';

const s = (id: string, updatedAt: string, extra: Partial<SessionRecord> = {}): SessionRecord => ({ session_id: id, updatedAt, ...extra });

describe('grouping and order', () => {
  const sessions = [
    s('a', '2026-12-01T10:00:00Z'), s('b', '2026-12-03T10:00:00Z'), s('c', '2026-12-02T10:00:00Z'),
    s('d', '2026-12-05T10:00:00Z'), s('e', '2026-11-01T10:00:00Z'),
    s('view', '2026-12-09', { session_kind: 'view' }), s('quor-sys', '2026-12-09'),
    s('bound', '2026-12-09', { entry: { stable_id: 'x' } }),
  ];

  it('lists known members once, newest first; orders groups by their newest member, else their own times', () => {
    const view = groupSessions(sessions, [
      { id: 'g1', title: rt('旧'), session_ids: ['a', 'a', 'missing', 'c'] },
      { id: 'g2', title: rt('新'), session_ids: ['d'] },
      { id: 'g3', title: rt('空'), session_ids: ['missing', 'view'], updated_at: '2026-12-04T00:00:00Z' },
      { id: 'g4', title: rt('更空'), session_ids: [], created_at: '2026-11-30T00:00:00Z' },
      { id: 'g5', title: rt('无时间') },
    ]);
    expect(view.groups.map((g) => [g.id, g.sessions.map((x) => x.session_id)])).toEqual([
      ['g2', ['d']], ['g3', []], ['g1', ['c', 'a']], ['g4', []], ['g5', []],
    ]);
    expect(view.recent.map((x) => x.session_id)).toEqual(['b', 'e']);
  });

  it('compares update times as text', () => {
    const view = groupSessions([s('x', '2026-12-09'), s('y', '2026-12-10T00:00:00Z'), s('z', '')], []);
    expect(view.recent.map((r) => r.session_id)).toEqual(['y', 'x', 'z']);
  });

  it('opens 最近会话 by itself only for the open session', () => {
    const view = groupSessions(sessions, [{ id: 'g1', title: rt('G'), session_ids: ['a'] }]);
    expect(recentExpandedByDefault(view, 'b')).toBe(true);
    expect(recentExpandedByDefault(view, 'a')).toBe(false);
    expect(recentExpandedByDefault(view, null)).toBe(false);
  });

  it('loading rows only while nothing is known', () => {
    expect(showLoadingRows(true, [], [])).toBe(true);
    expect(showLoadingRows(true, [{}], [])).toBe(false);
    expect(showLoadingRows(false, [], [])).toBe(false);
  });

  it.each([
    ['done', false, 'done'], ['waiting_user', false, 'done'], ['failed', false, 'failed'], ['running', false, 'running'], ['queued', false, 'pending'], [undefined, false, 'pending'],
    // A conversation whose recording runs reads as running, whatever its last run left.
    ['done', true, 'running'], ['waiting_user', true, 'running'], ['failed', true, 'running'],
  ] as const)(
    'status %s, recording %s → %s', (status, recording, mark) => expect(rowMark(status, recording)).toBe(mark));
});

describe('paging', () => {
  const items = Array.from({ length: 17 }, (_, i) => i);
  it.each([[0, 5, true], [1, 15, true], [2, 17, false]])('after %d clicks: %d rows, more %s', (clicks, n, more) => {
    const p = page(items, clicks);
    expect(p.shown).toHaveLength(n);
    expect(p.more).toBe(more);
  });
});

describe('group names', () => {
  const groups = [{ id: 'g1', title: rt('  华东   客户 ') }, { id: 'g2', title: rt('A'.repeat(32) + 'tail') }];
  it.each([
    ['华东 客户', null, '分组名称已存在，请修改后再保存。'],
    ['华东\t客户', null, '分组名称已存在，请修改后再保存。'],
    ['华东客户', null, null],
    ['a'.repeat(32) + 'other', null, '分组名称已存在，请修改后再保存。'],
    ['华东 客户', 'g1', null],
    ['', null, null],
  ])('%j (renaming %s)', (name, renaming, want) => {
    expect(groupNameProblem(name, groups, renaming ?? undefined)).toBe(want);
  });

  it('normal form and the 48-character field', () => {
    expect(groupNameKey('  Ab  C ')).toBe('ab c');
    expect(clampName('名'.repeat(50))).toBe('名'.repeat(48));
  });

  it('the 51st group cannot be created', () => {
    expect(canCreateGroup(Array(49).fill({}))).toBe(true);
    expect(canCreateGroup(Array(50).fill({}))).toBe(false);
  });
});

describe('a groups reply of the wrong shape', () => {
  it('keeps only the group records and the ungrouped ids that are texts', () => {
    const groups = groupsOf({ version: 1, groups: [{ id: 'g1', title: '项目' }, null, 'g2', [], { title: '无编号' }], ungrouped_session_ids: ['a', null, {}] });
    expect(groups.groups).toEqual([{ id: 'g1', title: '项目' }, { title: '无编号' }]);
    expect(groups.ungrouped_session_ids).toEqual(['a']);
    expect(groupNameProblem('项目', groups.groups)).toBe('分组名称已存在，请修改后再保存。');
  });
});

describe('moving into a new group', () => {
  const g1 = { id: 'g1', title: rt('项目') };
  it.each([
    ['the group that was not there before', [g1], [{ id: 'g9', title: rt('项目') }, g1], 'g9'],
    ['else the last group of that title', [g1, { id: 'g2' }, { id: 'g3' }], [g1, { id: 'g2', title: rt('项目') }, { id: 'g3', title: rt('其他') }], 'g2'],
    ['nothing fits', [g1], [{ id: 'g1', title: rt('别的') }], null],
    ['a group that lost its id is never the target', [g1], [{ id: 'g1', title: rt('别的') }, { title: rt('项目') } as { id: string; title: RuntimeText }], null],
  ])('%s', (_, before, after, want) => expect(createdGroupId(before, after, '项目')).toBe(want));
});

describe('drops', () => {
  const listed = [{ session_id: 's1' }];
  it.each([['s1', 's1'], [' s1\n', 's1'], ['s2', null], ['', null], [undefined, null], ['https://x.test', null]])(
    '%j → %s', (text, want) => expect(droppedSessionId(text, listed)).toBe(want));
});
