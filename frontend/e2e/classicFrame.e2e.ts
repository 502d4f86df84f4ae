// The classic frame in Chromium over the sample world: homes, the attention
// detail, groups and their dialogs, search replies out of order, and the
// remembered layout.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { CommandError, type Handler, type StandInCore } from './standInCore';

const app = servedApp();

const signedIn = (run: (page: Page, core: StandInCore, session: Session) => Promise<void>, handlers: Record<string, Handler> = {}, timeScale = 0.2) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale, handlers }, ready: 'main-screen' }, (s) => run(s.page, s.core, s));

const seeds = (core: StandInCore) => core.calls.filter((c) => c.cmd === 'quor_create_session').map((c) => c.args.seed as Record<string, unknown>);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('classic homes', () => {
  it('without a radar: the intent home; "weekly" twice starts two hidden runs and is never selected', async () => {
    await signedIn(async (page, core) => {
      await page.getByTestId('intent-home').waitFor();
      const cards = page.getByTestId('intent-list').locator('button');
      expect(await cards.evaluateAll((b) => b.map((x) => (x as HTMLElement).dataset.key))).not.toContain('feedback');
      for (let i = 0; i < 2; i++) {
        await page.getByTestId('intent-list').locator('[data-key="weekly"]').click();
        await page.getByTestId('conversation').waitFor();
        await page.getByRole('button', { name: '新对话', exact: true }).click();
        await page.getByTestId('intent-home').waitFor();
        expect(await page.locator('[data-key="weekly"][aria-pressed="true"]').count()).toBe(0);
      }
      const weekly = seeds(core).filter((s) => s.intent_id === 'weekly');
      expect(weekly.map((s) => [s.hidden_user_message, String(s.draft_text).startsWith('用户点击了「写一份周报」入口。')])).toEqual([[true, true], [true, true]]);
    }, { quor_home_brief_feed: () => ({ attention_radar: { status: 'absent' } }) });
  });

  it('attention home → detail → a file alone is sent with the item → the answer arrives', async () => {
    const item = { item_id: 'att-1', title: '远航物流回款逾期', why_now: '逾期 5 天', why_you: '你是客户负责人', next_action: '约财务对账', source_kind: 'collection', destination: { kind: 'conversation' } };
    await signedIn(async (page, core) => {
      await page.getByTestId('attention-home').waitFor();
      expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe('今天你需要关注的 1 件事');
      await page.getByTestId('radar-items').getByRole('button').click();
      await page.getByTestId('attention-detail').waitFor();
      expect(await page.getByTestId('detail-body').textContent()).toBe('这件事目前在你手上：约财务对账。先把状态和你要的判断说出来，Quor 会接着往下走。');
      // Nothing is sent without text or files.
      expect(await page.getByTestId('send').isDisabled()).toBe(true);
      await page.getByTestId('attention-detail').getByRole('button', { name: '添加文件' }).click();
      await page.locator('.q-file-chip').waitFor();
      await page.getByTestId('send').click();
      await page.getByTestId('conversation').waitFor();
      const seed = seeds(core).at(-1)!;
      expect(seed.draft_text).toBe('关于今天的Attention事项「远航物流回款逾期」：\n为什么现在：逾期 5 天\n为什么找我：你是客户负责人\n建议下一步：约财务对账\n请先基于以上事项和我附上的材料梳理当前状态。');
      expect(seed.intent_id).toBe('question');
      expect((seed.source_drafts as unknown[]).length).toBe(1);
      const answer = page.locator('[data-testid="message-assistant"][data-completed="true"] .markdown-body').last();
      await expect.poll(async () => ((await answer.textContent()) ?? '').length, { timeout: 15_000 }).toBeGreaterThan(0);
      expect(await page.locator('.q-conversation-subtitle').textContent()).toBe('来自开始页或任务模板');
    }, {
      quor_home_brief_feed: () => ({ attention_radar: { status: 'ready', items: [item], standing: [], updated_date: '12月14日' } }),
      quor_pick_source_files: () => [{ id: 'src-1', kind: 'document', local_path: '/tmp/对账单.xlsx', mime_type: 'application/vnd.ms-excel', name: '对账单.xlsx', size_bytes: 2048 }],
    });
  });
});

describe('classic groups', () => {
  it('duplicate names refused, a second Enter creates nothing more, move to a new group, start in a group, delete', async () => {
    await signedIn(async (page, core) => {
      const groupRows = page.getByTestId('groups-block').locator('.c-group');
      await expect.poll(() => groupRows.count()).toBe(2);
      await page.getByRole('button', { name: '新建分组' }).click();
      const field = page.getByTestId('name-dialog').locator('input');
      await field.fill(' 远航物流续约 ');
      await expect.poll(() => page.getByRole('alert').textContent()).toBe('分组名称已存在，请修改后再保存。');
      await expect.poll(() => page.getByRole('button', { name: '确定' }).isDisabled()).toBe(true);
      await field.fill('华南新客户');
      // Both Enters land before the reply; once the dialog has closed, Enter would
      // press 新建分组 again, which holds focus after the dialog.
      await field.evaluate((el) => {
        for (let i = 0; i < 2; i++) el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      });
      await expect.poll(() => groupRows.count()).toBe(3);
      await expect.poll(() => page.getByTestId('name-dialog').count()).toBe(0);
      await sleep(300);
      expect(core.count('quor_create_session_group')).toBe(1);

      // Move an ungrouped conversation into a new group.
      const row = page.getByTestId('ungrouped-block').locator('.c-session').first();
      const id = await row.getAttribute('data-key');
      await row.getByRole('button', { name: '会话操作' }).click();
      await page.getByRole('menuitem', { name: '移动到分组' }).click();
      await page.getByRole('button', { name: '添加到新的分组' }).click();
      await page.getByPlaceholder('输入新分组名称').fill('待跟进');
      await page.getByRole('button', { name: '确定' }).click();
      await expect.poll(() => groupRows.count()).toBe(4);
      // The group is listed once created; the move follows it and then closes the dialog.
      await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
      const moved = core.calls.filter((c) => c.cmd === 'quor_move_session_to_group').at(-1)!;
      expect(moved.args.sessionId).toBe(id);

      // Start a conversation inside that group.
      const target = groupRows.filter({ hasText: '待跟进' });
      await target.hover();
      await target.getByRole('button', { name: '在此分组开始对话' }).click();
      await page.getByTestId('conversation').waitFor();
      expect(seeds(core).at(-1)).toEqual({ intent_id: 'question', session_kind: 'adhoc' });
      const last = core.calls.filter((c) => c.cmd === 'quor_move_session_to_group').at(-1)!;
      expect(last.args.groupId).toBe(moved.args.groupId);

      // Delete it: the group goes, its conversations stay.
      await target.getByRole('button', { name: '分组操作' }).click();
      await page.getByRole('menuitem', { name: '删除分组' }).click();
      expect(await page.getByRole('dialog').locator('p').textContent()).toBe('删除「待跟进」后，里面的 2 条会话会移到未分组，会话本身不会被删除。');
      await page.getByRole('dialog').getByRole('button', { name: '删除分组' }).click();
      await expect.poll(() => groupRows.count()).toBe(3);
      await expect.poll(() => page.locator(`.c-session[data-key="${id}"]`).count()).toBe(1);
    });
  });

  it('at 50 groups both ways to a new group are refused', async () => {
    await signedIn(async (page) => {
      await page.evaluate(async () => {
        const ipc = (window as any).__QUOR_IPC__;
        for (let i = 0; i < 48; i++) await ipc.invoke('quor_create_session_group', { title: `分组 ${i}` });
      });
      await page.reload();
      const create = page.getByRole('button', { name: '新建分组' });
      await expect.poll(() => create.isDisabled(), { timeout: 20_000 }).toBe(true);
      expect(await create.getAttribute('data-tip')).toBe('最多创建 50 个分组');
      const row = page.getByTestId('ungrouped-block').locator('.c-session').first();
      await row.getByRole('button', { name: '会话操作' }).click();
      await page.getByRole('menuitem', { name: '移动到分组' }).click();
      const add = page.getByRole('button', { name: '添加到新的分组' });
      expect(await add.isDisabled()).toBe(true);
      expect(await add.getAttribute('data-tip')).toBe('最多只能创建 50 个分组');
      await page.keyboard.press('Escape');
      await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    });
  });
});

describe('classic search', () => {
  it('an older reply arriving last is not shown; choosing a conversation opens it and clears the field', async () => {
    let world: Handler | undefined;
    await signedIn(async (page, core) => {
      world = core.world!.handlers().quor_search_workspace;
      const field = page.getByTestId('sidebar-search');
      await field.pressSequentially('远');
      await expect.poll(() => core.count('quor_search_workspace')).toBe(1);
      await field.pressSequentially('航');
      const rows = page.getByTestId('search-results').locator('.c-search-row');
      await expect.poll(() => rows.count()).toBeGreaterThan(0);
      await sleep(1_500);
      const titles = await rows.locator('.c-search-title').allTextContents();
      expect(titles).not.toContain('旧的结果');
      expect(await rows.first().locator('.c-search-meta').textContent()).toMatch(/^最近的对话/);
      await rows.first().click();
      await page.getByTestId('conversation').waitFor();
      expect(await field.inputValue()).toBe('');
      expect(await page.getByTestId('search-results').count()).toBe(0);
    }, {
      quor_search_workspace: async (args, core) => {
        if (args.query === '远') {
          await sleep(1_000);
          return [{ id: 'stale', type: 'session', title: '旧的结果' }];
        }
        return world!(args, core);
      },
    });
  });
});

describe('classic search and Esc', () => {
  it('Esc clears the field and closes the drop-down before its reply comes, which then shows nothing; only a second Esc stops the running answer', async () => {
    await signedIn(async (page, core) => {
      await page.locator('.c-session[data-key="sess_sample_10"] .c-session-open').click();
      await page.getByTestId('composer').fill('再细一点');
      await page.getByTestId('composer').press('Enter');
      await page.getByTestId('stop').waitFor();

      const field = page.getByTestId('sidebar-search');
      const drop = page.getByTestId('search-results');
      // Both characters at once: typed one by one, a busy machine may search for each.
      await field.fill('远航');
      await expect.poll(() => drop.textContent()).toBe('正在查找');
      await expect.poll(() => core.count('quor_search_workspace')).toBe(1);
      await field.press('Escape');
      await expect.poll(() => field.inputValue()).toBe('');
      await expect.poll(() => drop.count()).toBe(0);
      await sleep(1_500);
      expect(await drop.count()).toBe(0);
      expect(core.count('quor_abort_session')).toBe(0);
      expect(await page.getByTestId('stop').count()).toBe(1);

      // The field is empty: Esc is the page's again.
      await field.press('Escape');
      await expect.poll(() => core.count('quor_abort_session')).toBe(1);
    }, {
      quor_search_workspace: async () => {
        await sleep(800);
        return [{ id: 'late', type: 'session', title: '迟到的结果' }];
      },
    }, 40);
  }, 60_000);

  it('a click elsewhere folds the drop-down; back in the field it searches again when the page forgot the results', async () => {
    await signedIn(async (page, core) => {
      const field = page.getByTestId('sidebar-search');
      const drop = page.getByTestId('search-results');
      await field.pressSequentially('报价');
      // On a busy machine each character may reach the page as its own search: wait for the last one.
      const searches = () => core.calls.filter((c) => c.cmd === 'quor_search_workspace');
      await expect.poll(() => searches().at(-1)?.args.query).toBe('报价');
      await drop.locator('.c-search-row[data-key="k1"]').waitFor();
      // Opening a conversation from the list leaves the text and folds the drop-down; the page drops the results.
      await page.getByTestId('ungrouped-block').locator('.c-session-open').first().click();
      await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route')).toBe('conversation');
      expect(await drop.count()).toBe(0);
      expect(await field.inputValue()).toBe('报价');
      await page.getByRole('button', { name: '新对话', exact: true }).click();
      const typed = searches().length;
      await field.click();
      await drop.locator('.c-search-row[data-key="k1"]').waitFor();
      expect(searches().slice(typed).map((c) => c.args.query)).toEqual(['报价']);
    }, {
      quor_search_workspace: () => [{ id: 'k1', type: 'knowledge', title: '报价规则' }],
    });
  });
});

describe('classic search at the minimum window', () => {
  it('the drop-down is wider than the narrowest sidebar, inside the window, its lines whole; the arrow keys walk it and Esc comes back to the field', async () => {
    await signedIn(async (page) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await page.evaluate(() => localStorage.setItem('quor.panel-layout.v1', JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false })));
      await page.reload();
      const field = page.getByTestId('sidebar-search');
      await field.pressSequentially('远航');
      const drop = page.getByTestId('search-results');
      await drop.getByTestId('search-aggregate').waitFor();
      const placed = () => page.evaluate(() => {
        const d = document.querySelector('[data-testid=search-results]')!.getBoundingClientRect();
        const aggregate = document.querySelector('[data-testid=search-aggregate]')!;
        const sidebar = document.querySelector('.c-sidebar')!.getBoundingClientRect();
        const lines = (e: { getClientRects(): DOMRectList }) => new Set([...e.getClientRects()].map((r) => Math.round(r.top))).size;
        const range = document.createRange();
        range.selectNodeContents(aggregate);
        return { left: d.left, right: d.right, bottom: d.bottom, width: d.width, sidebar: sidebar.width, aggregateLines: lines(range) };
      });
      // The sidebar at its narrowest keeps 200 px for its titles; the drop-down is wider still.
      await expect.poll(async () => {
        const box = await placed();
        return { sidebar: box.sidebar <= 201, width: box.width >= 280, left: box.left >= 0, right: box.right <= 820, bottom: box.bottom <= 560, aggregateLines: box.aggregateLines, box };
      }).toMatchObject({ sidebar: true, width: true, left: true, right: true, bottom: true, aggregateLines: 1 });

      const focused = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.key ?? document.activeElement?.getAttribute('data-testid'));
      const keys = await drop.locator('.c-search-row[data-key]').evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.key));
      await field.press('ArrowDown');
      await expect.poll(focused).toBe(keys[0]);
      await page.keyboard.press('ArrowDown');
      await expect.poll(focused).toBe(keys[1]);
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      await expect.poll(focused).toBe('sidebar-search');
      await field.press('ArrowDown');
      await expect.poll(focused).toBe(keys[0]);
      await page.keyboard.press('Escape');
      await expect.poll(focused).toBe('sidebar-search');
      await expect.poll(() => field.inputValue()).toBe('');
      await expect.poll(() => drop.count()).toBe(0);
    });
  });
});

describe('classic sidebar at the minimum window', () => {
  it('the block heads (分组, 未分组会话, 我们正在经营的) keep their titles and the overview\'s time each on one line', async () => {
    await signedIn(async (page) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await page.evaluate(() => localStorage.setItem('quor.panel-layout.v1', JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false })));
      await page.reload();
      await page.getByTestId('overview-panel').locator('.c-entry').first().waitFor({ timeout: 20_000 });
      // The overview's time comes with the sidebar's own read of it, which may come later.
      await page.locator('.c-sidebar .c-block-head > :is(span, small)', { hasText: /^Quor · / }).first().waitFor({ timeout: 20_000 });
      const heads = () => page.evaluate(() => [...document.querySelectorAll('.c-sidebar .c-block-head > :is(span, small)')].map((s) => {
        const range = document.createRange();
        range.selectNodeContents(s);
        return [s.textContent, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
      }));
      await expect.poll(heads).toEqual([['分组', 1], ['未分组会话', 1], ['我们正在经营的', 1], [expect.stringMatching(/^Quor · /), 1]]);
    });
  });
});

describe('classic home at the minimum window', () => {
  it('the attention heading keeps to one line; its date gives way below it', async () => {
    await signedIn(async (page) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await page.evaluate(() => localStorage.setItem('quor.panel-layout.v1', JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false })));
      await page.reload();
      const heading = page.getByTestId('attention-home').getByRole('heading', { level: 1 });
      await heading.waitFor({ timeout: 20_000 });
      expect(await heading.textContent()).toBe('今天你需要关注的 4 件事');
      const lines = () => heading.evaluate((h) => {
        const range = document.createRange();
        range.selectNodeContents(h);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      });
      await expect.poll(lines).toBe(1);
    });
  });
});

describe('classic search over other pages', () => {
  it('typing never reads "nothing found" before the search answers; a result chosen over the recordings page takes the centre', async () => {
    await signedIn(async (page, core) => {
      await page.getByTestId('open-recordings').click();
      await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route')).toBe('recordings');
      const field = page.getByTestId('sidebar-search');
      await field.fill('报价');
      expect(await page.getByTestId('search-results').textContent()).not.toContain('没找到相关内容');
      const rows = page.getByTestId('search-results').locator('.c-search-row[data-key="k1"]');
      await rows.waitFor();
      // New text drops the old rows at once.
      await field.fill('报价规');
      expect(await rows.count()).toBe(0);
      await rows.waitFor();
      await rows.click();
      await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route'), { timeout: 15_000 }).toBe('conversation');
      expect(seeds(core).at(-1)?.draft_text).toBe('帮我看一下「报价规则」：它现在的状态、风险和下一步是什么？');
    }, {
      quor_search_workspace: async () => {
        await sleep(300);
        return [{ id: 'k1', type: 'knowledge', title: '报价规则' }];
      },
    });
  });
});

describe('classic sign-out', () => {
  it('a failed sign-out keeps the user in with the open conversation, shows why in 账户, and can be pressed again', async () => {
    let failNext = true;
    await signedIn(async (page, core) => {
      await page.getByTestId('ungrouped-block').locator('.c-session').first().getByRole('button').first().click();
      await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route')).toBe('conversation');
      await page.getByTestId('open-settings').click();
      const account = page.getByRole('dialog', { name: '设置' }).locator('section[data-section=account]');
      await account.getByRole('button', { name: '退出登录' }).click();
      await account.getByText('退出登录失败：运行时正忙').waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('main-screen').getAttribute('data-route')).toBe('conversation');
      await account.getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').waitFor({ timeout: 15_000 });
      expect(core.count('quor_logout')).toBe(2);
    }, {
      quor_logout: (args, core) => {
        if (failNext) {
          failNext = false;
          throw new CommandError('运行时正忙');
        }
        return core.world!.handlers().quor_logout(args, core);
      },
    });
  });
});

describe('classic layout', () => {
  it('collapsed panels stay collapsed after a reload', async () => {
    await signedIn(async (page) => {
      await page.getByRole('button', { name: '收起侧栏' }).click();
      await page.getByRole('button', { name: '收起驾驶舱' }).click();
      await page.reload();
      await page.getByTestId('main-screen').waitFor();
      expect(await page.getByRole('button', { name: '展开侧栏' }).count()).toBe(1);
      expect(await page.getByRole('button', { name: '展开驾驶舱' }).count()).toBe(1);
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('quor.panel-layout.v1') ?? '{}'));
      expect(stored).toMatchObject({ leftCollapsed: true, rightCollapsed: true });
      await page.getByRole('button', { name: '展开侧栏' }).click();
      await page.getByTestId('ungrouped-block').waitFor();
    });
  });
});
