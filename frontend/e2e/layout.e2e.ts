// Layouts at the smallest supported window (820 × 560) and a large one
// (1440 × 960): nothing covers a control, a stuck block leaves the view most
// of its room, and a title or a field's hint is not cut to a few characters.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openApp, servedApp, type Session } from './harness';
import { coveredControls, lineFit, SIZES, stuckShare } from './layoutProbe';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW, worldCore } from './scenarios/world';
import { signedInBootstrap, StandInCore, type Handler } from './standInCore';

const app = servedApp();

const withApp = (ui: 'upgrade' | 'classic', run: (s: Session) => Promise<void>, handlers: Record<string, Handler> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, handlers }, ui }, run);

const objectPage = (page: Page) => page.locator('.q-object-page');

describe('object page', () => {
  it.each(SIZES)('at %d × %d the question box takes at most a third of the view and shows its whole hint, scrolled or not', async (width, height) => {
    await withApp('upgrade', async ({ page }) => {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 15_000 }).toBe('customer:C-1001');
      // The project with the longest name, picked from the column, then the window's size.
      await page.locator('.u-objects-row[data-key="project:P-3001"] .u-objects-name').click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('project:P-3001');
      await page.setViewportSize({ width, height });
      const centre = page.locator('.u-objects-centre');
      const box = page.locator('.q-object-question');
      const field = box.locator('input');
      const check = async () => {
        await expect.poll(async () => {
          const fit = await lineFit(field);
          return { share: await stuckShare(box, centre) <= 1 / 3, fits: fit.need <= fit.room, fit };
        }).toMatchObject({ share: true, fits: true });
        // The quick questions take one row (it scrolls sideways when narrow).
        const tops = () => box.locator('.q-object-quick button').evaluateAll((bs) => [...new Set(bs.map((b) => Math.round(b.getBoundingClientRect().top)))]);
        await expect.poll(tops).toHaveLength(1);
        // Its own controls, the floating one and the stuck top bar's.
        await expect.poll(() => coveredControls(page, '.q-object-question :is(button, input), .u-objects-top, .u-objects-topbar button')).toEqual([]);
      };
      await field.waitFor();
      await check();
      // Scrolled down, 回到对象顶部 shows beside the box, covering nothing.
      await centre.evaluate((el) => el.scrollTo({ top: 600 }));
      await page.getByRole('button', { name: '回到对象顶部' }).waitFor();
      await check();
    });
  });
});

describe('object relation tables', () => {
  it.each(SIZES)('at %d × %d short cells, dates and the row button keep to one line; the table scrolls sideways instead', async (width, height) => {
    await withApp('upgrade', async ({ page }) => {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 15_000 }).toBe('customer:C-1001');
      await page.setViewportSize({ width, height });
      await page.getByRole('tab', { name: '关联情况' }).click();
      await page.locator('.q-relation td').first().waitFor();
      const broken = () => page.locator('.q-relation td').evaluateAll((tds) => tds.flatMap((td) => {
        const text = (td.textContent ?? '').trim();
        if (!text || Array.from(text).length > 16) return [];
        // The lines its text runs over (text boxes only: a button's own box sits higher than its text).
        const lines = new Set<number>();
        const walk = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
        for (let n = walk.nextNode(); n; n = walk.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(n);
          for (const r of range.getClientRects()) if (r.width > 0) lines.add(Math.round(r.top));
        }
        return lines.size > 1 ? [text] : [];
      }));
      await expect.poll(broken).toEqual([]);
    });
  });
});

describe('table preview', () => {
  it('in the narrow right panel at 820 × 560 short headers and cells keep to one line; the sheet scrolls sideways', async () => {
    const header = ['客户', '合同额（万元）', '已回款（万元）', '签约日期', '回款日期', '负责人', '备注'];
    const row = ['远航物流', '1,280.00', '640.00', '2026-07-02', '2026-12-31', '林晓岚', '二期验收后按合同约定分两次回款，第二次在终验通过后三十日内支付'];
    const core = new StandInCore({
      quor_get_deployment_binding: () => ({ status: 'bound', has_login_selection: true, deployment_id: 'dep_acme_0001', company_slug: 'acme' }),
      quor_bootstrap: () => signedInBootstrap({ sessions: [{ session_id: 'sess_doc', title: '资料', status: 'done', updatedAt: '2026-12-14' }] }),
      quor_get_session_snapshot: () => ({
        session: { session_id: 'sess_doc', title: '资料', status: 'done' }, eventCursor: 0, conversation: [],
        artifacts: [{ id: 'art_1', title: '回款对照表.xlsx', fileName: '回款对照表.xlsx', fileType: 'xlsx' }],
      }),
      quor_get_artifact_content: () => ({ kind: 'table', sheets: [{ name: '回款', rows: [header, row, row] }] }),
    });
    const session = await openApp(app.browser, app.url, core, { size: [820, 560] });
    const { page } = session;
    try {
      await page.getByRole('button', { name: '资料' }).click();
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      if (await expand.count()) await expand.click();
      await page.getByRole('button', { name: '回款对照表.xlsx' }).click();
      await page.locator('.q-preview-table td').first().waitFor();
      const broken = () => page.locator('.q-preview-table :is(th, td)').evaluateAll((cells) => cells.flatMap((cell) => {
        const text = (cell.textContent ?? '').trim();
        if (Array.from(text).length > 16) return [];
        const range = document.createRange();
        range.selectNodeContents(cell);
        return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size > 1 ? [text] : [];
      }));
      await expect.poll(broken).toEqual([]);
    } finally {
      await session.close();
    }
  });
});

/** Opens a conversation from the rail, unfolding its group first. */
function openSession(page: Page, id: string): Promise<void> {
  return new UpgradeShellPage(page).openSession(id);
}

const LONG_TITLE = '远航物流仓储调度二期续约报价策略与华东区大客户部第四季度回款风险复盘';

describe('conversation header', () => {
  it.each([[820, 560], [1100, 720], [1440, 960]])('at %d × %d with a long title and the cockpit folded, ⋯ is reachable and the title keeps most of its words', async (width, height) => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    const forward = core.world!.handlers().quor_get_session_snapshot;
    core.on('quor_get_session_snapshot', async (args, c) => {
      const snap = await forward(args, c) as { session?: { session_id?: string; title?: string } };
      if (snap?.session?.session_id === 'sess_sample_01') snap.session.title = LONG_TITLE;
      return snap;
    });
    const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': 'upgrade' }, size: [width, height] });
    const { page } = session;
    try {
      await openSession(page, 'sess_sample_01');
      await expect.poll(() => page.getByTestId('conversation-title').textContent()).toBe(LONG_TITLE);
      // Folded, the cockpit leaves its button floating at the top right.
      if (await page.getByTestId('region-right').count()) await page.getByRole('button', { name: '收起驾驶舱' }).click();
      await page.getByRole('button', { name: '展开驾驶舱' }).waitFor();
      await expect.poll(() => coveredControls(page, '.q-conversation-header button, .u-expand-right')).toEqual([]);
      // Not even its edge under the floating button.
      await expect.poll(async () => {
        const menu = (await page.getByRole('button', { name: '会话标题操作' }).boundingBox())!;
        const float = (await page.getByRole('button', { name: '展开驾驶舱' }).boundingBox())!;
        return menu.x + menu.width <= float.x || menu.y >= float.y + float.height;
      }).toBe(true);
      await expect.poll(async () => (await page.getByTestId('conversation-title').boundingBox())!.width).toBeGreaterThan(8 * 16);
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});

describe('inbox rows', () => {
  it.each(SIZES)('classic 材料收件箱 at %d × %d: titles keep most of their words, the dot does not push them in, 归档 covers nothing', async (width, height) => {
    await withApp('classic', async ({ page }) => {
      await page.setViewportSize({ width, height });
      await page.getByTestId('main-screen').waitFor({ timeout: 30_000 });
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      if (await expand.count()) await expand.click();
      await page.getByTestId('material-inbox').locator('.c-section-head').click();
      const titles = page.locator('.c-inbox-row strong');
      await titles.first().waitFor();
      // Each title has room for eight characters or all of its own, and starts where the others do.
      const rows = () => titles.evaluateAll((ts) => ts.map((t) => {
        const size = parseFloat(getComputedStyle(t).fontSize);
        const room = t.getBoundingClientRect().width;
        return { text: t.textContent, fits: room >= Math.min(8, (t.textContent ?? '').length) * size - 1, left: Math.round(t.getBoundingClientRect().left) };
      }));
      await expect.poll(async () => (await rows()).filter((r) => !r.fits)).toEqual([]);
      await expect.poll(async () => new Set((await rows()).map((r) => r.left)).size).toBe(1);
      await expect.poll(() => coveredControls(page, '.c-inbox-row button')).toEqual([]);
    });
  });
});

describe('start page inbox', () => {
  it.each(SIZES)('at %d × %d each row has its icon at the start, then its title, all titles starting at one place', async (width, height) => {
    await withApp('upgrade', async ({ page }) => {
      await page.setViewportSize({ width, height });
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      await page.getByTestId('region-right').getByRole('button', { name: /^收件箱/ }).click();
      const rows = page.locator('[data-testid=inbox-rows] > li');
      await rows.first().waitFor();
      const shape = () => rows.evaluateAll((ls) => ls.map((li) => {
        const icon = li.querySelector('.q-kind-icon')!.getBoundingClientRect();
        const title = li.querySelector('.q-link')!;
        const t = title.getBoundingClientRect();
        const size = parseFloat(getComputedStyle(title).fontSize);
        const row = li.getBoundingClientRect();
        return {
          iconAtStart: icon.left - row.left <= 16 && icon.width <= 24, titleNextToIcon: t.left - icon.right <= 12,
          room: t.width >= Math.min(6, (title.textContent ?? '').length) * size - 1, left: Math.round(t.left),
        };
      }));
      // A narrow right region leaves a title six characters or all of its own.
      await expect.poll(async () => (await shape()).filter((r) => !(r.iconAtStart && r.titleNextToIcon && r.room))).toEqual([]);
      await expect.poll(async () => new Set((await shape()).map((r) => r.left)).size).toBe(1);
      await expect.poll(() => coveredControls(page, '[data-testid=inbox-rows] button')).toEqual([]);
    });
  });
});
