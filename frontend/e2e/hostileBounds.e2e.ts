// The hostile world's longest texts (a tag, an override, the words, 3,000
// characters of padding, a bell, a C1 next-line and markup) where a screen
// shows them on their own line, in a sentence, in a field or as a chip: each
// keeps to a few lines (the whole text in its tooltip) or is cut, is shown
// without the characters that reorder or hide it, and leaves the screen's own
// controls in view.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { uncleanTexts } from './cleanProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();

type Ui = 'upgrade' | 'classic';
const UIS: Ui[] = ['upgrade', 'classic'];
/** Controls and direction characters, what a shown text must not keep. */
/** The hostile world's padding, by which its longest texts are found. */
const PADDING = /字{50}/;
const RAW = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

const hostile = (ui: Ui, extra: { handlers?: Record<string, Handler>; before?: (core: StandInCore) => unknown; size?: readonly [number, number] } = {}) => ({
  world: { signedIn: PREVIEW.identifier, hostile: true, timeScale: 0.05, handlers: extra.handlers }, ui, before: extra.before, size: extra.size,
});

/** How many of its own lines an element's box holds. */
const linesOf = (el: Locator) => el.evaluate((e) => {
  const s = getComputedStyle(e);
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  return Math.round(e.getBoundingClientRect().height / line);
});

/** An element's tooltip: the page moves a `title` into its own tooltip's `data-tip`. */
const tipOf = async (el: Locator) => (await el.getAttribute('data-tip')) || (await el.getAttribute('title')) || '';

/** Whether an element lies within the window. */
const inWindow = (el: Locator) => el.evaluate((e) => {
  const r = e.getBoundingClientRect();
  return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
});

/**
 * Elements under `scope` whose own text is the padded one (at least 2,000
 * characters) and that are taller than `max` of their lines, each with its
 * height in lines and its start.
 */
function tallTexts(page: Page, scope: string, max = 6): Promise<string[]> {
  return page.evaluate(([selector, most]) => {
    const out: string[] = [];
    for (const root of document.querySelectorAll(selector as string)) {
      for (const el of [root, ...root.querySelectorAll('*')] as HTMLElement[]) {
        const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.nodeValue ?? '').join('');
        if (own.length < 2000 || el.getClientRects().length === 0) continue;
        const s = getComputedStyle(el);
        const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
        const lines = Math.round(el.getBoundingClientRect().height / line);
        if (lines > (most as number)) out.push(`${el.tagName.toLowerCase()}.${el.className}: ${lines} lines: ${JSON.stringify(own.slice(0, 24))}`);
      }
    }
    return out;
  }, [scope, max] as const);
}

describe('a suggestion\'s sheet', () => {
  it.each(UIS)('%s: the padded suggestion\'s heading keeps to three lines and leaves the card\'s actions in view', async (ui) => {
    await inApp(app, hostile(ui, { size: [1280, 800] }), async ({ page }) => {
      let panel: Locator;
      if (ui === 'upgrade') {
        await page.getByRole('button', { name: '展开驾驶舱' }).click({ timeout: 30_000 });
        panel = page.getByTestId('work-panel');
      } else {
        panel = page.getByTestId('right-panel');
      }
      await panel.getByRole('button', { name: /^解决方案待确认/ }).click({ timeout: 30_000 });
      const padded = panel.locator('li.q-s2m-row', { hasText: PADDING }).first();
      await padded.getByRole('button').first().click({ timeout: 30_000 });
      const sheet = page.getByTestId('centre-detail');
      const heading = sheet.locator('h2');
      await heading.waitFor({ timeout: 30_000 });
      expect((await tipOf(heading)).length).toBeGreaterThanOrEqual(2900);
      expect(await linesOf(heading)).toBeLessThanOrEqual(3);
      const actions = page.getByTestId('s2m-sheet').locator('footer button');
      await actions.first().waitFor({ timeout: 30_000 });
      for (const b of await actions.all()) expect({ button: await b.textContent(), inView: await inWindow(b) }).toMatchObject({ inView: true });
      expect(await uncleanTexts(page, '[data-testid=centre-detail]')).toEqual([]);
    });
  });
});

describe('the business-flow task', () => {
  // [flow, its tab, what the task must still show in the window]
  const FLOWS: Array<[string, string, string]> = [
    ['flow_107', '失败', '订单号'],
    ['flow_101', '待处理', '拆分比例 2'],
  ];
  it.each(FLOWS)('upgrade: %s keeps the padded person\'s name to a few lines, in its row and in the notices', async (flow, tab, stillShown) => {
    await inApp(app, hostile('upgrade', { size: [1280, 800] }), async ({ page }) => {
      await page.getByTestId('rail').getByRole('button', { name: /^待办/ }).first().click({ timeout: 30_000 });
      const todo = page.getByTestId('todo-page');
      await todo.locator('[data-source=flows]').click({ timeout: 30_000 });
      await todo.getByRole('tab', { name: new RegExp(`^${tab}`) }).click({ timeout: 30_000 });
      await todo.locator(`[data-key=${flow}] .q-link`).click({ timeout: 30_000 });
      const task = page.getByTestId('flow-task');
      await task.locator('.q-flow-split').first().waitFor({ timeout: 30_000 });
      // The names have come: every split shows a person.
      await expect.poll(() => task.textContent(), { timeout: 30_000 }).toMatch(/字字字/);
      expect(await tallTexts(page, '[data-testid=flow-task]')).toEqual([]);
      expect(await uncleanTexts(page, '[data-testid=flow-task]')).toEqual([]);
      const label = task.getByText(stillShown, { exact: true }).first();
      await label.scrollIntoViewIfNeeded();
      expect(await linesOf(label)).toBeLessThanOrEqual(2);
      const height = await task.evaluate((e) => e.scrollHeight);
      expect(height).toBeLessThan(2000);
    });
  });
});
