// Readers of runtime replies in the hostile world (every text wrapped with a
// tag, direction overrides and controls): what the page shows of them keeps
// the words and none of those characters.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

/** Visible text outside fields under `scope` holding a control (other than a break or tab in preformatted text) or a direction character. */
function uncleanTexts(page: Page, scope: string): Promise<string[]> {
  return page.evaluate((selector) => {
    const BAD = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
    const out: string[] = [];
    for (const root of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const host = t.parentElement;
        // A field holds a text the user edits (a prompt, a template): it stays as it came.
        if (!host || host.closest('textarea') || !t.nodeValue || !BAD.test(t.nodeValue) || host.getClientRects().length === 0) continue;
        const cls = typeof host.className === 'string' && host.className ? `.${host.className.trim().split(/\s+/).join('.')}` : '';
        out.push(`${host.tagName.toLowerCase()}${cls}`);
      }
    }
    return [...new Set(out)];
  }, scope);
}

describe('the hostile world', () => {
  it('upgrade: the object directory and page and the recordings library show the runtime\'s texts clean', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, hostile: true }, ui: 'upgrade' }, async ({ page }) => {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await page.locator('.q-object-page .q-object-fields').first().waitFor({ timeout: 30_000 });
      await page.locator('.u-objects-row').first().waitFor({ timeout: 30_000 });
      await expect.poll(() => page.locator('.q-object-name').textContent(), { timeout: 30_000 }).toContain('远航物流');
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      // The recordings library beside it, its rows and one recording's minutes and transcript.
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.getByTestId('library-row').first().waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      await page.locator('[data-testid="library-row"][data-key="rec_yuanhang_review"] .u-rec-open').click();
      const view = page.getByTestId('minutes-view');
      await view.getByText('行动项').waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      await view.getByRole('tab', { name: '原文' }).click();
      await view.getByText(/Speaker 2: 好的/).waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
    });
  });

  it('classic: the recordings page and the settings show the runtime\'s texts clean', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, hostile: true }, ui: 'classic' }, async ({ page }) => {
      await page.getByTestId('open-recordings').click({ timeout: 30_000 });
      const list = page.getByTestId('recordings-page').locator('.c-rec-list > li');
      await list.first().waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      await page.getByTestId('open-settings').click();
      const settings = page.getByRole('dialog', { name: '设置' });
      await settings.locator('section[data-section=usage] svg').waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, '[role=dialog]')).toEqual([]);
    });
  });
});
