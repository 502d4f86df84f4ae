// The settings sections in Chromium over the sample world: one sign-out whose
// failure survives the boot line, the Lark browser login, Obsidian vaults with
// and without folders, usage figures and the preference prompt.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import { CommandError, type Handler } from './standInCore';

const app = servedApp();

const withSettings = (handlers: Record<string, Handler>, run: (s: Session, settings: Locator) => Promise<void>, ui: 'upgrade' | 'classic' = 'upgrade') =>
  inApp(app, {
    world: { signedIn: PREVIEW.identifier, handlers }, ui, ready: async (page) => {
      if (ui === 'upgrade') await openSettings(page);
      else {
        await page.getByTestId('open-settings').click({ timeout: 30_000 });
        await page.getByRole('dialog', { name: '设置' }).locator('section[data-section=account]').waitFor();
      }
    },
  }, (s) => run(s, s.page.getByRole('dialog', { name: '设置' })));

async function openSettings(page: Page) {
  await page.getByRole('button', { name: '账户', exact: true }).click({ timeout: 30_000 });
  await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
  await page.getByRole('dialog', { name: '设置' }).waitFor();
}

const section = (settings: Locator, id: string) => settings.locator(`section[data-section="${id}"]`);
const note = (settings: Locator) => settings.getByTestId('settings-note');

describe('settings sections', () => {
  it('signs out from 账户 only; a failed sign-out comes back to the open dialog with its reason', async () => {
    let failNext = true;
    const handlers: Record<string, Handler> = {
      quor_logout: (args, core) => {
        if (failNext) {
          failNext = false;
          throw new CommandError('运行时正忙');
        }
        return core.world!.handlers().quor_logout(args, core);
      },
    };
    await withSettings(handlers, async ({ page, core }, settings) => {
      expect(await settings.getByRole('button', { name: '退出登录' }).count()).toBe(1);
      const account = section(settings, 'account');
      await account.getByRole('button', { name: '退出登录' }).click();
      await account.getByText('退出登录失败：运行时正忙').waitFor({ timeout: 15_000 });
      expect(core.count('quor_logout')).toBe(1);

      await account.getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').waitFor({ timeout: 15_000 });
      expect(core.count('quor_logout')).toBe(2);
      expect(await page.getByRole('dialog', { name: '设置' }).count()).toBe(0);
    });
  });

  it('the classic settings show the same sections, and its failed sign-out also shows in 账户', async () => {
    const handlers: Record<string, Handler> = {
      quor_logout: () => {
        throw new CommandError('运行时正忙');
      },
    };
    await withSettings(handlers, async (_s, settings) => {
      const ids = await settings.locator('section[data-section]').evaluateAll((els) => els.map((el) => el.getAttribute('data-section')));
      expect(ids.slice(0, 3)).toEqual(['account', 'lark', 'obsidian']);
      expect(ids).toEqual(expect.arrayContaining(['usage', 'preferences']));
      expect(await settings.getByRole('button', { name: '退出登录' }).count()).toBe(1);
      await section(settings, 'account').getByRole('button', { name: '退出登录' }).click();
      await section(settings, 'account').getByText('退出登录失败：运行时正忙').waitFor({ timeout: 15_000 });
    }, 'classic');
  });

  it.each(['upgrade', 'classic'] as const)('%s: a sign-out the runtime refused after the credential went ends on the login screen with what went wrong; the drafts go', async (ui) => {
    let signedOut = false;
    const handlers: Record<string, Handler> = {
      // As the core does when the runtime refuses: the credential is deleted and the runtime stopped all the same,
      // so the service no longer counts the user signed in.
      quor_logout: async (args, core) => {
        await core.world!.handlers().quor_logout(args, core);
        signedOut = true;
        throw new CommandError("Quor runtime action 'logout' timed out after 120s");
      },
      quor_validate_service_auth: (args, core) => (signedOut ? { authenticated: false, reason: 'missing' } : core.world!.handlers().quor_validate_service_auth(args, core)),
    };
    await withSettings(handlers, async ({ page, core }, settings) => {
      await page.evaluate(() => localStorage.setItem('quor.composer-drafts.v1', JSON.stringify({ home: { text: '没发出的话', updatedAt: Date.now() } })));
      await section(settings, 'account').getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('login-notice').textContent()).toBe('已退出登录，但退出时出了问题：本机运行服务没有及时响应。');
      expect(core.count('quor_validate_service_auth')).toBeGreaterThan(0);
      expect(await page.evaluate(() => localStorage.getItem('quor.composer-drafts.v1'))).toBeNull();
    }, ui);
  }, 120_000);

  it.each(['upgrade', 'classic'] as const)('%s: a logout the runtime failed after it cleared its user is asked of the world itself and ends on the login screen', async (ui) => {
    const handlers: Record<string, Handler> = {
      // The runtime clears its user, then fails the request: its own answer to the session check says the rest.
      quor_logout: async (args, core) => {
        await core.world!.handlers().quor_logout(args, core);
        throw new CommandError('注销请求失败（测试）');
      },
    };
    await withSettings(handlers, async ({ page, core }, settings) => {
      await section(settings, 'account').getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('login-notice').textContent()).toBe('已退出登录，但退出时出了问题：注销请求失败（测试）。');
      expect(core.count('quor_validate_service_auth')).toBeGreaterThan(0);
      expect(await page.locator('body').textContent()).not.toContain('not authenticated');
    }, ui);
  }, 120_000);

  it('connects Lark through the browser, opening its link once', async () => {
    const opened: string[] = [];
    const handlers: Record<string, Handler> = {
      'plugin:opener|open_url': (args) => {
        opened.push(String(args.url));
        return null;
      },
    };
    await withSettings(handlers, async ({ core }, settings) => {
      const lark = section(settings, 'lark');
      await lark.getByText('尚未连接，请完成浏览器授权').waitFor({ timeout: 15_000 });
      await lark.getByRole('button', { name: '连接' }).click();
      await lark.getByText('请在浏览器完成授权').waitFor();
      await lark.getByText('验证码：QX-142').waitFor();
      await expect.poll(() => note(settings).textContent()).toBe('已打开浏览器，请完成授权');
      // The first completion is still pending.
      await lark.getByRole('button', { name: '我已完成授权' }).click();
      await lark.getByText('授权尚未完成').waitFor();
      await lark.getByRole('button', { name: '我已完成授权' }).click();
      await lark.getByText('已连接 · 林晓岚').waitFor();
      await expect.poll(() => note(settings).textContent()).toBe('飞书/Lark 已连接');
      expect(opened).toEqual(['https://lark.glimhaven.test/verify?code=QX142']);
      const verified = core.calls.filter((c) => c.cmd === 'quor_lark_auth_status').map((c) => c.args.verify ?? null);
      expect(verified.at(-1)).toBe(true);
    });
  });

  it('connects a vault without folders whole and refuses a vault with folders when none is ticked', async () => {
    let vaults: Array<Record<string, unknown>> = [];
    const handlers: Record<string, Handler> = {
      quor_obsidian_vaults: () => ({ installed: true, vaults }),
      quor_open_obsidian: () => ({ opened: true }),
    };
    await withSettings(handlers, async ({ core }, settings) => {
      const root = core.world!.workspace;
      const whole = join(root, 'vaults', '随手记');
      const work = join(root, 'vaults', '工作库');
      mkdirSync(whole, { recursive: true });
      for (const d of ['客户', '周报']) mkdirSync(join(work, d), { recursive: true });
      vaults = [
        { id: 'notes01', name: '随手记', path: whole, open: true },
        { id: 'work02', name: '工作库', path: work, open: false },
      ];
      const obsidian = section(settings, 'obsidian');
      await obsidian.getByRole('button', { name: '连接 Obsidian' }).click();
      // The list was read before the vaults existed: refresh it.
      await obsidian.getByRole('button', { name: '刷新' }).click();
      await obsidian.getByRole('button', { name: '随手记' }).click();
      await obsidian.getByText('Quor 将使用整个知识库。').waitFor();
      await obsidian.getByRole('button', { name: '完成' }).click();
      await obsidian.getByText('已授权整个知识库').waitFor();
      await expect.poll(() => note(settings).textContent()).toBe('Obsidian 知识库已连接');
      expect(core.calls.filter((c) => c.cmd === 'quor_knowledge_folder_connect').map((c) => c.args))
        .toEqual([{ rootPath: whole, allowRelativeDirs: [] }]);

      await obsidian.getByRole('button', { name: '更换' }).click();
      await obsidian.getByRole('button', { name: '工作库' }).click();
      await obsidian.getByText('已选 0 / 2').waitFor();
      await obsidian.getByRole('button', { name: '完成' }).click();
      const refusal = obsidian.getByText('请至少选择一个文件夹。');
      await refusal.waitFor();
      expect(core.count('quor_knowledge_folder_connect')).toBe(1);
      // Said by the folder list, under its last folder, not at the section's top.
      const [last, said] = await Promise.all([obsidian.getByLabel('周报').boundingBox(), refusal.boundingBox()]);
      expect(said!.y).toBeGreaterThanOrEqual(last!.y + last!.height);
      // Gone as soon as a folder is ticked.
      await obsidian.getByLabel('客户').check();
      await expect.poll(() => refusal.count()).toBe(0);
      await obsidian.getByRole('button', { name: '完成' }).click();
      await obsidian.getByText('已授权 1 个文件夹').waitFor();
      expect(await obsidian.locator('.q-settings-row strong').textContent()).toBe('工作库');
    });
  });

  it('shows usage figures per period and saves the preference prompt', async () => {
    await withSettings({}, async ({ page, core }, settings) => {
      const usage = section(settings, 'usage');
      await usage.getByText('我的 Tessivo 用量').waitFor({ timeout: 15_000 });
      expect(await usage.getByRole('tab', { name: '近 7 天' }).getAttribute('aria-selected')).toBe('true');
      expect(await usage.locator('[data-figure=tokens]').textContent()).toBe('18.6万');
      expect(await usage.getByText('第 3/48').count()).toBe(1);
      await usage.getByRole('tab', { name: '今天' }).click();
      await expect.poll(() => usage.locator('[data-figure=tokens]').textContent()).toBe('1.2万');
      await expect.poll(() => usage.getByText('第 4', { exact: true }).count()).toBe(1);
      await usage.getByRole('tab', { name: '近 30 天' }).click();
      await expect.poll(() => usage.getByText('暂无').count()).toBe(1);
      await expect.poll(() => usage.getByText('$1,234.50').count()).toBe(1);

      const prefs = section(settings, 'preferences');
      const text = prefs.getByRole('textbox');
      await expect.poll(() => text.inputValue()).toBe('我负责华东区的大客户销售，回答先给结论再给证据。');
      expect(await prefs.getByRole('button', { name: '重置' }).count()).toBe(0);
      expect(await prefs.getByRole('button', { name: '保存' }).isDisabled()).toBe(true);
      await text.fill('我负责华东区渠道，先给结论。');
      await prefs.getByText('14 / 500 字').waitFor();
      await prefs.getByRole('button', { name: '保存' }).click();
      await expect.poll(() => note(settings).textContent()).toBe('我的偏好已保存');
      expect(core.calls.filter((c) => c.cmd === 'quor_set_user_profile_prompt').map((c) => c.args)).toEqual([{ text: '我负责华东区渠道，先给结论。' }]);
      expect(await prefs.getByRole('button', { name: '重置' }).count()).toBe(0);

      // Read again when the dialog opens again.
      await settings.locator('header').getByRole('button', { name: '关闭' }).click();
      await settings.waitFor({ state: 'detached' });
      await openSettings(page);
      await expect.poll(() => section(settings, 'preferences').getByRole('textbox').inputValue()).toBe('我负责华东区渠道，先给结论。');
    });
  });
});
