// Short text blocks wrap balanced on every screen: walks the text of the
// screens both UIs show at the smallest window (820 × 560) and finds any block
// of a few lines whose last line holds a character or two under long ones.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp, type OpenOptions } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';
import { widowedBlocks } from './widowProbe';

const app = servedApp();

const PANELS = {
  upgrade: { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 }) },
  classic: { 'quor.panel-layout.v1': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false }) },
};

const openLibrary = async (page: Page) => {
  await page.getByTestId('materials-entry').click({ timeout: 30_000 });
  await page.locator('.u-materials-categories [data-key="recording"]').click();
  await page.getByTestId('library-rows').locator('[data-testid=library-row]').first().waitFor({ timeout: 20_000 });
};

/** Each screen: the UI, whether signed in, and the steps that reach it, ending once its text has come. */
const SCREENS: Array<[string, 'upgrade' | 'classic', boolean, (page: Page) => Promise<unknown>]> = [
  ['the login screen', 'upgrade', false, (page) => page.getByTestId('login-screen').waitFor({ timeout: 30_000 })],
  ['the start page', 'upgrade', true, (page) => page.locator('.q-radar-row').first().waitFor({ timeout: 30_000 })],
  ['a conversation whose output failed to publish', 'upgrade', true, async (page) => {
    await new UpgradeShellPage(page).openSession('sess_sample_03');
    await page.locator('.q-publish-notice').waitFor({ timeout: 30_000 });
  }],
  ['the object page', 'upgrade', true, async (page) => {
    await page.locator('.u-menu-item', { hasText: '经营本体' }).click({ timeout: 30_000 });
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 20_000 }).toBe('customer:C-1001');
  }],
  ['the notifications of 待办', 'upgrade', true, async (page) => {
    await page.getByRole('button', { name: /^待办/ }).first().click({ timeout: 30_000 });
    await page.locator('.q-todo-side [data-source=notifications]').click();
    await page.locator('.q-todo-rows > .q-todo-row').first().waitFor({ timeout: 20_000 });
  }],
  ['the materials panel\'s outputs', 'upgrade', true, async (page) => {
    await page.getByTestId('materials-entry').click({ timeout: 30_000 });
    await page.locator('.u-material').first().waitFor({ timeout: 20_000 });
  }],
  ['the recordings library in 管理 mode', 'upgrade', true, async (page) => {
    await openLibrary(page);
    await page.getByRole('button', { name: '管理' }).click();
    await page.getByText('已选 0 条').waitFor();
  }],
  ['the classic home with its cockpit\'s to-dos open', 'classic', true, async (page) => {
    await page.getByTestId('right-panel').getByRole('button', { name: /待跟进事项/ }).click({ timeout: 30_000 });
    await page.getByTestId('right-panel').locator('.q-wp-row').first().waitFor({ timeout: 20_000 });
  }],
  ['the classic 会议纪要 page', 'classic', true, async (page) => {
    await page.getByTestId('open-recordings').click({ timeout: 30_000 });
    await page.getByTestId('recordings-page').locator('.c-rec-list > li').first().waitFor({ timeout: 20_000 });
  }],
];

describe('short text blocks at 820 × 560', () => {
  it.each(SCREENS)('on %s (%s UI) no block of a few lines ends on a line of one or two characters', async (_name, ui, signedIn, reach) => {
    const options: OpenOptions = {
      world: signedIn ? { signedIn: PREVIEW.identifier } : {}, ui, storage: PANELS[ui], size: [820, 560], ready: reach,
    };
    await inApp(app, options, async ({ page }) => {
      await expect.poll(() => widowedBlocks(page)).toEqual([]);
    });
  });
});
