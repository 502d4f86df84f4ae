// Nothing the user typed is dropped without a word, in both UIs over the
// sample world: 继续修改 puts its line before an unsent draft, and a minutes
// template's unsaved edits are asked about before the template is left.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { StandInCore } from './standInCore';

const app = servedApp();
const UIS = ['classic', 'upgrade'] as const;
type Ui = typeof UIS[number];

const withUi = (ui: Ui, run: (page: Page, core: StandInCore) => Promise<void>) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' },
    ({ page, core }) => run(page, core));

/** The panel beside the conversation: the classic cockpit, or the upgrade work panel unfolded. */
async function sidePanel(page: Page, ui: Ui) {
  if (ui === 'classic') return page.getByTestId('right-panel');
  const expand = page.getByRole('button', { name: '展开驾驶舱' });
  if (await expand.count()) await expand.first().click();
  return page.getByTestId('work-panel');
}

describe('继续修改 over an unsent draft', () => {
  it.each(UIS)('%s: the prefilled line comes first and the draft stays under it, then both go out', async (ui) => {
    await withUi(ui, async (page, core) => {
      const composer = page.getByTestId('composer').first();
      await composer.fill('整理本周周报');
      await composer.press('Enter');
      const done = page.locator('[data-testid="message-assistant"][data-completed="true"]');
      await expect.poll(() => done.count(), { timeout: 30_000 }).toBeGreaterThan(0);

      await composer.fill('周三前把报价发出去');
      const panel = await sidePanel(page, ui);
      const row = panel.getByTestId('output-rows').locator('.q-output-row').filter({ hasText: '第50周经营周报' });
      await row.getByRole('button', { name: '产物操作' }).click();
      await page.getByRole('menu', { name: '产物操作' }).getByRole('menuitem', { name: '继续修改' }).click();
      await expect.poll(() => composer.inputValue()).toBe('请继续修改《第50周经营周报》：\n周三前把报价发出去');

      await composer.press('Enter');
      await expect.poll(() => core.count('quor_submit_user_message')).toBe(1);
      const input = core.calls.find((c) => c.cmd === 'quor_submit_user_message')!.args.input as Record<string, unknown>;
      expect(input.text).toBe('请继续修改《第50周经营周报》：\n周三前把报价发出去');
      expect(JSON.stringify(input.artifact_target)).toContain('weekly-brief-w50.md');
    });
  });
});

/** Opens 纪要模板: the classic 会议纪要 page's button, or the upgrade library's fold in the materials panel. */
async function openTemplates(page: Page, ui: Ui) {
  if (ui === 'classic') {
    await page.getByTestId('open-recordings').click();
    await page.getByRole('button', { name: '管理纪要模板' }).click({ timeout: 20_000 });
  } else {
    await page.getByTestId('materials-entry').click({ timeout: 30_000 });
    await page.locator('.u-materials-categories [data-key="recording"]').click();
    const library = page.getByTestId('recordings-library');
    await page.getByTestId('library-rows').waitFor({ timeout: 20_000 });
    const fold = library.getByRole('button', { name: '录音卡、模板与热词' });
    if (await fold.count()) await fold.click();
    await library.getByRole('button', { name: '纪要模板' }).click();
  }
  return page.getByTestId('template-manager');
}

describe('a minutes template with unsaved edits', () => {
  it.each(UIS)('%s: choosing another, Esc and closing ask first; 继续编辑 keeps the text, 放弃修改 leaves, 保存 saves and leaves', async (ui) => {
    await withUi(ui, async (page, core) => {
      const manager = await openTemplates(page, ui);
      const templates = manager.locator('.q-rec-template-list [data-key] button');
      await expect.poll(() => templates.count(), { timeout: 20_000 }).toBeGreaterThan(1);
      const [first, second] = await templates.locator('strong').allTextContents();
      await templates.first().click();
      const editor = manager.locator('.q-rec-template-editor textarea');
      await expect.poll(() => editor.inputValue(), { timeout: 20_000 }).not.toBe('');
      const original = await editor.inputValue();
      await editor.fill(`${original}\n## 客户顾虑`);

      const ask = page.getByTestId('template-unsaved');
      // Another template: asked; 继续编辑 keeps the edits and the template.
      await templates.nth(1).click();
      await ask.waitFor();
      expect(await ask.textContent()).toContain(`《${first}》有未保存的修改`);
      await ask.getByRole('button', { name: '继续编辑' }).click();
      await ask.waitFor({ state: 'detached' });
      expect(await editor.inputValue()).toBe(`${original}\n## 客户顾虑`);
      expect(await manager.locator('.q-rec-template-editor h3').textContent()).toContain(first);

      // Esc in the editor asks as well, and the manager stays.
      await editor.press('Escape');
      await ask.waitFor();
      await ask.getByRole('button', { name: '继续编辑' }).click();
      expect(await manager.count()).toBe(1);

      // 放弃修改 goes on to the template chosen, and nothing was saved.
      await templates.nth(1).click();
      await ask.getByRole('button', { name: '放弃修改' }).click();
      await expect.poll(() => manager.locator('.q-rec-template-editor h3').textContent()).toContain(second);
      const saves = () => core.calls.filter((c) => c.cmd === 'quor_recordings_templates' && typeof c.args.content === 'string').map((c) => c.args.content);
      expect(saves()).toEqual([]);

      // 关闭纪要模板 with edits: 保存 saves them, then the manager closes.
      await expect.poll(() => editor.inputValue()).not.toBe('');
      await editor.fill('# 只保留决策');
      await manager.getByRole('button', { name: '关闭纪要模板' }).click();
      await ask.getByRole('button', { name: '保存' }).click();
      await manager.waitFor({ state: 'detached' });
      expect(saves()).toEqual(['# 只保留决策']);
    });
  });

  it.each(UIS)('%s: the screens around the manager ask too: another materials category, closing the materials panel, the page\'s 返回', async (ui) => {
    await withUi(ui, async (page, core) => {
      const manager = await openTemplates(page, ui);
      const templates = manager.locator('.q-rec-template-list [data-key] button');
      await expect.poll(() => templates.count(), { timeout: 20_000 }).toBeGreaterThan(1);
      const editor = manager.locator('.q-rec-template-editor textarea');
      const edit = async () => {
        await expect.poll(() => editor.inputValue(), { timeout: 20_000 }).not.toBe('');
        await editor.fill(`${await editor.inputValue()}\n## 待办`);
      };
      const ask = page.getByTestId('template-unsaved');
      const saves = () => core.calls.filter((c) => c.cmd === 'quor_recordings_templates' && typeof c.args.content === 'string').length;
      await templates.first().click();
      await edit();
      const edited = await editor.inputValue();
      if (ui === 'upgrade') {
        // Another category: asked; 继续编辑 keeps the manager and the edits.
        await page.locator('.u-materials-categories [data-key="report"]').click();
        await ask.waitFor();
        await ask.getByRole('button', { name: '继续编辑' }).click();
        await ask.waitFor({ state: 'detached' });
        expect(await editor.inputValue()).toBe(edited);
        // Closing the panel: asked; 放弃修改 closes it, nothing saved.
        await page.getByTestId('materials-panel').getByRole('button', { name: '收回经营材料' }).click();
        await ask.waitFor();
        await ask.getByRole('button', { name: '放弃修改' }).click();
        await expect.poll(() => page.getByTestId('materials-panel').count()).toBe(0);
        expect(saves()).toBe(0);
      } else {
        // 返回 from the recordings page: asked; 保存 saves, then the page is left.
        await page.getByTestId('recordings-page').getByRole('button', { name: '返回' }).first().click();
        await ask.waitFor();
        expect(await manager.count()).toBe(1);
        await ask.getByRole('button', { name: '保存' }).click();
        await expect.poll(() => page.getByTestId('recordings-page').count()).toBe(0);
        expect(saves()).toBe(1);
      }
    });
  });
});
