// What the user reads of a failure and of a runtime title, in both UIs over
// the sample world: a failed answer is a zh-CN sentence (never JSON, never a
// bare mark); a title carrying control and direction characters shows
// without them in the rail or sidebar, the header and search, while the
// rename field starts from the title as stored; and a place with a text of
// its own (the share dialog, the materials list and detail) shows it rather
// than the generic sentence.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { openConversation } from './pages/sessions';
import { inApp } from './opener';
import { watchToasts } from './toasts';
import { PREVIEW, worldCore } from './scenarios/world';
import { CommandError, type Handler, type StandInCore } from './standInCore';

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

describe('a title with control and direction characters', () => {
  const STORED = '\u202e倒序\u0007标题\u2066甲\u2069';
  const SHOWN = '倒序标题甲';
  const titled = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(titled);
    if (isObject(v) && v.session_id === MINUTES) return { ...v, title: STORED };
    if (isObject(v) && isObject(v.session) && v.session.session_id === MINUTES) return { ...v, session: { ...v.session, title: STORED } };
    return v;
  };

  it.each(UIS)('%s: shows without them in the list, the header and search; the rename starts from the title as shown', async (ui) => {
    // The classic sidebar's search answers the conversation as the runtime stores it.
    const found = (_v: unknown, args: Record<string, unknown>) => (String(args.query ?? '').includes('倒序')
      ? [{ id: `session-${MINUTES}`, type: 'session', title: STORED, subtitle: '', session_id: MINUTES }] : []);
    const core = await bentCore({ quor_list_sessions: titled, quor_get_session_snapshot: titled, quor_search_workspace: found });
    await inApp(app, { core, ui }, async ({ page }) => {
      await openConversation(page, ui, MINUTES);
      const listed = ui === 'upgrade'
        ? page.locator(`[data-testid=session-row][data-key="${MINUTES}"] .u-row-title`)
        : page.locator(`.c-session[data-key="${MINUTES}"] .c-session-open`);
      await expect.poll(() => listed.first().textContent(), { timeout: 20_000 }).toContain(SHOWN);
      expect(await listed.first().textContent()).not.toMatch(/[\u0007\u202e\u2066\u2069]/);
      expect(await page.getByTestId('conversation-title').textContent()).toBe(SHOWN);

      // Search finds it by what it shows and lists it the same way.
      if (ui === 'upgrade') {
        await page.keyboard.press('Control+k');
        await page.getByPlaceholder('搜索会话、正在经营、经营本体、待办、产出').fill('倒序');
        const row = page.getByTestId('search-rows').locator(`[data-key="${MINUTES}"] .u-row-title`);
        await expect.poll(() => row.first().textContent(), { timeout: 15_000 }).toBe(SHOWN);
        await page.keyboard.press('Escape');
      } else {
        await page.getByTestId('sidebar-search').fill('倒序');
        const rows = page.getByTestId('search-results').locator('.c-search-title');
        await expect.poll(() => rows.allTextContents(), { timeout: 15_000 }).toContain(SHOWN);
        await page.getByTestId('sidebar-search').fill('');
      }

      // The rename field starts from the title as it is shown: what is saved is what the user sees.
      await page.getByRole('button', { name: '会话标题操作' }).click();
      await page.getByRole('menuitem', { name: '重命名标题' }).click();
      expect(await page.getByPlaceholder('输入新的会话标题').inputValue()).toBe(SHOWN);
    });
  });
});

describe('the core\'s English texts', () => {
  it('upgrade: an output the core will not show in the file manager says why in zh-CN', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    core.on('quor_open_artifact_folder', () => { throw new CommandError('Artifact path is not allowed'); });
    await inApp(app, { core, ui: 'upgrade' }, async ({ page }) => {
      await openConversation(page, 'upgrade', MINUTES);
      await page.getByRole('button', { name: '展开驾驶舱' }).click({ timeout: 2_000 }).catch(() => undefined);
      const row = page.getByTestId('work-panel').getByTestId('output-rows').locator('.q-output-row').first();
      await row.getByRole('button', { name: '产物操作' }).click({ timeout: 20_000 });
      const toasts = await watchToasts(page);
      await page.getByRole('menuitem', { name: '在 文件管理器 中显示' }).click();
      await expect.poll(toasts, { timeout: 20_000 }).toEqual(['文件不在当前用户的工作区内，不能使用']);
    });
  });
});

describe('places with a text of their own', () => {
  it.each(UIS)('%s: a share link refused without a message reads 分享失败，请重试。', async (ui) => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    core.on('quor_create_answer_document_share', () => { throw new CommandError('{"code":"share_failed","message":""}'); });
    await inApp(app, { core, ui }, async ({ page }) => {
      await openConversation(page, ui, MINUTES);
      await page.getByTestId('message-assistant').last().getByRole('button', { name: '分享链接' }).click();
      const dialog = page.getByRole('dialog', { name: '分享链接' });
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await dialog.getByText('创建失败').waitFor({ timeout: 20_000 });
      expect(await dialog.getByText('分享失败，请重试。').count()).toBe(1);
      expect(await dialog.getByText('share_failed').count()).toBe(0);
    });
  });

  const withMaterials = (core: StandInCore, run: (page: Page) => Promise<void>) => inApp(app, {
    core, ui: 'upgrade', ready: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.getByTestId('materials-panel').waitFor();
    },
  }, ({ page }) => run(page));

  it('upgrade: the materials list read that fails with only a code reads 经营材料读取失败，请重试', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    core.on('quor_business_materials', () => { throw new CommandError('{"code":"materials_unavailable","message":""}'); });
    await withMaterials(core, async (page) => {
      const panel = page.getByTestId('materials-panel');
      await panel.getByText('经营材料读取失败，请重试').waitFor({ timeout: 20_000 });
      expect(await panel.getByText('materials_unavailable').count()).toBe(0);
    });
  });

  it('upgrade: a material outside the controlled folders reads as the preview says, not as a refused reference', async () => {
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    core.on('quor_resolve_business_material_ref', () => { throw new CommandError('{"code":"material_ref_forbidden","message":""}'); });
    await withMaterials(core, async (page) => {
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      await page.locator('.u-material[data-key="sh_01"] .u-material-main').click();
      const detail = page.getByTestId('material-detail');
      await detail.getByRole('alert').waitFor({ timeout: 20_000 });
      expect(await detail.getByRole('alert').textContent()).toBe('正文读取失败：该材料在受控目录之外，不能预览');
    });
  });
});
