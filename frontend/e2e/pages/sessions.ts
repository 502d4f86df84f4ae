// A conversation opened from either UI's list of conversations, as the browser tests do it.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

/** Opens conversation `id` from the rail (upgrade) or the sidebar (classic), unfolding groups until its row shows. */
export async function openConversation(page: Page, ui: 'classic' | 'upgrade', id: string): Promise<void> {
  const row = ui === 'upgrade' ? page.locator(`[data-testid=session-row][data-key="${id}"] .u-row-main`) : page.locator(`.c-session[data-key="${id}"] .c-session-open`);
  const closed = page.locator(ui === 'upgrade' ? '.u-group-toggle[aria-expanded=false]' : '.c-group-title[aria-expanded=false]');
  await page.getByTestId('main-screen').waitFor({ timeout: 30_000 });
  await expect.poll(async () => {
    if ((await row.count()) === 0 && (await closed.count()) > 0) await closed.first().click();
    return row.count();
  }, { timeout: 30_000 }).toBeGreaterThan(0);
  await row.click();
  await page.getByTestId('conversation-title').waitFor({ timeout: 20_000 });
}
