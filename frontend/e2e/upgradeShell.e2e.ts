// The upgrade workbench in Chromium over the sample world: the regions and
// their remembered layout, the grouped conversations, and global search.
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import type { StandInCore } from './standInCore';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
const UPGRADE = { 'quor.ui-version': 'upgrade' };

const withShell = (run: (shell: UpgradeShellPage, session: Session) => Promise<void>,
  options: { storage?: Record<string, string>; before?: (core: StandInCore) => Promise<void> } = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, before: options.before, storage: options.storage ?? UPGRADE, ready: 'rail' },
    (session) => run(new UpgradeShellPage(session.page), session));

const near = (value: number, want: number, slack = 2) => expect(Math.abs(value - want)).toBeLessThanOrEqual(slack);
// A region's width once the layout has taken the last action.
const widthNear = (shell: UpgradeShellPage, side: 'left' | 'right', want: number, slack = 2) =>
  expect.poll(() => shell.width(side)).toSatisfy((w: number) => Math.abs(w - want) <= slack);

describe('layout', () => {
  it('first run, collapsing the rail, the materials panel giving the right region back, drags and a reload', async () => {
    await withShell(async (shell, { page }) => {
      // First run: the rail takes 272 px, the right region starts collapsed.
      await widthNear(shell, 'left', 272);
      expect(await shell.region('right').count()).toBe(0);
      expect(await shell.storedLayout()).toMatchObject({ rightCollapsed: true, leftCollapsed: false, version: 2 });

      // A group opened before the rail is collapsed is open again after.
      await shell.expandGroup('季度经营复盘');
      await shell.button('收起侧栏').click();
      await widthNear(shell, 'left', 52);
      await expect.poll(() => shell.storedLayout()).toMatchObject({ leftCollapsed: true });
      await shell.button('展开侧栏').click();
      await widthNear(shell, 'left', 272);
      expect(await shell.group('季度经营复盘').locator('.u-group-toggle').getAttribute('aria-expanded')).toBe('true');

      // Materials open the right region at 520 px and leave it collapsed again.
      await page.getByTestId('materials-entry').click();
      await widthNear(shell, 'right', 520);
      await page.getByTestId('materials-entry').click();
      await expect.poll(() => shell.region('right').count()).toBe(0);
      await expect.poll(() => shell.storedLayout()).toMatchObject({ rightCollapsed: true });

      // Open, it comes back at its own size after the panel closes.
      await shell.button('展开驾驶舱').click();
      await widthNear(shell, 'right', 1440 * 0.32);
      await page.getByTestId('materials-entry').click();
      await widthNear(shell, 'right', 520);

      // A drag while the panel is open is not taken.
      const handle = (await page.getByTestId('handle-right').boundingBox())!;
      await page.mouse.move(handle.x + handle.width / 2, 400);
      await page.mouse.down();
      await page.mouse.move(900, 400, { steps: 5 });
      await page.mouse.up();
      await widthNear(shell, 'right', 520);
      await page.getByTestId('materials-entry').click();
      await widthNear(shell, 'right', 1440 * 0.32);

      // A drag of the rail is kept within its range.
      const left = (await page.getByTestId('handle-left').boundingBox())!;
      await page.mouse.move(left.x + left.width / 2, 400);
      await page.mouse.down();
      await page.mouse.move(360, 400, { steps: 5 });
      await page.mouse.up();
      await widthNear(shell, 'left', 360, 4);
      await expect.poll(async () => Number((await shell.storedLayout())?.leftSize)).toSatisfy((size: number) => Math.abs(size - 25) <= 0.5);
      const stored = await shell.storedLayout();
      near(Number(stored?.leftSize), 25, 0.5);
      expect(stored).toMatchObject({ rightCollapsed: false, leftCollapsed: false });

      await page.reload();
      await shell.rail().waitFor();
      await widthNear(shell, 'left', 360, 4);
      await widthNear(shell, 'right', 1440 * 0.32);
    });
  });
});

describe('grouped conversations', () => {
  const RECENT_A = 'sess_sample_09';
  const RECENT_B = 'sess_sample_10';

  it('create, a duplicate name refused, drag into a group, move into a new group, renames, delete the open conversation', async () => {
    await withShell(async (shell, { page, core }) => {
      await shell.page.getByTestId('new-group').click();
      await shell.dialog().getByPlaceholder('输入分组名称').fill('East 客户');
      await shell.dialog().getByPlaceholder('输入分组名称').press('Enter');
      await expect.poll(() => shell.groupTitles()).toContain('East 客户');

      // The same name with other spacing and case is refused before anything is sent.
      await shell.page.getByTestId('new-group').click();
      await shell.dialog().getByPlaceholder('输入分组名称').fill('  east   客户 ');
      await shell.dialog().getByText('分组名称已存在，请修改后再保存。').waitFor();
      expect(await shell.dialog().getByRole('button', { name: '确定' }).isDisabled()).toBe(true);
      await page.keyboard.press('Escape');
      await expect.poll(() => shell.dialog().count()).toBe(0);
      expect(core.count('quor_create_session_group')).toBe(1);

      // Dragging a recent row onto the group moves it there.
      await shell.expandRecent();
      await shell.row(RECENT_A).dragTo(shell.group('East 客户'));
      await expect.poll(() => shell.group('East 客户').locator('.u-count').textContent()).toBe('1');
      await shell.expandGroup('East 客户');
      await shell.group('East 客户').locator(`[data-key="${RECENT_A}"]`).waitFor();

      // Moving into a new group creates it and moves the row into it.
      await shell.rowMenu(RECENT_B, '移动到分组');
      await shell.dialog().getByRole('button', { name: '添加到新的分组' }).click();
      await shell.dialog().getByPlaceholder('输入新分组名称').fill('下周跟进');
      await shell.dialog().getByRole('button', { name: '确定' }).click();
      await expect.poll(() => shell.group('下周跟进').locator('.u-count').textContent()).toBe('1');

      // Renames: the group in the list; the open conversation in the list and its header.
      await shell.groupMenu('下周跟进', '重命名分组');
      await shell.dialog().getByPlaceholder('输入分组名称').fill('下周重点');
      await shell.dialog().getByRole('button', { name: '确定' }).click();
      await expect.poll(() => shell.groupTitles()).toContain('下周重点');
      await shell.expandGroup('下周重点');
      await shell.row(RECENT_B).locator('.u-row-main').click();
      await page.getByTestId('conversation-title').waitFor();
      await shell.rowMenu(RECENT_B, '重命名');
      await shell.dialog().getByPlaceholder('输入新的会话标题').fill('团队节奏');
      await shell.dialog().getByPlaceholder('输入新的会话标题').press('Enter');
      await expect.poll(() => shell.row(RECENT_B).locator('.u-row-title').textContent()).toBe('团队节奏');
      await expect.poll(() => page.getByTestId('conversation-title').textContent()).toBe('团队节奏');

      // Deleting the open conversation goes back to a new one.
      await shell.rowMenu(RECENT_B, '删除会话');
      await shell.dialog().getByText('确认删除「团队节奏」吗？删除后，该对话将无法恢复。').waitFor();
      await shell.dialog().getByRole('button', { name: '删除' }).click();
      await page.locator('[data-centre=start-page]').waitFor();
      await expect.poll(() => shell.row(RECENT_B).count()).toBe(0);
      expect(core.count('quor_delete_session')).toBe(1);
    });
  });

  it('moving a grouped conversation marks the group it is in and does not offer it', async () => {
    await withShell(async (shell) => {
      await shell.expandGroup('季度经营复盘');
      const row = shell.group('季度经营复盘').getByTestId('session-row').first();
      await shell.rowMenu((await row.getAttribute('data-key'))!, '移动到分组');
      const current = shell.dialog().getByRole('button', { name: /季度经营复盘/ });
      await current.waitFor();
      expect([await current.textContent(), await current.isDisabled(), await current.getAttribute('aria-current')])
        .toEqual(['季度经营复盘当前分组', true, 'true']);
      const other = shell.dialog().getByRole('button', { name: '远航物流续约' });
      expect(await other.isDisabled()).toBe(false);
      await other.click();
      expect(await shell.dialog().getByRole('button', { name: '确定' }).isDisabled()).toBe(false);
    });
  });

  it('the 51st group can be made neither from the group button nor from the move dialog', async () => {
    await withShell(async (shell, { core }) => {
      await expect.poll(() => shell.groupTitles().then((t) => t.length)).toBe(5);
      const button = shell.page.getByTestId('new-group');
      expect(await button.isDisabled()).toBe(true);
      expect(await button.getAttribute('data-tip')).toBe('最多创建 50 个分组');
      await shell.expandRecent();
      await shell.rowMenu(RECENT_A, '移动到分组');
      const add = shell.dialog().getByRole('button', { name: '添加到新的分组' });
      await add.waitFor();
      expect([await add.isDisabled(), await add.getAttribute('data-tip')]).toEqual([true, '最多只能创建 50 个分组']);
      await add.click({ force: true });
      expect(await shell.dialog().getByPlaceholder('输入新分组名称').count()).toBe(0);
      expect(core.count('quor_create_session_group')).toBe(48);
    }, { before: async (core) => {
      // The sample world has two groups; 48 more reach the cap.
      for (let i = 0; i < 48; i++) await core.handle('quor_create_session_group', JSON.stringify({ title: `分组 ${i}` }));
    } });
  }, 120_000);

  it('renaming from the row menu starts from the stored title, not the one the list shows', async () => {
    await withShell(async (shell, { core }) => {
      await shell.expandRecent();
      // [session, listed title, stored title]: an S2P conversation, and a short title in the user's words under its intent's.
      for (const [id, listed, stored] of [
        ['sess_sample_09', '[S2P] 渠道伙伴激励方案', '渠道伙伴激励方案'],
        ['sess_sample_07', '判断产品 / 方案机会', '我想评估青禾新院区'],
      ]) {
        await expect.poll(() => shell.row(id).locator('.u-row-title').textContent()).toBe(listed);
        await shell.rowMenu(id, '重命名');
        expect(await shell.dialog().getByPlaceholder('输入新的会话标题').inputValue(), id).toBe(stored);
        const before = core.count('quor_rename_session');
        await shell.dialog().getByRole('button', { name: '确定' }).click();
        await expect.poll(() => core.count('quor_rename_session')).toBe(before + 1);
        const sent = core.calls.filter((c) => c.cmd === 'quor_rename_session').at(-1)!.args;
        expect(sent, id).toMatchObject({ sessionId: id, title: stored });
        await expect.poll(() => shell.row(id).locator('.u-row-title').textContent()).toBe(listed);
      }
    });
  });
});

describe('global search', () => {
  it('Ctrl K, fast typing sends one search, keys move between input and rows, Enter goes to 经营本体', async () => {
    await withShell(async (shell, { page, core }) => {
      const searches = () => core.count('quor_search_workspace_aggregate');
      await page.keyboard.press('Control+k');
      const dialog = page.getByTestId('search-dialog');
      const input = dialog.getByPlaceholder('搜索会话、正在经营、经营本体、待办、产出');
      await input.waitFor();
      await expect.poll(searches).toBe(1);
      // An empty query lists the directory's objects after the local rows, at most 20.
      const objects = dialog.locator('.u-search-row[data-type=object]');
      await expect.poll(() => objects.count()).toBeGreaterThan(0);
      expect(await objects.count()).toBeLessThanOrEqual(20);
      await page.keyboard.press('Escape');
      await expect.poll(() => dialog.count()).toBe(0);

      await shell.button('搜索').click();
      await expect.poll(searches).toBe(2);
      // Typed by the page's own clock, 40 ms a character, so a busy test process cannot spread the keys apart.
      await input.evaluate(async (el: HTMLInputElement, text) => {
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        for (const ch of Array.from(text)) {
          await new Promise((r) => setTimeout(r, 40));
          setValue.call(el, el.value + ch);
          el.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }));
        }
      }, '远航物流');
      await expect.poll(() => input.inputValue()).toBe('远航物流');
      await expect.poll(searches).toBe(3);
      await page.waitForTimeout(400);
      expect(searches()).toBe(3);
      // The three local conversations come first; remote rows follow without repeating them.
      const rows = dialog.locator('.u-search-row');
      await expect.poll(() => rows.count()).toBeGreaterThan(3);
      const types = await rows.locator('.u-search-type').allTextContents();
      expect(types.slice(0, 3)).toEqual(['最近的对话', '最近的对话', '最近的对话']);
      const keys = await rows.evaluateAll((els) => els.map((el) => el.getAttribute('data-type') + ':' + el.getAttribute('data-key')));
      expect(new Set(keys).size).toBe(keys.length);

      await page.keyboard.press('ArrowDown');
      await expect.poll(() => rows.first().evaluate((el) => el === document.activeElement)).toBe(true);
      await page.keyboard.press('ArrowUp');
      await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);

      await page.keyboard.press('Enter');
      await expect.poll(() => dialog.count()).toBe(0);
      await page.locator('[data-centre=objects]').waitFor();

      // In the 经营本体 scope Enter opens its first object.
      await page.keyboard.press('Control+k');
      await dialog.getByRole('tab', { name: /经营本体/ }).click();
      const first = await objects.first().getAttribute('data-key');
      await input.focus();
      await page.keyboard.press('Enter');
      await expect.poll(() => dialog.count()).toBe(0);
      expect(first).toBeTruthy();
      await page.locator('[data-centre=objects]').waitFor();

      // With that object search active, the dialog lists every object once.
      await page.keyboard.press('Control+k');
      await expect.poll(() => objects.count()).toBeGreaterThan(0);
      await page.waitForTimeout(400);
      const listed = await dialog.locator('.u-search-row').evaluateAll((els) => els.map((el) => el.getAttribute('data-type') + ':' + el.getAttribute('data-key')));
      expect(new Set(listed).size).toBe(listed.length);
    });
  });

  it('an output result opens its conversation and previews the output', async () => {
    await withShell(async (shell, { page }) => {
      await page.keyboard.press('Control+k');
      const dialog = page.getByTestId('search-dialog');
      await dialog.getByPlaceholder('搜索会话、正在经营、经营本体、待办、产出').fill('第50周');
      const output = dialog.locator('.u-search-row[data-type=artifact]').first();
      await output.waitFor();
      await output.click();
      await expect.poll(() => page.getByTestId('preview-sheet').getAttribute('data-kind'), { timeout: 15_000 }).toBe('markdown');
      expect(await shell.rail().count()).toBe(1);
    });
  });
});

describe('account menu and settings', () => {
  it('the menu closes 300 ms after the pointer leaves; settings follow the system theme live and sign-out drops the drafts', async () => {
    await withShell(async (shell, { page }) => {
      const menu = page.getByRole('menu', { name: '账户' });
      await shell.button('账户').hover();
      await menu.waitFor();
      // Timed in the page: when the pointer left the button and when the menu went.
      await page.evaluate(() => {
        const times: { left?: number; closed?: number } = {};
        (window as unknown as { menuTimes: typeof times }).menuTimes = times;
        document.addEventListener('pointerleave', (e) => {
          if (times.left === undefined && (e.target as Element).matches?.('.u-account')) times.left = performance.now();
        }, true);
        new MutationObserver((_, observer) => {
          if (document.querySelector('[role=menu][aria-label="账户"]')) return;
          times.closed = performance.now();
          observer.disconnect();
        }).observe(document.body, { childList: true, subtree: true });
      });
      await page.mouse.move(900, 300);
      await expect.poll(() => menu.count()).toBe(0);
      const times = await page.evaluate(() => (window as unknown as { menuTimes: { left: number; closed: number } }).menuTimes);
      expect(times.closed - times.left).toBeGreaterThanOrEqual(300);

      // A draft to be dropped at sign-out, in a conversation (the start page keeps no text).
      await shell.expandRecent();
      await page.locator('[data-testid=session-row] .u-row-main').first().click();
      await page.locator('[data-testid=conversation] textarea').waitFor();
      await page.locator('[data-testid=conversation] textarea').fill('还没发出去的草稿');
      await expect.poll(() => page.evaluate(() => window.localStorage.getItem('quor.composer-drafts.v1'))).not.toBeNull();

      await shell.button('账户').click();
      await menu.getByRole('menuitem', { name: '设置' }).click();
      const settings = page.getByRole('dialog', { name: '设置' });
      await settings.locator('section[data-section=account]').waitFor();
      const sections = await settings.locator('section[data-section]').evaluateAll((els) => els.map((el) => el.getAttribute('data-section')));
      expect(sections.filter((s) => s === 'updates' || s === 'appearance' || s === 'ui')).toEqual(['updates', 'appearance', 'ui']);
      expect(sections.indexOf('account')).toBeLessThan(sections.indexOf('updates'));
      expect(await settings.getByRole('radiogroup', { name: '界面版本' }).getByText('经营对象').count()).toBe(1);

      await page.emulateMedia({ colorScheme: 'light' });
      await settings.getByRole('radio', { name: /跟随系统/ }).check();
      await settings.getByText('当前系统：白天').waitFor();
      await page.emulateMedia({ colorScheme: 'dark' });
      await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
      await settings.getByText('当前系统：夜间').waitFor();
      expect(await page.evaluate(() => window.localStorage.getItem('quor.theme'))).toBe('system');

      // One sign-out: the 账户 section's.
      expect(await settings.getByRole('button', { name: '退出登录' }).count()).toBe(1);
      await settings.locator('section[data-section=account]').getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').waitFor();
      expect(await page.evaluate(() => window.localStorage.getItem('quor.composer-drafts.v1'))).toBeNull();
    });
  });
});
