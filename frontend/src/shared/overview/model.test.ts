import { describe, expect, it } from 'vitest';
import { storedText } from '../displayText';
import {
  cardBody, cardEntry,
  clickCollapsesCard, findConversation, groupStyle, normaliseGroup, parseOverview, readRegistry, reconcile, serializeRegistry, slug,
  type Entry,
} from './model';

describe('slug', () => {
  it.each<[string, string]>([
    ['  Hello World ', 'hello-world'],
    ['华东 / 制造|大客户', '华东-制造-大客户'],
    ['A.B, (C)!? #1', 'ab-c-1'],
    ['--x--y--', 'x-y'],
    ['***', 'entry'],
    ['', 'entry'],
    ['客户：宁德', '客户：宁德'],
  ])('%j → %j', (text, expected) => expect(slug(text)).toBe(expected));
});

describe('group names', () => {
  it.each<[string, string]>([
    ['产品/方案', '产品'], ['产品／能力', '产品'], ['产品', '产品'], ['产品/渠道', '产品/渠道'],
    ['合作/POC', '合作'], ['合作/交付/共创', '合作'], ['商机/pipeline', '商机'], ['部门', '经营单元'], ['业务线', '经营单元'],
    ['客户', '客户'], ['其他事项', '其他事项'], ['', '未分组'],
  ])('%j → %j', (name, expected) => expect(normaliseGroup(name)).toBe(expected));

  it.each<[string, string]>([
    ['客户', '客户'], ['合同订单回款', '合同订单回款'], ['L2C 主线', '经营链路'], ['Q4 OKR', '经营目标'], ['华东团队', '责任单元'],
    ['重点订单', '关键交易对象'], ['口径问题', '机制卡点 / 数据质量'], ['升级事项', '风险与决策'], ['本周任务', '我的行动'], ['杂项', '未分组'],
  ])('style of %j is %j', (group, style) => expect(groupStyle(group)).toBe(style));
});

const MEMO = [
  '前言不属于任何卡片',
  '# 客户',
  '## 宁德 项目',
  '> 负责人：张三',
  '> 阶段：POC',
  '',
  '- **重点**',
  '- 本周完成报价评审',
  '<!-- context: context/a.md, b.md; a.md -->',
  '',
  '<!-- context: c.md -->',
  '## 华东 大客户',
  'x'.repeat(130),
  '# 产品/方案',
  '## 报价工具',
  '',
  '',
  '',
  '',
  '---',
  '# ',
  '## 孤卡',
].join('\n');

describe('the active entry\'s card', () => {
  // Ids as the registry gives them: stable per card.
  const read = (memo: string) => parseOverview(memo, 1800).entries.map((e) => ({ ...e, id: e.legacyId }));
  const opened = read(MEMO)[0];
  it.each([
    ['the memo not read yet: the entry as it was opened', null, opened.headline],
    ['still in the memo: its current version', read(MEMO.replace('本周完成报价评审', '报价已发出')), '报价已发出'],
    ['removed from the memo', read(MEMO.replace(`## ${storedText(opened.title)}`, '## 另一张卡')), null],
    ['the memo no longer parses', read('随手记了几行，没有标题。'), null],
  ])('%s', (_n, entries, headline) => {
    expect(cardEntry(opened, entries)?.headline ?? null).toBe(headline);
  });
});

describe('parsing the memo', () => {
  const o = parseOverview(MEMO, 1700);

  it('groups, titles, meta and headlines', () => {
    expect(o.groups.map((g) => [g.title, g.entries.map((e) => e.title)])).toEqual([
      ['客户', ['宁德 项目', '华东 大客户']], ['产品', ['报价工具']], ['未分组', ['孤卡']],
    ]);
    const [a, b, c, d] = o.entries;
    expect([a.meta, a.headline, a.legacyId, a.folderSlug]).toEqual(['负责人：张三 · 阶段：POC', '本周完成报价评审', '客户__宁德-项目', '宁德-项目']);
    expect(b.headline).toBe('x'.repeat(120));
    expect(c.headline).toBe('Quor 还没写这件事的状态。');
    expect(d.group).toBe('未分组');
    expect(o).toMatchObject({ exists: true, parseFailed: false, mtimeMs: 1700 });
  });

  it('meta lines and headlines are shown without controls and direction marks; titles and groups keep the identity as written', () => {
    const memo = '# \u202e客户\u0007\n## \u202e宁德\u0007 项目\n> \u202e负责人\u0085：张三\u0007\n> \u2066阶段\u2069：POC\n\u202e本周\u0000完成\u200f报价评审\u0007\n';
    const [e] = parseOverview(memo).entries;
    expect([e.meta, e.headline]).toEqual(['负责人：张三 · 阶段：POC', '本周完成报价评审']);
    expect([e.group, e.title]).toEqual(['\u202e客户\u0007', '\u202e宁德\u0007 项目']);
  });

  // The card shows the meta line and the headline on their own, so its body leaves them out.
  it.each([
    ['meta, headline and more', '> 负责人：张三\n> 阶段：POC\n本周完成报价评审\n\n- 风险：预算未批', '- 风险：预算未批'],
    ['a bulleted headline', '> 推进中\n- 第一条要点\n- 第二条要点', '- 第二条要点'],
    ['lines skipped before the headline stay', '**重点**\n正文第一句\n正文第二句', '**重点**\n正文第二句'],
    ['only the headline: nothing more', '> 推进中\n只有一句', ''],
    ['no body', '', ''],
  ])('card body: %s', (_n, body, rest) => {
    expect(cardBody({ bodyMarkdown: body })).toBe(rest);
  });

  it('a context comment right before a card heading belongs to that card', () => {
    expect(o.entries[0].contextFiles).toEqual(['a.md', 'b.md']);
    expect(o.entries[1].contextFiles).toEqual(['c.md']);
    expect(o.entries[0].bodyMarkdown).not.toContain('<!--');
  });

  it('a comment followed by text stays with the current card', () => {
    const p = parseOverview('# 客户\n## A\n<!-- context: x.md -->\ntext\n## B\n');
    expect(p.entries.map((e) => e.contextFiles)).toEqual([['x.md'], []]);
  });

  it.each<[string, boolean, boolean]>([
    ['', false, false],
    ['  \n\n', false, false],
    ['# 只有分组\n一些文字', true, true],
  ])('empty and failed memos (%j)', (text, exists, failed) => {
    const p = parseOverview(text);
    expect([p.exists, p.parseFailed, p.entries.length]).toEqual([exists, failed, 0]);
  });
});

const entry = (group: string, title: string, contextFiles: string[] = []): Entry => {
  const [e] = parseOverview(`# ${group}\n## ${title}\n`).entries;
  return { ...e, contextFiles };
};
const NOW = '2026-12-14T08:00:00.000Z';

describe('stable identities', () => {
  it('a new registry: exact bytes, unique ids for equal slugs', () => {
    const r = reconcile([entry('客户', '宁德'), entry('商机', '宁德', ['q.md'])], readRegistry(''), NOW);
    expect(r.entries.map((e) => e.id)).toEqual(['宁德', '宁德-2']);
    expect(serializeRegistry(r.registry)).toBe(`{
  "version": 1,
  "entries": [
    {
      "stable_id": "宁德",
      "current": {
        "id": "客户__宁德",
        "slug": "宁德",
        "group": "客户",
        "title": "宁德"
      },
      "aliases": [
        {
          "id": "客户__宁德",
          "slug": "宁德",
          "group": "客户",
          "title": "宁德"
        }
      ],
      "context_files": [],
      "updated_at": "2026-12-14T08:00:00.000Z"
    },
    {
      "stable_id": "宁德-2",
      "current": {
        "id": "商机__宁德",
        "slug": "宁德",
        "group": "商机",
        "title": "宁德"
      },
      "aliases": [
        {
          "id": "商机__宁德",
          "slug": "宁德",
          "group": "商机",
          "title": "宁德"
        }
      ],
      "context_files": [
        "q.md"
      ],
      "updated_at": "2026-12-14T08:00:00.000Z"
    }
  ]
}
`);
  });

  it('unchanged entries change nothing; key order is restored on write', () => {
    const first = reconcile([entry('客户', '宁德', ['a.md'])], readRegistry(''), NOW);
    const text = serializeRegistry(first.registry);
    const again = reconcile([entry('客户', '宁德', ['a.md'])], readRegistry(text), '2027-01-01T00:00:00.000Z');
    expect(again.changed).toBe(false);
    expect(serializeRegistry(again.registry)).toBe(text);
  });

  it('a rename keeps the id through a context file and adds an alias', () => {
    const first = reconcile([entry('客户', '宁德', ['a.md'])], readRegistry(''), NOW);
    const renamed = reconcile([entry('客户', '宁德时代', ['a.md', 'n.md'])], first.registry, '2026-12-15T00:00:00.000Z');
    expect(renamed.changed).toBe(true);
    expect(renamed.entries[0].id).toBe('宁德');
    const rec = renamed.registry.entries[0] as Record<string, any>;
    expect(rec.current).toEqual({ id: '客户__宁德时代', slug: '宁德时代', group: '客户', title: '宁德时代' });
    expect(rec.aliases.map((a: { id: string }) => a.id)).toEqual(['客户__宁德', '客户__宁德时代']);
    expect(rec.context_files).toEqual(['a.md', 'n.md']);
    expect(rec.updated_at).toBe('2026-12-15T00:00:00.000Z');
    // renamed back: found through its alias id
    expect(reconcile([entry('客户', '宁德')], renamed.registry, NOW).entries[0].id).toBe('宁德');
  });

  it('an earlier card cannot steal a later card\'s record by context file', () => {
    const reg = reconcile([entry('客户', '甲', ['shared.md']), entry('客户', '乙', ['other.md'])], readRegistry(''), NOW).registry;
    // 甲 is renamed and now shares 乙's context file; 乙 is unchanged
    const r = reconcile([entry('客户', '甲二', ['other.md']), entry('客户', '乙', ['other.md'])], reg, NOW);
    expect(r.entries.map((e) => e.id)).toEqual(['甲二', '乙']);
  });

  it('unusable records are kept and their ids are never reused', () => {
    const text = JSON.stringify({ version: 1, entries: [{ stable_id: '宁德', note: 'other client' }, 'junk'] });
    const r = reconcile([entry('客户', '宁德')], readRegistry(text), NOW);
    expect(r.entries[0].id).toBe('宁德-2');
    expect(r.registry.entries.slice(0, 2)).toEqual([{ stable_id: '宁德', note: 'other client' }, 'junk']);
  });

  it.each(['', '   ', '{', '[]', '{"entries": 3}'])('%j reads as empty', (text) => {
    expect(readRegistry(text).entries).toEqual([]);
  });
});

describe('finding an entry\'s conversation', () => {
  const e = { ...entry('客户', '宁德'), id: 'nd' };
  it.each<[string, Record<string, string>, Array<Record<string, unknown>>, unknown]>([
    ['stable id first', { nd: 's1', 客户__宁德: 's2' }, [{ session_id: 's3', entry: { stable_id: 'nd' } }], { sessionId: 's1', via: 'stable' }],
    ['then the legacy id', { 客户__宁德: 's2' }, [{ session_id: 's3', entry: { stable_id: 'nd' } }], { sessionId: 's2', via: 'legacy' }],
    ['then a session by stable id', {}, [{ session_id: 's3', entry: { stable_id: 'nd' } }], { sessionId: 's3', via: 'session' }],
    ['by slug', {}, [{ session_id: 's4', entry: { slug: '宁德' } }], { sessionId: 's4', via: 'session' }],
    ['by group/title key', {}, [{ session_id: 's5', entry: { group: '客户', title: '宁德' } }], { sessionId: 's5', via: 'session' }],
    ['by title without group', {}, [{ session_id: 's6', entry: { title: '宁德' } }], { sessionId: 's6', via: 'session' }],
    ['not by title in another group', {}, [{ session_id: 's7', entry: { title: '宁德', group: '商机' } }], null],
    ['none', {}, [{ session_id: 's8' }], null],
  ])('%s', (_n, map, sessions, expected) => expect(findConversation(e, map, sessions)).toEqual(expected));
});

describe('state card clicks', () => {
  const card = {};
  const on = (hit: unknown) => ({ closest: () => hit });
  it.each<[string, ReturnType<typeof on>, string, boolean]>([
    ['plain text', on(null), '', true],
    ['the card itself (it is a button for the keyboard)', on(card), '', true],
    ['a link or control inside it', on({}), '', false],
    ['while text is selected', on(null), '一段', false],
  ])('%s', (_n, target, selection, expected) => expect(clickCollapsesCard(target, selection, card)).toBe(expected));
});
