// The frame as the window changes size with its side panels open, and after
// a restart at another size: the regions re-fit to the window they are in,
// whatever window they were set in. The upgrade rail keeps the 272 px its
// button and the first run give it, the materials panel its 520 px, and a
// drag keeps only what it showed; the classic centre keeps its 40 % beside
// the sidebar's 200 px floor.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

const SMALL = [820, 560] as const;
const LARGE = [1440, 960] as const;

type Ui = 'upgrade' | 'classic';

const open = (ui: Ui, size: readonly [number, number], storage: Record<string, string>, run: (s: Session) => Promise<void>) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, storage, size, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, run);

const resize = (page: Page, [width, height]: readonly [number, number]) => page.setViewportSize({ width, height });

/** The frame's columns in pixels, left to right: [left, centre, right] (a region not shown is 0) and the window's width. */
async function columns(page: Page, ui: Ui): Promise<{ left: number; centre: number; right: number; sum: number; window: number }> {
  return page.evaluate(async (classic) => {
    // Measured once a rendering step has passed: a new window width is laid out
    // at once, and the frame fits its regions to it in that step.
    await new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    const w = (sel: string) => {
      const el = document.querySelector(sel);
      return el ? Math.round(el.getBoundingClientRect().width) : 0;
    };
    const window_ = document.documentElement.clientWidth;
    if (!classic) {
      const [left, centre, right] = [w('[data-testid=region-left]'), w('[data-testid=region-centre]'), w('[data-testid=region-right]')];
      return { left, centre, right, sum: left + centre + right, window: window_ };
    }
    // The classic frame's grid: sidebar, handle, centre, handle, cockpit, with the panels that are shown.
    const frame = document.querySelector('.c-frame')!;
    const tracks = getComputedStyle(frame).gridTemplateColumns.split(' ').map((t) => Math.round(parseFloat(t)));
    const centre = w('.c-centre');
    const at = tracks.indexOf(centre);
    const left = at >= 2 ? tracks[0] : 0;
    const right = at >= 0 && at + 2 < tracks.length ? tracks[tracks.length - 1] : 0;
    return { left, centre, right, sum: tracks.reduce((a, b) => a + b, 0), window: window_ };
  }, ui === 'classic');
}

/** The frame's columns once the last step has taken: they fill the window at its new width. */
async function settled(page: Page, ui: Ui, width: number) {
  await expect.poll(async () => (await columns(page, ui)).sum, { timeout: 30_000 }).toBe(width);
  return columns(page, ui);
}

const STORED: Record<Ui, Record<string, string>> = {
  // Both side regions open, as a user left them in a large window.
  upgrade: { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 }) },
  classic: { 'quor.panel-layout.v1': JSON.stringify({ leftSize: 18, rightSize: 42, leftCollapsed: false, rightCollapsed: false }) },
};
const CENTRE_FLOOR: Record<Ui, number> = { upgrade: 360, classic: 820 * 0.4 };

describe('the frame re-fits to the window', () => {
  it.each(['upgrade', 'classic'] as const)('%s: shrunk to 820 × 560 and grown back with both panels open, the regions fill the window, the centre keeps its floor, and each size shows the widths a start at that size shows', async (ui) => {
    let small: Awaited<ReturnType<typeof columns>> | undefined;
    await open(ui, LARGE, STORED[ui], async ({ page }) => {
      const large = await settled(page, ui, LARGE[0]);
      await resize(page, SMALL);
      small = await settled(page, ui, SMALL[0]);
      expect(small.centre).toBeGreaterThanOrEqual(Math.floor(CENTRE_FLOOR[ui]));
      expect(small.left).toBeGreaterThanOrEqual(200);
      await resize(page, LARGE);
      expect(await settled(page, ui, LARGE[0])).toEqual(large);
      // Nothing about the layout was written by the window's changes.
      expect(await page.evaluate((key) => localStorage.getItem(key), Object.keys(STORED[ui])[0])).toBe(Object.values(STORED[ui])[0]);
    });
    await open(ui, SMALL, STORED[ui], async ({ page }) => {
      expect(await settled(page, ui, SMALL[0])).toEqual(small);
    });
  });

  it('classic: at 820 × 560 the cockpit dragged as wide as it goes leaves the centre 40 % beside the sidebar at its 200 px', async () => {
    await open('classic', SMALL, STORED.classic, async ({ page }) => {
      await settled(page, 'classic', SMALL[0]);
      const handle = (await page.getByRole('separator', { name: '调整驾驶舱宽度' }).boundingBox())!;
      await page.mouse.move(handle.x + handle.width / 2, 300);
      await page.mouse.down();
      await page.mouse.move(100, 300, { steps: 6 });
      await page.mouse.up();
      const after = await settled(page, 'classic', SMALL[0]);
      expect({ left: after.left, centreAtFloor: after.centre >= Math.floor(820 * 0.4) }).toEqual({ left: 200, centreAtFloor: true });
    });
  });
});

describe('upgrade sizes set in pixels stay pixels', () => {
  const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('quor.panel-layout.v2') ?? 'null'));

  it('the rail unfolded at 820 × 560 is 272 px at 1440 × 960, and again after a restart there; so is a first run\'s', async () => {
    let record = '';
    await open('upgrade', SMALL, {}, async ({ page }) => {
      // First run at 820: the rail is 272 px.
      expect(Math.abs((await settled(page, 'upgrade', SMALL[0])).left - 272)).toBeLessThanOrEqual(1);
      const firstRun = JSON.stringify(await stored(page));
      await page.getByRole('button', { name: '收起侧栏', exact: true }).click();
      await expect.poll(async () => (await columns(page, 'upgrade')).left).toBeLessThan(60);
      await page.getByRole('button', { name: '展开侧栏', exact: true }).click();
      await expect.poll(async () => Math.abs((await columns(page, 'upgrade')).left - 272)).toBeLessThanOrEqual(1);
      await resize(page, LARGE);
      expect((await settled(page, 'upgrade', LARGE[0])).left).toBe(272);
      record = JSON.stringify(await stored(page));
      expect(record).toBe(firstRun);
    });
    await open('upgrade', LARGE, { 'quor.panel-layout.v2': record }, async ({ page }) => {
      expect((await settled(page, 'upgrade', LARGE[0])).left).toBe(272);
    });
  });

  it('the materials panel opened at 820 × 560 is 520 px once the window is 1440 × 960, and closing and reopening it changes nothing', async () => {
    await open('upgrade', SMALL, {}, async ({ page }) => {
      await page.getByTestId('materials-entry').click();
      // At 820 the rail gives way to its floor, the panel takes what is left beside the centre's 360 px.
      const small = await settled(page, 'upgrade', SMALL[0]);
      expect(small.centre).toBeGreaterThanOrEqual(360);
      await resize(page, LARGE);
      const large = await settled(page, 'upgrade', LARGE[0]);
      expect(large).toMatchObject({ left: 272, centre: 648, right: 520 });
      await page.getByTestId('materials-entry').click();
      await expect.poll(async () => (await columns(page, 'upgrade')).right).toBe(0);
      await page.getByTestId('materials-entry').click();
      expect(await settled(page, 'upgrade', LARGE[0])).toEqual(large);
    });
  });

  it('a drag of the rail at 820 × 560 beside the work panel that shows no change stores none: the rail opens at 1440 × 960 as before', async () => {
    await open('upgrade', SMALL, STORED.upgrade, async ({ page }) => {
      const before = await settled(page, 'upgrade', SMALL[0]);
      const record = await stored(page);
      const handle = (await page.getByTestId('handle-left').boundingBox())!;
      await page.mouse.move(handle.x + handle.width / 2, 300);
      await page.mouse.down();
      await page.mouse.move(500, 300, { steps: 6 });
      await page.mouse.up();
      expect(await settled(page, 'upgrade', SMALL[0])).toEqual(before);
      expect(await stored(page)).toEqual(record);
      await resize(page, LARGE);
      // The rail stored at 18 % of the window.
      expect((await settled(page, 'upgrade', LARGE[0])).left).toBe(Math.round(1440 * 0.18));
    });
  });
});
