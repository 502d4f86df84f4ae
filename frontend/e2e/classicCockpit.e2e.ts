// The classic cockpit in the frame's right panel, in Chromium over the sample
// world: the home inbox and brief, the all-pending dialog with its failures
// and jumps, outputs with continuing and answer paths, and the classic S2M
// review text.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { briefWithContent, sheetHeadings } from './pages/sheets';
import { CommandError, type Handler, type StandInCore } from './standInCore';

const app = servedApp();

const classic = (run: (page: Page, core: StandInCore) => Promise<void>, handlers: Record<string, Handler> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05, handlers }, ready: 'main-screen' }, ({ page, core }) => run(page, core));

const cockpit = (page: Page) => page.getByTestId('right-panel');
const seeds = (core: StandInCore) => core.calls.filter((c) => c.cmd === 'quor_create_session').map((c) => c.args.seed as Record<string, unknown>);

async function ask(page: Page, text: string) {
  const composer = page.locator('textarea').first();
  await composer.fill(text);
  await composer.press('Enter');
  const done = page.locator('[data-testid="message-assistant"][data-completed="true"]');
  await expect.poll(() => done.count(), { timeout: 20_000 }).toBeGreaterThan(0);
}

describe('classic cockpit at home', () => {
  it('the brief shows its title once; the headings under it stay smaller than the title', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, before: (core) => briefWithContent(core, '# 今日经营简报\n\n## 今天先做\n\n- 远航物流：报价周三前发出。\n'), ready: 'main-screen' }, async ({ page }) => {
      await cockpit(page).getByRole('button', { name: /今日经营简报/ }).click();
      const dialog = page.getByTestId('home-brief');
      await dialog.getByText('报价周三前发出').waitFor();
      const { title, headings } = await sheetHeadings(dialog);
      expect([title.text, headings.map((h) => h.text)]).toEqual(['今日经营简报', ['今天先做']]);
      for (const h of headings) expect(h.size, h.text).toBeLessThanOrEqual(title.size);
    });
  });

  it('the brief opens and is marked read once; reports group before materials; notifications are not listed', async () => {
    await classic(async (page, core) => {
      const panel = cockpit(page);
      await expect.poll(() => panel.getAttribute('data-mode')).toBe('home');
      expect(await panel.getByRole('heading', { level: 3 }).textContent()).toBe('收件箱与待跟进');
      await expect.poll(() => panel.getByText(/^别人发给我的 · \d+ 份未读$/).count()).toBe(1);

      const brief = panel.getByRole('button', { name: /今日经营简报/ });
      await brief.click();
      const dialog = page.getByTestId('home-brief');
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await brief.click();
      await page.getByRole('button', { name: '关闭简报' }).click();
      expect(core.count('quor_home_brief_feed_mark_read')).toBe(1);

      await panel.getByRole('button', { name: /^材料收件箱/ }).click();
      await panel.locator('.c-inbox-group').first().waitFor();
      const kinds = await panel.locator('.c-inbox-group').evaluateAll((gs) => gs.map((g) => (g as HTMLElement).dataset.kind));
      expect(kinds.indexOf('weekly')).toBeGreaterThanOrEqual(0);
      expect(kinds.indexOf('weekly')).toBeLessThan(kinds.indexOf('material'));
      // A further report type comes after the fixed groups, with its own name as the label.
      expect(kinds.at(-1)).toBe('semiannual');
      expect(await panel.locator('[data-key=inbox_note]').count()).toBe(0);
    });
  });

  it('S2M "其他" on a feedback signal starts the review with the classic rules and the signal\'s claim prefix', async () => {
    await classic(async (page, core) => {
      const panel = cockpit(page);
      await panel.getByRole('button', { name: /^解决方案待确认/ }).click();
      await panel.locator('[data-key=s2m_update_card]').getByRole('button').first().click();
      await page.getByTestId('s2m-sheet').getByRole('button', { name: '其他', exact: true }).click();
      await expect.poll(() => seeds(core).some((s) => s.intent_id === 'n2p')).toBe(true);
      const text = String(seeds(core).find((s) => s.intent_id === 'n2p')!.draft_text);
      expect(text).toContain('- 修改正式标准售前材料必须走 owner-material admission / owner_material_review：');
      expect(text).toContain('claim 以 s2m-resolve:sig_0007:SOL-LOG 开头');
    });
  });
});

describe('classic cockpit beside a conversation', () => {
  it('全部待办: a completion, a journal failure that keeps the row, and 回到对话 into the to-do\'s entry', async () => {
    await classic(async (page, core) => {
      await page.locator('.c-session').filter({ hasText: '下周团队安排' }).getByRole('button').first().click();
      await page.getByTestId('conversation').waitFor();
      const panel = cockpit(page);
      await expect.poll(() => panel.getAttribute('data-mode')).toBe('conversation');
      expect(await panel.getByRole('heading', { level: 3 }).textContent()).toBe('产出与待办');
      await panel.getByRole('button', { name: '全部待办' }).click();
      const dialog = page.getByTestId('all-todos');
      await dialog.locator('[data-key=ai_review]').waitFor();

      await dialog.locator('[data-key=ai_review]').getByRole('button', { name: '标记这条待办为已完成' }).click();
      await dialog.locator('[data-key=ai_review]').waitFor({ state: 'detached' });
      expect(core.calls.find((c) => c.cmd === 'quor_update_action_item_status')?.args).toEqual({ id: 'ai_review', status: 'done', note: '用户在客户端标记完成' });

      core.on('quor_update_action_item_status', () => {
        throw new CommandError(JSON.stringify({ code: 'sync_intent_journal_invalid', message: 'sync_intent_journal_invalid: journal entry unreadable' }));
      });
      await dialog.locator('[data-key=ai_caliber]').getByRole('button', { name: '标记这条待办为已完成' }).click();
      await expect.poll(() => dialog.locator('[data-key=ai_caliber]').textContent()).toContain('· 同步状态异常，未继续归档。请重试；若问题持续存在，请联系支持。');

      // A to-do without a conversation cannot go back; one with an entry opens the entry's conversation.
      expect(await dialog.locator('[data-key=ai_review]').count()).toBe(0);
      await dialog.locator('[data-key=ai_quote]').getByRole('button', { name: '回到相关对话' }).click();
      await dialog.waitFor({ state: 'detached' });
      await expect.poll(() => panel.getAttribute('data-mode')).toBe('entry');
      expect(await panel.getByRole('heading', { level: 3 }).textContent()).toBe('这件事的工作台');
      await expect.poll(() => JSON.stringify(core.calls.filter((c) => c.cmd === 'quor_get_session_snapshot').at(-1)?.args)).toContain('sess_sample_01');
    });
  });

  it('an output continues with its target on the next message; a path in the answer previews in the cockpit', async () => {
    await classic(async (page, core) => {
      await ask(page, '整理本周周报');
      const panel = cockpit(page);
      const row = panel.getByTestId('output-rows').locator('.q-output-row').first();
      await row.waitFor();
      // What the run looked at, with each tool's detail.
      await expect.poll(() => panel.getByTestId('looked-at').textContent()).toContain('cd context && wc -l customers/远航物流.md');
      await expect.poll(() => panel.getByTestId('looked-at').textContent()).toContain('sources/华东区-第50周销售周报.md');

      await row.locator('.q-output-main').click();
      await expect.poll(() => page.getByTestId('preview-sheet').getAttribute('data-kind')).toBe('markdown');
      await page.getByRole('button', { name: '返回文件列表' }).click();

      // The answer names the same file: it previews beside the conversation.
      await page.locator('[data-testid="message-assistant"] button[data-path="artifacts/weekly-brief-w50.md"]').first().click();
      await expect.poll(() => panel.getByTestId('preview-sheet').getAttribute('data-kind')).toBe('markdown');
      await page.getByRole('button', { name: '返回文件列表' }).click();

      await row.getByRole('button', { name: '产物操作' }).click();
      await page.getByRole('menu', { name: '产物操作' }).getByRole('menuitem', { name: '继续修改' }).click();
      const composer = page.getByTestId('conversation').locator('textarea').first();
      await expect.poll(() => composer.inputValue()).toBe('请继续修改《第50周经营周报》：');
      await composer.press('End');
      await composer.type('加上回款');
      await composer.press('Enter');
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_submit_user_message').length).toBeGreaterThan(0);
      const sent = core.calls.filter((c) => c.cmd === 'quor_submit_user_message').at(-1)!.args;
      expect(JSON.stringify(sent)).toContain('"artifact_target"');
      expect(JSON.stringify(sent)).toContain('weekly-brief-w50.md');
    });
  });

  it('an entry output not of the open conversation continues in its own conversation, with its target', async () => {
    await classic(async (page, core) => {
      // The entry has no conversation of its own yet: a new one is prepared beside its outputs.
      await page.getByTestId('overview-panel').getByRole('button', { name: /远航物流续约/ }).click();
      const panel = cockpit(page);
      await expect.poll(() => panel.getAttribute('data-mode')).toBe('entry');
      const row = panel.getByTestId('output-rows').locator('.q-output-row').filter({ hasText: '远航物流续约报价方案' });
      await row.getByRole('button', { name: '产物操作' }).click();
      await page.getByRole('menu', { name: '产物操作' }).getByRole('menuitem', { name: '继续修改' }).click();
      const composer = page.getByTestId('conversation').locator('textarea').first();
      await expect.poll(() => composer.inputValue()).toBe('请继续修改《远航物流续约报价方案》：');
      // The output's own conversation is open, under the entry.
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_get_session_snapshot').at(-1)?.args.id).toBe('sess_sample_01');
      await expect.poll(() => page.getByTestId('message-user').count()).toBeGreaterThan(0);
      await expect.poll(() => composer.inputValue()).toBe('请继续修改《远航物流续约报价方案》：');
      await composer.press('End');
      await composer.type('折扣改成 6%');
      await composer.press('Enter');
      await expect.poll(() => core.count('quor_submit_user_message')).toBe(1);
      const input = core.calls.find((c) => c.cmd === 'quor_submit_user_message')!.args.input as Record<string, unknown>;
      expect(input).toMatchObject({
        session_id: 'sess_sample_01', text: '请继续修改《远航物流续约报价方案》：折扣改成 6%',
        artifact_target: { session_id: 'sess_sample_01', artifact_id: 'art_quote_md', title: '远航物流续约报价方案' },
      });
      expect(String((input.artifact_target as Record<string, unknown>).file_path)).toMatch(/远航物流续约报价方案\.md$/);
      expect(core.count('quor_create_session')).toBe(0);
    });
  });
});
