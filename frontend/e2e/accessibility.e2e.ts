// An accessibility engine over the screens of both UIs in both themes, in
// Chromium over the sample world: the login screen, the start page, a
// conversation with its menus and rename dialog, the row menus, the to-dos,
// the objects, the materials panel with its recordings and time filter, the
// recordings page, settings and search. Serious and critical findings fail.
import { readFileSync } from 'node:fs';
import AxeBuilder from '@axe-core/playwright';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { openConversation } from './pages/sessions';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
type Ui = 'upgrade' | 'classic';
type Theme = 'light' | 'dark';
const CONVERSATION = 'sess_sample_02';

/** Rules the product's own texts or layouts break, each with its reason: one list for this suite and the
 * engine run in the real app's webview (tests/e2e/axe_engine.py). */
const DISABLED = (JSON.parse(readFileSync(new URL('./axe-rules.json', import.meta.url), 'utf8')) as { disabled: Record<string, string> }).disabled;

interface Finding { state: string; rule: string; impact: string; targets: string[] }

/** Runs the engine over the page as it stands and keeps the serious and critical findings. */
async function scan(page: Page, state: string, into: Finding[]): Promise<void> {
  const result = await new AxeBuilder({ page }).disableRules(Object.keys(DISABLED)).analyze();
  for (const v of result.violations) {
    if (v.impact !== 'serious' && v.impact !== 'critical') continue;
    into.push({ state, rule: v.id, impact: v.impact, targets: v.nodes.slice(0, 4).map((n) => n.target.join(' ')) });
  }
}

/** Opens a menu from its focused trigger with the keyboard, scans it and closes it with Esc. */
async function scanMenu(page: Page, state: string, trigger: ReturnType<Page['locator']>, into: Finding[]): Promise<void> {
  await trigger.focus({ timeout: 20_000 });
  await page.keyboard.press('Enter');
  const menu = page.getByRole('menu').last();
  await menu.waitFor();
  await scan(page, state, into);
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
}

async function scanDialog(page: Page, state: string, into: Finding[]): Promise<void> {
  const dialog = page.getByRole('dialog').last();
  await dialog.waitFor({ timeout: 20_000 });
  await expect.poll(() => dialog.evaluate((el) => el.contains(document.activeElement)), { timeout: 10_000 }).toBe(true);
  await scan(page, state, into);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached', timeout: 20_000 });
  // Closed, it leaves the focus on a control.
  await expect.poll(() => page.evaluate(() => document.activeElement !== document.body && document.activeElement !== null), { timeout: 10_000 }).toBe(true);
}

async function upgradeStates(page: Page, into: Finding[]): Promise<void> {
  await page.getByTestId('start-page').waitFor({ timeout: 30_000 });
  await scan(page, 'start page', into);
  await scanMenu(page, 'account menu', page.getByRole('button', { name: '账户', exact: true }), into);

  await openConversation(page, 'upgrade', CONVERSATION);
  await page.getByTestId('message-assistant').first().waitFor({ timeout: 20_000 });
  await scan(page, 'conversation', into);
  await scanMenu(page, 'title menu', page.getByRole('button', { name: '会话标题操作' }), into);
  await scanMenu(page, 'row menu', new UpgradeShellPage(page).row(CONVERSATION).getByRole('button', { name: '会话操作' }), into);
  await page.getByRole('button', { name: '会话标题操作' }).click();
  await page.getByRole('menuitem', { name: '重命名标题' }).click();
  await scanDialog(page, 'rename dialog', into);

  await page.keyboard.press('Control+k');
  await scanDialog(page, 'search dialog', into);

  await page.getByTestId('materials-entry').click();
  await page.locator('.u-material').first().waitFor({ timeout: 20_000 });
  await scan(page, 'materials panel', into);
  await scanMenu(page, 'time filter', page.locator('.u-time-filter > button').first(), into);
  await page.locator('.u-materials-categories [data-key="recording"]').click();
  await page.getByTestId('library-row').first().waitFor({ timeout: 20_000 });
  await scan(page, 'recordings library', into);
  await page.getByTestId('materials-entry').click();
  await page.getByTestId('materials-panel').waitFor({ state: 'detached' });

  await page.getByRole('button', { name: /^待办/ }).first().click();
  await page.locator('.q-todo-rows > .q-todo-row').first().waitFor({ timeout: 20_000 });
  await scan(page, 'to-dos', into);

  await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
  await page.locator('.q-object-page').waitFor({ timeout: 20_000 });
  await scan(page, 'objects', into);

  await page.getByRole('button', { name: '账户', exact: true }).click();
  await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
  await scanDialog(page, 'settings', into);
}

async function classicStates(page: Page, into: Finding[]): Promise<void> {
  await page.locator('.c-home').first().waitFor({ timeout: 30_000 });
  await scan(page, 'home', into);

  await openConversation(page, 'classic', CONVERSATION);
  await page.getByTestId('message-assistant').first().waitFor({ timeout: 20_000 });
  await scan(page, 'conversation', into);
  await scanMenu(page, 'title menu', page.getByRole('button', { name: '会话标题操作' }), into);
  await scanMenu(page, 'row menu', page.locator(`.c-session[data-key="${CONVERSATION}"]`).getByRole('button', { name: '会话操作' }), into);
  await page.getByRole('button', { name: '会话标题操作' }).click();
  await page.getByRole('menuitem', { name: '重命名标题' }).click();
  await scanDialog(page, 'rename dialog', into);

  await page.getByTestId('open-recordings').click();
  await page.getByTestId('recordings-page').locator('.c-rec-list > li').first().waitFor({ timeout: 20_000 });
  await scan(page, 'recordings page', into);

  await page.getByRole('button', { name: '设置', exact: true }).first().click();
  await scanDialog(page, 'settings', into);
}

const THEMES: Theme[] = ['light', 'dark'];

describe('accessibility engine', () => {
  it.each(THEMES)('login screen, %s theme: no serious or critical finding', async (theme) => {
    await inApp(app, { storage: { 'quor.theme': theme }, ready: 'login-screen' }, async ({ page }) => {
      const found: Finding[] = [];
      await scan(page, 'login', found);
      expect(found).toEqual([]);
    });
  });

  // At the smallest window an answer's tables, a material's body and a recording's minutes hold more than they show: each box that
  // scrolls is reached by the keyboard (by itself where nothing inside it takes the focus).
  it('upgrade UI at 820 × 560: the boxes that scroll are reached by the keyboard', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', size: [820, 560], ready: 'main-screen' }, async ({ page }) => {
      const found: Finding[] = [];
      await openConversation(page, 'upgrade', CONVERSATION);
      await page.locator('.q-conversation-scroll table').first().waitFor({ timeout: 20_000 });
      await scan(page, 'meeting conversation', found);
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-material[data-key="out_01"] .u-material-main').click();
      await page.locator('.u-material-body h1').waitFor({ timeout: 20_000 });
      await scan(page, 'material detail', found);
      await page.getByRole('button', { name: '返回材料列表' }).click();
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.getByTestId('library-row').filter({ hasText: '远航物流续约复盘会' }).first().getByText('远航物流续约复盘会').click();
      await page.getByTestId('minutes-body').locator('h1, h2, h3, p').first().waitFor({ timeout: 20_000 });
      await scan(page, 'recording minutes', found);
      expect(found).toEqual([]);
    });
  }, 120_000);

  const CASES = (['upgrade', 'classic'] as Ui[]).flatMap((ui) => THEMES.map((theme) => ({ ui, theme })));
  it.each(CASES)('$ui UI, $theme theme: no serious or critical finding on any screen', async ({ ui, theme }) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, storage: { 'quor.theme': theme }, ready: 'main-screen' }, async ({ page }) => {
      const found: Finding[] = [];
      await (ui === 'upgrade' ? upgradeStates(page, found) : classicStates(page, found));
      expect(found).toEqual([]);
    });
  }, 240_000);
});
