import { describe, expect, it } from 'vitest';
import { read, type Plain } from '../../test/runtimeTexts';
import type { Entry } from '../../shared/overview/model';
import { reviewText } from '../../shared/s2m/model';
import type { S2mItem } from '../../shared/s2m/types';
import type { InboxItem } from '../../shared/workpanel/model';
import {
  CLASSIC_RULES, claimPrefix, cockpitMode, cockpitSubtitle, cockpitTitle, homeIsEmpty, inboxGroups, inboxOpen, inboxSubtitle,
  showsBackButton, todoJump, unreadCount,
} from './model';

describe('cockpit modes', () => {
  it.each([
    [{ entryActive: false, conversationOpen: false }, 'home', '收件箱与待跟进'],
    [{ entryActive: true, conversationOpen: false }, 'entry', '这件事的工作台'],
    [{ entryActive: true, conversationOpen: true }, 'entry', '这件事的工作台'],
    [{ entryActive: false, conversationOpen: true }, 'conversation', '产出与待办'],
  ] as const)('%o → %s', (ctx, mode, title) => {
    expect(cockpitMode(ctx)).toBe(mode);
    expect(cockpitTitle(cockpitMode(ctx))).toBe(title);
  });

  it('the unread line shows only at home and only while something is unread', () => {
    expect(cockpitSubtitle('home', 2)).toBe('别人发给我的 · 2 份未读');
    expect(cockpitSubtitle('home', 0)).toBeNull();
    expect(cockpitSubtitle('conversation', 2)).toBeNull();
  });
});

const material = (id: string, extra: Partial<Plain<InboxItem>> = {}): InboxItem => read<InboxItem>({ id, title: id, source_id: `src-${id}`, from: '王敏', ...extra });
const notification = (id: string): InboxItem => read<InboxItem>({ id, notification_id: `n-${id}`, title: id });

describe('material inbox', () => {
  it('groups reports by type before other reports and materials, further types last in order of appearance', () => {
    const groups = inboxGroups([
      material('m1'),
      material('x1', { report_type: 'biweekly' }),
      material('w1', { report_type: 'weekly', type: 'report' }),
      material('r1', { type: 'report', source_id: '' }),
      notification('n1'),
      material('a1', { report_type: 'annual' }),
      material('c1', { category: 'sales_report', source_id: '' }),
      material('y1', { report_type: 'adhoc' }),
      material('d1', { report_type: 'daily' }),
      material('h1', { report_type: 'semiannual' }),
      material('m2', { category: '共享资料' }),
      read<InboxItem>({ id: 'plain', title: 'neither source, category nor report' }),
    ]);
    expect(groups.map((g) => [g.label, g.items.map((i) => i.id)])).toEqual([
      ['周报', ['w1']], ['日报', ['d1']], ['年报', ['a1']], ['报告', ['r1', 'c1']], ['材料', ['m1', 'm2']],
      // Further report types the page has no name for are headed 报告, each in its own group.
      ['报告', ['x1']], ['报告', ['y1']], ['半年报', ['h1']],
    ]);
  });

  it('a further report type with a known name heads its group by that name, an unknown one by 报告', () => {
    expect(inboxGroups([material('s1', { report_type: 'semiannual' }), material('b1', { report_type: 'biweekly' })]).map((g) => g.label)).toEqual(['半年报', '报告']);
  });

  it('a weekly report and two plain materials read 周报 then 材料', () => {
    const groups = inboxGroups([material('m1'), material('w1', { report_type: 'weekly' }), material('m2')]);
    expect(groups.map((g) => g.label)).toEqual(['周报', '材料']);
  });

  it.each([
    [{}, '来自 王敏 · 材料'],
    [{ report_type: 'monthly', period: '2026-11' }, '来自 王敏 · 月报 · 2026-11'],
    [{ report_type: 'quarterly', bucket: 'up_1' }, '来自 王敏 · 季报 · 上 1 级'],
    [{ type: 'report', period: 'W50', bucket: 'down_1' }, '来自 王敏 · 报告 · W50 · 下 1 级'],
    [{ bucket: 'same_group_peer' }, '来自 王敏 · 材料 · 同组其他人'],
    [{ bucket: 'related_to_me' }, '来自 王敏 · 材料 · 和我有关的'],
    [{ bucket: 'cross_region' }, '来自 王敏 · 材料 · 其他'],
    [{ bucket: 'constructor' }, '来自 王敏 · 材料 · 其他'],
    [{ report_type: 'semiannual', period: '2026 上半年' }, '来自 王敏 · 半年报 · 2026 上半年'],
  ] as Array<[Partial<InboxItem>, string]>)('subtitle of %o', (extra, line) => {
    expect(inboxSubtitle(material('i', extra))).toBe(line);
  });

  it('counts unread material items only', () => {
    expect(unreadCount([material('a', { unread: true }), material('b'), { ...notification('n'), unread: true }])).toBe(1);
  });

  it('a row without a source id opens its file with the system', () => {
    expect(inboxOpen(material('a'))).toEqual({ kind: 'source' });
    expect(inboxOpen(material('a', { source_id: '', category: 'x', file_path: '/home/u/周报.md' }))).toEqual({ kind: 'file', path: '/home/u/周报.md' });
    expect(inboxOpen(material('a', { source_id: '', category: 'x' }))).toEqual({ kind: 'none' });
  });

  it.each([
    ['nothing at all', 0, [], 0, true],
    ['only S2M items', 0, [], 2, false],
    ['only notifications', 0, [notification('n1')], 0, true],
    ['a pending to-do', 1, [notification('n1')], 0, false],
    ['a material', 0, [material('m1')], 0, false],
  ] as Array<[string, number, InboxItem[], number, boolean]>)('home empty with %s', (_n, todos, inbox, s2m, empty) => {
    expect(homeIsEmpty(todos, inbox, s2m)).toBe(empty);
  });
});

const entry = (id: string, title: string, group: string, folderSlug = id): Entry => read<Entry>({
  id, legacyId: `${group}__${title}`, title, folderSlug, group, meta: '', headline: '', bodyMarkdown: '', contextFiles: [],
});

describe('back to the conversation of a pending to-do', () => {
  const entries = [entry('e-1', '远航物流续约', '客户'), entry('e-2', '星河零售试点', '项目', 'xinghe')];
  const todo = (origin: unknown, conversation = 'sess-9') => ({ frontmatter: { origin_conversation_id: conversation, origin_entry: origin } });

  it.each([
    ['stable id', { stable_id: 'e-2' }, 'e-2'],
    ['slug', { slug: 'xinghe' }, 'e-2'],
    ['group and title', { group: '客户', title: '远航物流续约' }, 'e-1'],
    ['no match', { stable_id: 'gone', title: '别的事' }, null],
    ['no origin entry', undefined, null],
  ])('origin entry by %s', (_n, origin, id) => {
    expect(todoJump(todo(origin), entries, null)).toEqual({ entry: id ? entries.find((e) => e.id === id) : null, open: 'sess-9' });
  });

  it('does not reopen the conversation already open, and hides its button there', () => {
    expect(todoJump(todo(undefined), entries, 'sess-9')).toEqual({ entry: null, open: null });
    expect(showsBackButton(todo(undefined), 'sess-9')).toBe(false);
    expect(showsBackButton(todo(undefined), 'sess-1')).toBe(true);
    expect(showsBackButton({ frontmatter: {} }, null)).toBe(true);
  });

  it('a to-do without an origin conversation goes nowhere', () => {
    expect(todoJump({ frontmatter: { origin_entry: { stable_id: 'e-1' } } }, entries, null)).toBeNull();
  });
});

describe('classic S2M review text', () => {
  const item = (extra: Plain<Partial<S2mItem>>): S2mItem => read<S2mItem>({
    item_id: 'i1', kind: 'feedback_signal', summary: '报价太复杂',
    standardization_review: { standardization_disposition: 'update_standard' }, ...extra,
  });
  const tail = (text: string) => text.split('\n').slice(-3);

  it.each([
    [['S1'], 's2m-resolve:sig-9:S1'],
    [['S1', 'S2'], 's2m-resolve:sig-9'],
    [[], 's2m-resolve:sig-9'],
  ])('codes %o → prefix %s', (codes, prefix) => expect(claimPrefix('sig-9', codes)).toBe(prefix));

  it('replaces the material rule and the claim line, and keeps the others', () => {
    const lines = tail(reviewText(item({ signal_id: 'sig-9', solution_codes: ['S1'] }), 'other', CLASSIC_RULES));
    expect(lines[0]).toBe('- 我要求再改时直接覆盖同名 draft 文件，聊天只说改了哪几点。');
    expect(lines[1]).toBe('- 修改正式标准售前材料必须走 owner-material admission / owner_material_review：当前会话 Source 进入提案后，按 exact bundle/item 读取候选，prepare 展示确认句，用户在下一条消息确认后 finalize。不得在同一回合代替我确认；不得使用 s2m_materials 写入，不得绕过 owner-material 直接写 canonical/公司级材料。finalize 成功并完成 readback 后再删除 draft 文件；失败或未确认时 draft 保留。');
    expect(lines[2]).toBe('- 落库后（同一回合）用 quor_declare_context_delta 声明归账标记：delta_type 填 action、object_ref 填本次落库的材料文档、claim 以 s2m-resolve:sig-9:S1 开头（后面可接一句人读说明）。不要改任何账本文件——方案级卡只有在同一行所有方案都完成后才由服务端**当夜确定性翻账本**；我拒绝或未确认时不声明该标记。');
  });

  it('two codes give a prefix without a code; no signal id gives no claim line', () => {
    expect(reviewText(item({ signal_id: 'sig-9', solution_codes: ['S1', 'S2'] }), 'other', CLASSIC_RULES)).toContain('claim 以 s2m-resolve:sig-9 开头');
    expect(reviewText(item({ solution_codes: ['S1'] }), 'other', CLASSIC_RULES)).not.toContain('s2m-resolve');
  });
});
