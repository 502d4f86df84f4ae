// The object workbench in Chromium over the sample world: the directory and
// its filters, searching, a project's diagnosis, detail and relations, a
// related object and back, bookmarks, following and asking about an object.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();
const UPGRADE = { 'quor.ui-version': 'upgrade' };

const column = (page: Page) => page.locator('.u-objects-column');
const typeSection = (page: Page, type: string) => page.locator(`.u-objects-type[data-type="${type}"]`);
const objectPage = (page: Page) => page.locator('.q-object-page');
/** From the rail to 经营本体, where the first customer opens by itself. */
async function openObjects(page: Page): Promise<void> {
  await page.getByTestId('rail').waitFor({ timeout: 30_000 });
  await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
  await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 15_000 }).toBe('customer:C-1001');
}

describe('object workbench', () => {
  it('directory, filters, search, a project, a related object and back, bookmark, follow and a question', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    const session = await openApp(app.browser, app.url, core, { storage: UPGRADE });
    const { page } = session;
    const calls = (cmd: string) => core.calls.filter((c) => c.cmd === cmd);
    try {
      // The first customer opens by itself.
      await openObjects(page);
      await expect.poll(() => typeSection(page, 'project').locator('.u-objects-row').count()).toBe(15);
      expect(await typeSection(page, 'project').getByRole('button', { name: '展开其余 5 个' }).count()).toBe(1);

      // Emptying the project filter empties the list without a request.
      const before = calls('quor_object_workbench_directory').length;
      await column(page).getByRole('button', { name: '筛选经营本体目录' }).click();
      const dialog = page.getByRole('dialog', { name: '筛选经营本体目录' });
      await dialog.locator('fieldset', { hasText: '项目 项目状态' }).getByLabel('交付中').uncheck();
      await expect.poll(() => typeSection(page, 'project').textContent()).toContain('暂无对象');
      expect(calls('quor_object_workbench_directory').length).toBe(before);
      await dialog.locator('fieldset', { hasText: '项目 项目状态' }).getByLabel('全部').check();
      await dialog.getByRole('button', { name: '关闭' }).click();
      await expect.poll(() => typeSection(page, 'project').locator('.u-objects-total').textContent()).toBe('25');

      // Fast typing shows only the last query's candidates.
      await column(page).getByRole('searchbox', { name: '搜索经营本体' }).pressSequentially('远航物流仓储调度二', { delay: 5 });
      await expect.poll(() => typeSection(page, 'project').locator('.u-objects-name').allTextContents()).toEqual(['远航物流仓储调度二期交付中 · 林晓岚']);
      await typeSection(page, 'project').locator('.u-objects-name').first().click();

      // A project opens on its diagnosis; the overview reads the project detail, again on refresh.
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('project:P-3001');
      // A pick from the column is no step along related objects: back only leaves the object.
      expect(await page.locator('.u-objects-topbar button', { hasText: '‹' }).allTextContents()).toEqual(['‹ 返回']);
      // The project's order is shown as its own section, and names the order to open.
      expect(await page.locator('.q-object-linked[data-section="sales_orders"] h3').textContent()).toContain('销售订单');
      expect(await page.locator('.q-object-linked [data-key="SO-5001"] button').count()).toBe(1);
      await expect.poll(() => page.getByRole('tab', { selected: true }).textContent()).toContain('智能诊断');
      await expect.poll(() => page.locator('.q-object-diagnosis').textContent()).toContain('终验排期未定');
      expect(await page.locator('.q-object-diagnosis').textContent()).toContain('下一步建议：本周约客户确定终验时间');
      await page.getByRole('tab', { name: '概览' }).click();
      await expect.poll(() => page.locator('.q-project-detail').textContent()).toContain('项目信息');
      const detail = await page.locator('.q-project-detail').textContent();
      expect(detail).toContain('暂无法计算');
      // Milestones grouped by order line with what is allocated; each plan in its table.
      expect(detail).toContain('调度平台 · SO-5001 · L-1');
      expect(await page.locator('.q-project-detail tr', { hasText: 'IP-2' }).locator('td').allTextContents())
        .toEqual(['IP-2', '未开票', '—', '2027-02-01', '1,440,000', '—', '—', '2027-02-01', '1,440,000', '终验后开票']);
      await page.getByRole('button', { name: '刷新项目详情' }).click();
      await expect.poll(() => calls('quor_project_api_overview_read').length).toBe(2);

      // Relations: the customer row opens the customer; back returns to the project.
      await page.getByRole('tab', { name: '关联情况' }).click();
      await page.locator('.q-relation[data-section="customer"]').getByRole('button', { name: '远航物流', exact: true }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('customer:C-1001');
      // Back reopens the project that step had open: no search by its name, which could offer a choice instead.
      const resolves = calls('quor_object_workbench_resolve').length;
      await page.getByRole('button', { name: '‹ 远航物流仓储调度二期' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('project:P-3001');
      expect(calls('quor_object_workbench_resolve').length).toBe(resolves);

      // A bookmark reloads the list it is pinned in.
      await column(page).getByRole('searchbox', { name: '搜索经营本体' }).fill('');
      await column(page).getByRole('button', { name: '收藏 星河零售', exact: true }).click();
      await expect.poll(() => page.locator('.u-objects-bookmarks').textContent()).toContain('星河零售');
      expect(calls('quor_list_object_bookmarks').length).toBeGreaterThanOrEqual(2);

      // Follow by name, then ask: the composed question carries the project's facts.
      await page.getByRole('button', { name: '关注', exact: true }).click();
      await expect.poll(() => page.getByRole('status').allTextContents()).toContain('已发送关注请求，Quor 正在生成左栏关注卡（稍后刷新左栏可见）。');
      expect(calls('quor_follow_object').map((c) => c.args)).toEqual([{ objectName: '远航物流仓储调度二期', follow: true }]);
      // The overview is read again, so the button follows the new entry without leaving the page.
      await expect.poll(() => page.locator('.u-objects-follow').textContent(), { timeout: 15_000 }).toBe('已关注');
      await page.locator('.q-object-quick').getByRole('button', { name: '项目现在到哪一步' }).click();
      await expect.poll(() => JSON.stringify(core.calls.filter((c) => c.cmd === 'quor_submit_user_message' || c.cmd === 'quor_create_session').map((c) => c.args)))
        .toContain('关于项目「远航物流仓储调度二期」（P-3001）：项目现在到哪一步');
      const sent = JSON.stringify(core.calls.map((c) => c.args));
      expect(sent).toContain('我正在看这个对象的经营工作台');
      expect(sent).toContain('项目最新信息（刷新时读取');
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });

  it('an object with an overview entry: followed, its cards and traces, a question that starts the entry conversation, then continues it', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier, timeScale: 0.1 });
    const session = await openApp(app.browser, app.url, core, { storage: UPGRADE });
    const { page } = session;
    const calls = (cmd: string) => core.calls.filter((c) => c.cmd === cmd);
    const below = page.locator('.u-objects-below');
    try {
      // 远航物流 opens first; its entry is the shortest title containing it, the other one is a related card.
      await openObjects(page);
      await expect.poll(() => page.locator('.u-objects-follow').textContent()).toBe('已关注');
      await expect.poll(() => below.textContent()).toContain('经营关注点 · 客户');
      expect(await below.textContent()).toContain('相关经营卡（1）');
      expect(await below.locator('.u-objects-card b').allTextContents()).toEqual(['远航物流续约', '远航物流回款跟进']);

      // 风险与机会 and 下一步 sit side by side only while the facts have 720 px.
      const layout = async (width: number) => {
        await page.setViewportSize({ width, height: 900 });
        return page.locator('.q-object-details').evaluate((el) => [el.clientWidth >= 720, el.querySelector('.q-object-columns')?.getAttribute('data-columns')]);
      };
      await expect.poll(() => layout(1920)).toEqual([true, '2']);
      await expect.poll(() => layout(1100)).toEqual([false, '1']);
      await page.setViewportSize({ width: 1440, height: 900 });

      // An action among the traces opens the pending-items drawer; 回到对话 opens the item's
      // conversation with the item's entry active and its card collapsed.
      const openDrawer = async () => {
        await page.locator('.q-object-traces [data-list="actions"] button', { hasText: '给远航物流发出续约报价' }).click();
        await page.getByTestId('pending-drawer').waitFor();
      };
      await openDrawer();
      await expect.poll(() => calls('quor_list_action_items').length).toBeGreaterThan(0);
      await page.getByTestId('pending-drawer').getByRole('button', { name: '关闭', exact: true }).click();
      await openDrawer();
      await page.getByTestId('pending-drawer').locator('[data-key=ai_quote]').getByRole('button', { name: '回到对话' }).click();
      await expect.poll(() => page.getByTestId('pending-drawer').count()).toBe(0);
      const card = page.getByTestId('entry-card');
      await expect.poll(() => card.getAttribute('data-collapsed')).toBe('true');
      expect(await card.textContent()).toContain('远航物流续约');
      expect(calls('quor_get_session_snapshot').at(-1)!.args.id).toBe('sess_sample_01');
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('customer:C-1001');

      // A question about the opportunity starts a run bound to the entry, whose conversation it becomes.
      await typeSection(page, 'opportunity').locator('.u-objects-name', { hasText: '远航物流续约' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('opportunity:O-2002');
      await expect.poll(() => page.locator('.u-objects-follow').textContent()).toBe('已关注');
      await page.locator('.q-object-quick').getByRole('button', { name: '当前阶段和金额是什么' }).click();
      await expect.poll(() => calls('quor_create_session').length).toBe(1);
      const seed = (calls('quor_create_session')[0].args as { seed: Record<string, unknown> }).seed;
      expect(seed.intent_id).toBe('question');
      expect((seed.entry as { title?: string }).title).toBe('远航物流续约');
      expect(String(seed.draft_text)).toMatch(/^关于商机「远航物流续约」（O-2002）：当前阶段和金额是什么\n\n我正在看这个对象的经营工作台/);
      await expect.poll(() => calls('quor_write_entry_sessions').length).toBeGreaterThan(0);
      const map = JSON.parse(String((calls('quor_write_entry_sessions').at(-1)!.args as { content: string }).content)) as Record<string, string>;
      const conversation = page.getByTestId('objects-conversation');
      await expect.poll(() => conversation.getByTestId('message-user').count()).toBe(1);
      await expect.poll(() => conversation.getByTestId('message-assistant').last().getAttribute('data-completed'), { timeout: 30_000 }).toBe('true');

      // The next question goes into that conversation as typed, also after leaving the view and coming back.
      await page.locator('.u-menu-item', { hasText: '待办' }).click();
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('opportunity:O-2002');
      const box = page.getByRole('textbox', { name: '就「远航物流续约」提问' });
      await expect.poll(() => box.getAttribute('placeholder')).toBe('继续这段对话');
      await box.fill('还有哪些风险');
      await box.press('Enter');
      await expect.poll(() => calls('quor_submit_user_message').length).toBe(1);
      const input = (calls('quor_submit_user_message')[0].args as { input: { session_id: string; text: string } }).input;
      expect(input.text).toBe('还有哪些风险');
      expect(Object.values(map)).toContain(input.session_id);
      expect(calls('quor_create_session')).toHaveLength(1);
      await expect.poll(() => conversation.getByTestId('message-user').count()).toBe(2);
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });

  it('signing out and in again drops a read still in flight and the project details already read', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    // The read of P-3002 waits until the test lets it go.
    const forward = core.world!.handlers().quor_object_workbench_read;
    let release = () => {};
    const held = new Promise<void>((ok) => { release = ok; });
    core.on('quor_object_workbench_read', async (args, c) => {
      if ((args.objectRef as { id?: string } | undefined)?.id === 'P-3002') await held;
      return forward(args, c);
    });
    const session = await openApp(app.browser, app.url, core, { storage: UPGRADE });
    const { page } = session;
    const calls = (cmd: string) => core.calls.filter((c) => c.cmd === cmd);
    const projectRow = (id: string) => typeSection(page, 'project').locator(`.u-objects-row[data-key="project:${id}"] .u-objects-name`);
    try {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await projectRow('P-3001').click();
      await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 15_000 }).toBe('project:P-3001');
      await page.getByRole('tab', { name: '概览' }).click();
      await expect.poll(() => page.locator('.q-project-detail').textContent()).toContain('项目信息');
      // Read once per project: back on the tab, the detail comes from what was read.
      await page.getByRole('tab', { name: /智能诊断/ }).click();
      await page.getByRole('tab', { name: '概览' }).click();
      await page.locator('.q-project-detail').waitFor();
      expect(calls('quor_project_api_overview_read')).toHaveLength(1);

      await projectRow('P-3002').click();
      await expect.poll(() => calls('quor_object_workbench_read').filter((c) => (c.args.objectRef as { id: string }).id === 'P-3002').length).toBe(1);
      await page.getByRole('button', { name: '账户', exact: true }).click();
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
      await page.getByRole('dialog', { name: '设置' }).locator('section[data-section=account]').getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').fill(PREVIEW.identifier);
      await page.getByPlaceholder('输入密码').fill('preview');
      await page.getByRole('button', { name: '登录' }).click();
      await openObjects(page);

      // The late reply of the earlier sign-in changes nothing; the project detail is read again.
      release();
      await page.waitForTimeout(500);
      expect(await objectPage(page).getAttribute('data-object')).toBe('customer:C-1001');
      await projectRow('P-3001').click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('project:P-3001');
      await page.getByRole('tab', { name: '概览' }).click();
      await expect.poll(() => page.locator('.q-project-detail').textContent()).toContain('项目信息');
      expect(calls('quor_project_api_overview_read')).toHaveLength(2);
    } finally {
      release();
      await session.close();
      core.world?.dispose();
    }
  });

  it('a choice list still asks about the query; the signal buttons open what they counted; 关注 sends once', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    const session = await openApp(app.browser, app.url, core, { storage: UPGRADE });
    const { page } = session;
    const calls = (cmd: string) => core.calls.filter((c) => c.cmd === cmd);
    try {
      await openObjects(page);

      // The signals count the search's conversations and materials; each button opens what it counted.
      const signals = page.locator('.q-object-signals');
      await expect.poll(() => signals.locator('span').first().textContent()).toMatch(/^你有 [1-9]\d* 条相关会话 · [1-9]\d* 份材料$/);
      await signals.getByRole('button', { name: '打开相关会话' }).click();
      const dialog = page.getByTestId('search-dialog');
      await expect.poll(() => dialog.locator('input').inputValue()).toBe('远航物流');
      expect(await dialog.getByRole('tab', { selected: true }).textContent()).toContain('会话');
      await page.keyboard.press('Escape');
      await expect.poll(() => dialog.count()).toBe(0);
      // 远航物流 counts one material: its own detail opens, not a list searched for the object.
      expect(await signals.locator('span').first().textContent()).toMatch(/ · 1 份材料$/);
      await signals.getByRole('button', { name: '打开相关材料' }).click();
      const detail = page.getByTestId('material-detail');
      await expect.poll(() => detail.getAttribute('data-key')).toBe('sh_01');
      expect(await detail.locator('.u-material-detail-title').textContent()).toContain('远航物流历史合同摘要');
      await page.getByRole('button', { name: '收回经营材料' }).click();

      // 星河零售 counts two: the category holding them opens, searched so both show.
      await typeSection(page, 'customer').locator('[data-key="customer:C-1002"] .u-objects-name').click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('customer:C-1002');
      await expect.poll(() => signals.locator('span').first().textContent()).toMatch(/ · 2 份材料$/);
      await signals.getByRole('button', { name: '打开相关材料' }).click();
      await expect.poll(() => page.getByRole('searchbox', { name: /搜索.*材料/ }).inputValue()).toBe('星河零售');
      await expect.poll(() => page.locator('.u-material').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-key')).sort()))
        .toEqual(['sh_02', 'sh_07']);
      expect(await page.getByTestId('material-detail').count()).toBe(0);
      await page.getByRole('button', { name: '收回经营材料' }).click();
      await typeSection(page, 'customer').locator('[data-key="customer:C-1001"] .u-objects-name').click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('customer:C-1001');

      // A second press while the first request is in flight sends nothing more.
      await page.locator('.u-objects-follow').dblclick();
      await expect.poll(() => page.getByRole('status').allTextContents()).toContain('已发送取消关注请求，Quor 会移除左栏关注卡。');
      expect(calls('quor_follow_object')).toHaveLength(1);

      // Enter in the global search gives a choice list: the question box still asks about the query.
      await page.keyboard.press('Control+k');
      await page.getByTestId('search-dialog').locator('input').fill('远航物流');
      await page.keyboard.press('Enter');
      await page.locator('.q-object-choices').waitFor({ timeout: 15_000 });
      await page.getByRole('textbox', { name: '就「远航物流」提问' }).fill('最近怎么样');
      await page.getByRole('textbox', { name: '就「远航物流」提问' }).press('Enter');
      await expect.poll(() => calls('quor_create_session').length).toBe(1);
      const seed = (calls('quor_create_session')[0].args as { seed: Record<string, unknown> }).seed;
      expect(seed.draft_text).toBe('关于「远航物流」：最近怎么样');
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });

  it('a group holds its own rows: those after it that have no group stand outside it', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    const session = await openApp(app.browser, app.url, core, { storage: UPGRADE });
    const { page } = session;
    try {
      await openObjects(page);
      // Every opportunity status: 远航物流's two opportunities make a group, 星河零售's one does not.
      await column(page).getByRole('button', { name: '筛选经营本体目录' }).click();
      const dialog = page.getByRole('dialog', { name: '筛选经营本体目录' });
      await dialog.locator('fieldset', { hasText: '商机 阶段状态' }).getByLabel('全部').check();
      await dialog.getByRole('button', { name: '关闭' }).click();
      for (const [type, label, inside, outside] of [
        ['customer', '华东大客户', '星河零售', '北辰能源'],
        ['opportunity', '远航物流', '远航物流续约', '星河零售门店扩容'],
      ] as const) {
        const section = typeSection(page, type);
        const group = section.locator('.u-objects-group', { has: page.locator('.u-objects-group-label', { hasText: label }) });
        await group.waitFor();
        const groupBox = (await group.boundingBox())!;
        const labelBox = (await group.locator('.u-objects-group-label').boundingBox())!;
        const member = (await group.locator('.u-objects-row', { hasText: inside }).first().boundingBox())!;
        const after = section.locator(':scope > ul > .u-objects-row', { hasText: outside }).first();
        const afterBox = (await after.boundingBox())!;
        // The group's rows stand in from its label; a row without a group does not, and begins below the group's end.
        expect(member.x, `${type}: a member stands in`).toBeGreaterThan(labelBox.x + 6);
        expect(afterBox.x, `${type}: an ungrouped row stands with the label`).toBeLessThanOrEqual(labelBox.x + 1);
        expect(afterBox.y, `${type}: the ungrouped row begins after the group`).toBeGreaterThanOrEqual(groupBox.y + groupBox.height + 4);
      }
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });

  it('global search: directory objects for an empty query, and a submit that opens the one matching object', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    const session = await openApp(app.browser, app.url, core, { storage: UPGRADE });
    const { page } = session;
    try {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      // The directory is read with the identity, before the view is ever opened.
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_object_workbench_directory').length, { timeout: 15_000 }).toBe(4);
      await page.keyboard.press('Control+k');
      const rows = page.getByTestId('search-rows').locator('.u-search-row', { hasText: '经营本体' });
      await expect.poll(() => rows.count()).toBe(20);
      await page.getByTestId('search-dialog').locator('input').fill('储能云运维方案');
      await page.keyboard.press('Enter');
      await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 15_000 }).toBe('solution:S-4001');
      expect(await page.locator('.q-object-flow h3').textContent()).toContain('经营覆盖');
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});
