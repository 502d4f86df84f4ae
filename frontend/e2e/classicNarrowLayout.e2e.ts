// The classic UI at the smallest supported window with both side panels open
// (820 × 560) and at 1440 × 960: the home's column, the sidebar's session
// titles, the cockpit's brief row and an entry's history, the 会议纪要 page and
// the workbench's question box.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { lineFit, textUnder } from './layoutProbe';
import { cutWithoutEllipsis, visibleLines } from './lineProbe';
import { inApp, type OpenOptions } from './opener';
import { PREVIEW } from './scenarios/world';
import type { StandInCore } from './standInCore';

const app = servedApp();

const panels = (rightSize = 32) => ({ 'quor.panel-layout.v1': JSON.stringify({ leftSize: 18, rightSize, leftCollapsed: false, rightCollapsed: false }) });

const withClassic = (size: readonly [number, number], run: (s: Session) => Promise<void>, storage = panels(), before?: OpenOptions['before']) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'classic', storage, size, ready: 'main-screen', before }, run);

const left = (page: Page, selector: string) => page.locator(selector).evaluateAll((es) => es.map((e) => Math.round(e.getBoundingClientRect().left)));

describe('classic home and sidebar', () => {
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d the composer keeps to the column of the cards and pills, and every session title starts where its neighbours\' do', async (width, height) => {
    await withClassic([width, height], async ({ page }) => {
      await page.locator('.c-pills .c-pill').first().waitFor({ timeout: 30_000 });
      const column = await page.locator('.c-pills').boundingBox();
      await expect.poll(async () => {
        const composer = await page.getByTestId('composer-box').boundingBox();
        return { left: Math.round(composer!.x), right: Math.round(composer!.x + composer!.width) };
      }).toEqual({ left: Math.round(column!.x), right: Math.round(column!.x + column!.width) });

      // Each group's sessions, whatever their mark (a check or a dot).
      await page.locator('.c-session-title').first().waitFor();
      const groups = () => page.locator('.c-group').evaluateAll((gs) => gs.map((g) => [...new Set([...g.querySelectorAll('.c-session-title')]
        .map((t) => Math.round(t.getBoundingClientRect().left)))]));
      await expect.poll(async () => (await groups()).filter((starts) => starts.length > 1)).toEqual([]);
    });
  });
});

describe('classic sidebar groups', () => {
  it('at 820 × 560 a group\'s own actions, shown while its row is pointed at or focused, leave its name readable', async () => {
    await withClassic([820, 560], async ({ page }) => {
      const rows = page.locator('.c-group-row');
      await expect.poll(() => rows.count(), { timeout: 20_000 }).toBeGreaterThan(1);
      const seen: Record<string, string[]> = {};
      for (let i = 0; i < await rows.count(); i++) {
        const name = (await rows.nth(i).locator('.c-group-name').textContent()) ?? '';
        await rows.nth(i).hover();
        seen[`pointed ${name}`] = await textUnder(page, '.c-group-row:hover > button', '.c-group-name');
        await page.mouse.move(0, 0);
        await rows.nth(i).locator('.c-group-title').focus();
        seen[`focused ${name}`] = await textUnder(page, '.c-group-row:focus-within > button', '.c-group-name');
      }
      expect(Object.entries(seen).filter(([, under]) => under.length)).toEqual([]);
    }, panels(), async (core) => {
      // One group's name is as long as a user's might be.
      await core.world!.handlers().quor_rename_session_group({ groupId: 'g-yuanhang', title: '远航物流续约与年度框架谈判' }, core);
    });
  });
});

describe('classic cockpit', () => {
  it('at every cockpit width from 820 px the brief row\'s unread mark stays on its date\'s line', async () => {
    await withClassic([820, 560], async ({ page }) => {
      const row = page.locator('.c-brief-row[data-unread=true]');
      await row.waitFor({ timeout: 30_000 });
      const apart: number[] = [];
      for (let width = 820; width <= 1100; width += 4) {
        await page.setViewportSize({ width, height: 560 });
        const together = await row.evaluate((r) => {
          const dot = r.querySelector('.c-unread-dot')!.getBoundingClientRect();
          const date = [...r.querySelectorAll('.c-muted')].find((e) => /^\d{4}-\d{2}-\d{2}$/.test(e.textContent ?? ''))!.getBoundingClientRect();
          return dot.top < date.bottom && dot.bottom > date.top;
        });
        if (!together) apart.push(width);
      }
      expect(apart).toEqual([]);
    }, panels(28));
  });

  it('an entry\'s history leaves out an empty part and keeps its count', async () => {
    await withClassic([1440, 960], async ({ page }) => {
      await page.getByTestId('overview-panel').locator('.c-entry').first().click();
      const history = page.getByTestId('entry-history');
      await history.waitFor({ timeout: 20_000 });
      const count = await history.locator('.q-wp-section-head small').textContent();
      await history.locator('.q-wp-section-head').click();
      const parts = await history.locator('h4').evaluateAll((hs) => hs.map((h) => ({
        title: h.textContent, rows: h.nextElementSibling?.querySelectorAll('li').length ?? 0,
      })));
      expect(parts.filter((p) => p.rows === 0)).toEqual([]);
      expect(await history.locator('.q-wp-section-head small').textContent()).toBe(count);
    });
  });
});

describe('classic 会议纪要 page', () => {
  const open = async (page: Page) => {
    await page.getByTestId('open-recordings').click();
    await page.getByTestId('recordings-page').locator('.c-rec-list > li').first().waitFor({ timeout: 20_000 });
  };

  it.each([[820, 560], [1440, 960]] as const)('at %d × %d it says once that the recording card is not connected, keeps its two help lines together, and never ends or starts a line of a job\'s facts with "·"', async (width, height) => {
    await withClassic([width, height], async ({ page }) => {
      await open(page);
      const recordings = page.getByTestId('recordings-page');
      expect(await recordings.getByText(/未连接/).count()).toBe(1);
      // A low window folds the help behind 说明.
      const help = recordings.getByRole('button', { name: '说明' });
      if (height < 720) await help.click();
      else expect(await help.count()).toBe(0);
      const [intro, pause] = await Promise.all([
        recordings.getByText('录音结束后会自动转写并生成纪要，也可以直接导入已有录音。').boundingBox(),
        recordings.getByText('关闭 Quor 后任务暂停，重新打开时自动继续。').boundingBox(),
      ]);
      expect(pause!.y - (intro!.y + intro!.height)).toBeLessThan(8);
      const facts = await visibleLines(recordings.locator('.c-rec-list .c-rec-job-main > .c-muted'));
      expect(facts.flat().filter((line) => line.startsWith('·') || line.endsWith('·'))).toEqual([]);
    });
  });

  it('at 820 × 560 a template\'s description cut in the list ends with an ellipsis', async () => {
    // One template describes itself at length.
    const longDescription = (core: StandInCore) => {
      const world = core.world!.handlers();
      core.on('quor_recordings_templates', async (args, c) => {
        const reply = await world.quor_recordings_templates(args, c) as { templates?: Array<{ id: string; description: string }> };
        return reply.templates ? { ...reply, templates: reply.templates.map((t) => (t.id === 'customer-visit'
          ? { ...t, description: '客户诉求、机会判断、竞争态势、决策链、预算节奏和下一步推进计划的完整复盘' } : t)) } : reply;
      });
    };
    await withClassic([820, 560], async ({ page }) => {
      await open(page);
      await page.getByRole('button', { name: '管理纪要模板' }).click();
      const descriptions = page.getByTestId('template-manager').locator('.q-rec-template-list button > .q-rec-line');
      await descriptions.first().waitFor();
      // The long one is cut.
      await expect.poll(() => descriptions.evaluateAll((ds) => ds.some((d) => d.scrollWidth > d.clientWidth + 1))).toBe(true);
      await expect.poll(() => cutWithoutEllipsis(page, '.q-rec-template-list button > .q-rec-line')).toEqual([]);
    }, panels(), longDescription);
  });
});

describe('classic workbench', () => {
  it('at 820 × 560 the question box shows its whole hint', async () => {
    await withClassic([820, 560], async ({ page }) => {
      const field = page.getByTestId('sidebar-search');
      await field.fill('远航物流');
      await field.press('Enter');
      const question = page.locator('.c-workbench-question input');
      await question.waitFor({ timeout: 20_000 });
      const fit = await lineFit(question);
      expect(fit.need, JSON.stringify(fit)).toBeLessThanOrEqual(fit.room);
    });
  });
});

describe('classic sidebar search', () => {
  it('at its narrowest the focused field shows its hint whole or cut with "…", and keeps the whole hint as its name', async () => {
    await withClassic([820, 560], async ({ page }) => {
      const field = page.getByTestId('sidebar-search');
      await field.focus();
      // A focused field draws no ellipsis of its own: what it shows has to fit as it is.
      const fit = await lineFit(field);
      expect(fit.need, JSON.stringify(fit)).toBeLessThanOrEqual(fit.room);
      expect(fit.text === '搜索客户、商机、行动、材料' || /^搜索.*…$/u.test(fit.text), fit.text).toBe(true);
      expect(await field.getAttribute('aria-label')).toBe('搜索客户、商机、行动、材料');
    });
  });
});
