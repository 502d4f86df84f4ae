// The settings dialog and its usage chart at the smallest supported window
// (820 × 560) and a large one (1440 × 960): actions of one height at one end
// of their row, buttons apart from each other, intros of one size, axis
// labels that never run together and a hover tip beside its point.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { servedApp } from './harness';
import { SIZES } from './layoutProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler } from './standInCore';

const app = servedApp();
const SHOTS = process.env.QUOR_E2E_SHOTS;

const withSettings = (size: readonly [number, number], handlers: Record<string, Handler>, run: (page: Page, settings: Locator, root: string) => Promise<void>,
  ui: 'upgrade' | 'classic' = 'upgrade') =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, handlers }, ui, size }, async ({ page, core }) => {
    if (ui === 'classic') await page.getByTestId('open-settings').click({ timeout: 30_000 });
    else {
      await page.getByRole('button', { name: '账户', exact: true }).click({ timeout: 30_000 });
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
    }
    const settings = page.getByRole('dialog', { name: '设置' });
    await settings.waitFor();
    await run(page, settings, core.world!.workspace);
  });

const section = (settings: Locator, id: string) => settings.locator(`section[data-section="${id}"]`);

async function shot(page: Page, name: string) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

/** Pairs of shown buttons on one line whose boxes are less than 4 px apart, as "<left>|<right>" (a segmented tab bar's are one control). */
function touchingButtons(scope: Locator): Promise<string[]> {
  return scope.evaluate((root) => {
    const shown = [...root.querySelectorAll<HTMLElement>('button:not([role=tab])')]
      .map((b) => ({ name: (b.textContent ?? '').trim(), r: b.getBoundingClientRect() }))
      .filter((b) => b.r.width > 0 && b.r.height > 0);
    const out: string[] = [];
    for (const a of shown) {
      for (const b of shown) {
        if (a === b || a.r.left > b.r.left) continue;
        const overlap = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        if (overlap < Math.min(a.r.height, b.r.height) / 2) continue;
        if (b.r.left - a.r.right < 4) out.push(`${a.name}|${b.name}`);
      }
    }
    return out;
  });
}

/** A section's shown action buttons (not links, not the period tabs): their text, height, and the room right of the last one in each line. */
function actions(scope: Locator): Promise<{ heights: number[]; lineEnds: Array<{ line: string; room: number }> }> {
  return scope.evaluate((root) => {
    const box = root.getBoundingClientRect();
    const shown = [...root.querySelectorAll<HTMLElement>('button:not(.q-link):not([role=tab])')]
      .map((b) => ({ name: (b.textContent ?? '').trim(), r: b.getBoundingClientRect() }))
      .filter((b) => b.r.width > 0);
    const lines = new Map<number, typeof shown>();
    for (const b of shown) {
      const top = Math.round(b.r.top + b.r.height / 2);
      lines.set(top, [...(lines.get(top) ?? []), b]);
    }
    return {
      heights: shown.map((b) => Math.round(b.r.height)),
      lineEnds: [...lines.values()].map((line) => ({
        line: line.map((b) => b.name).join(' '),
        room: Math.round(box.right - Math.max(...line.map((b) => b.r.right))),
      })),
    };
  });
}

describe('settings layout', () => {
  const VIEWS = (['upgrade', 'classic'] as const).flatMap((ui) => SIZES.map(([w, h]) => [ui, w, h] as const));
  it.each(VIEWS)('%s at %d × %d: the actions are of one height at the end of their rows, no two buttons touch and every intro has one size', async (ui, width, height) => {
    const handlers: Record<string, Handler> = {
      quor_obsidian_vaults: (_args, core) => {
        const path = join(core.world!.workspace, 'vaults', '工作库');
        for (const d of ['客户', '周报']) mkdirSync(join(path, d), { recursive: true });
        return { installed: true, vaults: [{ id: 'work02', name: '工作库', path, open: false }] };
      },
    };
    await withSettings([width, height], handlers, async (page, settings) => {
      const lark = section(settings, 'lark');
      await lark.getByRole('button', { name: '连接' }).waitFor({ timeout: 15_000 });
      await section(settings, 'usage').getByText('我的 Tessivo 用量').waitFor({ timeout: 15_000 });
      await shot(page, `settings-${ui}-${width}`);
      const heights = new Set<number>();
      for (const id of ['account', 'lark', 'obsidian', 'usage', 'updates', 'preferences']) {
        const { heights: h, lineEnds } = await actions(section(settings, id));
        for (const x of h) heights.add(x);
        // Each line of actions ends at the section's end.
        expect({ id, lineEnds }).toEqual({ id, lineEnds: lineEnds.map(({ line }) => ({ line, room: 0 })) });
      }
      expect([...heights]).toHaveLength(1);
      expect(await touchingButtons(settings)).toEqual([]);

      const intro = (id: string) => section(settings, id).locator(':scope > h3 + p').evaluate((p) => {
        const s = getComputedStyle(p);
        return `${s.fontSize} ${s.color}`;
      });
      expect(await intro('updates')).toBe(await intro('account'));

      // The browser login waiting: 重新打开链接, 我已完成授权 and 取消.
      await lark.getByRole('button', { name: '连接' }).click();
      await lark.getByText('验证码：QX-142').waitFor();
      await shot(page, `settings-lark-pending-${ui}-${width}`);
      expect(await touchingButtons(settings)).toEqual([]);
      expect(new Set((await actions(lark)).heights).size).toBe(1);

      // The vault list (刷新, 取消) and a vault's folders (全选, 清空, 重选知识库, 完成).
      const obsidian = section(settings, 'obsidian');
      await obsidian.getByRole('button', { name: '连接 Obsidian' }).click();
      await obsidian.getByRole('button', { name: '工作库' }).waitFor();
      await shot(page, `settings-vaults-${ui}-${width}`);
      expect(await touchingButtons(settings)).toEqual([]);
      await obsidian.getByRole('button', { name: '工作库' }).click();
      await obsidian.getByText('已选 0 / 2').waitFor();
      await shot(page, `settings-folders-${ui}-${width}`);
      expect(await touchingButtons(settings)).toEqual([]);
    }, ui);
  });

  it.each(SIZES)('at %d × %d the usage axis labels keep apart and the hover tip never covers its point', async (width, height) => {
    await withSettings([width, height], {}, async (page, settings) => {
      const usage = section(settings, 'usage');
      await usage.getByText('我的 Tessivo 用量').waitFor({ timeout: 15_000 });
      await usage.scrollIntoViewIfNeeded();
      for (const period of ['今天', '近 7 天', '近 30 天']) {
        await usage.getByRole('tab', { name: period }).click();
        await expect.poll(() => usage.getByRole('tab', { name: period }).getAttribute('aria-selected')).toBe('true');
        const labels = await usage.locator('.q-usage-axis').evaluateAll((els) => els.map((e) => {
          const r = e.getBoundingClientRect();
          return { text: e.textContent ?? '', left: r.left, right: r.right };
        }));
        const svg = await usage.locator('svg').evaluate((e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, right: r.right };
        });
        expect(labels.length).toBeGreaterThan(1);
        const crowded = labels.slice(1).filter((l, i) => l.left - labels[i].right < 6).map((l, i) => `${labels[i].text}${l.text}`);
        expect({ period, crowded }).toEqual({ period, crowded: [] });
        expect(labels[0].left).toBeGreaterThanOrEqual(svg.left);
        expect(labels.at(-1)!.right).toBeLessThanOrEqual(svg.right);
        // The first, a middle and the last point.
        const dots = usage.locator('svg circle');
        const n = await dots.count();
        for (const i of [0, Math.floor(n / 2), n - 1]) {
          const dot = (await dots.nth(i).boundingBox())!;
          await page.mouse.move(dot.x + dot.width / 2, dot.y + dot.height / 2);
          const tip = usage.getByRole('tooltip');
          await tip.waitFor();
          if (period === '今天' && i === n - 1) await shot(page, `usage-tip-${width}`);
          const t = (await tip.boundingBox())!;
          const cx = dot.x + dot.width / 2;
          const cy = dot.y + dot.height / 2;
          const covers = cx + 4 > t.x && cx - 4 < t.x + t.width && cy + 4 > t.y && cy - 4 < t.y + t.height;
          expect({ period, i, covers }).toEqual({ period, i, covers: false });
        }
        await page.mouse.move(0, 0);
      }
    });
  });
});
