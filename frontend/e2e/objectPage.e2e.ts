// The object page's own layout in Chromium over the sample world: the room it
// keeps beside the directory and the open work panel at the smallest window,
// and how its diagnosis subtitles, nine questions and question box read.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openApp, servedApp, type Session } from './harness';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();

async function withApp(run: (s: Session) => Promise<void>) {
  const core = await worldCore({ signedIn: PREVIEW.identifier });
  const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': 'upgrade' } });
  try {
    await run(session);
  } finally {
    await session.close();
    core.world?.dispose();
  }
}

const objectPage = (page: Page) => page.locator('.q-object-page');

async function openObjects(page: Page): Promise<void> {
  await page.getByTestId('rail').waitFor({ timeout: 30_000 });
  await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
  await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 15_000 }).toBe('customer:C-1001');
}

/** Picks an object from the directory column, unfolding it first when it is folded to its strip. */
async function pick(page: Page, key: string): Promise<void> {
  if (!(await page.locator('.u-objects-column').count())) await page.getByRole('button', { name: '展开经营本体栏' }).click();
  await page.locator(`.u-objects-row[data-key="${key}"] .u-objects-name`).click();
  await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe(key);
}

/** The page's width, and its head's texts that take more than one line (a name, a fact, a top-bar button). */
function pageShape(page: Page): Promise<{ width: number; broken: string[] }> {
  return page.evaluate(() => {
    const lines = (el: Element) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    };
    const broken = [...document.querySelectorAll('.u-objects-topbar button, .q-object-fields dt, .q-object-fields dd, .q-object-kind')]
      .filter((el) => lines(el) > 1).map((el) => (el.textContent ?? '').trim());
    const name = document.querySelector<HTMLElement>('.q-object-name');
    // The name keeps to one line: cut with an ellipsis, but not to a few characters.
    if (name && name.clientWidth < 6 * parseFloat(getComputedStyle(name).fontSize)) broken.push(`name cut: ${name.textContent}`);
    return { width: Math.round(document.querySelector('.q-object-page')!.getBoundingClientRect().width), broken };
  });
}

describe('object page beside the work panel', () => {
  it('at 820 × 560 the page keeps its room when the directory is unfolded to pick an object, before or after the panel opens', async () => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      // Picked from the unfolded column, then the panel opened.
      await pick(page, 'project:P-3001');
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      await page.getByTestId('work-panel').waitFor();
      await page.locator('.q-object-fields').first().waitFor();
      const shape = await pageShape(page);
      expect(shape.broken).toEqual([]);
      expect(shape.width).toBeGreaterThanOrEqual(240);
      // Unfolded again beside the open panel: the column lies over the page, which keeps its width; a pick folds it.
      await page.getByRole('button', { name: '展开经营本体栏' }).click();
      await page.locator('.u-objects-column').waitFor();
      expect((await pageShape(page)).width).toBe(shape.width);
      await pick(page, 'customer:C-1002');
      await expect.poll(() => page.locator('.u-objects-column').count()).toBe(0);
      await page.locator('.q-object-fields').first().waitFor();
      expect(await pageShape(page)).toEqual({ width: shape.width, broken: [] });
    });
  });

  it('at 1440 × 960 the unfolded column stays beside the page', async () => {
    await withApp(async ({ page }) => {
      await openObjects(page);
      await page.locator('.u-objects-column').waitFor();
      await pick(page, 'project:P-3001');
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      await page.getByTestId('work-panel').waitFor();
      const column = await page.locator('.u-objects-column').boundingBox();
      const centre = await page.locator('.u-objects-centre').boundingBox();
      expect(column && centre && column.x + column.width <= centre.x + 1).toBe(true);
      expect((await pageShape(page)).broken).toEqual([]);
    });
  });
});
