// A notice that answers a click shows where the user looks: a failed 提交 of
// feedback on an answer higher up the conversation comes into view under the
// button, at the smallest window, in both UIs.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';
import { CommandError } from './standInCore';

const app = servedApp();
type Ui = 'upgrade' | 'classic';

/** How much of the element's height shows inside the window and every box that clips it. */
function shownHeight(target: Locator): Promise<number> {
  return target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    let top = Math.max(r.top, 0);
    let bottom = Math.min(r.bottom, innerHeight);
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const b = p.getBoundingClientRect();
      top = Math.max(top, b.top + p.clientTop);
      bottom = Math.min(bottom, b.top + p.clientTop + p.clientHeight);
    }
    return Math.max(0, bottom - top) / r.height;
  });
}

/** Opens a finished conversation and asks one more question, so that its first answer is no longer the last. */
async function twoAnswers(page: Page, ui: Ui): Promise<Locator> {
  if (ui === 'upgrade') {
    await new UpgradeShellPage(page).openSession('sess_sample_01');
  } else {
    await page.locator('.c-session[data-key="sess_sample_10"] .c-session-open').click({ timeout: 30_000 });
  }
  const answers = page.getByTestId('message-assistant');
  await answers.first().locator('.q-feedback-buttons').waitFor({ timeout: 30_000 });
  await page.getByTestId('composer').fill('再把风险按客户列一下');
  await page.getByTestId('composer').press('Enter');
  await expect.poll(() => answers.count(), { timeout: 30_000 }).toBe(2);
  await answers.last().locator('.q-feedback-buttons').waitFor({ timeout: 60_000 });
  return answers.first();
}

describe.each<Ui>(['upgrade', 'classic'])('%s conversation at 820 × 560', (ui) => {
  it('a failed 提交 of feedback on an answer that is not the last shows its failure in view', async () => {
    await inApp(app, {
      world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, size: [820, 560],
      before: (core) => core.on('quor_adjudicate_answer', () => { throw new CommandError('写入失败'); }),
    }, async ({ page }) => {
      const first = await twoAnswers(page, ui);
      // The first answer's feedback at the bottom edge of the list, where a user scrolling up meets it.
      await first.locator('.q-feedback-buttons').evaluate((e) => e.scrollIntoView({ block: 'end' }));
      await first.getByRole('button', { name: '辣鸡回答' }).click();
      await first.locator('.q-feedback-options [role=radio]').first().click();
      await first.locator('.q-feedback-submit').click();
      const error = first.locator('.q-feedback-error');
      await expect.poll(() => error.textContent()).toMatch(/^提交失败/);
      await expect.poll(() => shownHeight(error)).toBeGreaterThan(0.95);
    });
  });
});
