// The 经营材料 panel in Chromium over the sample world: paging, a category
// switch while a page loads, the month filter, an unread shared item read in
// the panel's detail view, download, archive and restore, deletion in 管理, and references
// through the composer's "@" picker and by dragging a row into the composer.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { errorMessage } from '../src/shared/errors';
import { servedApp, type Session } from './harness';
import { lineFit, SIZES } from './layoutProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { CommandError, type Handler } from './standInCore';
import { watchToasts } from './toasts';

const app = servedApp();

const withPanel = (handlers: Record<string, Handler>, run: (s: Session) => Promise<void>) =>
  inApp(app, {
    world: { signedIn: PREVIEW.identifier, handlers }, ui: 'upgrade', ready: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.getByTestId('materials-panel').waitFor();
    },
  }, run);

const rows = (page: Page) => page.locator('.u-material');
const toast = (page: Page) => page.getByTestId('toast');

async function menu(page: Page, id: string, item: string) {
  await page.locator(`.u-material[data-key="${id}"]`).getByRole('button', { name: '材料操作' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

describe('materials panel', () => {
  it('pages outputs, drops a late page after a category switch, filters by month', async () => {
    let delayOutputs = false;
    const handlers: Record<string, Handler> = {};
    await withPanel(handlers, async ({ page, core }) => {
      await expect.poll(() => rows(page).count()).toBe(20);
      expect(await page.getByText('前 20 · 共 21').count()).toBe(1);
      await page.getByRole('button', { name: '加载更早' }).click();
      await expect.poll(() => rows(page).count()).toBe(21);

      // A slow page of outputs arrives after the switch to 分享 and is dropped.
      const world = core.world!.handlers().quor_business_materials;
      core.on('quor_business_materials', async (args, c) => {
        if (delayOutputs && args.category === 'output') await new Promise((r) => setTimeout(r, 1500));
        return world(args, c);
      });
      delayOutputs = true;
      await page.locator('.u-materials-categories [data-key="output"]').click();
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await expect.poll(() => rows(page).first().getAttribute('data-key')).toMatch(/^sh_/);
      await page.waitForTimeout(2000);
      expect((await rows(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-key')))).every((k) => k?.startsWith('sh_'))).toBe(true);
      delayOutputs = false;

      await page.locator('.u-materials-categories [data-key="output"]').click();
      await page.locator('.u-time-filter > button').first().click();
      const month = page.locator('.u-time-month > button[data-key]').first();
      const count = Number(await month.locator('.q-count').textContent());
      await month.click();
      // The month's read, not the one before it: the list may hold 20 rows either way.
      const monthly = () => core.calls.filter((c) => c.cmd === 'quor_business_materials' && /^\d{4}-\d{2}$/.test(String(c.args.timeRange)));
      await expect.poll(() => monthly().length).toBeGreaterThan(0);
      expect(monthly().at(-1)!.args).toMatchObject({ category: 'output', limit: 20, readState: 'all' });
      await expect.poll(() => rows(page).count()).toBe(Math.min(count, 20));
    });
  });

  it('reads an unread shared item in preview, downloads, archives and restores', async () => {
    const handlers: Record<string, Handler> = {
      quor_save_fetched_source: (args) => ({ status: 'saved', file_path: `/home/u/下载/${String(args.fileName)}`, file_name: args.fileName }),
    };
    await withPanel(handlers, async ({ page, core }) => {
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      const first = page.locator('.u-material[data-key="sh_01"]');
      await first.waitFor();
      expect(await first.locator('.q-unread').count()).toBe(1);
      const badge = page.getByTestId('materials-entry').getByTestId('badge');
      await expect.poll(() => badge.textContent().catch(() => null)).toMatch(/^\d+$/);
      const before = Number(await badge.textContent());
      await first.locator('.u-material-main').click();
      await expect.poll(() => core.count('quor_mark_inbox_item_read')).toBe(1);
      await expect.poll(() => first.locator('.q-unread').count()).toBe(0);
      // The rail's badge counts one unread shared item fewer.
      await expect.poll(() => badge.textContent().then(Number).catch(() => 0)).toBe(before - 1);
      // The item opens in the panel: its fetched body without front matter or comments, its facts and footer.
      const detail = page.getByTestId('material-detail');
      await detail.locator('.u-material-body h2', { hasText: '本期重点' }).waitFor();
      const body = String(await detail.locator('.u-material-body').textContent());
      expect(body).not.toContain('title:');
      expect(body).not.toContain('generated from');
      expect(await detail.locator('.u-material-facts dd').allTextContents()).toEqual(expect.arrayContaining(['MD']));
      expect(await detail.locator('.q-tag').allTextContents()).toEqual(['只读']);
      expect(await detail.locator('footer button').allTextContents()).toEqual(['复制正文', '下载', '引用到对话']);
      await detail.getByRole('button', { name: '返回材料列表' }).click();
      await first.waitFor();

      const toasts = await watchToasts(page);
      await menu(page, 'sh_02', '下载');
      await expect.poll(toasts).toContain('已保存到 /home/u/下载/星河零售试点数据口径.md');

      await page.locator('.u-materials-categories [data-key="output"]').click();
      await page.locator('.u-material[data-key="out_02"]').waitFor();
      await menu(page, 'out_02', '归档');
      await expect.poll(toasts).toContain('已归档，可在「已归档」中恢复');
      await expect.poll(() => page.locator('.u-material[data-key="out_02"]').count()).toBe(0);
      await page.getByLabel('已归档').check();
      await page.locator('.u-material[data-key="out_02"]').waitFor();
      await menu(page, 'out_02', '恢复');
      await expect.poll(toasts).toContain('已恢复到产出列表');
    });
  });

  it("an unread report by others is marked read by its inbox file on opening; a refused mark is said", async () => {
    let refuse = false;
    const handlers: Record<string, Handler> = {};
    await withPanel(handlers, async ({ page, core }) => {
      const world = core.world!.handlers().quor_mark_inbox_item_read;
      core.on('quor_mark_inbox_item_read', (args, c) => {
        if (refuse) throw new CommandError(JSON.stringify({ code: 'inbox_item_not_found', message: '没有这条收件' }));
        return world(args, c);
      });
      await page.locator('.u-materials-categories [data-key="report"]').click();
      const report = page.locator('.u-material[data-key="rep_05"]');
      await report.waitFor();
      expect(await report.locator('.u-material-title, .u-material-main').first().textContent()).toContain('许宁的12月14日汇报');
      expect(await report.locator('.q-unread').count()).toBe(1);
      await report.locator('.u-material-main').click();
      await expect.poll(() => core.count('quor_mark_inbox_item_read')).toBe(1);
      expect(core.calls.find((c) => c.cmd === 'quor_mark_inbox_item_read')!.args).toEqual({ path: 'inbox/reports/rep_05.md' });
      await page.getByTestId('material-detail').getByRole('button', { name: '返回材料列表' }).click();
      await expect.poll(() => report.locator('.q-unread').count()).toBe(0);
      // Read again from the runtime, it stays read.
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await page.locator('.u-material[data-key="sh_01"]').waitFor();
      await page.locator('.u-materials-categories [data-key="report"]').click();
      await report.waitFor();
      await expect.poll(() => report.locator('.q-unread').count()).toBe(0);

      // A refused mark is said and the item stays unread.
      refuse = true;
      const other = page.locator('.u-material[data-key="rep_06"]');
      expect(await other.locator('.q-unread').count()).toBe(1);
      await other.locator('.u-material-main').click();
      await expect.poll(() => toast(page).textContent()).toBe('标记已读失败：没有这条收件');
      await page.getByTestId('material-detail').getByRole('button', { name: '返回材料列表' }).click();
      expect(await other.locator('.q-unread').count()).toBe(1);
    });
  });

  it('继续修改 opens the output\'s conversation, prefilled, and the message carries the output', async () => {
    await withPanel({}, async ({ page, core }) => {
      await page.locator('.u-material[data-key="out_01"]').waitFor();
      await menu(page, 'out_01', '继续修改');
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_get_session_snapshot').at(-1)?.args.id).toBe('sess_sample_01');
      const composer = page.getByTestId('composer');
      await expect.poll(() => composer.inputValue()).toBe('请基于《远航物流续约报价策略》继续修改：');
      await composer.press('End');
      await composer.type('加上回款');
      await composer.press('Enter');
      await expect.poll(() => core.count('quor_submit_user_message')).toBe(1);
      const input = core.calls.find((c) => c.cmd === 'quor_submit_user_message')!.args.input as Record<string, unknown>;
      expect(input).toMatchObject({
        session_id: 'sess_sample_01',
        artifact_target: { session_id: 'sess_sample_01', artifact_id: 'artifact_out_1', title: '远航物流续约报价策略' },
      });
      expect(String((input.artifact_target as Record<string, unknown>).file_path)).toMatch(/远航物流续约报价策略\.md$/);
      expect(core.count('quor_create_session')).toBe(0);
    });
  });

  it('counts leave no filtered total behind; 回到对话 on a deleted conversation starts a new one with the reference; reveal passes a workspace reference', async () => {
    const revealed: unknown[] = [];
    const handlers: Record<string, Handler> = {
      quor_open_artifact_folder: (args) => { revealed.push(args.ref); return { status: 'revealed' }; },
    };
    await withPanel(handlers, async ({ page, core }) => {
      const count = (c: string) => page.locator(`.u-materials-categories [data-key="${c}"] .q-count`);
      await expect.poll(() => rows(page).count()).toBe(20);
      const outputs = await count('output').textContent();
      await page.getByPlaceholder('搜索产出材料（标题或来源）').fill('没有这样的产出');
      await expect.poll(() => count('output').textContent()).toBe('0');
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await expect.poll(() => count('output').textContent()).toBe(outputs);
      await page.locator('.u-materials-categories [data-key="output"]').click();
      await expect.poll(() => rows(page).count()).toBe(20);

      await menu(page, 'out_01', '在文件管理器中打开');
      await expect.poll(() => revealed.length).toBe(1);
      expect(String(revealed[0])).toMatch(/^quor\/users\/[^/]+\/workspace\//);

      await core.handle('quor_delete_session', JSON.stringify({ id: 'sess_sample_01' }));
      const title = await page.locator('.u-material[data-key="out_01"] .u-material-title').textContent();
      await menu(page, 'out_01', '回到对话');
      await expect.poll(() => toast(page).textContent()).toBe(`原对话已删除，已新建对话并把「${title}」作为引用带进去`);
      // A conversation was made for it, and the reference waits in that conversation's draft.
      const created = core.calls.filter((c) => c.cmd === 'quor_create_session');
      expect(created.map((c) => c.args.seed)).toEqual([{ intent_id: 'question', session_kind: 'adhoc', intent_explicit: true, draft_text: '' }]);
      await expect.poll(() => page.evaluate(() => document.querySelector('[data-testid="start-page"]') === null)).toBe(true);
      await page.locator('.q-file-chip', { hasText: String(title) }).first().waitFor();
    });
  });

  it("reads, copies and shares an output; copies my own report's local file", async () => {
    await withPanel({}, async ({ context, page, core }) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url });
      const detail = page.getByTestId('material-detail');
      await page.locator('.u-material[data-key="out_01"] .u-material-main').click();
      await detail.locator('.u-material-body h1', { hasText: '远航物流续约报价策略' }).waitFor();
      await detail.getByRole('button', { name: '返回材料列表' }).click();

      await menu(page, 'out_01', '复制正文');
      await expect.poll(() => toast(page).textContent()).toBe('正文已复制');
      expect(await page.evaluate(() => navigator.clipboard.readText())).toContain('# 远航物流续约报价策略');

      await menu(page, 'out_01', '分享链接');
      const share = page.getByTestId('share-dialog');
      await share.getByRole('button', { name: '创建链接' }).click();
      await share.getByTestId('share-result').waitFor({ timeout: 10_000 });
      expect(core.calls.find((c) => c.cmd === 'quor_create_artifact_document_share')?.args).toMatchObject({ artifactId: 'artifact_out_1' });
      await share.getByRole('button', { name: '关闭' }).first().click();

      await page.locator('.u-materials-categories [data-key="report"]').click();
      await page.locator('.u-material[data-key="rep_01"]').waitFor();
      await menu(page, 'rep_01', '复制正文');
      await expect.poll(() => toast(page).textContent()).toBe('正文已复制');
      expect(await page.evaluate(() => navigator.clipboard.readText())).toContain('## 本期重点');
    });
  });

  it('复制正文 of a table output says tables have no body to copy; a refused source gives its reason in words', async () => {
    await withPanel({}, async ({ page, core }) => {
      const seen = await watchToasts(page);
      const title = page.locator('.u-material[data-key="out_11"] .u-material-title');
      await title.waitFor();
      expect(await title.textContent()).toBe('远航物流报价对比表');
      await menu(page, 'out_11', '复制正文');
      await expect.poll(seen).toContain('这类产物不支持复制正文');
      expect(core.count('quor_fetch_source')).toBe(0);

      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await page.locator('.u-material[data-key="sh_05"]').waitFor();
      await menu(page, 'sh_05', '复制正文');
      await expect.poll(seen).toContain(`没有权限读取该正文：${errorMessage('permission_denied')}`);
    });
  });

  it('offers the months and days of the recordings in the 录音 time filter, in Asia/Shanghai', async () => {
    await withPanel({}, async ({ page, core }) => {
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.locator('.u-time-filter > button').first().click();
      const months = page.locator('.u-time-month > button[data-key]');
      await expect.poll(() => months.count()).toBeGreaterThan(0);
      expect(await page.getByText('这个分类还没有可筛选的时间').count()).toBe(0);
      const snapshot = (await core.handle('quor_recordings_snapshot', '{}')).value as { jobs: Array<{ recordedAt?: string | null }> };
      const counts = await months.locator('.q-count').allTextContents();
      expect(counts.map(Number).reduce((a, b) => a + b, 0)).toBe(snapshot.jobs.filter((j) => j.recordedAt).length);
      // A time without a zone is Shanghai time: its day is the one written.
      const newest = snapshot.jobs.map((j) => j.recordedAt).filter((t): t is string => !!t).sort().at(-1)!;
      expect(await months.first().getAttribute('data-key')).toBe(newest.slice(0, 7));
      await page.getByRole('menuitem', { name: `展开 ${newest.slice(0, 4)}年${Number(newest.slice(5, 7))}月 的日期` }).click();
      await expect.poll(() => page.locator(`.u-time-month button[data-key="${newest.slice(0, 10)}"]`).count()).toBe(1);
    });
  });

  it('deletes archived outputs in 管理 and refuses an output that is not archived', async () => {
    await withPanel({}, async ({ page, core }) => {
      await page.getByLabel('已归档').check();
      await expect.poll(() => rows(page).count()).toBe(3);
      await page.getByRole('button', { name: '管理' }).click();
      await page.getByLabel('全选').check();
      await page.getByRole('button', { name: '删除选中' }).click();
      await page.getByTestId('materials-delete').getByText('删除选中的 3 条产出？').waitFor();
      // The confirmation's button holds the focus.
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('删除本机文件');
      await page.keyboard.press('Enter');
      await expect.poll(() => toast(page).textContent()).toBe('已删除 3 条产出的本机文件（不可恢复）');
      await expect.poll(() => rows(page).count()).toBe(0);
      expect(await page.getByText('还没有已归档的产出').count()).toBe(1);
      expect(core.count('quor_delete_output_material')).toBe(3);

      await page.getByLabel('已归档').uncheck();
      await expect.poll(() => rows(page).count()).toBe(20);
      await page.getByRole('button', { name: '管理' }).click();
      await rows(page).first().locator('input[type=checkbox]').check();
      await page.getByText('只有已归档的产出可以删除：请先归档再删除').waitFor();
      expect(await page.getByRole('button', { name: '删除选中' }).isDisabled()).toBe(true);
    });
  });

  it('references three conversations of four through "@", and a row dragged into the composer', async () => {
    await withPanel({}, async ({ page, core }) => {
      const composer = page.getByTestId('start-page').locator('textarea');
      await composer.fill('@');
      const picker = page.getByTestId('material-picker');
      await picker.locator('.u-picker-categories [data-key=conversation]').click();
      const conversations = picker.locator('.u-picker-items input[type=checkbox]');
      await expect.poll(() => conversations.count()).toBeGreaterThan(3);
      for (let i = 0; i < 4; i += 1) await conversations.nth(i).click();
      await picker.getByText('一条消息最多引用 3 个对话，请先取消其中一个').waitFor();
      expect(await conversations.nth(3).isChecked()).toBe(false);
      await picker.getByRole('button', { name: '添加 3 项' }).click();
      const chips = page.getByTestId('start-page').locator('.q-file-chip');
      await expect.poll(() => chips.count()).toBe(3);
      expect(core.calls.filter((c) => c.cmd === 'quor_resolve_business_material_ref').map((c) => c.args.kind)).toEqual(['session', 'session', 'session']);
      // A second "@" opens the picker again.
      await expect.poll(() => composer.inputValue()).toBe('');
      await composer.fill('@');
      await picker.waitFor();
      await page.keyboard.press('Escape');
      await picker.waitFor({ state: 'detached' });
      await composer.fill('');

      // Dragging a row carries its kind and id; the composer resolves it into a fourth chip.
      const row = page.locator('.u-material[data-key="out_01"]');
      await row.waitFor();
      const transfer = await page.evaluateHandle(() => new DataTransfer());
      await row.dispatchEvent('dragstart', { dataTransfer: transfer });
      expect(await transfer.evaluate((t) => JSON.parse(t.getData('application/x-quor-material')))).toEqual({ kind: 'output', id: 'out_01' });
      const form = page.getByTestId('start-page').getByTestId('composer-box');
      await form.dispatchEvent('dragover', { dataTransfer: transfer });
      await form.dispatchEvent('drop', { dataTransfer: transfer });
      await expect.poll(() => chips.count()).toBe(4);
      expect(core.calls.filter((c) => c.cmd === 'quor_resolve_business_material_ref').at(-1)!.args).toMatchObject({ kind: 'output', id: 'out_01' });

      // The start page's draft keeps its references but not its text.
      await composer.fill('只在这一页的文字');
      await page.waitForTimeout(800);
      await page.reload();
      await expect.poll(() => chips.count(), { timeout: 30_000 }).toBe(4);
      expect(await page.getByTestId('start-page').locator('textarea').inputValue()).toBe('');
    });
  });
});

describe('materials panel layout', () => {
  it.each(SIZES)('at %d × %d the search hint shows whole, 已归档 keeps the panel\'s inset, and a body\'s headings stay below the detail title', async (width, height) => {
    await withPanel({}, async ({ page }) => {
      await page.setViewportSize({ width, height });
      const panel = page.getByTestId('materials-panel');
      await rows(page).first().waitFor();
      const search = panel.locator('.u-materials-toolbar input[type=search]');
      // The field's name is always the whole hint; what it shows fits its box.
      expect(await search.getAttribute('aria-label')).toBe('搜索产出材料（标题或来源）');
      // Read once the field has its room at this size.
      await expect.poll(async () => { const f = await lineFit(search); return f.need <= f.room; }).toBe(true);
      const fit = await lineFit(search);
      expect(fit.need).toBeLessThanOrEqual(fit.room);
      expect(fit.text.startsWith('搜索产出材料')).toBe(true);
      if (width >= 1440) expect(fit.text).toBe('搜索产出材料（标题或来源）');

      // 已归档 and every other toolbar control stand at least the panel's inset from its edges, in 产出 and in 分享.
      const edges = () => panel.evaluate((el) => {
        const p = el.getBoundingClientRect();
        return Array.from(el.querySelectorAll('.u-materials-toolbar > *')).map((c) => {
          const r = c.getBoundingClientRect();
          return { text: (c.textContent ?? '').trim() || c.tagName, left: Math.round(r.left - p.left), right: Math.round(p.right - r.right) };
        }).filter((c) => c.left < 12 || c.right < 12);
      });
      await expect.poll(edges).toEqual([]);
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await panel.locator('.u-read-filter').waitFor();
      await expect.poll(edges).toEqual([]);
      await page.locator('.u-materials-categories [data-key="output"]').click();
      await panel.locator('.u-read-filter').waitFor({ state: 'detached' });
      // An archived row's 已归档 tag keeps off the edge too, and leaves its title some words.
      await page.getByLabel('已归档').check();
      await expect.poll(() => rows(page).count()).toBe(3);
      const tags = () => panel.evaluate((el) => {
        const p = el.getBoundingClientRect();
        return Array.from(el.querySelectorAll('.u-material')).map((row) => {
          const tag = Array.from(row.querySelectorAll('.u-material-tags > *')).find((t) => t.textContent === '已归档')!.getBoundingClientRect();
          return { right: p.right - tag.right >= 12, title: row.querySelector('.u-material-title')!.getBoundingClientRect().width >= 4 * 14 };
        });
      });
      await expect.poll(async () => (await tags()).every((t) => t.right && t.title)).toBe(true);
      await page.getByLabel('已归档').uncheck();

      // The detail's own title is the largest text; the body shows most of the view.
      await page.locator('.u-material[data-key="out_01"] .u-material-main').click();
      const detail = page.getByTestId('material-detail');
      const h1 = detail.locator('.u-material-body h1', { hasText: '远航物流续约报价策略' });
      await h1.waitFor();
      const measure = () => detail.evaluate((el) => {
        const px = (s: string) => parseFloat(getComputedStyle(el.querySelector(s)!).fontSize);
        const body = el.querySelector('.u-material-body')!.getBoundingClientRect();
        return { title: px('.u-material-detail-title'), h1: px('.u-material-body h1'), h2: px('.u-material-body h2'), bodyShare: body.height / el.getBoundingClientRect().height };
      });
      await expect.poll(async () => (await measure()).bodyShare).toBeGreaterThan(0.5);
      const sizes = await measure();
      expect(sizes.h1).toBeLessThanOrEqual(sizes.title);
      expect(sizes.h2).toBeLessThanOrEqual(sizes.h1);
      expect(sizes.bodyShare).toBeGreaterThan(0.5);
    });
  });
});
