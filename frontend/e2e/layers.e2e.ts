// What lies over what, in Chromium over the sample world, read by the page
// checks the explorer runs in the app (tests/e2e/layer_checks.js): no scroll
// bar of the page shows through an open dialog, sheet or drawer; a drawer
// dims the page beside it; a dragged recording dock stays clear of the
// composer after the window shrinks, when it shows again and where a drag ends.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { dockElsewhere, FAST_RECORDER } from './pages/recordingDock';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
const CHECKS = readFileSync(resolve(__dirname, '..', '..', 'tests', 'e2e', 'layer_checks.js'), 'utf8');
const findings = (page: Page) => page.evaluate((body) => new Function(body)() as string[], CHECKS);

/** The object page of 远航物流 at 820 × 560, its quick questions overflowing sideways. */
async function objectPage(page: Page) {
  await page.locator('.u-menu-item', { hasText: '经营本体' }).click({ timeout: 30_000 });
  await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 15_000 }).toBe('customer:C-1001');
  await expect.poll(() => page.locator('.q-object-quick').evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
}

describe('layers over the page', () => {
  it('upgrade object page at 820 × 560: 设置, the search palette, the unfolded directory and 待跟进事项 show no scroll bar of the page through them, and the drawer dims the page', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', size: [820, 560], ready: 'rail' }, async ({ page }) => {
      await objectPage(page);
      expect(await findings(page)).toEqual([]);

      await page.getByRole('button', { name: '账户', exact: true }).click();
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
      await page.getByRole('dialog', { name: '设置' }).waitFor();
      await expect.poll(() => findings(page)).toEqual([]);
      await page.keyboard.press('Escape');
      await expect.poll(() => page.getByRole('dialog', { name: '设置' }).count()).toBe(0);

      await page.keyboard.press('Control+k');
      await page.locator('.q-modal').first().waitFor();
      await expect.poll(() => findings(page)).toEqual([]);
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.q-modal').count()).toBe(0);

      // The directory unfolded over the page: its quick questions' bar does not cross it, nothing of the page lies on it.
      await page.getByRole('button', { name: '展开经营本体栏' }).click();
      await page.locator('.u-objects-column[data-over]').waitFor();
      await expect.poll(() => findings(page)).toEqual([]);
      await page.getByRole('button', { name: '收起经营本体栏' }).click();
      await expect.poll(() => page.locator('.u-objects-column').count()).toBe(0);

      await page.locator('.q-object-traces [data-list="actions"] button', { hasText: '给远航物流发出续约报价' }).click({ timeout: 30_000 });
      const drawer = page.getByTestId('pending-drawer');
      await drawer.waitFor();
      await expect.poll(() => findings(page)).toEqual([]);
      // Beside the drawer the page lies under its scrim; a press there closes the drawer.
      const beside = await page.evaluate(() => document.elementFromPoint(40, 300)?.className ?? '');
      expect(beside).toContain('q-drawer-scrim');
      await page.mouse.click(40, 300);
      await expect.poll(() => drawer.count()).toBe(0);
    });
  }, 120_000);

  it('classic at 820 × 560: 设置 over a conversation shows no scroll bar of the page through it', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'classic', size: [820, 560], ready: 'open-settings' }, async ({ page }) => {
      await page.locator('.c-session').filter({ hasText: '下周团队安排' }).getByRole('button').first().click();
      await page.getByTestId('conversation').waitFor();
      await page.getByTestId('open-settings').click();
      await page.getByRole('dialog', { name: '设置' }).waitFor();
      await expect.poll(() => findings(page)).toEqual([]);
    });
  }, 120_000);
});

describe('the dragged recording dock and the composer', () => {
  it('dragged to the bottom right at 1440 × 960, it stays clear of the composer after the window shrinks, with the work panel open, and where a drag ends', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, ...FAST_RECORDER }, ui: 'upgrade', size: [1440, 960], ready: 'rail' }, async ({ page }) => {
      const dock = await dockElsewhere(page);
      await page.getByTestId('start-page').locator('.u-launcher button').first().waitFor({ timeout: 20_000 });
      const drag = async (dx: number, dy: number) => {
        const text = (await page.getByTestId('recording-dock-text').boundingBox())!;
        await page.mouse.move(text.x + 10, text.y + text.height / 2);
        await page.mouse.down();
        await page.mouse.move(text.x + 10 + dx, text.y + text.height / 2 + dy, { steps: 4 });
        await page.mouse.up();
      };
      await drag(2000, 2000);
      await expect.poll(() => findings(page)).toEqual([]);

      await page.setViewportSize({ width: 820, height: 560 });
      await expect.poll(() => findings(page)).toEqual([]);

      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      await page.getByTestId('work-panel').waitFor();
      await expect.poll(() => findings(page)).toEqual([]);

      // Let go over the composer, it stands above it.
      const send = (await page.getByTestId('start-page').getByTestId('send').boundingBox())!;
      const text = (await page.getByTestId('recording-dock-text').boundingBox())!;
      await drag(send.x - text.x, send.y - text.y);
      await expect.poll(() => findings(page)).toEqual([]);
      expect(await dock.isVisible()).toBe(true);
    });
  }, 360_000);
});
