// Row and button menus of both UIs in Chromium over the sample world: each
// opens beside its trigger, inside the window and outside any scroll
// container, takes ↓ into its items, and closes on Esc (giving focus back to
// its trigger, the view around it staying) and on a click outside.
import type { ElementHandle, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();

interface Case {
  name: string;
  upgrade: boolean;
  /** Brings the trigger on screen. */
  open: (page: Page) => Promise<void>;
  trigger: (page: Page) => Locator;
  /** The view the menu sits in: it stays after Esc. */
  around: (page: Page) => Locator;
  /** Plain text beside the menu, clicked as the outside click. */
  outside: (page: Page) => Locator;
}

// A row's menus are opened on one named row: the sample world's recorder
// files finish while a test runs and move to the top of the list, so "the
// first row" can be another row between two clicks.
const REVIEW_ROW = '[data-testid="library-row"][data-key="rec_yuanhang_review"]';

const CASES: Case[] = [
  {
    name: '会话操作', upgrade: false,
    open: async (page) => { await page.getByTestId('ungrouped-block').locator('.c-session').first().waitFor({ timeout: 20_000 }); },
    trigger: (page) => page.getByTestId('ungrouped-block').locator('.c-session').first().getByRole('button', { name: '会话操作' }),
    around: (page) => page.getByTestId('ungrouped-block'),
    outside: (page) => page.getByRole('heading', { level: 1 }).first(),
  },
  {
    name: '更多录音操作', upgrade: false,
    open: async (page) => {
      await page.getByTestId('open-recordings').click();
      await page.getByRole('button', { name: '开始录音' }).click();
      await page.getByTestId('recording-bar').waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.getByRole('button', { name: '更多录音操作' }),
    around: (page) => page.getByTestId('recording-bar'),
    outside: (page) => page.getByTestId('recordings-page').locator('.c-rec-head h2'),
  },
  {
    name: '录音', upgrade: true,
    open: async (page) => { await page.getByTestId('record-button').waitFor({ timeout: 20_000 }); },
    trigger: (page) => page.getByTestId('record-button'),
    around: (page) => page.getByTestId('start-page'),
    outside: (page) => page.getByTestId('start-page').locator('h2').first(),
  },
  {
    name: '产物操作', upgrade: true,
    open: async (page) => {
      const shell = new UpgradeShellPage(page);
      await shell.expandGroup('远航物流续约');
      await shell.row('sess_sample_02').locator('.u-row-main').click();
      await page.getByRole('button', { name: '展开驾驶舱' }).click().catch(() => undefined);
      await page.getByTestId('work-panel').getByTestId('output-rows').locator('.q-output-row').first().waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.getByTestId('work-panel').getByTestId('output-rows').locator('.q-output-row').first().getByRole('button', { name: '产物操作' }),
    around: (page) => page.getByTestId('work-panel'),
    outside: (page) => page.getByTestId('work-panel').getByRole('heading', { level: 3 }).first(),
  },
  {
    name: '会话操作', upgrade: true,
    open: async (page) => { await new UpgradeShellPage(page).expandGroup('远航物流续约'); },
    trigger: (page) => new UpgradeShellPage(page).row('sess_sample_02').getByRole('button', { name: '会话操作' }),
    around: (page) => page.getByTestId('rail'),
    outside: (page) => page.getByTestId('start-page').locator('h2').first(),
  },
  {
    name: '分组操作', upgrade: true,
    open: async (page) => { await page.getByTestId('session-group').first().waitFor({ timeout: 20_000 }); },
    trigger: (page) => page.getByTestId('session-group').first().getByRole('button', { name: '分组操作' }),
    around: (page) => page.getByTestId('rail'),
    outside: (page) => page.getByTestId('start-page').locator('h2').first(),
  },
  {
    name: '材料操作', upgrade: true,
    open: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-material').first().waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.locator('.u-material').first().getByRole('button', { name: '材料操作' }),
    around: (page) => page.getByTestId('materials-panel'),
    outside: (page) => page.getByTestId('start-page').locator('h2').first(),
  },
  {
    name: '更多操作', upgrade: true,
    open: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.getByTestId('library-row').first().waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.locator(REVIEW_ROW).getByRole('button', { name: '更多操作' }),
    around: (page) => page.getByTestId('materials-panel'),
    outside: (page) => page.getByTestId('start-page').locator('h2').first(),
  },
  {
    name: '重新生成', upgrade: true,
    open: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.getByTestId('library-row').first().waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.locator(REVIEW_ROW).locator('button:enabled', { hasText: /^重新生成$/ }),
    around: (page) => page.getByTestId('materials-panel'),
    outside: (page) => page.getByTestId('start-page').locator('h2').first(),
  },
  {
    name: '分享方式', upgrade: true,
    open: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.locator('[data-testid="library-row"][data-key="rec_yuanhang_review"] .u-rec-open').click({ timeout: 20_000 });
      await page.getByTestId('minutes-view').getByText('行动项').waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.getByTestId('minutes-view').getByRole('button', { name: '分享', exact: true }),
    around: (page) => page.getByTestId('minutes-view'),
    outside: (page) => page.getByTestId('minutes-body'),
  },
];

/** Where the open menu sits, measured in the page. */
function placement(menu: Locator, trigger: ElementHandle<Element>) {
  return menu.evaluate((el, t) => {
    const m = el.getBoundingClientRect();
    const r = t.getBoundingClientRect();
    const clippedBy: string[] = [];
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') clippedBy.push(p.className || p.tagName);
    }
    const items = [...el.querySelectorAll('[role=menuitem]')];
    const last = items[items.length - 1].getBoundingClientRect();
    const hit = document.elementFromPoint(last.left + last.width / 2, last.top + last.height / 2);
    return {
      clippedBy,
      inside: m.left >= 0 && m.top >= 0 && m.right <= window.innerWidth && m.bottom <= window.innerHeight,
      narrow: m.width < 480,
      gap: Math.min(Math.abs(m.top - r.bottom), Math.abs(r.top - m.bottom)) <= 8,
      lastItemOnTop: !!hit && items[items.length - 1].contains(hit),
    };
  }, trigger);
}

describe('menus', () => {
  it.each(CASES.map((c) => ({ ...c, ui: c.upgrade ? 'upgrade' : 'classic' })))('$ui $name: beside its trigger, out of any scroller; arrow keys, Esc and an outside click', async (c) => {
    const core = await worldCore({ signedIn: PREVIEW.identifier, timeScale: 0.05, recorder: { speed: 10 } });
    const session = await openApp(app.browser, app.url, core, c.upgrade ? { storage: { 'quor.ui-version': 'upgrade' } } : {});
    const { page } = session;
    try {
      await page.getByTestId(c.upgrade ? 'rail' : 'main-screen').waitFor({ timeout: 30_000 });
      await c.open(page);
      const trigger = c.trigger(page);
      const menu = page.getByRole('menu', { name: c.name });

      await trigger.click();
      await menu.waitFor();
      expect(await placement(menu, (await trigger.elementHandle())!)).toEqual({ clippedBy: [], inside: true, narrow: true, gap: true, lastItemOnTop: true });

      // ↓ walks into the items.
      await page.keyboard.press('ArrowDown');
      await expect.poll(() => menu.evaluate((el) => document.activeElement?.getAttribute('role') === 'menuitem' && el.contains(document.activeElement))).toBe(true);

      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      await expect.poll(() => trigger.evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await c.around(page).isVisible()).toBe(true);

      await trigger.click();
      await menu.waitFor();
      await c.outside(page).click();
      await menu.waitFor({ state: 'detached' });

      // The trigger toggles it.
      await trigger.click();
      await menu.waitFor();
      await trigger.click();
      await menu.waitFor({ state: 'detached' });
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});
