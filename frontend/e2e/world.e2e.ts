// The production build in Chromium against the sample world: a preview account
// signs in through the login screen and keeps the upgrade UI.
import { describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();

describe('sample world', () => {
  it('a preview account signs in, keeps the upgrade UI and sees its conversations', async () => {
    const core = await worldCore();
    const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': 'upgrade' } });
    try {
      const { page } = session;
      await page.getByPlaceholder('输入你的账号').fill(PREVIEW.identifier);
      await page.getByPlaceholder('输入密码').fill('preview');
      await page.getByRole('button', { name: '登录' }).click();
      await page.locator('.upgrade-frame').waitFor();
      await expect.poll(() => page.getByTestId('profile-name').textContent()).toBe(PREVIEW.displayName);
      // Every listed conversation is counted once, in its group or in 最近会话.
      const counts = async () => (await page.locator('.u-count').allTextContents()).reduce((n, t) => n + Number(t), 0);
      await expect.poll(counts).toBe(10);
      // Still the upgrade UI after the guard had its chance.
      await page.waitForTimeout(500);
      expect(await page.evaluate(() => window.localStorage.getItem('quor.ui-version'))).toBe('upgrade');
      expect(await page.locator('.upgrade-frame').count()).toBe(1);
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});
