// What an action on an output, a material or a conversation ends in, in
// Chromium over the sample world: the row and the sheet say what happened,
// and what reaches the core is what the action names.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';
import { watchToasts } from './toasts';

const app = servedApp();

type Ui = 'upgrade' | 'classic';

const open = (ui: Ui, run: (page: Page, core: StandInCore) => Promise<void>, before?: (core: StandInCore) => void) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, before, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' },
    ({ page, core }) => run(page, core));

/** Opens the entry 远航物流续约 with its outputs in the right panel; the panel. */
async function entryOutputs(page: Page, ui: Ui) {
  if (ui === 'upgrade') {
    await page.getByTestId('operating-group').getByRole('button', { name: '远航物流续约' }).click();
    const expand = page.getByRole('button', { name: '展开驾驶舱' });
    if (await expand.count()) await expand.first().click();
  } else {
    await page.getByTestId('overview-panel').getByRole('button', { name: /远航物流续约/ }).click();
  }
  const panel = page.getByTestId(ui === 'upgrade' ? 'work-panel' : 'right-panel');
  await expect.poll(() => panel.getAttribute('data-mode')).toBe('entry');
  await panel.getByTestId('output-rows').locator('[data-key=art_quote_md]').waitFor();
  return panel;
}

/** The world's reply to a command, changed by `change`. */
const over = (core: StandInCore, cmd: string, change: (reply: any, args: Record<string, unknown>) => unknown): Handler => {
  const world = core.world!.handlers()[cmd];
  return async (args, c) => change(await world(args, c), args);
};

describe.each<Ui>(['upgrade', 'classic'])('outputs (%s)', (ui) => {
  it('an output without a readable title shows its file name; one whose body is empty says so in the sheet and in the row', async () => {
    await open(ui, async (page) => {
      const panel = await entryOutputs(page, ui);
      const untitled = panel.getByTestId('output-rows').locator('[data-key=art_collect_csv]');
      expect(await untitled.locator('strong').textContent()).toBe('回款对照表.csv');

      const row = panel.getByTestId('output-rows').locator('[data-key=art_quote_md]');
      await row.locator('.q-output-main').click();
      const empty = page.getByTestId('preview-sheet').getByTestId('preview-empty');
      await expect.poll(() => empty.locator('p').textContent()).toBe('文件内容为空');
      expect(await empty.getByRole('button', { name: '使用系统应用打开' }).count()).toBe(1);
      await expect.poll(() => row.locator('.q-flash').textContent()).toBe('文件内容为空');
    }, (core) => {
      core.on('quor_get_entry_workspace', over(core, 'quor_get_entry_workspace', (reply) => ({
        ...reply,
        artifacts: reply.artifacts.map((a: Record<string, unknown>) => (a.id === 'art_collect_csv' ? { ...a, title: '  ', fileName: null } : a)),
      })));
      core.on('quor_get_artifact_content', over(core, 'quor_get_artifact_content', (reply, args) => (
        args.artifactId === 'art_quote_md' ? { kind: 'markdown', content: null, file_name: '远航物流续约报价方案.md' } : reply)));
    });
  });
});

describe('materials', () => {
  it('opening a material to save first marks it read only once it was saved: a cancelled save dialog leaves it unread', async () => {
    let answer: 'cancelled' | 'saved' = 'cancelled';
    await open('upgrade', async (page, core) => {
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      const item = page.locator('.u-material[data-key="sh_03"]');
      await item.waitFor();
      expect(await item.locator('.q-unread').count()).toBe(1);
      const badge = page.getByTestId('materials-entry').getByTestId('badge');
      await expect.poll(() => badge.textContent().catch(() => null)).toMatch(/^\d+$/);
      const before = await badge.textContent();

      const toasts = await watchToasts(page);
      await item.locator('.u-material-main').click();
      await expect.poll(toasts).toEqual(['已取消']);
      expect(core.calls.filter((c) => c.cmd === 'quor_save_fetched_source').map((c) => c.args.openAfterSave)).toEqual([true]);
      expect(core.count('quor_mark_inbox_item_read')).toBe(0);
      expect(await item.locator('.q-unread').count()).toBe(1);
      expect(await badge.textContent()).toBe(before);

      answer = 'saved';
      await item.locator('.u-material-main').click();
      await expect.poll(() => core.count('quor_mark_inbox_item_read')).toBe(1);
      await expect.poll(() => item.locator('.q-unread').count()).toBe(0);
    }, (core) => {
      core.on('quor_save_fetched_source', (args) => (answer === 'cancelled'
        ? { status: 'cancelled' }
        : { status: 'saved', file_path: `/home/u/下载/${String(args.fileName)}`, file_name: args.fileName }));
    });
  });
});

describe('conversation', () => {
  it('a shared material found by Ctrl K search is listed under 材料 as 原始材料', async () => {
    await open('upgrade', async (page) => {
      await page.keyboard.press('Control+k');
      const dialog = page.getByTestId('search-dialog');
      await dialog.getByPlaceholder('搜索会话、正在经营、经营本体、待办、产出').fill('远航物流历史合同');
      const row = dialog.locator('.u-search-row[data-key="material:sh_01"]');
      await row.waitFor();
      expect(await row.getAttribute('data-type')).toBe('source');
      expect(await row.textContent()).toContain('原始材料');
      await dialog.getByRole('tab', { name: /^材料/ }).click();
      await expect.poll(() => dialog.locator('.u-search-row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-key'))))
        .toEqual(['material:sh_01']);
      expect(await dialog.getByRole('tab', { name: /^其他/ }).count()).toBe(0);
    });
  });
});

describe('start page and objects', () => {
  it('a message from an attention item\'s detail starts its run with its own intent, not the one chosen on the start page', async () => {
    await open('upgrade', async (page, core) => {
      await page.getByTestId('start-page').waitFor({ timeout: 30_000 });
      const meeting = page.locator('.u-launcher .q-chip[data-key="meeting"]');
      await meeting.click();
      await expect.poll(() => meeting.getAttribute('aria-pressed')).toBe('true');
      const item = page.locator('.q-radar-row[data-key="att_xinghe_acceptance"]');
      await item.locator('.q-radar-head').click();
      await item.getByRole('button', { name: '去对话' }).click();
      await page.getByPlaceholder('说出你的判断，或让Quor先梳理当前状态').fill('先看口径差在哪');
      await page.locator('.u-attention').getByTestId('send').click();
      await expect.poll(() => core.count('quor_create_session'), { timeout: 15_000 }).toBe(1);
      const seed = core.calls.find((c) => c.cmd === 'quor_create_session')!.args.seed as Record<string, unknown>;
      expect([seed.intent_id, String(seed.draft_text).endsWith('我的问题：先看口径差在哪')]).toEqual(['question', true]);
    });
  });

  it('a pick from the object directory starts a new trail: back no longer leads to an earlier related step', async () => {
    await open('upgrade', async (page) => {
      const objectPage = page.locator('.q-object-page');
      const column = page.locator('.u-objects-column');
      const back = page.locator('.u-objects-topbar button', { hasText: '‹' });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage.getAttribute('data-object'), { timeout: 15_000 }).toBe('customer:C-1001');
      await column.getByRole('searchbox', { name: '搜索经营本体' }).fill('远航物流仓储调度二');
      const project = column.locator('.u-objects-type[data-type="project"] .u-objects-name').first();
      await expect.poll(() => project.textContent()).toContain('远航物流仓储调度二期');
      await project.click();
      await expect.poll(() => objectPage.getAttribute('data-object')).toBe('project:P-3001');
      // A related object is a step: back leads to the project.
      await page.getByRole('tab', { name: '关联情况' }).click();
      await page.locator('.q-relation[data-section="customer"]').getByRole('button', { name: '远航物流', exact: true }).click();
      await expect.poll(() => objectPage.getAttribute('data-object')).toBe('customer:C-1001');
      await expect.poll(() => back.allTextContents()).toEqual(['‹ 远航物流仓储调度二期']);

      await column.getByRole('searchbox', { name: '搜索经营本体' }).fill('');
      const other = column.locator('.u-objects-type[data-type="customer"] .u-objects-name', { hasText: '星河零售' }).first();
      await other.click();
      await expect.poll(() => objectPage.getAttribute('data-object')).not.toBe('customer:C-1001');
      await expect.poll(() => back.allTextContents()).toEqual(['‹ 返回']);
    });
  });
});
