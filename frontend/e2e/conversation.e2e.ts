// The production build in Chromium against the sample world: a preview
// account signs in, sends a message, watches the answer stream, stops the
// run and finds the answer once when it opens the conversation again.
import { describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();

describe('a conversation over the sample world', () => {
  it('sign in → sessions listed → send → streamed answer → stop → reopen shows the answer once', async () => {
    const core = await worldCore({ timeScale: 3 });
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
      await expect.poll(() => page.getByTestId('message-user').last().textContent()).toBe('帮我整理本周经营重点');
      // The answer streams in while the run goes on.
      const answer = page.getByTestId('message-assistant').last().locator('.markdown-body');
      await expect.poll(async () => ((await answer.textContent()) ?? '').length, { timeout: 10_000 }).toBeGreaterThan(0);
      await page.getByTestId('stop').click();
      await expect.poll(() => core.count('quor_abort_session')).toBe(1);
      await expect.poll(() => page.getByTestId('send').count(), { timeout: 10_000 }).toBe(1);
      const streamed = (await answer.textContent()) ?? '';
      expect(streamed.length).toBeGreaterThan(0);

      // Away and back: the answer is there once.
      const openId = await page.locator('.q-session.q-active').getAttribute('data-key');
      expect(openId && !before.includes(openId)).toBe(true);
      await page.locator('nav .q-session:not(.q-active) .c-session-open').first().click();
      await expect.poll(() => page.locator('.q-session.q-active').getAttribute('data-key')).not.toBe(openId);
      await page.locator(`.q-session[data-key="${openId}"] .c-session-open`).click();
      await expect.poll(() => page.getByTestId('message-user').allTextContents()).toEqual(['帮我整理本周经营重点']);
      const answers = await page.getByTestId('message-assistant').locator('.markdown-body').allTextContents();
      expect(answers.length).toBe(1);
      expect(answers[0].startsWith(streamed.slice(0, 8))).toBe(true);
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});
