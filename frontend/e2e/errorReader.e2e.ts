// What the user reads of a failure, in both UIs over the sample world: a
// failed answer is a zh-CN sentence (never JSON, never a bare mark).
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW, worldCore } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();
type Ui = 'upgrade' | 'classic';
const UIS: Ui[] = ['upgrade', 'classic'];

const MINUTES = 'sess_sample_02';
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A core of the sample world whose answers to `cmd` pass through `bend` first. */
async function bentCore(bends: Record<string, (value: unknown, args: Record<string, unknown>) => unknown>): Promise<StandInCore> {
  const core = await worldCore({ signedIn: PREVIEW.identifier });
  const real = core.world!.handlers();
  for (const [cmd, bend] of Object.entries(bends)) {
    const handler: Handler = async (args, c) => bend(await real[cmd](args, c), args);
    core.on(cmd, handler);
  }
  return core;
}

async function openConversation(page: Page, ui: Ui, id: string): Promise<void> {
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

describe('a failed answer', () => {
  // Answers the runtime ended as failed, in the shapes a review met.
  const FAILED: Array<[Record<string, unknown>, string]> = [
    [{ kind: 'failed', message: '' }, '⚠ 本轮回答没有完成，请重试'],
    [{ kind: 'failed', message: '{"code":"model_overloaded","message":""}' }, '⚠ 操作没有完成（model_overloaded），请稍后重试'],
    [{ kind: 'failed', code: 'model_overloaded' }, '⚠ 操作没有完成（model_overloaded），请稍后重试'],
    [{ kind: 'failed', message: `模型\u202e暂时\u0007不可用${'。'.repeat(400)}` }, `⚠ 模型暂时不可用${'。'.repeat(293)}…`],
    [{ kind: 'cancelled', message: '' }, '✓ 已停止本轮'],
  ];
  const withFailures = (v: unknown, args: Record<string, unknown>) => {
    if (args.id !== MINUTES || !isObject(v) || !Array.isArray(v.conversation)) return v;
    const failed = FAILED.map(([failure], i) => ({ id: `failed-${i}`, role: 'assistant', text: '', completed: true, failure }));
    return { ...v, conversation: [...v.conversation, ...failed] };
  };

  it.each(UIS)('%s: reads as a zh-CN sentence, whatever shape the failure has', async (ui) => {
    await inApp(app, { core: await bentCore({ quor_get_session_snapshot: withFailures }), ui }, async ({ page }) => {
      await openConversation(page, ui, MINUTES);
      const shown = () => page.locator('[data-testid=message-assistant][data-key^="failed-"] [data-testid=answer-failure]')
        .evaluateAll((els) => els.map((e) => e.textContent?.trim()));
      await expect.poll(shown, { timeout: 20_000 }).toEqual(FAILED.map(([, text]) => text));
    });
  });
});
