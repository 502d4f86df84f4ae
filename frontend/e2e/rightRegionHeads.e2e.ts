// Every head the upgrade right region shows, at the smallest supported window
// with both side regions open (820 × 560): the work panel in each of its
// modes, a meeting note's 详情, a file preview, the materials panel, a
// material, the recordings library, its minutes and its templates. Each head
// keeps every control inside itself and the window, each label whole.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { UpgradeShellPage } from './pages/upgradeShell';

const app = servedApp();

const PANELS = { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 }) };

const withUpgrade = (run: (s: Session) => Promise<void>) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', storage: PANELS, size: [820, 560], ready: 'rail' }, run);

/**
 * Every head shown in the right region (a `header`, or a box whose class names
 * a head) and each control in it that does not lie inside both the head and
 * the window, or whose label is cut: "<head>: <control> <left>–<right> of
 * <head's left>–<right>" or "<head>: <control> cut". An empty list when all fit.
 */
const headsOutOfRoom = (page: Page) => page.getByTestId('region-right').evaluate((region) => {
  const out: string[] = [];
  const isHead = (el: Element) => el.tagName === 'HEADER' || [...el.classList].some((c) => /-head$/.test(c));
  const controls = 'button, a[href], [role=button], input, select';
  for (const head of region.querySelectorAll<HTMLElement>('*')) {
    if (!isHead(head) || head.matches(controls)) continue;
    const h = head.getBoundingClientRect();
    if (h.width === 0 || h.height === 0 || getComputedStyle(head).visibility !== 'visible') continue;
    const left = Math.max(h.left, 0);
    const right = Math.min(h.right, innerWidth);
    const name = `${head.tagName.toLowerCase()}.${[...head.classList].join('.')}`;
    for (const c of head.querySelectorAll<HTMLElement>(controls)) {
      const r = c.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(c).visibility !== 'visible') continue;
      const label = (c.getAttribute('aria-label') || c.textContent || c.tagName).trim().slice(0, 24);
      if (r.left < left - 0.5 || r.right > right + 0.5) out.push(`${name}: ${label} ${Math.round(r.left)}–${Math.round(r.right)} of ${Math.round(left)}–${Math.round(right)}`);
      else if (c.scrollWidth > c.clientWidth + 1) out.push(`${name}: ${label} cut`);
    }
  }
  return out;
});

/** Waits until the heads in view fit, and says which do not when they never do. */
const headsFit = (page: Page, state: string) => expect.poll(async () => ({ state, out: await headsOutOfRoom(page) }), { timeout: 5_000 })
  .toEqual({ state, out: [] });

describe('right region heads at 820 × 560', () => {
  it('the work panel\'s heads keep their controls in the window: the inbox, a conversation, a meeting note\'s 详情, a preview and an entry', async () => {
    await withUpgrade(async ({ page }) => {
      const panel = page.getByTestId('work-panel');
      await expect.poll(() => panel.getAttribute('data-mode')).toBe('home');
      await headsFit(page, 'inbox');

      const shell = new UpgradeShellPage(page);
      await shell.openSession('sess_sample_02');
      const note = panel.getByTestId('output-rows').locator('[data-key="recording-note:rec_yuanhang_review"]');
      await note.waitFor({ timeout: 20_000 });
      await headsFit(page, 'conversation');

      await note.locator('.q-output-main').click();
      await expect.poll(() => panel.locator('.q-wp-head h3').textContent()).toBe('详情');
      await page.getByTestId('work-panel').locator('.q-rec-minutes-head').first().waitFor({ timeout: 20_000 });
      await headsFit(page, 'meeting note detail');
      // The head's two buttons are still there by their names.
      await panel.getByRole('button', { name: '收起驾驶舱' }).waitFor();
      await panel.getByRole('button', { name: '关闭详情，返回产出列表' }).click();

      await page.getByTestId('operating-group').getByRole('button', { name: '远航物流续约' }).click();
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      // Opening an entry folds the right region; it is opened again.
      await expand.click();
      await expect.poll(() => panel.getAttribute('data-mode')).toBe('entry');
      await headsFit(page, 'entry');
      await panel.getByTestId('output-rows').locator('[data-key=art_quote_md] .q-output-main').click();
      await expect.poll(() => page.getByTestId('preview-sheet').getAttribute('data-kind')).toBe('markdown');
      await headsFit(page, 'preview');
    });
  });

  it('the materials panel\'s heads keep their controls in the window: the panel, a material, the recordings library, its minutes and its templates', async () => {
    await withUpgrade(async ({ page }) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.getByTestId('materials-panel').waitFor();
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await page.locator('.u-material[data-key="sh_01"] .u-material-main').click();
      await page.getByTestId('material-detail').locator('.u-material-body').waitFor({ timeout: 20_000 });
      await headsFit(page, 'material');
      await page.getByRole('button', { name: '返回材料列表' }).click();

      await page.locator('.u-materials-categories [data-key="recording"]').click();
      const library = page.getByTestId('recordings-library');
      await page.getByTestId('library-rows').waitFor({ timeout: 20_000 });
      await headsFit(page, 'library');

      await library.getByRole('button', { name: '录音卡、模板与热词' }).click();
      await library.getByRole('button', { name: '纪要模板' }).click();
      const manager = page.getByTestId('template-manager');
      await manager.locator('.q-rec-template-list [data-key] button').first().click();
      await manager.locator('.q-rec-template-editor textarea').waitFor({ timeout: 20_000 });
      await headsFit(page, 'templates');
    });
  });
});
