// A suggestion card's sheet and a business-flow task at the smallest supported
// window (820 × 560) and a large one (1440 × 960): the primary action looks
// primary, a long card keeps its actions in view, and each split shows its
// labels with the share next to its person.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { coveredControls, SIZES } from './layoutProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler } from './standInCore';

const app = servedApp();
const SHOTS = process.env.QUOR_E2E_SHOTS;

const withApp = (size: readonly [number, number], handlers: Record<string, Handler>, run: (s: Session) => Promise<void>) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, handlers }, ui: 'upgrade', size, ready: 'rail' }, run);

async function shot(page: Page, name: string) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

/** Whether a button is filled with the accent, as a primary action is. */
function filledWithAccent(button: Locator): Promise<boolean> {
  return button.evaluate((b) => {
    const probe = document.createElement('span');
    probe.style.background = 'var(--q-accent)';
    b.parentElement!.append(probe);
    const accent = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return getComputedStyle(b).backgroundColor === accent;
  });
}

/** Whether the element shows whole inside the visible part of its scroller. */
async function inView(el: Locator, scroller: Locator): Promise<boolean> {
  const handle = await scroller.elementHandle();
  return el.evaluate((e, s) => {
    const r = e.getBoundingClientRect();
    const b = (s as HTMLElement).getBoundingClientRect();
    return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5 && r.height > 0;
  }, handle);
}

// A card whose draft runs far below the fold at any window size.
const LONG_DRAFT = Array.from({ length: 40 }, (_, i) => `第 ${i + 1} 项：上线前逐项核对接口限流、告警阈值和回滚预案。`).join('\n');
const longCard: Record<string, Handler> = {
  quor_s2m_inbox: async (args, core) => {
    const reply = (await core.world!.handlers().quor_s2m_inbox(args, core)) as { items: Array<Record<string, unknown>> };
    return {
      ...reply,
      items: reply.items.map((i) => (i.item_id === 's2m_proposal' ? { ...i, revision_draft: { draft_content: LONG_DRAFT, rationale: '两次上线事故' } } : i)),
    };
  },
};

describe('suggestion sheet', () => {
  it.each(SIZES)('at %d × %d 采纳 is the primary action and a long card keeps its three actions in view', async (width, height) => {
    await withApp([width, height], longCard, async ({ page }) => {
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      const panel = page.getByTestId('work-panel');
      await panel.getByRole('button', { name: /^解决方案待确认/ }).click();
      await panel.locator('[data-key=s2m_proposal]').getByRole('button').first().click();
      const sheet = page.getByTestId('s2m-sheet');
      await sheet.getByText('第 40 项', { exact: false }).first().waitFor();
      await shot(page, `s2m-${width}`);
      const body = page.locator('.q-sheet-body');
      const names = ['拒绝', '其他', '采纳'];
      for (const name of names) {
        const button = sheet.getByRole('button', { name, exact: true });
        expect({ name, inView: await inView(button, body) }).toEqual({ name, inView: true });
        expect({ name, primary: await filledWithAccent(button) }).toEqual({ name, primary: name === '采纳' });
      }
      expect(await coveredControls(page, '[data-testid=s2m-sheet] footer button')).toEqual([]);
      // Scrolled to the end, nothing of the card hides under the actions.
      await body.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      const last = sheet.locator('.q-s2m-section').last();
      expect(await inView(last.locator('p').last(), body)).toBe(true);
      expect(await coveredControls(page, '[data-testid=s2m-sheet] footer button')).toEqual([]);
    });
  });
});

describe('a suggestion\'s paragraphs', () => {
  const PARAGRAPH = '上线前需要逐项核对接口限流、告警阈值和回滚预案，并在灰度阶段安排专人值守，确认监控看板覆盖核心链路，出现异常时十五分钟内完成回滚，事后一周内提交复盘报告并更新运行手册中的相关章节。';
  const longLine: Record<string, Handler> = {
    quor_s2m_inbox: async (args, core) => {
      const reply = (await core.world!.handlers().quor_s2m_inbox(args, core)) as { items: Array<Record<string, unknown>> };
      return { ...reply, items: reply.items.map((i) => (i.item_id === 's2m_proposal' ? { ...i, revision_draft: { draft_content: PARAGRAPH, rationale: '两次上线事故' } } : i)) };
    },
  };

  it('at 1440 × 960 a long paragraph fills its lines as running text does, not halved into balanced ones', async () => {
    await withApp([1440, 960], longLine, async ({ page }) => {
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      const panel = page.getByTestId('work-panel');
      await panel.getByRole('button', { name: /^解决方案待确认/ }).click();
      await panel.locator('[data-key=s2m_proposal]').getByRole('button').first().click();
      const line = page.getByTestId('s2m-sheet').locator('p.q-s2m-line', { hasText: '上线前需要逐项核对' }).first();
      await line.waitFor();
      // The first line's share of the paragraph's width.
      const fill = await line.evaluate((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        return rects.length > 1 ? rects[0].width / el.clientWidth : 1;
      });
      expect(fill).toBeGreaterThan(0.9);
    });
  });
});

describe('business-flow task', () => {
  it.each(SIZES)('at %d × %d each split shows its labels and a "%%" after a share that sits by its person; 提交表单 is primary', async (width, height) => {
    await withApp([width, height], {}, async ({ page }) => {
      await page.getByRole('button', { name: /^待办/ }).first().click();
      const todo = page.getByTestId('todo-page');
      await todo.locator('[data-source=flows]').click();
      await todo.locator('[data-key=flow_101]').getByRole('button').click();
      const task = page.getByTestId('flow-task');
      await expect.poll(() => task.getByLabel('拆分比例 2').inputValue(), { timeout: 15_000 }).toBe('40');
      await shot(page, `flow-${width}`);
      for (const n of [1, 2]) {
        const row = task.locator(`[data-key=split-${n}]`);
        const person = (await row.getByLabel(`销售人员 ${n}`).boundingBox())!;
        const ratio = (await row.getByLabel(`拆分比例 ${n}`).boundingBox())!;
        const shown = await row.evaluate((r) => (r as HTMLElement).innerText);
        expect({ n, shown }).toEqual({ n, shown: expect.stringMatching(new RegExp(`销售人员 ${n}[\\s\\S]*拆分比例 ${n}[\\s\\S]*%`)) });
        const percent = (await row.getByText('%', { exact: true }).boundingBox())!;
        // The share is beside its person on the same line, and the "%" right after it.
        expect({ n, gap: ratio.x - (person.x + person.width) <= 24, line: Math.abs(ratio.y - person.y) < 4 }).toEqual({ n, gap: true, line: true });
        expect({ n, after: percent.x >= ratio.x + ratio.width && percent.x - (ratio.x + ratio.width) <= 12 }).toEqual({ n, after: true });
      }
      expect(await filledWithAccent(task.getByRole('button', { name: '提交表单' }))).toBe(true);
    });
  });
});

describe('a short suggestion\'s sheet', () => {
  it.each(['upgrade', 'classic'] as const)('%s: keeps its actions at the sheet\'s foot, not mid-sheet over an empty half, at 820 × 560, 1440 × 960 and 820 × 560 again', async (ui) => {
    const [small, large] = SIZES;
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, size: small, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      // The cockpit (classic) or the work panel (upgrade) is folded in a narrow window.
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      const panel = page.getByTestId(ui === 'upgrade' ? 'work-panel' : 'right-panel');
      await panel.getByRole('button', { name: /^解决方案待确认/ }).click();
      // A case to register: a summary and two actions, far shorter than the sheet.
      await panel.locator('[data-key=s2m_case]').getByRole('button').first().click();
      await page.locator('[data-testid=s2m-sheet] footer button').first().waitFor();
      for (const [width, height] of [small, large, small]) {
        await page.setViewportSize({ width, height });
        await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, [width, height]);
        const gap = await page.evaluate(() => {
          const body = document.querySelector('[data-testid=s2m-sheet]')!.closest('.q-sheet-body, [role=dialog]')!.getBoundingClientRect();
          const actions = document.querySelector('[data-testid=s2m-sheet] footer')!.getBoundingClientRect();
          return Math.round(body.bottom - actions.bottom);
        });
        expect({ width, gap: gap <= 16 }).toEqual({ width, gap: true });
      }
    });
  });
});
