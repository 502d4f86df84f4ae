import { describe, expect, it } from 'vitest';
import { breathe } from '../../test/setup';
import { cleanAnswerText, cleanGrowing, collapseBlankRuns, extractActionCards, repairTables, withoutLeadingTitle, type CleanedPrefix } from './answerText';
import { classifyLink, localPathOf, localPathsInMarkdown, parseMaterialLink, runMaterialAction, splitLocalPaths } from './links';

describe('answer cleaning', () => {
  it.each([
    ['payload block removed', '结论\n\n```json\n{"cards":[{"a":1}]}\n```\n\n下一步', '结论\n\n下一步'],
    ['ledger appends removed', '```json\n{"ledger_appends":[]}\n```\n好', '好'],
    ['other JSON stays', '```json\n{"cards":"none"}\n```', '```json\n{"cards":"none"}\n```'],
    ['broken JSON stays', '```json\n{"cards":[\n```', '```json\n{"cards":[\n```'],
    ['thinking removed', '<thinking>先想想\n再想</thinking>答案', '答案'],
    ['stray tags removed', '答</thinking>案<thinking>', '答案'],
    ['blank runs', 'a\n\n\n\nb\r\n\r\n\r\nc', 'a\n\nb\n\nc'],
  ])('%s', (_, raw, want) => expect(cleanAnswerText(raw)).toBe(want));

  it('collapses runs of line ends exactly as the pattern /(?:\\r?\\n){3,}/g does', () => {
    const byPattern = (s: string) => s.replace(/(?:\r?\n){3,}/g, '\n\n');
    const cases = ['', 'a', '\n\n\n', '\r\n\r\n\r\n', '\r\r\n\n\n', 'a\n\r\r\n\n', '\n\r\n\r\n\n\rx', 'a\r\n\n\r\n', 'a\n\nb', '\r\n\r\n'];
    // And every string of up to six characters from a, \r and \n.
    for (let len = 1; len <= 6; len++) {
      for (let k = 0; k < 3 ** len; k++) {
        let s = '';
        for (let i = 0, v = k; i < len; i++, v = Math.floor(v / 3)) s += 'a\r\n'[v % 3];
        cases.push(s);
      }
    }
    for (const s of cases) expect(collapseBlankRuns(s), JSON.stringify(s)).toBe(byPattern(s));
  });
});

describe('a body under its own title', () => {
  it.each([
    ['leading heading equal to the title', '# 今日经营简报\n\n- 报价周三前发出。', '- 报价周三前发出。'],
    ['after blank lines, with CRLF and closing hashes', '\r\n# 今日经营简报 ##\r\n\r\n## 今天先做', '## 今天先做'],
    ['spaces around the words', '#   今日经营简报\t\n正文', '正文'],
    ['the heading is all there is', '# 今日经营简报', ''],
    ['another title stays', '# 本周经营简报\n\n正文', '# 本周经营简报\n\n正文'],
    ['a level-2 heading stays', '## 今日经营简报\n正文', '## 今日经营简报\n正文'],
    ['text before the heading keeps it', '导语\n# 今日经营简报\n正文', '导语\n# 今日经营简报\n正文'],
    ['a later heading of the same words stays', '正文\n\n# 今日经营简报', '正文\n\n# 今日经营简报'],
    ['a heading the title only starts', '# 今日经营简报（续）\n正文', '# 今日经营简报（续）\n正文'],
    ['indented as code', '    # 今日经营简报\n正文', '    # 今日经营简报\n正文'],
  ])('%s', (_, markdown, want) => expect(withoutLeadingTitle(markdown, '今日经营简报')).toBe(want));

  it('an empty title leaves an empty heading in place', () => {
    expect(withoutLeadingTitle('# \n正文', '')).toBe('# \n正文');
  });
});

describe('cleaning a growing answer', () => {
  /** Streams `text` in pieces of `sizes` (cycled) and checks every step against cleaning the text whole; the largest unsettled rest. */
  function stream(text: string, sizes: number[]): number {
    let settled: CleanedPrefix | null = null;
    let rest = 0;
    for (let at = 0, i = 0; at < text.length; i++) {
      at = Math.min(text.length, at + sizes[i % sizes.length]);
      const raw = text.slice(0, at);
      const next: ReturnType<typeof cleanGrowing> = cleanGrowing(raw, settled);
      expect(next.text, JSON.stringify(raw)).toBe(cleanAnswerText(raw));
      settled = next.settled;
      rest = Math.max(rest, raw.length - settled.at);
    }
    return rest;
  }

  // Pieces that open, close or break what the cleaning looks for: fences with and without a language, payloads and other
  // JSON, thinking tags in both cases, CR and LF line ends in runs, spaces that trim drops.
  const PIECES = [
    '```', '```json\n', '```JSON \r\n', '```sql\n', '\n```\n', '{"cards":[]}', '{"ledger_appends":[1]}', '{"x":1}', '{', '}',
    '<thinking>', '</thinking>', '<THINKING>', '\n', '\r\n', '\n\n\n', ' ', '\u3000', '\t', '`', '``', 'json', '回款', 'abc ',
  ];

  it('gives what cleaning the whole text gives, at every length and in any pieces', async () => {
    // A seeded generator (mulberry32), so a failure repeats.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return (((t ^ (t >>> 14)) >>> 0) % n);
    };
    for (let round = 0; round < 400; round++) {
      await breathe();
      const text = Array.from({ length: 5 + random(40) }, () => PIECES[random(PIECES.length)]).join('');
      stream(text, [1]);
      stream(text, [1 + random(9), 1 + random(30)]);
    }
  });

  it('keeps the work to the end of a long answer', () => {
    const section = (k: number) => [
      `## 第 ${k} 部分`, '', `本部分整理第 ${k} 个区域的商机。`.repeat(8), '', '| 客户 | 金额 |', '| --- | --- |', `| 客户${k} | ${k} 万 |`, '',
      '```sql', `select ${k};`, '```', '', k % 5 === 2 ? '```json\n{"cards":[{"id":1}]}\n```\n' : '', '- 要点', '',
    ].join('\n');
    const answer = `<thinking>先看数据</thinking>\n${Array.from({ length: 70 }, (_, k) => section(k)).join('\n')}`;
    expect(answer.length).toBeGreaterThan(15_000);
    // What is cleaned again on each step stays within a section or so, however long the answer grows.
    expect(stream(answer, [40])).toBeLessThan(600);
  });
});

const CARD = [
  ':::action-card',
  'pending_id: p-1',
  'status: needs_split',
  '会发生什么：',
  '  拆成两张订单',
  '一句话判断: 金额过大',
  ' 关键 依据',
  '  合同第 3 条',
  '  报价单',
  ':::',
];

describe('action cards', () => {
  it('takes out a card that parses', () => {
    const { text, cards } = extractActionCards(['前言', ...CARD, '后记'].join('\n'));
    expect(text).toBe('前言\n后记');
    expect(cards).toEqual([expect.objectContaining({
      pendingId: 'p-1', status: 'needs_split', title: '待处理事项',
      outcome: '拆成两张订单', verdict: '金额过大', evidence: '合同第 3 条\n报价单',
    })]);
  });

  it.each([
    ['pendingId spelling, unknown status', CARD.map((l) => l.replace('pending_id', 'pendingId').replace('needs_split', 'maybe')), 'confirm_ready'],
    ['title given', [CARD[0], 'title: 确认拆单', ...CARD.slice(1)], 'needs_split'],
  ])('%s', (_, lines, status) => {
    const { cards } = extractActionCards(lines.join('\n'));
    expect(cards[0].status).toBe(status);
  });

  it.each([
    ['no pending id', CARD.filter((l) => !l.startsWith('pending_id'))],
    ['a section missing', CARD.filter((l) => !l.includes('判断'))],
  ])('%s: the block stays verbatim', (_, lines) => {
    const text = ['a', ...lines, 'b'].join('\n');
    expect(extractActionCards(text)).toEqual({ text, cards: [] });
  });

  it('an unterminated card runs to the end of the text', () => {
    expect(extractActionCards(['开头', ...CARD.slice(0, -1)].join('\n'))).toMatchObject({ text: '开头', cards: [{ pendingId: 'p-1' }] });
    const broken = ['开头', ':::action-card', 'status: rejected', '正文'].join('\n');
    expect(extractActionCards(broken)).toEqual({ text: broken, cards: [] });
  });
});

describe('table repair', () => {
  it.each([
    ['one-line table', '| 名称 | 金额 | |---|---| | A | 1 | | B | 2 |', '| 名称 | 金额 |\n| --- | --- |\n| A | 1 |\n| B | 2 |'],
    ['one-line, short last row', '|a|b|---|---|1|2|3|', '| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 |  |'],
    ['full-width bars and no-break spaces', '｜a｜b｜\n｜---｜---｜\n｜1\u00a0｜2｜', '|a|b|\n|---|---|\n|1 |2|'],
    ['rows joined by ||', '| a | b |\n|---|---|\n| 1 | 2 || 3 | 4 |', '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |'],
    ['separator too short', '| a | b | c |\n|---|---|\n| 1 | 2 | 3 |', '| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |'],
    ['good table untouched', '| a | b |\n|:--|--:|\n| 1 | 2 |', '| a | b |\n|:--|--:|\n| 1 | 2 |'],
    ['code untouched', '```\n| 1 | 2 || 3 | 4 |\n```', '```\n| 1 | 2 || 3 | 4 |\n```'],
  ])('%s', (_, raw, want) => expect(repairTables(raw)).toBe(want));
});

describe('local paths', () => {
  it.each([
    ['/home/li/报告.md', '/home/li/报告.md'], ['/media/usb/a.pdf', '/media/usb/a.pdf'], ['/mnt/d/x', '/mnt/d/x'],
    ['/run/media/li/a', '/run/media/li/a'], ['/Users/li/a', '/Users/li/a'], ['/tmp/a.txt。', '/tmp/a.txt'],
    ['~/Documents/a', '~/Documents/a'], ['C:\\docs\\a.md', 'C:\\docs\\a.md'], ['file:///tmp/%E5%91%A8%E6%8A%A5.md', '/tmp/周报.md'],
    ['../artifacts/out.md', '../artifacts/out.md'], ['sessions/s1/a.json', 'sessions/s1/a.json'],
    ['/etc/passwd', null], ['/usr/share/a.md', null], ['https://x.test/tmp/a.md', null], ['mailto:a@b.test', null],
    ['plain words', null],
  ])('%s', (candidate, want) => expect(localPathOf(candidate)).toBe(want));

  it('relative document names count in answers only', () => {
    expect(localPathOf('周报.md', { answer: true })).toBe('周报.md');
    expect(localPathOf('周报.md')).toBeNull();
    expect(localPathOf('https://x.test/a.pdf', { answer: true })).toBeNull();
  });

  it('finds paths inside prose, trailing punctuation outside', () => {
    expect(splitLocalPaths('已写入/home/li/out/周报.md，请查看 workspace/a.csv.')).toEqual([
      { kind: 'text', text: '已写入' },
      { kind: 'path', text: '/home/li/out/周报.md', path: '/home/li/out/周报.md' },
      { kind: 'text', text: '，请查看 ' },
      { kind: 'path', text: 'workspace/a.csv', path: 'workspace/a.csv' },
      { kind: 'text', text: '.' },
    ]);
    expect(splitLocalPaths('见 https://x.test/tmp/a.md 和 /var/b')).toEqual([
      { kind: 'text', text: '见 https://x.test/tmp/a.md 和 ' },
      { kind: 'path', text: '/var/b', path: '/var/b' },
    ]);
  });

  it('takes prose and inline code, never fenced code', () => {
    const md = ['产出在 `/tmp/a.md` 和 /home/li/b.md', '```', 'cat /tmp/secret.md', '```', '~~~', '/tmp/c', '~~~', '另见 报告.pdf'].join('\n');
    expect(localPathsInMarkdown(md, { answer: true })).toEqual(['/tmp/a.md', '/home/li/b.md', '报告.pdf']);
  });
});

describe('material links', () => {
  const ok = 'quor-pmo-material://open?project_id=p_1&material_id=m.2-x';
  it.each([
    [ok, { action: 'open', projectId: 'p_1', materialId: 'm.2-x' }],
    ['quor-pmo-material://download?material_id=m&project_id=p', { action: 'download', projectId: 'p', materialId: 'm' }],
    [`quor-pmo-material://open?project_id=p&material_id=${'m'.repeat(128)}`, { action: 'open', projectId: 'p', materialId: 'm'.repeat(128) }],
    [`quor-pmo-material://open?project_id=p&material_id=${'m'.repeat(129)}`, null],
    [`${ok}&extra=1`, null],
    ['quor-pmo-material://open?project_id=p&project_id=q', null],
    ['quor-pmo-material://open?project_id=p&material_id=', null],
    ['quor-pmo-material://open?project_id=p&material_id=a/b', null],
    ['quor-pmo-material://delete?project_id=p&material_id=m', null],
    ['quor-pmo-material://open/x?project_id=p&material_id=m', null],
    ['quor-pmo-material://u:pw@open?project_id=p&material_id=m', null],
    ['quor-pmo-material://open:8080?project_id=p&material_id=m', null],
    [`${ok}#frag`, null],
    // An id is never a path step: a runtime that joins ids into a path must not leave its folder.
    ['quor-pmo-material://open?project_id=p&material_id=.', null],
    ['quor-pmo-material://open?project_id=p&material_id=..', null],
    ['quor-pmo-material://download?project_id=..&material_id=m', null],
    ['quor-pmo-material://open?project_id=.&material_id=m', null],
    ['quor-pmo-material://open?project_id=p&material_id=...', { action: 'open', projectId: 'p', materialId: '...' }],
    ['quor-pmo-material://open?project_id=p&material_id=..a', { action: 'open', projectId: 'p', materialId: '..a' }],
  ])('%s', (href, want) => expect(parseMaterialLink(href)).toEqual(want));
});

describe('link policy', () => {
  it.each([
    ['https://example.test/a', 'external'], ['http://example.test', 'external'], ['mailto:a@b.test', 'external'],
    ['tel:+861234', 'external'],
    ['javascript:alert(1)', 'inert'], ['file:///tmp/a.md', 'local'], ['quor://localhost/x', 'inert'],
    ['smb://host/share', 'inert'], ['data:text/html,x', 'inert'], ['//evil.test/a', 'inert'],
    ['#top', 'inert'], ['', 'inert'], ['/home/li/a.md', 'local'], ['报告.md', 'local'],
    ['quor-pmo-material://open?project_id=p&material_id=m', 'material'],
    ['quor-pmo-material://open?project_id=p&material_id=m&x=1', 'inert'],
  ])('%s → %s', (href, kind) => expect(classifyLink(href).kind).toBe(kind));

  it('says why a link is inert', () => {
    expect(classifyLink('quor-pmo-material://open')).toEqual({ kind: 'inert', tooltip: '无效的材料原件操作' });
    expect(classifyLink('quor-pmo-material://open?project_id=p&material_id=..')).toEqual({ kind: 'inert', tooltip: '无效的材料原件操作' });
    expect(classifyLink('notes/x')).toEqual({ kind: 'inert', tooltip: '链接无效或不是当前会话文件' });
    expect(classifyLink('quor-pmo-material://download?project_id=p&material_id=m')).toMatchObject({ label: '下载原件' });
  });
});

describe('material actions', () => {
  const link = { action: 'download' as const, projectId: 'p', materialId: 'm' };
  it.each([
    ['saved', async () => ({ status: 'saved' }), { kind: 'done' }],
    ['save dialog cancelled', async () => ({ status: 'cancelled' }), { kind: 'idle' }],
    ['failed', async () => { throw new Error('材料下载未返回本地文件'); }, { kind: 'failed', label: '下载原件失败，请重试', short: '操作失败', reason: '材料下载未返回本地文件' }],
    ['failed with a code only', async () => { throw JSON.stringify({ code: 'material_ref_fetch_failed' }); },
      { kind: 'failed', label: '下载原件失败，请重试', short: '操作失败', reason: expect.stringContaining('material_ref_fetch_failed') }],
  ])('%s', async (_, call, want) => {
    const states: unknown[] = [];
    const calls: unknown[] = [];
    const result = await runMaterialAction(async (input) => { calls.push(input); return call(); }, link, (s) => states.push(s));
    expect(result).toEqual(want);
    expect(states).toEqual([{ kind: 'busy' }, want]);
    expect(calls).toEqual([{ action: 'download', projectId: 'p', materialId: 'm' }]);
  });
});
