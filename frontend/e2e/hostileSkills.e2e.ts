// The composer's skills in the hostile world (every text wrapped with a tag, a
// direction override and controls, one item of each list padded to 3,000
// characters): the picker and the chosen skill's chip show the words, none of
// those characters, and no more than a bounded line.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { uncleanTexts } from './cleanProbe';
import { inApp } from './opener';
import { openConversation } from './pages/sessions';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

type Ui = 'upgrade' | 'classic';
const UIS: Ui[] = ['upgrade', 'classic'];

/** A sample conversation that keeps its id in the hostile world (the world drops the last two of a list's). */
const SESSION = 'sess_sample_04';

const hostile = (ui: Ui) => ({ world: { signedIn: PREVIEW.identifier, hostile: true, timeScale: 0.05 }, ui });

async function composerOf(page: Page, ui: Ui) {
  await openConversation(page, ui, SESSION);
  const composer = page.getByTestId('composer');
  await composer.waitFor({ timeout: 30_000 });
  return composer;
}

describe('the composer in the hostile world', () => {
  it.each(UIS)('%s: the skill picker and the chosen skill\'s chip show the runtime\'s skills clean and bounded', async (ui) => {
    await inApp(app, hostile(ui), async ({ page }) => {
      const composer = await composerOf(page, ui);
      await composer.fill('/周报');
      const list = page.locator('.q-skill-list');
      await expect.poll(() => list.textContent(), { timeout: 30_000 }).toContain('整理经营周报');
      expect(await uncleanTexts(page, '.q-skill-list')).toEqual([]);
      // The padded skill's texts are cut (a name's "/", 300 characters and "…"), not 3,000 characters long.
      const longest = Math.max(...await list.locator('li button > *').evaluateAll((els) => els.map((e) => Array.from(e.textContent ?? '').length)));
      expect(longest).toBeLessThanOrEqual(302);
      await list.locator('li button', { hasText: '整理经营周报' }).first().click();
      const chip = page.getByTestId('skill-chip');
      await expect.poll(() => chip.textContent(), { timeout: 30_000 }).toContain('整理经营周报');
      expect(await uncleanTexts(page, '[data-testid=skill-chip]')).toEqual([]);
    });
  });

});
