// An operating-overview entry whose conversation has messages, in both UIs:
// its state card opens in view above them, collapsing it goes back to the
// conversation's end, and expanding it again shows the card once more.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
type Ui = 'upgrade' | 'classic';

/** The list's scroll place, and the card's top and the last answer's bottom against the list's visible box (CSS pixels). */
const places = (page: Page) => page.evaluate(() => {
  const list = document.querySelector('.q-conversation-scroll')!;
  const card = document.querySelector('[data-testid=entry-card]')!;
  const answers = document.querySelectorAll('[data-testid=message-assistant]');
  const box = list.getBoundingClientRect();
  return {
    overflows: list.scrollHeight > list.clientHeight + 1,
    listTop: list.scrollTop,
    cardTop: Math.round(card.getBoundingClientRect().top - box.top),
    answerBottom: Math.round(answers[answers.length - 1].getBoundingClientRect().bottom - box.bottom),
  };
});

describe.each<Ui>(['upgrade', 'classic'])('%s UI', (ui) => {
  it('an entry with a conversation opens its state card in view; collapsed, the list goes to its end', async () => {
    await inApp(app, {
      world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, size: [1100, 640], ready: ui === 'upgrade' ? 'rail' : 'main-screen',
    }, async ({ page }) => {
      if (ui === 'upgrade') await page.getByTestId('operating-group').getByRole('button', { name: '星河零售试点' }).first().click({ timeout: 30_000 });
      else await page.getByTestId('overview-panel').locator('.c-entry', { hasText: '星河零售试点' }).click({ timeout: 30_000 });
      const card = page.getByTestId('entry-card');
      await expect.poll(() => card.getAttribute('data-collapsed'), { timeout: 15_000 }).toBe('false');
      await page.getByTestId('message-assistant').last().locator('.q-answer-actions').waitFor({ timeout: 15_000 });
      await expect.poll(() => page.locator('.q-conversation-subtitle').textContent()).toBe('先看当前状态；读完点击内容区域回到对话');

      // The conversation is longer than the list: the card at the top, in view.
      const opened = await places(page);
      expect(opened.overflows).toBe(true);
      expect(opened.cardTop).toBeGreaterThanOrEqual(0);
      expect(opened.listTop).toBe(0);

      // Read, the card collapses and the list shows the conversation's end.
      await card.getByText('读完点击这里，回到对话').click();
      await expect.poll(() => card.getAttribute('data-collapsed')).toBe('true');
      await expect.poll(async () => (await places(page)).answerBottom).toBeLessThanOrEqual(1);

      // 展开 shows the card again, in view.
      await card.getByRole('button', { name: '展开' }).click();
      await expect.poll(() => card.getAttribute('data-collapsed')).toBe('false');
      await expect.poll(async () => (await places(page)).listTop).toBe(0);
      expect((await places(page)).cardTop).toBeGreaterThanOrEqual(0);
    });
  });
});
