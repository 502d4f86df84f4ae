// Lists that keep what they showed and say what failed, in both UIs over the
// sample world: the pending drawer while it reloads, the solutions to confirm
// after a failed read, an inbox row whose archive failed; and the classic
// workbench, which offers 关注 only for an object.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { CommandError, type StandInCore } from './standInCore';

const app = servedApp();
const UIS = ['classic', 'upgrade'] as const;
type Ui = typeof UIS[number];

const withUi = (ui: Ui, run: (page: Page, core: StandInCore) => Promise<void>, before?: (core: StandInCore) => void) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, before, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' },
    ({ page, core }) => run(page, core));

/** The home panel: the classic cockpit, or the upgrade work panel unfolded. */
async function homePanel(page: Page, ui: Ui) {
  if (ui === 'classic') return page.getByTestId('right-panel');
  await page.getByRole('button', { name: '展开驾驶舱' }).first().click();
  return page.getByTestId('work-panel');
}

/** A reply the test lets go of: `hold()` makes the next calls wait until `release()`. */
function gate() {
  let open: () => void = () => {};
  let held: Promise<void> | null = null;
  return {
    hold() { held = new Promise((ok) => { open = ok; }); },
    release() { held = null; open(); },
    wait: () => held ?? Promise.resolve(),
  };
}

describe('全部待办 while it reloads', () => {
  /** Opens the pending list: the classic cockpit's 全部待办, or the drawer from an action among an object's traces. */
  const openPending = async (page: Page, ui: Ui) => {
    if (ui === 'classic') {
      await page.locator('.c-session').filter({ hasText: '下周团队安排' }).getByRole('button').first().click();
      await page.getByTestId('conversation').waitFor();
      await page.getByTestId('right-panel').getByRole('button', { name: '全部待办' }).click();
      return page.getByTestId('all-todos');
    }
    await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
    await page.locator('.q-object-traces [data-list="actions"] button', { hasText: '给远航物流发出续约报价' }).click({ timeout: 30_000 });
    return page.getByTestId('pending-drawer');
  };

  it.each(UIS)('%s: a completion reloads the list, which stays on show until the new one is there', async (ui) => {
    await withUi(ui, async (page, core) => {
      const reload = gate();
      const list = core.world!.handlers().quor_list_action_items;
      core.on('quor_list_action_items', async (args, c) => {
        await reload.wait();
        return list(args, c);
      });
      const pending = await openPending(page, ui);
      await pending.locator('[data-key=ai_review]').waitFor({ timeout: 20_000 });
      const rows = await pending.locator('li[data-key]').count();

      reload.hold();
      const reads = core.count('quor_list_action_items');
      await pending.locator('[data-key=ai_review]').getByRole('button', { name: '标记这条待办为已完成' }).click();
      await expect.poll(() => core.count('quor_list_action_items')).toBeGreaterThan(reads);
      // The reread waits: the rows left stay, and no loading line takes their place.
      await pending.locator('[data-key=ai_review]').waitFor({ state: 'detached' });
      expect(await pending.locator('li[data-key]').count()).toBe(rows - 1);
      expect(await pending.getByText('正在读取').count()).toBe(0);
      reload.release();
      await expect.poll(() => pending.locator('li[data-key]').count()).toBe(rows - 1);
    });
  });
});

describe('解决方案待确认 after a failed read', () => {
  it.each(UIS)('%s: the count and rows read before stay, with a line that says the read failed; the next read clears it', async (ui) => {
    let fail = false;
    const stub = (core: StandInCore) => {
      const inbox = core.world!.handlers().quor_s2m_inbox;
      core.on('quor_s2m_inbox', (args, c) => {
        if (fail) throw new CommandError("Quor runtime action 's2m-inbox' timed out after 30s");
        return inbox(args, c);
      });
      // The items stay unread, so every read that works counts the same three.
      core.on('quor_s2m_inbox_seen', () => ({ ok: true, seen: 0 }));
    };
    await withUi(ui, async (page, core) => {
      const panel = await homePanel(page, ui);
      const section = panel.getByTestId('s2m-section');
      await expect.poll(() => section.locator('.q-count').textContent(), { timeout: 20_000 }).toBe('3');
      await section.getByRole('button', { name: /解决方案待确认/ }).click();
      const rows = await section.locator('li[data-key]').count();
      expect(rows).toBeGreaterThan(0);

      fail = true;
      const reads = core.count('quor_s2m_inbox');
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('quor:workspace-synced', { detail: { reason: 'manual' } })));
      await expect.poll(() => core.count('quor_s2m_inbox')).toBeGreaterThan(reads);
      await expect.poll(() => section.getByRole('status').textContent())
        .toBe('没有读到最新的解决方案（本机运行服务没有及时响应），下面是上次读到的。');
      expect(await section.locator('.q-count').textContent()).toBe('3');
      expect(await section.locator('li[data-key]').count()).toBe(rows);

      fail = false;
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('quor:workspace-synced', { detail: { reason: 'manual' } })));
      await expect.poll(() => section.getByRole('status').count()).toBe(0);
      expect(await section.locator('.q-count').textContent()).toBe('3');
      expect(await section.locator('li[data-key]').count()).toBe(rows);
    }, stub);
  });
});

describe('an inbox row whose archive failed', () => {
  const inboxRows = async (page: Page, ui: Ui) => {
    const panel = await homePanel(page, ui);
    if (ui === 'classic') {
      await panel.getByTestId('material-inbox').locator('.c-section-head').click();
      return panel.locator('.c-inbox-row');
    }
    await panel.getByRole('button', { name: /^收件箱/ }).click();
    return panel.locator('[data-testid=inbox-rows] > li');
  };

  it.each(UIS)('%s: goes, comes back and says 归档失败 beside its button', async (ui) => {
    await withUi(ui, async (page, core) => {
      core.on('quor_archive_inbox_item', () => {
        throw new CommandError(JSON.stringify({ code: 'inbox_item_not_found', message: '没有这条收件' }));
      });
      const rows = await inboxRows(page, ui);
      await rows.first().waitFor({ timeout: 20_000 });
      const key = await rows.first().getAttribute('data-key');
      const row = rows.and(page.locator(`[data-key="${key}"]`));
      await row.getByRole('button', { name: '归档' }).click();
      await expect.poll(() => core.count('quor_archive_inbox_item')).toBe(1);
      await expect.poll(() => row.textContent()).toContain('· 归档失败');
    });
  });

  it.each(UIS)('%s: says so until the user archives again, however long that takes', async (ui) => {
    await withUi(ui, async (page, core) => {
      core.on('quor_archive_inbox_item', () => {
        throw new CommandError(JSON.stringify({ code: 'inbox_item_not_found', message: '没有这条收件' }));
      });
      const rows = await inboxRows(page, ui);
      await expect.poll(() => rows.count(), { timeout: 20_000 }).toBeGreaterThan(1);
      const [first, second] = await rows.evaluateAll((els) => els.slice(0, 2).map((el) => el.getAttribute('data-key')));
      const row = (key: string | null) => rows.and(page.locator(`[data-key="${key}"]`));
      await page.clock.install();
      await row(first).getByRole('button', { name: '归档' }).click();
      await expect.poll(() => row(first).textContent()).toContain('· 归档失败');
      await page.clock.fastForward(60_000);
      expect(await row(first).textContent()).toContain('· 归档失败');
      // Archiving again is the user's next step: the old failure gives way to what that one says.
      await row(second).getByRole('button', { name: '归档' }).click();
      await expect.poll(() => core.count('quor_archive_inbox_item')).toBe(2);
      await expect.poll(() => row(second).textContent()).toContain('· 归档失败');
      expect(await row(first).textContent()).not.toContain('· 归档失败');
    });
  });
});

describe('classic workbench: 关注', () => {
  it('a search for a name that is no object offers no 关注; an object found does', async () => {
    await withUi('classic', async (page, core) => {
      const search = page.getByPlaceholder('搜索客户、商机、行动、材料');
      const head = page.getByTestId('workbench').locator('.c-workbench-head > button');
      await search.fill('不存在的对象甲');
      await search.press('Enter');
      await expect.poll(() => core.count('quor_object_workbench_resolve')).toBe(1);
      await expect.poll(() => head.allTextContents()).toEqual(['返回']);

      await search.fill('C-1004');
      await search.press('Enter');
      await expect.poll(() => core.count('quor_object_workbench_resolve')).toBe(2);
      await expect.poll(() => head.allTextContents()).toEqual(['返回', '关注']);
    });
  });
});
