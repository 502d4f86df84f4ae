// The business-flow task's split ratio keeps what is typed, key by key, until
// the field is left; the checks read the number it holds.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

async function openFlowTask(page: Page): Promise<Locator> {
  await page.getByRole('button', { name: /^待办/ }).first().click();
  const todo = page.getByTestId('todo-page');
  await todo.locator('[data-source=flows]').click();
  await todo.locator('[data-key=flow_101]').getByRole('button').click();
  const task = page.getByTestId('flow-task');
  await expect.poll(() => task.getByLabel('拆分比例 1').inputValue(), { timeout: 15_000 }).toBe('60');
  return task;
}

async function pick(task: Locator, index: number, typed: string, name: string): Promise<void> {
  await task.getByLabel(`销售人员 ${index}`).click();
  await task.getByLabel(`销售人员 ${index}`).fill(typed);
  await task.getByRole('button', { name }).click();
}

describe('the flow task\'s split ratio', () => {
  it('keeps each key typed until the field is left, and the checks read its number', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui: 'upgrade', ready: 'rail' }, async ({ page }) => {
      const task = await openFlowTask(page);
      const ratio = task.getByLabel('拆分比例 1');
      for (const [typed, left] of [['10.05', '10.05'], ['33.30', '33.3'], ['0.05', '0.05']]) {
        await ratio.fill('');
        // Key by key, as a user types: each step that is a number so far reads as typed (a field
        // ending in "." reports its number while it shows the dot).
        for (let i = 1; i <= typed.length; i++) {
          await ratio.press(typed[i - 1]);
          const sofar = typed.slice(0, i);
          if (!sofar.endsWith('.')) await expect.poll(() => ratio.inputValue(), { message: sofar }).toBe(sofar);
        }
        // Left: the number it holds.
        await task.getByLabel('拆分比例 2').focus();
        await expect.poll(() => ratio.inputValue(), { message: typed }).toBe(left);
      }

      await pick(task, 1, '陈', '陈墨');
      await pick(task, 2, '许', '许宁');
      await ratio.fill('');
      await ratio.pressSequentially('59.95');
      await task.getByRole('button', { name: '提交表单' }).click();
      await expect.poll(() => task.getByTestId('flow-notice').textContent()).toBe('拆分比例合计必须为 100%，当前为 99.95%');
    });
  });
});

describe('the flow task\'s split ratio, refused', () => {
  it('keeps only what a share can hold, and says a share that is not above 0 at its own field', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui: 'upgrade', ready: 'rail' }, async ({ page }) => {
      const task = await openFlowTask(page);
      const ratio = task.getByLabel('拆分比例 1');
      await ratio.fill('');
      await ratio.pressSequentially('abc-12.345');
      await expect.poll(() => ratio.inputValue()).toBe('12.34');

      await pick(task, 1, '陈', '陈墨');
      await pick(task, 2, '许', '许宁');
      await ratio.fill('0');
      await task.getByRole('button', { name: '提交表单' }).click();
      await expect.poll(() => ratio.getAttribute('aria-invalid')).toBe('true');
      const said = await ratio.evaluate((el) => {
        const note = document.getElementById(el.getAttribute('aria-describedby') ?? '');
        if (!note) return null;
        const [f, n] = [el.getBoundingClientRect(), note.getBoundingClientRect()];
        // Under its field, beginning where the field's row begins.
        return { text: note.textContent, under: n.top >= f.bottom - 1 && n.top - f.bottom < 40 };
      });
      expect(said).toEqual({ text: '请输入大于 0 的拆分比例', under: true });
      expect(await task.getByTestId('flow-notice').count()).toBe(0);
      // The refusal takes a line of its own: the share stays level with its person.
      const [person, share] = await Promise.all([task.getByLabel('销售人员 1').boundingBox(), ratio.boundingBox()]);
      expect(Math.abs(person!.y + person!.height - (share!.y + share!.height))).toBeLessThanOrEqual(1);
      // Typing a share clears the refusal.
      await ratio.fill('40');
      await expect.poll(() => ratio.getAttribute('aria-invalid')).not.toBe('true');
      expect(await task.getByText('请输入大于 0 的拆分比例').count()).toBe(0);
    });
  });
});
