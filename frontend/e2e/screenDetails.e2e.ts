// Small things each screen keeps in its room: the recordings library's rows in
// 管理 mode, the classic 会议纪要 page's help, the set-up form's height, the
// marks of a run's steps, the time filter's months and the cockpit's to-dos.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { visibleLines } from './lineProbe';
import { inApp, type OpenOptions } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';
import { CommandError } from './standInCore';

const app = servedApp();

const PANELS = {
  upgrade: { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 }) },
  classic: { 'quor.panel-layout.v1': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false }) },
};
const signedIn = (ui: 'upgrade' | 'classic', size: readonly [number, number], more: Partial<OpenOptions> = {}): OpenOptions => ({
  world: { signedIn: PREVIEW.identifier }, ui, storage: PANELS[ui], size, ready: ui === 'upgrade' ? 'rail' : 'main-screen', ...more,
});

/**
 * The texts of the elements whose characters, each scrolled into view, fall short of their text: cut, whether or
 * not an ellipsis shows it.
 */
const cut = async (l: Locator) => {
  const [lines, texts] = await Promise.all([visibleLines(l, { scrolled: true }), l.evaluateAll((els) => els.map((e) => (e.textContent ?? '').replace(/\s+/g, '')))]);
  return texts.filter((t, i) => lines[i].join('').replace(/\s+/g, '') !== t);
};

const widths = (l: Locator) => l.evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));

describe('recordings at 820 × 560', () => {
  it('in the upgrade library\'s 管理 mode a row\'s facts keep the row\'s width and its title shows whole', async () => {
    await inApp(app, signedIn('upgrade', [820, 560]), async ({ page }) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      const rows = page.getByTestId('library-row');
      await rows.first().waitFor({ timeout: 20_000 });
      const facts = rows.locator('.u-rec-facts');
      const before = await widths(facts);
      await page.getByRole('button', { name: '管理' }).click();
      await rows.first().getByRole('checkbox').waitFor();
      expect(await widths(facts)).toEqual(before);
      // Each fact line holds its three facts; a source never stands on a line of its own.
      expect((await visibleLines(facts)).filter((lines) => lines.length > 1)).toEqual([]);
      expect(await cut(rows.locator('.q-rec-title'))).toEqual([]);
    });
  });

  it('the classic 会议纪要 page\'s help lines show whole once 说明 unfolds them', async () => {
    await inApp(app, signedIn('classic', [820, 560]), async ({ page }) => {
      await page.getByTestId('open-recordings').click({ timeout: 30_000 });
      await page.getByTestId('recordings-page').getByRole('button', { name: '说明' }).click({ timeout: 20_000 });
      const help = page.getByTestId('recordings-page').locator('.c-rec-help p');
      await help.first().waitFor({ timeout: 20_000 });
      expect(await cut(help)).toEqual([]);
    });
  });
});

describe('the set-up screen', () => {
  it('at 1440 × 960 its form keeps its natural height, centred like the login card', async () => {
    const options: OpenOptions = {
      world: {}, size: [1440, 960],
      // A start that fails with the set-up parameter stays on the set-up screen.
      before: (core) => core.on('quor_get_deployment_binding', () => { throw new CommandError('binding unreadable'); }),
      ready: async (page) => {
        await page.goto(`${page.url()}?screen=setup`);
        await page.getByTestId('setup-screen').waitFor({ timeout: 30_000 });
      },
    };
    await inApp(app, options, async ({ page }) => {
      const shape = await page.getByTestId('setup-screen').locator('form').evaluate((form) => {
        const r = form.getBoundingClientRect();
        const gaps = [...form.querySelectorAll('label')].map((l) => {
          const field = l.querySelector('input, select, textarea')!.getBoundingClientRect();
          return Math.round(field.top - l.querySelector('span')!.getBoundingClientRect().bottom);
        });
        return {
          button: Math.round(form.querySelector('button[type=submit]')!.getBoundingClientRect().height),
          widestGap: Math.max(...gaps),
          offCentre: Math.abs(Math.round(r.top - (innerHeight - r.bottom))),
        };
      });
      expect(shape.button).toBeLessThanOrEqual(44);
      expect(shape.widestGap).toBeLessThanOrEqual(10);
      expect(shape.offCentre).toBeLessThanOrEqual(2);
    });
  });
});

/**
 * Where each step mark's ink lies, in px: its drawing's box, or for a mark
 * written as a character, the glyph's box measured from the text's baseline.
 */
const markInk = (marks: Locator) => marks.evaluateAll((els) => els.map((el) => {
  const svg = el.querySelector('svg');
  const shape = svg?.querySelector('path, circle');
  if (svg && shape) {
    const box = (shape as SVGGraphicsElement).getBBox();
    const s = getComputedStyle(shape);
    const pad = s.stroke !== 'none' ? parseFloat(s.strokeWidth) / 2 : 0;
    const r = svg.getBoundingClientRect();
    const scale = r.height / svg.viewBox.baseVal.height;
    return { mark: el.closest('li')!.dataset.mark, top: r.top + (box.y - pad) * scale, bottom: r.top + (box.y + box.height + pad) * scale };
  }
  const probe = document.createElement('span');
  probe.style.cssText = 'display:inline-block;width:0;height:0;vertical-align:baseline';
  el.append(probe);
  const baseline = probe.getBoundingClientRect().bottom;
  probe.remove();
  const s = getComputedStyle(el);
  const ctx = document.createElement('canvas').getContext('2d')!;
  ctx.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
  const m = ctx.measureText((el.textContent ?? '').trim());
  return { mark: el.closest('li')!.dataset.mark, top: baseline - m.actualBoundingBoxAscent, bottom: baseline + m.actualBoundingBoxDescent };
}));

describe('a run\'s step list', () => {
  it.each(['classic', 'upgrade'] as const)('in the %s UI the running ● and the done ✓ are one size at one height', async (ui) => {
    await inApp(app, signedIn(ui, [1440, 960]), async ({ page }) => {
      // A sample conversation whose run stopped half-way: steps done and one at work.
      if (ui === 'upgrade') await new UpgradeShellPage(page).openSession('sess_sample_06');
      else await page.getByTestId('main-screen').getByText('星河零售试点验收', { exact: true }).first().click({ timeout: 30_000 });
      const group = page.getByTestId('step-group').first();
      await group.locator('li[data-mark="●"]').first().waitFor({ timeout: 30_000 });
      await group.locator('li[data-mark="✓"]').first().waitFor();
      // Each mark against the middle of its step's first line.
      const ink = await markInk(group.locator('.q-steps-mark'));
      const lineMiddles = await group.locator('li').evaluateAll((lis) => lis.map((li) => {
        const text = li.querySelector('.q-clamp')!.getClientRects()[0];
        return text.top + text.height / 2;
      }));
      const placed = ink.map((m, i) => ({ mark: m.mark, height: Math.round(m.bottom - m.top), offset: Math.round((m.top + m.bottom) / 2 - lineMiddles[i]) }));
      const heights = placed.map((p) => p.height);
      const offsets = placed.map((p) => p.offset);
      expect({ heights: Math.max(...heights) - Math.min(...heights) <= 1, offsets: Math.max(...offsets) - Math.min(...offsets) <= 1 }, JSON.stringify(placed))
        .toEqual({ heights: true, offsets: true });
    });
  });
});

describe('the materials panel\'s time filter', () => {
  it('every month\'s 展开 link starts at one place, whatever the month\'s label', async () => {
    await inApp(app, signedIn('upgrade', [1440, 960]), async ({ page }) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-material').first().waitFor({ timeout: 20_000 });
      await page.locator('.u-time-filter > button').first().click();
      const links = page.locator('.u-time-month > .q-link');
      await expect.poll(() => links.count()).toBeGreaterThan(2);
      // One month unfolded to its days changes nothing.
      await links.first().click();
      await expect.poll(() => links.first().textContent()).toMatch(/^收起/);
      const starts = await links.evaluateAll((ls) => ls.map((l) => Math.round(l.getBoundingClientRect().left)));
      expect(new Set(starts).size, starts.join(' ')).toBe(1);
    });
  });
});

describe('the classic cockpit\'s to-dos', () => {
  it('at 820 × 560 a to-do that links to its conversation wraps to two lines like the others', async () => {
    await inApp(app, signedIn('classic', [820, 560]), async ({ page }) => {
      const panel = page.getByTestId('right-panel');
      await panel.getByRole('button', { name: /待跟进事项/ }).click({ timeout: 30_000 });
      const titles = panel.locator('.q-wp-row > .q-wp-title');
      await titles.first().waitFor({ timeout: 20_000 });
      const [lines, rows] = await Promise.all([visibleLines(titles, { scrolled: true }), titles.evaluateAll((ts) => ts.map((t) => ({
        linked: t.tagName === 'BUTTON', text: (t.textContent ?? '').replace(/\s+/g, ''),
      })))]);
      expect(rows.some((r) => r.linked)).toBe(true);
      // A title longer than its line takes a second one before it is cut.
      const cutOnOneLine = rows.filter((r, i) => lines[i].join('').replace(/\s+/g, '') !== r.text && lines[i].length < 2);
      expect(cutOnOneLine).toEqual([]);
    });
  });
});
