// An answer keeps the steps and figures it was shown with, in both UIs: one
// opened with its conversation, and one completed live, through the runs that
// follow it, the conversation's re-reads after each of them, a reopen and a
// restart of the page.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
type Ui = 'upgrade' | 'classic';

const WEEKLY = 'sess_sample_04';
/** The figures of a sample run with tools, as the expanded step group lists them. */
const FIGURES = ['总耗时 4s', '首段回复 3s', 'Tessivo 调用 6 次', '上下文 48.2k tokens', '上下文较长，较早的两份资料只读取了摘要。'];

async function openSession(page: Page, ui: Ui, id: string): Promise<void> {
  if (ui === 'upgrade') {
    await new UpgradeShellPage(page).openSession(id);
  } else {
    const row = page.locator(`.c-session[data-key="${id}"] .c-session-open`);
    const closed = page.locator('.c-group-title[aria-expanded=false]');
    await page.locator('.c-session').first().waitFor({ timeout: 30_000 });
    for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
    await row.click();
  }
  await page.locator(`[data-testid=message-assistant][data-key^="assistant-run_sample_${Number(id.slice(-2))}"]`).waitFor({ timeout: 30_000 });
  await page.getByTestId('message-assistant').last().getByTestId('step-group').waitFor({ timeout: 30_000 });
}

const answer = (page: Page, id: string) => page.locator(`[data-testid=message-assistant][data-key="${id}"]`);

/** The step count and, unfolded, the figures an answer's step group shows. */
async function shown(row: Locator): Promise<{ steps: string | null; figures: string[] }> {
  const group = row.getByTestId('step-group');
  if ((await group.getAttribute('data-expanded')) !== 'true') await group.locator('.q-steps-header').click();
  const steps = await group.locator('.q-steps-count').textContent();
  const figures = await group.locator('.q-steps-diagnostics > span').allTextContents();
  await group.locator('.q-steps-header').click();
  return { steps, figures };
}

async function send(page: Page, text: string): Promise<void> {
  const composer = page.getByTestId('composer');
  await composer.fill(text);
  await composer.press('Enter');
  await expect.poll(() => page.getByTestId('message-user').last().locator('.q-bubble').textContent()).toBe(text);
}

/** The id of the latest answer once it has completed. */
async function completedAnswer(page: Page, count: number): Promise<string> {
  const last = page.getByTestId('message-assistant').last();
  await expect.poll(() => page.getByTestId('message-assistant').count(), { timeout: 30_000 }).toBe(count);
  await expect.poll(() => last.getAttribute('data-completed'), { timeout: 60_000 }).toBe('true');
  // The run's end is followed by a re-read of the conversation, and the input opens again.
  await page.getByTestId('send').waitFor();
  return (await last.getAttribute('data-key'))!;
}

describe.each<Ui>(['upgrade', 'classic'])('%s conversation', (ui) => {
  it('an answer keeps its steps and figures through the runs that follow it', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      await openSession(page, ui, WEEKLY);
      const opened = (await page.getByTestId('message-assistant').last().getAttribute('data-key'))!;
      const before = await page.getByTestId('message-assistant').count();
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });

      // A follow-up: the answer opened with the conversation keeps what it showed while it runs and after.
      await send(page, '再细一点');
      await expect.poll(() => page.getByTestId('message-assistant').count()).toBe(before + 1);
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });
      const live = await completedAnswer(page, before + 1);
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });

      // Another: so does the answer that was completed live.
      await send(page, '再补充一下风险');
      await completedAnswer(page, before + 2);
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });

      // And after another conversation was opened, and this one again.
      await openSession(page, ui, 'sess_sample_10');
      await openSession(page, ui, WEEKLY);
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });

      // And after the page starts again.
      await page.reload();
      await openSession(page, ui, WEEKLY);
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });
    });
  });

  it('a follow-up\'s step group starts empty, and the answer before keeps its own steps meanwhile', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      await openSession(page, ui, WEEKLY);
      const opened = (await page.getByTestId('message-assistant').last().getAttribute('data-key'))!;
      const before = await page.getByTestId('message-assistant').count();
      // Every step count the group after the list shows, and every one the answer before shows, from the send on.
      await page.evaluate((key) => {
        const seen: { trailing: string[]; before: string[] } = { trailing: [], before: [] };
        (window as unknown as { seenCounts: typeof seen }).seenCounts = seen;
        const note = () => {
          for (const el of document.querySelectorAll('.q-trailing-run .q-steps-count')) seen.trailing.push(el.textContent ?? '');
          const own = document.querySelector(`[data-testid=message-assistant][data-key="${key}"] .q-steps-count`);
          seen.before.push(own?.textContent ?? '');
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      }, opened);
      await send(page, '再细一点');
      await completedAnswer(page, before + 1);
      const seen = await page.evaluate(() => (window as unknown as { seenCounts: { trailing: string[]; before: string[] } }).seenCounts);
      expect(seen.trailing).toEqual([]);
      expect([...new Set(seen.before)]).toEqual(['10 步']);
    });
  });
});
