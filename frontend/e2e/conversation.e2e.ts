// The production build in Chromium against the sample world: a preview
// account signs in, sends a message, watches the run's steps and the answer,
// stops a second run and finds each once when it opens the conversation again.
import { describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();

describe('a conversation over the sample world', () => {
  it('sign in → sessions listed → send → steps then the answer → a stopped second run → reopen shows each once', async () => {
    const core = await worldCore({ timeScale: 1 });
    const session = await openApp(app.browser, app.url, core);
    try {
      const { page } = session;
      await page.getByPlaceholder('输入你的账号').fill(PREVIEW.identifier);
      await page.getByPlaceholder('输入密码').fill('preview');
      await page.getByRole('button', { name: '登录' }).click();
      // The first group with conversations is open, and the ungrouped ones are listed.
      const list = page.locator('nav .q-session');
      await expect.poll(() => list.count()).toBeGreaterThanOrEqual(5);
      const before = await list.evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.key));

      await page.getByTestId('composer').fill('帮我整理本周经营重点');
      await page.getByTestId('send').click();
      await page.getByTestId('conversation').waitFor();
      expect(await page.getByTestId('composer').inputValue()).toBe('');
      await expect.poll(() => page.getByTestId('message-user').last().locator('.q-bubble').textContent()).toBe('帮我整理本周经营重点');
      // The run's steps show while it goes on, then the answer.
      await page.locator('.q-steps-running').waitFor({ timeout: 10_000 });
      const answer = page.locator('[data-testid="message-assistant"][data-completed="true"] .markdown-body');
      await expect.poll(async () => ((await answer.last().textContent()) ?? '').length, { timeout: 20_000 }).toBeGreaterThan(0);
      const answered = (await answer.last().textContent()) ?? '';

      // A second question, stopped while it runs.
      await page.getByTestId('composer').fill('再列一下风险');
      await page.getByTestId('send').click();
      await page.getByTestId('stop').click();
      await expect.poll(() => core.count('quor_abort_session')).toBe(1);
      await expect.poll(() => page.getByTestId('answer-failure').last().textContent(), { timeout: 10_000 }).toContain('用户已停止本轮');
      // The mark and the words stand on one line.
      expect(await page.getByTestId('answer-failure').last().evaluate((el) => {
        const mark = el.querySelector('[aria-hidden]')!.getBoundingClientRect();
        const words = document.createRange();
        words.selectNodeContents(el.lastChild!);
        return Math.abs(words.getBoundingClientRect().top - mark.top) < mark.height / 2;
      })).toBe(true);

      // Away and back: each answer is there once.
      const openId = await page.locator('.q-session.q-active').getAttribute('data-key');
      expect(openId && !before.includes(openId)).toBe(true);
      await page.locator('nav .q-session:not(.q-active) .c-session-open').first().click();
      await expect.poll(() => page.locator('.q-session.q-active').getAttribute('data-key')).not.toBe(openId);
      await page.locator(`.q-session[data-key="${openId}"] .c-session-open`).click();
      await expect.poll(() => page.getByTestId('message-user').locator('.q-bubble').allTextContents()).toEqual(['帮我整理本周经营重点', '再列一下风险']);
      await expect.poll(() => answer.allTextContents()).toEqual([answered]);
      await expect.poll(() => page.getByTestId('answer-failure').count()).toBe(1);
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});
