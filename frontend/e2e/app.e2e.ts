// End-to-end: the production build in Chromium against the stand-in core.
import { describe, expect, it } from 'vitest';
import { openApp, servedApp, type Session } from './harness';
import { inApp } from './opener';
import { onePagePdf } from './pdfFixture';
import { CommandError, INTENTS, PROFILE, signedInBootstrap, StandInCore } from './standInCore';

const app = servedApp();

const withApp = (core: StandInCore, run: (s: Session) => Promise<void>, storage?: Record<string, string>) =>
  inApp(app, { core, storage }, run);

const BOUND = { status: 'bound', has_login_selection: true, deployment_id: 'dep_acme_0001', company_slug: 'acme' };

describe('boot and login', () => {
  it('boots to the login screen with the stored dark theme and maps login errors', async () => {
    const core = new StandInCore({
      quor_login: (args) => {
        if (args.password === 'wrong') throw new CommandError('{"code":"account_gateway_not_found","message":"no tenant"}');
        throw new CommandError('');
      },
    });
    await withApp(core, async ({ page }) => {
      await page.getByTestId('login-screen').waitFor();
      expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
      expect(core.count('quor_bootstrap')).toBe(0);
      await page.getByPlaceholder('输入你的账号').fill('王ann@acme.cn');
      await expect.poll(() => page.getByPlaceholder('输入你的账号').inputValue()).toBe('ann@acme.cn');
      await page.getByPlaceholder('输入密码').fill('wrong');
      await page.getByPlaceholder('输入密码').press('Enter');
      await expect.poll(() => page.getByTestId('login-error').textContent()).toBe('没有找到对应的企业空间。');
      await page.getByPlaceholder('输入密码').fill('other');
      await page.getByRole('button', { name: '登录' }).click();
      await expect.poll(() => page.getByTestId('login-error').textContent()).toBe('登录失败，请稍后重试。');
      // The test can still reach the bridge directly.
      const titles = await page.evaluate(() => (window as any).__QUOR_IPC__.invoke('quor_list_intents').then((l: any[]) => l.map((i) => i.title)));
      expect(titles).toEqual(INTENTS.map((i) => i.title));
    }, { 'quor.theme': 'dark' });
  });

  it('login → main screen → streamed conversation → logout', async () => {
    let finished = false;
    const core = new StandInCore({
      quor_login: (args) => ({ bootstrap: signedInBootstrap(), deploymentBinding: { ...BOUND, username: args.username } }),
      quor_home_brief_feed: () => ({ attention_radar: { status: 'absent' } }),
      // A user whose operating overview exists: the home, not the waiting page.
      quor_read_user_quor_file: (args) => (args.fileName === 'operating-overview.md'
        ? { exists: true, content: '# 客户\n\n## 远航物流续约\n> 续约谈判\n报价需在周三前发出。\n', mtime_ms: 1 }
        : { exists: false, content: '', mtime_ms: null }),
      quor_create_session: () => ({ session: { session_id: 'sess_1', title: '周报', status: 'running', updatedAt: '2026-12-14T10:00:00Z' }, eventCursor: 0, conversation: [] }),
      // After the run the core's snapshot holds the finished conversation.
      quor_get_session_snapshot: (args) => (!finished ? { session: { session_id: args.id, title: '周报', status: 'running' }, eventCursor: 0, conversation: [] } : {
        session: { session_id: args.id, title: '周报', status: 'done' }, eventCursor: 5,
        conversation: [
          { id: 'user-1', role: 'user', text: '帮我看一下本周重点' },
          { id: 'assistant-r1', role: 'assistant', text: '本周重点是**续约**。', completed: true },
        ],
      }),
    });
    await withApp(core, async ({ page }) => {
      await page.getByPlaceholder('输入你的账号').fill('ann');
      await page.getByPlaceholder('输入密码').fill('secret');
      await page.getByRole('button', { name: '登录' }).click();
      await page.getByTestId('main-screen').waitFor();
      await expect.poll(() => page.getByTestId('intent-list').locator('li').allTextContents()).toEqual(INTENTS.map((i) => i.title + i.helper));
      expect(core.calls.find((c) => c.cmd === 'quor_sync_now')?.args).toEqual({ reason: 'login-completed' });
      expect(await page.getByTestId('profile-name').textContent()).toBe(PROFILE.display_name);

      await page.getByTestId('composer').fill('帮我看一下本周重点');
      await page.getByTestId('send').click();
      await page.getByTestId('conversation').waitFor();
      core.pushEvents('sess_1', [
        { type: 'user_message.submitted', trace_id: 't1', created_at: 'c1', input: { text: '帮我看一下本周重点' } },
        { type: 'run.started', run_id: 'r1' },
        { type: 'agent.text_delta', delta: '本周' },
      ]);
      await expect.poll(() => page.getByTestId('message-assistant').locator('.markdown-body').textContent()).toBe('本周');
      finished = true;
      core.pushEvents('sess_1', [{ type: 'agent.text_delta', delta: '重点是**续约**。' }, { type: 'run.completed' }]);
      await expect.poll(() => page.getByTestId('message-assistant').locator('.markdown-body').textContent()).toBe('本周重点是续约。');
      await expect.poll(() => core.count('quor_get_session_snapshot')).toBeGreaterThan(0);
      expect(await page.getByTestId('message-user').locator('.q-bubble').textContent()).toBe('帮我看一下本周重点');

      await page.getByTestId('open-settings').click();
      await page.locator('section[data-section=account]').getByRole('button', { name: '退出登录' }).click();
      await page.getByTestId('login-screen').waitFor();
      expect(core.count('quor_logout')).toBe(1);
      expect(await page.evaluate(() => window.localStorage.getItem('quor.composer-drafts.v1'))).toBeNull();
    });
  });

  it('signs out when the service session expires', async () => {
    const soon = new Date(Date.now() + 30_000).toISOString();
    const core = new StandInCore({
      quor_get_deployment_binding: () => BOUND,
      quor_bootstrap: () => signedInBootstrap({ setupState: { service_auth_expires_at: soon } }),
      quor_validate_service_auth: (_a, c) => (c.count('quor_validate_service_auth') > 1 ? { authenticated: false, reason: 'expired' } : { authenticated: true }),
    });
    await withApp(core, async ({ page }) => {
      await page.getByTestId('login-screen').waitFor({ timeout: 15_000 });
      expect(core.count('quor_logout')).toBe(1);
    });
  });
});

describe('UI choice', () => {
  it('a stored "upgrade" boots the upgrade UI; a user who may not choose is taken back to the classic UI', async () => {
    const core = new StandInCore({ quor_get_deployment_binding: () => BOUND });
    await withApp(core, async ({ page }) => {
      await page.waitForSelector('.classic-frame', { timeout: 30_000 });
      expect(await page.evaluate(() => window.localStorage.getItem('quor.ui-version'))).toBe('classic');
      // The upgrade UI booted first and made the switch.
      expect(core.count('quor_get_deployment_binding')).toBe(2);
    }, { 'quor.ui-version': 'upgrade' });
  });
});

describe('updates', () => {
  it('a required update holds the window and installs with progress', async () => {
    const core = new StandInCore({
      quor_get_deployment_binding: () => ({ ...BOUND, app_updater_enabled: true }),
      'plugin:updater|check': () => ({
        currentVersion: '0.2.45', version: '0.2.46', date: '2026-12-01', body: '修复\\n若干问题', rid: 7,
        rawJson: { version: '0.2.46', force_update: true, min_supported_version: '0.2.46' },
      }),
      'plugin:updater|download_and_install': (args, c) => {
        const id = String(args.onEvent).replace('__CHANNEL__:', '');
        c.sendToChannel(id, { event: 'Started', data: { contentLength: 100 } });
        c.sendToChannel(id, { event: 'Progress', data: { chunkLength: 100 } });
        c.sendToChannel(id, { event: 'Finished' });
        return null;
      },
      'plugin:process|restart': () => null,
    });
    await withApp(core, async ({ page }) => {
      await page.getByTestId('update-gate').waitFor();
      expect(await page.getByRole('heading', { name: '需要先更新 Quor' }).count()).toBe(1);
      expect(await page.getByText('当前版本 0.2.45，最低支持 0.2.46， 可更新到 0.2.46。').count()).toBe(1);
      expect(await page.getByText('稍后再说').count()).toBe(0);
      await page.getByRole('button', { name: '立即更新' }).click();
      await expect.poll(() => core.count('plugin:process|restart')).toBe(1);
      const install = core.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')!;
      expect(install.args.rid).toBe(7);
      expect(core.calls.find((c) => c.cmd === 'plugin:updater|check')?.args).toEqual({ timeout: 15000 });
    });
  });
});

describe('documents', () => {
  it('previews a PDF artifact through the pdf.js worker', async () => {
    const pdf = onePagePdf().toString('base64');
    const core = new StandInCore({
      quor_get_deployment_binding: () => BOUND,
      quor_bootstrap: () => signedInBootstrap({ sessions: [{ session_id: 'sess_pdf', title: '报告', status: 'done', updatedAt: '2026-12-14' }] }),
      quor_get_session_snapshot: () => ({
        session: { session_id: 'sess_pdf', title: '报告', status: 'done' }, eventCursor: 0, conversation: [],
        artifacts: [{ id: 'art_1', title: 'report.pdf', fileName: 'report.pdf', fileType: 'pdf' }],
      }),
      quor_get_artifact_content: () => ({ kind: 'pdf', data_base64: pdf, file_name: 'report.pdf' }),
    });
    await withApp(core, async ({ page }) => {
      const workers: string[] = [];
      page.on('worker', (w) => workers.push(w.url()));
      await page.getByRole('button', { name: '报告' }).click();
      await page.getByRole('button', { name: 'report.pdf' }).click();
      const canvas = page.getByTestId('pdf-canvas');
      await canvas.waitFor();
      await expect.poll(() => page.locator('.textLayer').textContent(), { timeout: 15_000 }).toContain('Quor PDF preview');
      expect(workers.some((u) => /pdf\.worker\.min-[\w-]{8}\.mjs$/.test(u))).toBe(true);
    });
  });
});

describe('UI style sheet', () => {
  it('is held while the UI chunk loads, so the boot text keeps its look, and applies with the first screen', async () => {
    const core = new StandInCore();
    const session = await openApp(app.browser, 'about:blank', core);
    try {
      let letChunkThrough = () => {};
      const chunkHeld = new Promise<void>((resolve) => { letChunkThrough = resolve; });
      await session.page.route(/\/App-[\w-]{8}\.js$/, async (route) => {
        await chunkHeld;
        await route.continue();
      });
      await session.page.goto(app.url);
      const sheetLoaded = () => session.page.evaluate(() => {
        const link = document.querySelector<HTMLLinkElement>('link[rel="stylesheet"]');
        return link?.sheet ? link.getAttribute('media') : null;
      });
      await expect.poll(sheetLoaded, { timeout: 15_000 }).toBe('print');
      const bodyBackground = () => session.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      expect(await bodyBackground()).toBe('rgba(0, 0, 0, 0)');
      expect(await session.page.locator('#root').textContent()).toContain('Quor 正在启动');
      letChunkThrough();
      await session.page.getByTestId('login-screen').waitFor();
      expect(await session.page.evaluate(() => document.querySelector('link[rel="stylesheet"]')!.getAttribute('media'))).toBeNull();
      expect(await bodyBackground()).toBe('rgb(248, 250, 252)');
    } finally {
      await session.close();
    }
  });
});

describe('boot failures', () => {
  it.each(['classic', 'upgrade'] as const)('%s: a failed start shows the login screen with why, and signing in again goes on', async (ui) => {
    let failBoot = true;
    const core = new StandInCore({
      quor_get_deployment_binding: () => BOUND,
      quor_bootstrap: () => {
        if (failBoot) throw new CommandError('{"code":"runtime_bootstrap_failed","message":"工作区索引损坏"}');
        return signedInBootstrap();
      },
      quor_login: (args) => ({ bootstrap: signedInBootstrap(), deploymentBinding: { ...BOUND, username: args.username } }),
    });
    await inApp(app, { core, ui, ready: 'login-screen' }, async ({ page }) => {
      await expect.poll(() => page.getByTestId('login-notice').textContent())
        .toBe('Quor 启动遇到了一点问题，请重新打开试试。原因：工作区索引损坏。');
      failBoot = false;
      await page.getByPlaceholder('输入你的账号').fill('someone@glimhaven.test');
      await page.getByPlaceholder('输入密码').fill('secret');
      await page.getByRole('button', { name: '登录' }).click();
      await page.getByTestId('login-screen').waitFor({ state: 'detached', timeout: 15_000 });
      expect(core.count('quor_login')).toBe(1);
      await expect.poll(() => page.getByTestId('centred-line').count(), { timeout: 15_000 }).toBe(0);
    });
  });

  it('a UI style sheet that fails to load shows the asset diagnostic', async () => {
    const core = new StandInCore();
    const session = await openApp(app.browser, 'about:blank', core);
    try {
      await session.page.route(/styles-[\w-]{8}\.css$/, (route) => route.fulfill({ status: 404, body: '' }));
      await session.page.goto(app.url);
      await session.page.getByTestId('boot-diagnostic').waitFor();
      expect(await session.page.locator('h1').textContent()).toBe('Quor 前端资源加载失败');
      expect(await session.page.locator('pre').textContent()).toContain('Unable to preload CSS for');
    } finally {
      await session.close();
    }
  });
});
