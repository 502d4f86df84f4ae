// A preview belongs to the conversation or entry it was opened in, in both
// UIs: opening another conversation, 新对话 or another entry closes it.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
type Ui = 'upgrade' | 'classic';

/** The places of each UI as the user reaches them. */
function places(page: Page, ui: Ui) {
  const panel = page.getByTestId(ui === 'upgrade' ? 'work-panel' : 'right-panel');
  const expand = async () => {
    const button = page.getByRole('button', { name: '展开驾驶舱' });
    if (await button.count()) await button.first().click();
  };
  return {
    preview: () => page.getByTestId('preview-sheet'),
    async conversation(id: string) {
      if (ui === 'upgrade') await new UpgradeShellPage(page).openSession(id);
      else {
        const row = page.locator(`.c-session[data-key="${id}"] .c-session-open`);
        const closed = page.locator('.c-group-title[aria-expanded=false]');
        await page.locator('.c-session').first().waitFor({ timeout: 30_000 });
        for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
        await row.click();
      }
      await page.locator(`[data-testid=message-user]`).first().waitFor({ timeout: 30_000 });
    },
    async entry(title: string) {
      if (ui === 'upgrade') await page.getByTestId('operating-group').getByRole('button', { name: title }).first().click({ timeout: 30_000 });
      else await page.getByTestId('overview-panel').locator('.c-entry', { hasText: title }).click({ timeout: 30_000 });
      await page.getByTestId('entry-card').waitFor({ timeout: 15_000 });
      await expand();
    },
    async newConversation() {
      await page.getByRole('button', { name: '新对话', exact: true }).first().click();
    },
    /** 打开本地文件 on the open answer's output path. */
    async answerPath() {
      await expand();
      await page.getByTestId('message-assistant').locator('.q-answer-path-open[data-path="artifacts/weekly-brief-w50.md"]').first().click();
      await expect.poll(() => page.getByTestId('preview-sheet').getAttribute('data-kind'), { timeout: 15_000 }).toBe('markdown');
    },
    /** The entry's contract draft (the upgrade panel lists the quote first, the older outputs under its history). */
    async entryOutput() {
      const [title, kind] = ui === 'upgrade' ? ['远航物流续约报价方案', 'markdown'] : ['续约合同草案', 'pdf'];
      const row = panel.getByTestId('output-rows').locator('.q-output-row', { hasText: title }).locator('.q-output-main');
      // The panel may fold itself as the entry opens: unfolded until the row shows.
      await expect.poll(async () => (await expand(), row.isVisible()), { timeout: 15_000 }).toBe(true);
      await row.click();
      await expect.poll(() => page.getByTestId('preview-sheet').getAttribute('data-kind'), { timeout: 15_000 }).toBe(kind);
    },
  };
}

describe.each<Ui>(['upgrade', 'classic'])('%s UI', (ui) => {
  it('a preview goes when its conversation or entry is left', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      const at = places(page, ui);
      const gone = () => expect.poll(() => at.preview().count(), { timeout: 15_000 }).toBe(0);

      // The weekly report's file, then Q4 回款预测.
      await at.conversation('sess_sample_04');
      await at.answerPath();
      await at.conversation('sess_sample_05');
      await gone();

      // An entry's output, then another conversation.
      await at.entry('远航物流续约');
      await at.entryOutput();
      await at.conversation('sess_sample_10');
      await gone();

      // A conversation's file, then 新对话.
      await at.conversation('sess_sample_04');
      await at.answerPath();
      await at.newConversation();
      await gone();

      // An entry's output, then another entry.
      await at.entry('远航物流续约');
      await at.entryOutput();
      await at.entry('星河零售试点');
      await gone();
    });
  });
});
