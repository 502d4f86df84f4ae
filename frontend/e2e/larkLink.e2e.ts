// With no browser to open, the Lark sign-in's link and code are shown to be
// copied by hand: both can be selected, in both UIs and both themes.
import type { Locator } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { openSettings } from './pages/settings';
import { PREVIEW } from './scenarios/world';
import { CommandError } from './standInCore';

const app = servedApp();
type Ui = 'upgrade' | 'classic';


/** What a triple click on the line selects, as the user would copy it. */
async function tripleClicked(line: Locator): Promise<string> {
  await line.click({ clickCount: 3 });
  return line.page().evaluate(() => window.getSelection()?.toString().trim() ?? '');
}

describe.each<[Ui, 'light' | 'dark']>([['upgrade', 'light'], ['upgrade', 'dark'], ['classic', 'light'], ['classic', 'dark']])('%s UI, %s', (ui, theme) => {
  it('the Lark link and code can be selected when no browser opens', async () => {
    const handlers = { 'plugin:opener|open_url': () => { throw new CommandError('no browser'); } };
    await inApp(app, { world: { signedIn: PREVIEW.identifier, handlers }, ui, storage: { 'quor.theme': theme } }, async ({ page }) => {
      const lark = (await openSettings(page, ui)).locator('section[data-section="lark"]');
      await lark.getByRole('button', { name: '连接' }).click({ timeout: 15_000 });
      const link = lark.getByText('https://lark.glimhaven.test/verify?code=QX142', { exact: true });
      await link.waitFor();
      expect(await tripleClicked(link)).toBe('https://lark.glimhaven.test/verify?code=QX142');
      expect(await tripleClicked(lark.getByText('验证码：QX-142'))).toBe('验证码：QX-142');
    });
  });
});
