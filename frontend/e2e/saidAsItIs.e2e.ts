// What the screens say matches what holds, over the stand-in core: a failed
// start's notice through a failed sign-in, a revoked file's detail, the
// feedback refusal once the run has ended, a stopped recording's job card
// before the runtime has its job, and the object workbench after 返回 from a
// radar item, where an answer comes into view as it starts.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { CommandError, signedInBootstrap, StandInCore, type Handler } from './standInCore';
import { watchToasts } from './toasts';

const app = servedApp();
const UIS = ['classic', 'upgrade'] as const;
const BOUND = { status: 'bound', has_login_selection: true, deployment_id: 'dep_acme_0001', company_slug: 'acme' };

/** The handler the core has now for a command, to wrap. */
const current = (core: StandInCore, cmd: string): Handler => (core as unknown as { handlers: Map<string, Handler> }).handlers.get(cmd)!;

describe('a failed start', () => {
  it.each(UIS)('%s: its notice and reason, without a second call to retry, stay through a failed sign-in until one succeeds', async (ui) => {
    let fail = true;
    const core = new StandInCore({
      quor_get_deployment_binding: () => BOUND,
      quor_bootstrap: () => {
        if (fail) throw new CommandError("Quor runtime action 'bootstrap' timed out after 120s");
        return signedInBootstrap();
      },
      quor_login: (args) => {
        if (fail) throw new CommandError(JSON.stringify({ code: 'account_gateway_not_found', message: '' }));
        return { bootstrap: signedInBootstrap(), deploymentBinding: { ...BOUND, username: args.username } };
      },
    });
    await inApp(app, { core, ui, ready: 'login-screen' }, async ({ page }) => {
      const notice = page.getByTestId('login-notice');
      const NOTICE = 'Quor 启动遇到了一点问题，请重新打开试试。原因：本机运行服务没有及时响应。';
      await expect.poll(() => notice.textContent()).toBe(NOTICE);
      await page.getByPlaceholder('输入你的账号').fill('someone@glimhaven.test');
      await page.getByPlaceholder('输入密码').fill('secret');
      await page.getByRole('button', { name: '登录' }).click();
      await expect.poll(() => page.getByTestId('login-screen').textContent()).toContain('没有找到对应的企业空间。');
      expect(await notice.textContent()).toBe(NOTICE);

      fail = false;
      await page.getByRole('button', { name: '登录' }).click();
      await page.getByTestId('login-screen').waitFor({ state: 'detached', timeout: 15_000 });
    });
  });
});

describe('a revoked shared file', () => {
  it('its detail gives the reason 引用到对话 gives', async () => {
    await inApp(app, {
      world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', ready: async (page) => {
        await page.getByTestId('materials-entry').click({ timeout: 30_000 });
        await page.getByTestId('materials-panel').waitFor();
      },
    }, async ({ page }) => {
      await page.locator('.u-materials-categories [data-key="shared"]').click();
      const row = page.locator('.u-material[data-key="sh_06"]');
      await row.locator('.u-material-main').click();
      const detail = page.getByTestId('material-detail');
      await expect.poll(() => detail.getByRole('alert').textContent()).toBe('正文读取失败：服务端没有返回正文（可能无权限或已撤销）');
      await detail.getByRole('button', { name: '返回材料列表' }).click();
      const toasts = await watchToasts(page);
      await row.getByRole('button', { name: '材料操作' }).click();
      await page.getByRole('menuitem', { name: '引用到对话' }).click();
      await expect.poll(async () => (await toasts()).join('\n')).toContain('服务端没有返回正文（可能无权限或已撤销）');
    });
  });
});

describe('the feedback refusal during a run', () => {
  it('classic: goes when the run ends', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 3 }, ui: 'classic', ready: 'main-screen' }, async ({ page }) => {
      const composer = page.locator('textarea').first();
      await composer.fill('整理本周周报');
      await composer.press('Enter');
      const answer = page.locator('[data-testid="message-assistant"][data-completed="true"]').first();
      await answer.waitFor({ timeout: 60_000 });
      const feedback = page.getByTestId('feedback').first();
      await feedback.getByRole('button', { name: '好回答' }).click();
      await feedback.getByRole('radio').first().click();

      await composer.fill('再补一句回款');
      await composer.press('Enter');
      await page.getByTestId('stop').waitFor({ timeout: 20_000 });
      await feedback.getByRole('button', { name: '提交' }).click();
      const refusal = feedback.getByRole('alert');
      await expect.poll(() => refusal.textContent()).toBe('本轮回答结束后才能提交反馈。');
      // The run ends: the refusal no longer holds.
      await page.getByTestId('stop').waitFor({ state: 'detached', timeout: 60_000 });
      await expect.poll(() => refusal.count()).toBe(0);
    });
  });
});

describe('a stopped recording', () => {
  it('upgrade: its job card shows at once, in its first state, before the runtime has taken the file', async () => {
    let release = () => {};
    const held = new Promise<void>((ok) => { release = ok; });
    await inApp(app, { world: { signedIn: PREVIEW.identifier, recorder: { speed: 10 } }, ui: 'upgrade', ready: 'rail' }, async ({ page, core }) => {
      const ingest = current(core, 'quor_recordings_ingest_file');
      core.on('quor_recordings_ingest_file', async (args, c) => {
        await held;
        return ingest(args, c);
      });
      await page.getByTestId('record-button').click();
      await page.getByTestId('record-live').click();
      const card = page.getByTestId('recording-card');
      await card.waitFor({ timeout: 20_000 });
      await page.getByTestId('recording-log').getByText(/Speaker 1: /).first().waitFor({ timeout: 15_000 });
      await card.getByRole('button', { name: '结束录音' }).click();
      await page.getByTestId('recording-confirm-stop').getByTestId('recording-confirm').click();
      await card.waitFor({ state: 'detached', timeout: 20_000 });
      const job = page.getByTestId('recording-job');
      await expect.poll(() => job.textContent()).toContain('正在上传录音');
      expect(core.count('quor_recordings_ingest_file')).toBeLessThanOrEqual(1);
      // The runtime takes the file: its own job replaces the first state.
      release();
      await expect.poll(() => job.or(page.getByTestId('meeting-card')).first().getAttribute('data-key'), { timeout: 30_000 }).toMatch(/^rec_/);
    });
  });

  it('classic: the 会议纪要 page leaves the recording at once, and stays so while the runtime has not taken the file, whatever else the page learns meanwhile', async () => {
    let release = () => {};
    const held = new Promise<void>((ok) => { release = ok; });
    // The device's files fail to decode, but only once the recording is over: the failure
    // redraws the page while the hand-over still waits.
    let failDecodes = () => {};
    const decodesHeld = new Promise<void>((ok) => { failDecodes = ok; });
    await inApp(app, { world: { signedIn: PREVIEW.identifier, recorder: { speed: 10 } }, ready: 'main-screen' }, async ({ page, core }) => {
      const ingest = current(core, 'quor_recordings_ingest_file');
      core.on('quor_recordings_ingest_file', async (args, c) => {
        await held;
        return ingest(args, c);
      });
      core.on('quor_import_tq19_file', async () => {
        await decodesHeld;
        throw new CommandError('这份文件这次没能解码');
      });
      await page.getByTestId('open-recordings').click();
      const recordings = page.getByTestId('recordings-page');
      await recordings.getByRole('button', { name: '开始录音' }).click();
      const elapsed = page.getByTestId('recording-elapsed');
      await expect.poll(() => elapsed.textContent(), { timeout: 15_000 }).toMatch(/^00:00:[1-5]\d$/);
      await recordings.getByRole('button', { name: '结束录音' }).click();
      await expect.poll(() => core.count('quor_recordings_ingest_file'), { timeout: 15_000 }).toBe(1);
      await expect.poll(() => elapsed.count()).toBe(0);

      failDecodes();
      await page.getByRole('tab', { name: /^进行中 \d+$/ }).click();
      await recordings.getByText('自动解码失败：这份文件这次没能解码').first().waitFor({ timeout: 15_000 });
      expect(await elapsed.count()).toBe(0);
      expect(await recordings.getByText('正在录音').count()).toBe(0);
      release();
    });
  });
});

describe('the object workbench', () => {
  const objectPage = (page: Page) => page.locator('.q-object-page');

  it('upgrade: after 返回 from an object opened from the radar it does not claim nothing is being worked on', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', ready: 'rail' }, async ({ page }) => {
      // The view has opened its first customer by itself once already.
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 20_000 }).toBe('customer:C-1001');
      await page.locator('.u-new').click();
      await page.getByTestId('start-page').waitFor({ timeout: 30_000 });
      const quote = page.locator('.q-radar-row[data-key="att_yuanhang_quote"]');
      await quote.locator('.q-radar-head').click();
      await quote.getByRole('button', { name: '去经营对象' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object')).toBe('opportunity:O-2002');
      await page.locator('.u-objects-back').click();
      const placeholder = page.locator('.u-objects-placeholder');
      await placeholder.waitFor();
      expect(await page.getByTestId('operating-group').locator('button').count()).toBeGreaterThan(0);
      expect(await placeholder.textContent()).not.toContain('暂无正在经营的内容');
    });
  });

  it('upgrade at 820 × 560: a quick question\'s answer comes into view above the question box as it starts', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 2 }, ui: 'upgrade', ready: 'rail', size: [820, 560] }, async ({ page }) => {
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await expect.poll(() => objectPage(page).getAttribute('data-object'), { timeout: 20_000 }).toBe('customer:C-1001');
      await page.locator('.q-object-quick button').first().click();
      const conversation = page.getByTestId('objects-conversation');
      const answer = conversation.getByTestId('message-assistant').last();
      await answer.waitFor({ timeout: 30_000 });
      // The answer's start is between the view's top bar and the question box, not under the box.
      const placed = () => page.evaluate(() => {
        const box = document.querySelector('.q-object-question')!.getBoundingClientRect();
        const bar = document.querySelector('.u-objects-topbar')!.getBoundingClientRect();
        const a = [...document.querySelectorAll('[data-testid=objects-conversation] [data-testid=message-assistant]')].at(-1)!.getBoundingClientRect();
        return a.top >= bar.bottom - 1 && a.top < box.top;
      });
      await expect.poll(placed).toBe(true);
    });
  });
});
