// The classic business-object workbench in the frame's centre, in Chromium
// over the sample world: the sidebar search's Enter, the local evidence, a
// related object and the trail back, follow, asking into a new conversation
// with the entry, and an attention item's object.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { StandInCore } from './standInCore';

const app = servedApp();

const classic = (run: (page: Page, core: StandInCore) => Promise<void>) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ready: 'main-screen' }, ({ page, core }) => run(page, core));

const args = (core: StandInCore, cmd: string) => core.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const route = (page: Page) => page.getByTestId('main-screen').getAttribute('data-route');

async function search(page: Page, text: string) {
  const field = page.getByTestId('sidebar-search');
  await field.fill(text);
  await field.press('Enter');
  await expect.poll(() => route(page)).toBe('workbench');
  expect(await field.inputValue()).toBe('');
}

describe('classic workbench', () => {
  it('Enter resolves and aggregates; a related object and back; follow; asking opens the entry\'s new conversation', async () => {
    await classic(async (page, core) => {
      // From an open conversation too: the home screen comes back first.
      await page.locator('.c-session').filter({ hasText: '下周团队安排' }).getByRole('button').first().click();
      await page.getByTestId('conversation').waitFor();
      await search(page, ' 远航物流 ');
      const wb = page.getByTestId('workbench');
      expect(args(core, 'quor_object_workbench_resolve').at(-1)).toMatchObject({ query: '远航物流' });
      expect(args(core, 'quor_search_workspace_aggregate')).toEqual([{ query: '远航物流' }]);
      const sessions = wb.locator('[data-list=sessions]');
      await expect.poll(() => sessions.locator('h4').textContent()).toBe('会话 前 3 · 共 12');
      // The entry whose title contains the query is the matching one.
      await expect.poll(() => wb.locator('.c-workbench-entry small').first().textContent()).toBe('经营关注点 · 客户');
      // Several objects answer the name: 关注 waits until one of them is opened.
      await wb.getByRole('button', { name: /^远航物流续约/ }).first().waitFor();
      expect(await wb.getByRole('button', { name: '已关注' }).count() + await wb.getByRole('button', { name: '关注', exact: true }).count()).toBe(0);
      expect(await wb.getByRole('button', { name: '返回', exact: true }).count()).toBe(1);
      // A registered material is a local trace: it is revealed where it lies.
      await wb.locator('[data-list=materials]').getByRole('button', { name: '远航物流历史合同摘要' }).click();
      await expect.poll(() => args(core, 'quor_open_artifact_folder')).toEqual([{ ref: 'sources/processed/shared/远航物流历史合同摘要.md' }]);

      // A candidate (its name becomes the query), then a related object: the trail grows and back returns.
      await wb.getByRole('button', { name: /^远航物流续约/ }).first().click();
      await expect.poll(() => args(core, 'quor_object_workbench_read').length).toBeGreaterThan(0);
      await wb.getByRole('tab', { name: '关联情况' }).click();
      const related = wb.locator('.q-relation').getByRole('button').first();
      const relatedName = await related.textContent();
      await related.click();
      await expect.poll(() => wb.getByRole('button', { name: '返回上一对象' }).count()).toBe(1);
      expect(await wb.locator('.c-workbench-trail').textContent()).toContain(`远航物流续约 › ${relatedName}`);
      // Back reopens the object that step had open, without searching its name again.
      const resolves = args(core, 'quor_object_workbench_resolve').length;
      await wb.getByRole('button', { name: '返回上一对象' }).click();
      await expect.poll(() => wb.locator('.c-workbench-trail strong').textContent()).toBe('远航物流续约');
      await expect.poll(() => args(core, 'quor_object_workbench_read').length).toBeGreaterThan(1);
      expect(args(core, 'quor_object_workbench_resolve').length).toBe(resolves);

      // Unfollow: an entry matches the query, so the request asks to stop following; the overview is
      // read again, so the button follows the removed card at once, and following again brings it back.
      await wb.getByRole('button', { name: '已关注' }).click();
      await expect.poll(() => wb.getByRole('status').textContent()).toBe('已发送取消关注请求，Quor 会移除左栏关注卡。');
      expect(args(core, 'quor_follow_object')).toEqual([{ objectName: '远航物流续约', follow: false }]);
      await expect.poll(() => wb.getByRole('button', { name: '关注', exact: true }).count(), { timeout: 15_000 }).toBe(1);
      await wb.getByRole('button', { name: '关注', exact: true }).click();
      await expect.poll(() => wb.getByRole('button', { name: '已关注' }).count(), { timeout: 15_000 }).toBe(1);
      expect(args(core, 'quor_follow_object').at(-1)).toEqual({ objectName: '远航物流续约', follow: true });

      // Asking: the page closes, the entry is active and the new conversation carries it.
      const field = wb.getByRole('textbox', { name: '就「远航物流续约」提问，将开启一个新会话' });
      await field.fill('续约还差什么？');
      await field.press('Enter');
      await expect.poll(() => route(page)).toBe('conversation');
      const seed = args(core, 'quor_create_session').at(-1)!.seed as Record<string, unknown>;
      expect(seed.intent_id).toBe('question');
      expect(String(seed.draft_text)).toContain('续约还差什么？');
      expect(String(seed.draft_text)).toContain('远航物流');
      expect(seed.entry).toMatchObject({ title: '远航物流续约', group: '关注对象' });
      await expect.poll(() => page.getByTestId('right-panel').getAttribute('data-mode')).toBe('entry');
    });
  });

  it('an unreadable action index reads 行动区加载失败; an attention item\'s object opens alone, without the aggregate', async () => {
    await classic(async (page, core) => {
      await page.getByTestId('sidebar-search').fill('星河零售');
      await page.getByTestId('search-aggregate').click();
      const wb = page.getByTestId('workbench');
      await expect.poll(() => wb.getByRole('alert').allTextContents()).toContain('行动区加载失败：行动索引暂时不可读，请稍后重试');
      await wb.getByRole('button', { name: '返回', exact: true }).click();
      await expect.poll(() => route(page)).toBe('home');

      const aggregates = args(core, 'quor_search_workspace_aggregate').length;
      await page.getByTestId('radar-items').getByRole('button', { name: /远航物流续约 · 待报价/ }).click();
      await expect.poll(() => route(page)).toBe('workbench');
      await expect.poll(() => args(core, 'quor_object_workbench_read').at(-1)).toMatchObject({ objectRef: { type: 'opportunity', id: 'O-2002' } });
      expect(args(core, 'quor_object_workbench_resolve').at(-1)).toMatchObject({ query: '远航物流续约' });
      expect(args(core, 'quor_search_workspace_aggregate').length).toBe(aggregates);
    });
  });
});
