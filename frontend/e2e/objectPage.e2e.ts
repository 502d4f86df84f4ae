// The object page's own layout in Chromium over the sample world: the room it
// keeps beside the directory and the open work panel at the smallest window,
// and how its diagnosis subtitles, nine questions and question box read.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { lineFit } from './layoutProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

const withApp = (run: (s: Session) => Promise<void>) => inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade' }, run);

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
    // Lines of text in an element: its text boxes' tops, those closer than half a line counted as one.
    const lines = (el: Element) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const half = parseFloat(getComputedStyle(el).fontSize) / 2;
      const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.top).sort((a, b) => a - b);
      return tops.filter((t, i) => i === 0 || t - tops[i - 1] > half).length;
    };
    const broken = [...document.querySelectorAll('.u-objects-topbar button, .u-objects-crumb, .q-object-fields dt, .q-object-fields dd, .q-object-kind')]
      .filter((el) => lines(el) > 1).map((el) => (el.textContent ?? '').trim());
    const name = document.querySelector<HTMLElement>('.q-object-name');
    // The name keeps to one line: cut with an ellipsis, but not to a few characters.
    if (name && name.clientWidth < 6 * parseFloat(getComputedStyle(name).fontSize)) broken.push(`name cut: ${name.textContent}`);
    return { width: Math.round(document.querySelector('.q-object-page')!.getBoundingClientRect().width), broken };
  });
}

describe('object page beside the work panel', () => {
  it('at 820 × 560 the page has its room beside the open panel once an object is picked from the unfolded directory, before or after the panel opens', async () => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      // Picked from the unfolded column, then the panel opened.
      await pick(page, 'project:P-3001');
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      await page.getByTestId('work-panel').waitFor();
      await page.locator('.q-object-fields').first().waitFor();
      await expect.poll(async () => (await pageShape(page)).broken).toEqual([]);
      await expect.poll(async () => (await pageShape(page)).width).toBeGreaterThanOrEqual(240);
      const shape = await pageShape(page);
      // Unfolded again beside the open panel to pick another object: the pick folds it, and the page has its room back.
      await pick(page, 'customer:C-1002');
      await expect.poll(() => page.locator('.u-objects-column').count()).toBe(0);
      await page.locator('.q-object-fields').first().waitFor();
      await expect.poll(() => pageShape(page)).toEqual({ width: shape.width, broken: [] });
      // A related order, opened from the project: back names the project and the crumb the customer, each on one line.
      await pick(page, 'project:P-3001');
      await page.locator('.q-object-linked [data-key="SO-5001"] button').click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('order:SO-5001');
      await page.locator('.u-objects-crumb').waitFor();
      await expect.poll(async () => (await pageShape(page)).broken).toEqual([]);
    });
  });

  it('at 1440 × 960 the unfolded column stays beside the page', async () => {
    await withApp(async ({ page }) => {
      await openObjects(page);
      await page.locator('.u-objects-column').waitFor();
      await pick(page, 'project:P-3001');
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      await page.getByTestId('work-panel').waitFor();
      await expect.poll(async () => {
        const column = await page.locator('.u-objects-column').boundingBox();
        const centre = await page.locator('.u-objects-centre').boundingBox();
        return column && centre && column.x + column.width <= centre.x + 1;
      }).toBe(true);
      await expect.poll(async () => (await pageShape(page)).broken).toEqual([]);
    });
  });
});

const block = (page: Page, title: string) => page.locator('.q-object-block', { has: page.locator('h4', { hasText: title }) });

describe('object page reading', () => {
  it.each([[820, 560], [1440, 960]])('at %d × %d diagnosis subtitles read as headings, the nine questions stand apart, and the question box has a top edge across the page', async (width, height) => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width, height });
      await openObjects(page);
      // 模型诊断 shows while an opportunity's nine questions are not ready: each subtitle at least its text's size, and bold.
      await pick(page, 'opportunity:O-2002');
      const diagnosis = block(page, '模型诊断');
      await diagnosis.locator('h5').first().waitFor();
      const subtitles = await diagnosis.locator('h5').evaluateAll((hs) => hs.map((h) => {
        const text = h.nextElementSibling!;
        return { title: h.textContent, size: parseFloat(getComputedStyle(h).fontSize) >= parseFloat(getComputedStyle(text).fontSize), bold: Number(getComputedStyle(h).fontWeight) >= 600 };
      }));
      expect(subtitles.length).toBeGreaterThan(1);
      expect(subtitles.filter((s) => !s.size || !s.bold)).toEqual([]);

      // 赢单九问: each question's content and the next one's are at least 12 px apart.
      await pick(page, 'opportunity:O-2001');
      const rows = block(page, '赢单九问').locator('.q-nine');
      await expect.poll(() => rows.count()).toBe(5);
      const gaps = () => rows.evaluateAll((qs) => {
        // A question's content box: inside its padding and border.
        const extent = (el: Element) => {
          const r = el.getBoundingClientRect();
          const s = getComputedStyle(el);
          return { top: r.top + parseFloat(s.borderTopWidth) + parseFloat(s.paddingTop), bottom: r.bottom - parseFloat(s.borderBottomWidth) - parseFloat(s.paddingBottom) };
        };
        return qs.slice(1).map((q, i) => Math.round(extent(q).top - extent(qs[i]).bottom));
      });
      await expect.poll(async () => (await gaps()).filter((g) => g < 12)).toEqual([]);

      // The stuck question box: a line and a shadow on top, across the scroller's width like the top bar's.
      await expect.poll(() => page.evaluate(() => {
        const box = document.querySelector<HTMLElement>('.q-object-question')!;
        const centre = document.querySelector<HTMLElement>('.u-objects-centre')!;
        const b = box.getBoundingClientRect();
        const c = centre.getBoundingClientRect();
        const s = getComputedStyle(box);
        return {
          line: parseFloat(s.borderTopWidth) >= 1, shadow: s.boxShadow !== 'none',
          across: Math.abs(b.left - c.left) <= 1 && Math.abs(b.width - centre.clientWidth) <= 1,
        };
      })).toEqual({ line: true, shadow: true, across: true });
    });
  });
});

// A first run (the rail wide) and the work panel open beside the page.
const ARRANGEMENTS = [
  ['with the rail wide', async () => undefined],
  ['beside the work panel', async (page: Page) => { await page.getByRole('button', { name: '展开驾驶舱' }).click(); await page.getByTestId('work-panel').waitFor(); }],
] as const;

describe('object page at the smallest window', () => {
  it.each(ARRANGEMENTS)('at 820 × 560 %s the flow\'s nodes centre their words, and the quick questions\' row keeps room under its chips for the scrollbar', async (_, arrange) => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      await arrange(page);
      // Nodes of one and of two lines side by side: a project's and an opportunity's flow.
      const off: string[] = [];
      for (const key of ['project:P-3001', 'opportunity:O-2001']) {
        await pick(page, key);
        const nodes = page.locator('.q-object-flow .q-flow-node');
        await expect.poll(() => nodes.count(), { timeout: 15_000 }).toBeGreaterThan(1);
        off.push(...await nodes.evaluateAll((ns) => ns.flatMap((n) => {
          const r = n.getBoundingClientRect();
          const s = getComputedStyle(n);
          const middle = (r.top + parseFloat(s.borderTopWidth) + parseFloat(s.paddingTop) + r.bottom - parseFloat(s.borderBottomWidth) - parseFloat(s.paddingBottom)) / 2;
          const c = n.firstElementChild!.getBoundingClientRect();
          const gap = Math.abs((c.top + c.bottom) / 2 - middle);
          return gap > 1 ? [`${(n.textContent ?? '').trim()}: ${gap.toFixed(1)} px off`] : [];
        })));
      }
      expect(off).toEqual([]);

      // The row scrolls sideways here: an overlay scrollbar paints over the row's own box, under the chips.
      const row = page.locator('.q-object-quick');
      // Read once the row's chips are laid out (they come with the picked object).
      const room = () => row.evaluate((r) => {
        const chips = Math.max(...[...r.children].map((c) => c.getBoundingClientRect().bottom));
        return { scrolls: r.scrollWidth > r.clientWidth, under: Math.round(r.getBoundingClientRect().top + r.clientTop + r.clientHeight - chips) };
      });
      await expect.poll(async () => (await room()).scrolls).toBe(true);
      await expect.poll(async () => (await room()).under).toBeGreaterThanOrEqual(8);
    });
  });

  it.each(ARRANGEMENTS)('at 820 × 560 %s the question box shows its hint whole or cut with "…" for a long name, and keeps the whole hint as its name', async (_, arrange) => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      await arrange(page);
      await pick(page, 'project:P-3001');
      const field = page.locator('.q-object-question input');
      const whole = await field.getAttribute('aria-label');
      expect(whole).toMatch(/^就「.{6,}」提问$/u);
      // Focused, as a user about to type sees it: a focused field draws no ellipsis of its own.
      await field.focus();
      await expect.poll(async () => {
        const fit = await lineFit(field);
        return fit.need <= fit.room ? 'fits' : JSON.stringify(fit);
      }, { timeout: 15_000 }).toBe('fits');
      const fit = await lineFit(field);
      expect(fit.text === whole || /^就「.+…$/u.test(fit.text), fit.text).toBe(true);
    });
  });

  it.each(ARRANGEMENTS)('at 820 × 560 %s the question box scrolled to the page\'s end lies at the bottom, under everything the page shows', async (_, arrange) => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      await arrange(page);
      await page.locator('.u-objects-below, .u-objects-history').first().waitFor({ timeout: 15_000 });
      // Scrolled to the end again at each look: the back-to-top button comes once the page has scrolled, and the
      // page's true end is read with it there.
      await expect.poll(() => page.evaluate(() => {
        const centre = document.querySelector('.u-objects-centre')!;
        centre.scrollTo({ top: centre.scrollHeight });
        if (!document.querySelector('.u-objects-top')) return null;
        const c = centre.getBoundingClientRect();
        const q = document.querySelector('.q-object-question')!.getBoundingClientRect();
        const field = document.querySelector('.q-object-question input')!.getBoundingClientRect();
        const under = [...document.querySelectorAll('.u-objects-centre *')]
          .filter((e) => !e.closest('.q-object-question, .u-objects-top') && e.getBoundingClientRect().top >= q.bottom - 1 && e.getBoundingClientRect().height > 0)
          .map((e) => (e.textContent ?? '').trim().slice(0, 12));
        // The back-to-top button, kept room for at the box's end, stands beside the field, not under it, and the
        // field reaches up to it.
        const up = document.querySelector('.u-objects-top')!.getBoundingClientRect();
        return {
          atBottom: Math.abs(q.bottom - c.bottom) <= 1, under: [...new Set(under)], field: field.width >= q.width - 120,
          beside: up.top < field.bottom && up.bottom > field.top && up.left >= field.right && up.left - field.right <= 12, inside: up.bottom <= c.bottom,
        };
      })).toEqual({ atBottom: true, under: [], field: true, beside: true, inside: true });
    });
  });
});

describe('object page conversation', () => {
  it('at 820 × 560 beside the work panel a quick question\'s conversation is part of the page, which keeps one scroller', async () => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      await page.locator('.q-object-quick button').first().click();
      await page.getByTestId('objects-conversation').getByTestId('message-assistant').first().waitFor({ timeout: 30_000 });
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      if (await expand.count()) await expand.click();
      // Every box inside the page that scrolls up and down on its own.
      const inner = () => page.locator('.u-objects-centre').evaluate((c) => [...c.querySelectorAll('*')].flatMap((el) => {
        const s = getComputedStyle(el);
        return /auto|scroll/.test(s.overflowY) && el.scrollHeight > el.clientHeight + 1 ? [`${el.className} ${el.clientHeight}`] : [];
      }));
      await expect.poll(inner).toEqual([]);
    });
  });
});

describe('object directory over the page', () => {
  it.each(ARRANGEMENTS)('at 820 × 560 %s the unfolded directory lies over a dimmed page that shows no scrollbar under it, and a press beside it folds it', async (_, arrange) => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width: 820, height: 560 });
      await openObjects(page);
      await arrange(page);
      // An opportunity whose quick questions scroll sideways, then the directory unfolded over its page.
      await pick(page, 'opportunity:O-2001');
      await expect.poll(() => page.locator('.q-object-quick').evaluate((r) => r.scrollWidth > r.clientWidth)).toBe(true);
      await page.getByRole('button', { name: '展开经营本体栏' }).click();
      const layer = page.locator('.u-objects-column[data-over]');
      await layer.waitFor();
      const look = () => page.evaluate(() => {
        const l = document.querySelector('.u-objects-column')!.getBoundingClientRect();
        const centre = document.querySelector('.u-objects-centre')!;
        const c = centre.getBoundingClientRect();
        // Beside the layer, over the page: what a press there meets.
        const at = { x: Math.round((l.right + c.right) / 2), y: Math.round(c.top + c.height / 2) };
        const hit = document.elementFromPoint(at.x, at.y);
        const alpha = (colour: string) => {
          const m = colour.match(/rgba?\(([^)]+)\)/);
          const parts = m ? m[1].split(',').map(Number) : [];
          return parts.length === 4 ? parts[3] : parts.length === 3 ? 1 : 0;
        };
        const scrim = !!hit && !centre.contains(hit) && !hit.closest('.u-objects-column') && alpha(getComputedStyle(hit).backgroundColor) > 0;
        // WebKitGTK paints an inner scroller's overlay scrollbar above whatever lies over it (hiding the bar alone does
        // not take there): no scroller of the page may lie under the layer.
        const scrollbars = [...centre.querySelectorAll('*')].flatMap((el) => {
          const s = getComputedStyle(el);
          const scrolls = (/auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1) || (/auto|scroll/.test(s.overflowY) && el.scrollHeight > el.clientHeight + 1);
          const r = el.getBoundingClientRect();
          const under = r.left < l.right && r.right > l.left && r.top < l.bottom && r.bottom > l.top;
          return scrolls && under ? [el.className] : [];
        });
        return { at, scrim, scrollbars };
      });
      await expect.poll(async () => { const { scrim, scrollbars } = await look(); return { scrim, scrollbars }; }).toEqual({ scrim: true, scrollbars: [] });
      const { at } = await look();
      await page.mouse.click(at.x, at.y);
      await expect.poll(() => layer.count()).toBe(0);
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('opportunity:O-2001');
    });
  });
});

describe('object page crumb', () => {
  it.each([
    ['820 × 560 beside the work panel', [820, 560], true],
    ['820 × 560 with the rail wide', [820, 560], false],
    ['1440 × 960 beside the work panel', [1440, 960], true],
  ] as const)('at %s an opportunity\'s crumb shows its customer with a few characters at least, or folds it with its separator, and keeps inside the bar', async (_, [width, height], panel) => {
    await withApp(async ({ page }) => {
      await page.setViewportSize({ width, height });
      await openObjects(page);
      if (panel) await ARRANGEMENTS[1][1](page);
      await pick(page, 'opportunity:O-2001');
      await page.locator('.u-objects-customer').waitFor({ state: 'attached' });
      const crumb = () => page.evaluate(() => {
        const bar = document.querySelector<HTMLElement>('.u-objects-topbar')!;
        const shown = (el: HTMLElement) => el.getClientRects().length > 0 && el.getBoundingClientRect().width > 0;
        // A part: whole, cut with "…" keeping two characters or more, folded, or cut to (almost) nothing.
        const part = (el: HTMLElement) => {
          if (!shown(el)) return 'folded';
          const text = el.textContent ?? '';
          // The tip: a title, which the page's tooltips take over as data-tip.
          const titled = (el.getAttribute('data-tip') ?? el.title) === text;
          if (el.scrollWidth <= el.clientWidth + 1) return titled ? 'whole' : 'whole, untitled';
          const room = el.clientWidth >= 2.5 * parseFloat(getComputedStyle(el).fontSize);
          return !room ? 'nothing' : getComputedStyle(el).textOverflow !== 'ellipsis' ? 'cut bare' : titled ? 'cut' : 'cut, untitled';
        };
        const customer = part(document.querySelector<HTMLElement>('.u-objects-customer')!);
        const sep = shown(document.querySelector<HTMLElement>('.u-objects-sep')!);
        const here = part(document.querySelector<HTMLElement>('.u-objects-here')!);
        const edge = bar.getBoundingClientRect().right - parseFloat(getComputedStyle(bar).paddingRight) + 1;
        const outside = [...bar.children].filter((c) => shown(c as HTMLElement) && c.getBoundingClientRect().right > edge).map((c) => c.className);
        return { customer, loneSeparator: sep && customer === 'folded', here, outside };
      });
      await expect.poll(async () => (await crumb()).outside).toEqual([]);
      const seen = await crumb();
      expect(seen.loneSeparator).toBe(false);
      expect(['whole', 'cut', 'folded']).toContain(seen.customer);
      expect(['whole', 'cut']).toContain(seen.here);
      if (width === 1440) expect(seen).toMatchObject({ customer: 'whole', here: 'whole' });
    });
  });
});
