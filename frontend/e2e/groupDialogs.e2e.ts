// The group dialogs over a groups list in its worst shape (the hostile world:
// a null among the groups, every title wrapped and one padded), in both UIs: 移动到分组
// with its new-group field, and 新建分组 with a typed name, keep the list on
// show and offer the groups the list shows.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';
import type { StandInCore } from './standInCore';

const app = servedApp();
const UIS = ['classic', 'upgrade'] as const;
type Ui = typeof UIS[number];

/** The hostile world with two groups more. */
const hostile = (ui: Ui) => ({
  world: { signedIn: PREVIEW.identifier, hostile: true, timeScale: 0.05 }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen',
  before: async (core: StandInCore) => {
    for (const title of ['华南新客户', '华北新客户']) await core.handle('quor_create_session_group', JSON.stringify({ title }));
  },
});

/** A conversation's row, its groups unfolded in the upgrade rail. */
async function firstRow(page: Page, ui: Ui): Promise<Locator> {
  if (ui === 'classic') return page.locator('.c-session[data-key]').first();
  const closed = page.getByTestId('rail').locator('.u-group-toggle[aria-expanded=false]');
  await page.getByTestId('session-group').first().waitFor({ timeout: 30_000 });
  while (await closed.count() > 0) await closed.first().click();
  return page.locator('[data-testid=session-row][data-key]').first();
}

/** The groups the list shows, by id. */
const listedGroups = (page: Page, ui: Ui) => (ui === 'classic'
  ? page.locator('.c-group[data-key]').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.key))
  : page.locator('[data-testid=session-group][data-key]').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.key)));

/** Neither a region nor the whole page has fallen to its error boundary. */
const fallen = (page: Page) => page.getByTestId('slot-error').count();

describe('group dialogs over a groups list holding a null', () => {
  it.each(UIS)('%s: 移动到分组 lists the groups the list shows, and typing a new group\'s name keeps it on show', async (ui) => {
    await inApp(app, hostile(ui), async ({ page }) => {
      const row = await firstRow(page, ui);
      await row.waitFor({ timeout: 30_000 });
      await expect.poll(async () => (await listedGroups(page, ui)).length).toBeGreaterThan(0);
      const shown = await listedGroups(page, ui);
      await row.hover();
      await row.getByRole('button', { name: '会话操作' }).click();
      await page.getByRole('menuitem', { name: '移动到分组' }).click();
      const dialog = page.getByTestId('move-dialog');
      await dialog.waitFor();
      const choices = await dialog.locator('li[data-key]').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.key));
      expect(choices.sort()).toEqual([...shown].sort());
      await dialog.getByRole('button', { name: '添加到新的分组' }).click();
      await dialog.getByPlaceholder('输入新分组名称').fill('下周跟进');
      expect(await dialog.getByRole('button', { name: '确定' }).isEnabled()).toBe(true);
      expect(await fallen(page)).toBe(0);
    });
  });

  it.each(UIS)("%s: 移动到分组 lists only groups, each name on a line or two, the padded one cut and whole in its tooltip", async (ui) => {
    // Its places hostile as well, the world pads the second group's name.
    const options = hostile(ui);
    await inApp(app, { ...options, world: { ...options.world, scenario: () => ({ hostile_places: true }) } }, async ({ page }) => {
      const row = await firstRow(page, ui);
      await row.waitFor({ timeout: 30_000 });
      await row.hover();
      await row.getByRole('button', { name: '会话操作' }).click();
      await page.getByRole('menuitem', { name: '移动到分组' }).click();
      const dialog = page.getByTestId('move-dialog');
      await dialog.waitFor();
      // The list's rows are the groups, each with its own name; the page's own 添加到新的分组 is no row of it.
      const rows = await dialog.locator('.q-move-list > li').allTextContents();
      expect(rows.filter((t) => !/⟦t\d+⟧/.test(t))).toEqual([]);
      const padded = dialog.locator('.q-choice-title', { hasText: /字{20}/ }).first();
      const lines = await padded.evaluate((e) => Math.round(e.getBoundingClientRect().height / (parseFloat(getComputedStyle(e).lineHeight) || 20)));
      expect(lines).toBeLessThanOrEqual(2);
      // The page moves a title into its own tooltip's data-tip.
      const tip = (await padded.getAttribute('data-tip')) || (await padded.getAttribute('title')) || '';
      expect(tip.length).toBeGreaterThan(2000);
      expect(await dialog.getByRole('button', { name: '添加到新的分组' }).isVisible()).toBe(true);
    });
  });

  it.each(UIS)('%s: 新建分组 with a typed name keeps the list on show', async (ui) => {
    await inApp(app, hostile(ui), async ({ page }) => {
      await (await firstRow(page, ui)).waitFor({ timeout: 30_000 });
      const create = ui === 'classic'
        ? page.getByTestId('groups-block').getByRole('button', { name: '新建分组' })
        : page.getByTestId('rail').getByRole('button', { name: '新建分组' });
      await create.click();
      const dialog = page.getByTestId('name-dialog');
      await dialog.getByPlaceholder('输入分组名称').fill('下周跟进');
      expect(await dialog.getByRole('button', { name: '确定' }).isEnabled()).toBe(true);
      expect(await fallen(page)).toBe(0);
    });
  });
});
