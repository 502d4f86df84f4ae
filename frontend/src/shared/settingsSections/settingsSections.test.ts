import { describe, expect, it } from 'vitest';
import { LarkSection, type LarkApi } from './larkSection';
import {
  axisLabelIndexes, axisLabelWidth, chartPoints, comparablePath, connectedName, folderChoice, folderName, formatCost, formatCount, formatTokens,
  larkSummary, larkVisible, normalizeUsage, obsidianErrorText, obsidianRefusalText, obsidianScope, preferenceButtons, rankText,
  type LarkStatus, type ObsidianVault,
} from './model';
import { read } from '../../test/runtimeTexts';

const err = (code: string, message = code) => Object.assign(new Error(message), { code });

describe('Lark', () => {
  it.each([
    [null, false],
    [{ applicable: true, configured: false }, false],
    [{ applicable: false, configured: true }, false],
    [{ applicable: true, configured: true }, true],
  ])('status %j shows the section: %s', (status, shown) => {
    expect(larkVisible(status)).toBe(shown);
  });

  it.each([
    [{ connected: true, identity: { display_name: '陈墨', lark_open_id: 'ou_1' } }, '已连接 · 陈墨'],
    [{ connected: true, identity: { lark_open_id: 'ou_1' } }, '已连接 · ou_1'],
    [{ connected: true, binding: { lark_open_id: 'ou_2' } }, '已连接 · ou_2'],
    [{ connected: true }, '已连接'],
    [{ connected: false, identity: { display_name: '陈墨' } }, '尚未连接，请完成浏览器授权'],
  ])('summary of %j', (status, text) => {
    expect(larkSummary(read<LarkStatus>(status))).toBe(text);
  });

  function fake(completions: Array<{ status: string; error?: string }>) {
    const calls: string[] = [];
    const notes: string[] = [];
    const opened: string[] = [];
    let status: Record<string, unknown> = { applicable: true, configured: true, connected: false };
    const api: LarkApi = {
      getLarkAuthStatus: async ({ verify }) => {
        calls.push(`status:${verify}`);
        return status;
      },
      startLarkLogin: async () => {
        calls.push('start');
        return { login_id: 'l1', status: 'awaiting_browser', verification_url: 'https://lark.test/verify?c=1', user_code: 'QX-42' };
      },
      completeLarkLogin: async (id) => {
        calls.push(`complete:${id}`);
        const r = completions.shift()!;
        if (r.status === 'success') status = { ...status, connected: true, identity: { display_name: '陈墨' } };
        return r;
      },
      cancelLarkLogin: async () => {
        calls.push('cancel');
        throw new Error('gone');
      },
      logoutLark: async () => {
        calls.push('logout');
      },
    };
    const section = new LarkSection(api, async (url) => {
      opened.push(url);
    }, (t) => notes.push(t));
    return { section, calls, notes, opened, setStatus: (s: Record<string, unknown>) => { status = s; } };
  }

  it('opens the verification URL once, waits for completion, then verifies the status', async () => {
    const f = fake([{ status: 'pending' }, { status: 'success' }]);
    await f.section.load();
    await f.section.connect();
    expect(f.section.connectDisabled()).toBe(true);
    await f.section.connect();
    await f.section.complete();
    expect(f.section.getState().error).toBe('授权尚未完成');
    await f.section.complete();
    expect(f.opened).toEqual(['https://lark.test/verify?c=1']);
    expect(f.calls).toEqual(['status:false', 'start', 'complete:l1', 'complete:l1', 'status:true']);
    expect(f.notes).toEqual(['已打开浏览器，请完成授权', '飞书/Lark 已连接']);
    expect(f.section.pending()).toBeNull();
    expect(larkSummary(f.section.getState().status!)).toBe('已连接 · 陈墨');
  });

  it.each([
    ['its own sentence', { status: 'pending', error: '请先在飞书里确认' }, '请先在飞书里确认'],
    ['English without a sentence: the section\'s own text', { status: 'pending', error: 'device flow expired\u0007' }, '授权尚未完成'],
    ['a code without a sentence: the section\'s own text', { status: 'failed', error: 'lark_login_expired' }, '授权尚未完成'],
  ])('a completion that did not succeed shows %s', async (_name, reply, shown) => {
    const f = fake([reply]);
    await f.section.load();
    await f.section.connect();
    await f.section.complete();
    expect(f.section.getState().error).toBe(shown);
  });

  it('counts a pending login from the status, and cancelling ignores errors', async () => {
    const f = fake([]);
    f.setStatus({ applicable: true, configured: true, pending_login: { login_id: 'l9', status: 'pending', verification_url: 'https://lark.test/v9' } });
    await f.section.load();
    expect(f.section.pending()?.login_id).toBe('l9');
    expect(f.section.connectDisabled()).toBe(true);
    await f.section.cancel();
    expect(f.section.pending()).toBeNull();
    expect(f.section.getState().error).toBeNull();
  });

  it('cannot connect while the command-line tool is not configured', async () => {
    const f = fake([]);
    f.setStatus({ applicable: true, configured: true, error_code: 'lark_cli_not_configured' });
    await f.section.load();
    expect(f.section.connectDisabled()).toBe(true);
  });
});

describe('Obsidian', () => {
  const vaults = read<ObsidianVault[]>([
    { id: 'v1', name: '工作笔记', path: '/home/chen/Notes/' },
    { id: 'v2', name: 'Win', path: 'C:\\Users\\Chen\\Vault' },
  ]);

  it.each([
    ['/home/chen/Notes', '工作笔记'],
    ['/home/chen/Notes//', '工作笔记'],
    ['/home/chen/notes', 'notes'],
    ['c:/users/chen/vault/', 'Win'],
    ['/', 'Obsidian'],
  ])('root %s is %s', (root, name) => {
    expect(connectedName({ connected: true, root_path: root }, vaults)).toBe(name);
  });

  // A vault's path and folders go back to the runtime as they came; where they are shown, they show clean.
  it.each([
    ['the name from the root', connectedName({ connected: true, root_path: '/home/chen/\u202e笔记\u0007' }, []), '笔记'],
    ['the authorised folders', obsidianScope({ connected: true, allow_relative_dirs: ['\u202e客户\u0007', '项目\u200f'] }, []).folders, '客户、项目'],
    ['a folder to tick', folderName('\u2066客户\u2069\u0085'), '客户'],
  ])('%s without controls and direction marks', (_n, shown, text) => {
    expect(shown).toBe(text);
  });

  it('compares Linux paths exactly after unifying slashes', () => {
    expect(comparablePath('/home/Chen\\Notes///')).toBe('/home/Chen/Notes');
    expect(connectedName({ connected: false }, vaults)).toBe('未连接');
  });

  it.each([
    [{ connected: true, allow_relative_dirs: [] }, { text: '已授权整个知识库', folders: null }],
    [{ connected: true, allow_relative_dirs: ['客户', '项目'] }, { text: '已授权 2 个文件夹', folders: '客户、项目' }],
    [{ connected: false }, { text: '2 个可用知识库', folders: null }],
  ])('scope of %j', (status, scope) => {
    expect(obsidianScope(status, vaults)).toEqual(scope);
  });

  it.each([
    [[], new Set<string>(), { dirs: [] }],
    [['客户', '项目'], new Set<string>(), { error: '请至少选择一个文件夹。' }],
    [['客户', '项目'], new Set(['项目', '旧的']), { dirs: ['项目'] }],
  ])('folders %j ticked %j', (children, ticked, result) => {
    expect(folderChoice(children, ticked)).toEqual(result);
  });

  it.each([
    [err('obsidian_vault_not_found', 'x'), '该 Obsidian 知识库已失效，请刷新后重选。'],
    [new Error('obsidian_open_failed'), '无法打开 Obsidian，请确认已安装。'],
    [new Error('磁盘坏了'), '磁盘坏了'],
  ])('error %#', (e, text) => {
    expect(obsidianErrorText(e)).toBe(text);
  });

  it.each([
    ['a code the table knows', 'obsidian_vault_not_found', '该 Obsidian 知识库已失效，请刷新后重选。'],
    ['the core\'s {code, message} text', '{"code":"obsidian_vault_registry_unreadable","message":"EACCES"}', '无法访问 Obsidian 知识库列表。'],
    ['a Chinese sentence', '知识库正在同步', '知识库正在同步'],
    ['an unknown code', 'vault_locked', '连接未完成'],
    ['nothing', undefined, '连接未完成'],
  ])('a connect reply with connected false and %s', (_name, error, text) => {
    expect(obsidianRefusalText(error)).toBe(text);
  });
});

describe('usage', () => {
  it.each([
    [0, '0'], [9999, '9,999'], [10_000, '1万'], [12_345, '1.2万'], [15_000, '1.5万'], [99_960, '10万'], [1_234_567, '123.5万'],
  ])('%i tokens read %s', (n, text) => {
    expect(formatTokens(n)).toBe(text);
  });

  it.each([['negative', -1], ['fractional', 2.5]])('a %s token or request count is not shown as given', (_n, bad) => {
    const usage = normalizeUsage({ last7Days: { totals: { totalTokens: bad, requestCount: bad }, series: [{ key: 'd1', totalTokens: bad, requestCount: bad }] } });
    const p = usage.last7Days!;
    expect([formatTokens(p.totals?.totalTokens), formatCount(p.totals?.requestCount), formatCount(p.series![0].requestCount)]).toEqual(['0', '0', '0']);
  });

  it('formats counts and costs', () => {
    expect(formatCount(1234567)).toBe('1,234,567');
    expect(formatCost(1234.5)).toBe('$1,234.50');
    expect(formatCost(undefined)).toBe('$0.00');
  });

  it.each([
    [{ rankings: { rank: 3 }, ranking_totals: { total: 40 } }, '第 3/40'],
    [{ rankings: { rank: 3 } }, '第 3'],
    [{ rankings: { rank: null } }, '暂无'],
    [{}, '暂无'],
  ])('rank of %j', (data, text) => {
    expect(rankText(data)).toBe(text);
  });

  it('spreads points evenly and centres a single one', () => {
    expect(chartPoints([{ totalTokens: 5 }], 300, 100).map((p) => [p.x, p.y])).toEqual([[150, 0]]);
    expect(chartPoints([{ totalTokens: 0 }, { totalTokens: 50 }, { totalTokens: 100 }], 300, 100).map((p) => [p.x, p.y]))
      .toEqual([[0, 100], [150, 50], [300, 0]]);
    expect(chartPoints([{ totalTokens: 0 }, { totalTokens: 0 }], 300, 100).map((p) => p.y)).toEqual([100, 100]);
  });

  // Labels of 30 px: the rule's first, last and every ceil(n/6)-th while they keep 6 px apart; thinned when they would not.
  it.each([
    ['7 points, room for all', 7, 600, [0, 1, 2, 3, 4, 5, 6]],
    ['7 points, narrow', 7, 200, [0, 2, 4, 6]],
    ['8 points: the one before the last gives way', 8, 250, [0, 2, 4, 7]],
    ['12 hours at 820', 12, 456, [0, 2, 4, 6, 8, 11]],
    ['12 hours, narrow', 12, 200, [0, 3, 6, 11]],
    ['30 days, narrow: the one before the last gives way', 30, 330, [0, 5, 10, 15, 20, 29]],
    ['30 days', 30, 456, [0, 5, 10, 15, 20, 25, 29]],
    ['first and last only', 3, 66, [0, 2]],
    ['too narrow for two', 3, 50, [0]],
    ['one point', 1, 300, [0]],
    ['none', 0, 300, []],
  ])('%s', (_name, n, span, labels) => {
    const shown = axisLabelIndexes(Array(n).fill(30), span);
    expect(shown).toEqual(labels);
    // Neighbours never touch.
    const box = (i: number) => (i === 0 ? [0, 30] : i === n - 1 ? [span - 30, span] : [(i * span) / (n - 1) - 15, (i * span) / (n - 1) + 15]);
    for (let k = 1; k < shown.length; k++) expect(box(shown[k])[0] - box(shown[k - 1])[1]).toBeGreaterThanOrEqual(6);
  });

  it('measures a label: wide characters a full em', () => {
    expect(axisLabelWidth('10:00', 10)).toBeCloseTo(31);
    expect(axisLabelWidth('12月8日', 10)).toBeCloseTo(38.6);
  });
});

describe('preference prompt', () => {
  it.each([
    ['原文', '原文', 10, { reset: false, save: false }],
    ['改了', '原文', 10, { reset: true, save: true }],
    ['一二三四五六', '原文', 5, { reset: true, save: false }],
    // An emoji is two UTF-16 units, as the text area counts it.
    ['😀😀😀', '原文', 5, { reset: true, save: false }],
  ])('%s against %s within %i', (text, saved, max, buttons) => {
    expect(preferenceButtons(text, saved, max)).toEqual(buttons);
  });
});
