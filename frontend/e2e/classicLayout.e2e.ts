// The classic UI's layout at the smallest supported window (820 × 560) and a
// large one (1440 × 960): the sidebar's session titles, the running mark on
// either ground, and the workbench's trail and evidence lists.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { SIZES, lowestContrastOverItsAnimations } from './layoutProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

const withClassic = (run: (s: Session) => Promise<void>, storage: Record<string, string> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'classic', storage, ready: 'main-screen' }, run);

const panels = (leftSize: number) => ({ 'quor.panel-layout.v1': JSON.stringify({ leftSize, rightSize: 32, leftCollapsed: false, rightCollapsed: false }) });

/** Each box's width in characters of its own font size, with its text. */
const roomInChars = (page: Page, selector: string) => page.locator(selector).evaluateAll((els) => els.map((el) => ({
  text: el.textContent ?? '',
  chars: el.getBoundingClientRect().width / parseFloat(getComputedStyle(el).fontSize),
})));

describe('classic sidebar', () => {
  // The sidebar at its narrowest and at its widest setting.
  const cases = SIZES.flatMap(([w, h]) => [18, 30].map((left) => [w, h, left] as const));
  it.each(cases)('at %d × %d with the sidebar at %d %% every session title has room for eight characters or all of its own', async (width, height, left) => {
    await withClassic(async ({ page }) => {
      await page.setViewportSize({ width, height });
      await page.locator('.c-session-title').first().waitFor();
      // Grouped conversations are listed too: every group is open.
      const rows = await roomInChars(page, '.c-session-title');
      expect(rows.length).toBeGreaterThan(3);
      expect(rows.filter((r) => r.chars < Math.min(8, [...r.text].length) - 0.05)).toEqual([]);
    }, panels(left));
  });

  it.each(['light', 'dark'])('in the %s theme the running mark reads on the sidebar at every moment of its pulse', async (theme) => {
    await withClassic(async ({ page }) => {
      const mark = page.locator('.c-session[data-status=running] .c-mark').first();
      await mark.waitFor();
      const lowest = await lowestContrastOverItsAnimations(mark, '.c-sidebar');
      expect(lowest).toBeGreaterThanOrEqual(3);
    }, { 'quor.theme': theme });
  });
});

async function openWorkbench(page: Page, text: string) {
  const field = page.getByTestId('sidebar-search');
  await field.fill(text);
  await field.press('Enter');
  await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route')).toBe('workbench');
}

describe('classic workbench', () => {
  it('the evidence lists show rows without browser bullets, starting where their heading starts', async () => {
    await withClassic(async ({ page }) => {
      await openWorkbench(page, '远航物流');
      const lists = page.locator('.c-workbench-list');
      await expect.poll(() => lists.count(), { timeout: 15_000 }).toBeGreaterThan(1);
      const shape = () => lists.evaluateAll((ls) => ls.map((l) => {
        const head = l.querySelector('h4')!.getBoundingClientRect();
        return {
          list: (l as HTMLElement).dataset.list,
          rows: [...l.querySelectorAll('li')].map((li) => ({
            marker: getComputedStyle(li).listStyleType,
            indent: Math.round(li.getBoundingClientRect().left - head.left),
          })).filter((r) => r.marker !== 'none' || r.indent !== 0),
        };
      }));
      await expect.poll(async () => (await shape()).filter((l) => l.rows.length > 0)).toEqual([]);
    });
  });

  it.each(SIZES)('at %d × %d after five opens the trail keeps its last link and the current query whole', async (width, height) => {
    await withClassic(async ({ page }) => {
      await page.setViewportSize({ width, height });
      await openWorkbench(page, '远航物流');
      const wb = page.getByTestId('workbench');
      await wb.getByRole('button', { name: /^远航物流续约/ }).first().click();
      const trail = wb.locator('.c-workbench-trail');
      // Five related objects, one after the other: each adds the one before it to the trail.
      for (let opened = 1; opened <= 5; opened++) {
        await wb.getByRole('tab', { name: '关联情况' }).click();
        const related = wb.locator('.q-relation').getByRole('button').first();
        await related.waitFor({ timeout: 15_000 });
        await related.click();
        await expect.poll(() => trail.locator('button').count(), { timeout: 15_000 }).toBe(opened <= 4 ? opened : 3);
        await expect.poll(() => wb.getByRole('tab', { name: '关联情况' }).count(), { timeout: 15_000 }).toBe(1);
      }
      expect(await trail.getByText('…', { exact: true }).count()).toBe(1);
      const cut = () => trail.evaluate((nav) => {
        const box = nav.getBoundingClientRect();
        const links = nav.querySelectorAll('button');
        const whole = [links[links.length - 1], nav.querySelector('strong')!];
        return whole.filter((el) => {
          const r = el.getBoundingClientRect();
          return r.left < box.left - 0.5 || r.right > box.right + 0.5 || el.scrollWidth > el.clientWidth + 0.5;
        }).map((el) => el.textContent);
      });
      await expect.poll(cut).toEqual([]);
    });
  });
});
