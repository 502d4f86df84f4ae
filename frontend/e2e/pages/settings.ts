// The settings dialog opened from either UI, as the browser tests do it.
import type { Locator, Page } from 'playwright-core';

/** Opens 设置 from the account menu (upgrade) or the sidebar's button (classic); the dialog once its first section shows. */
export async function openSettings(page: Page, ui: 'classic' | 'upgrade'): Promise<Locator> {
  if (ui === 'upgrade') {
    await page.getByRole('button', { name: '账户', exact: true }).click({ timeout: 30_000 });
    await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
  } else {
    await page.getByTestId('open-settings').click({ timeout: 30_000 });
  }
  const settings = page.getByRole('dialog', { name: '设置' });
  await settings.locator('section[data-section=account]').waitFor({ timeout: 30_000 });
  return settings;
}
