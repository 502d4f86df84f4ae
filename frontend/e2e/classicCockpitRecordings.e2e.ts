// The classic 会议纪要 page in the frame's centre, in Chromium over the sample
// world with the browser core's fake recorder: bulk actions and their counts,
// the completed list's paging and search, recording with the sidebar's time
// and the cancel dialog, and continuing a conversation from the minutes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();

const classic = (run: (page: Page, core: StandInCore) => Promise<void>, handlers: Record<string, Handler> = {}, scenario?: Record<string, unknown>) =>
  inApp(app, {
    world: { signedIn: PREVIEW.identifier, timeScale: 0.05, recorder: { speed: 10 }, handlers, scenario: scenario && (() => scenario) },
    ready: 'main-screen',
  }, async ({ page, core }) => {
    if (handlers['plugin:updater|check']) await page.getByTestId('update-prompt').getByRole('button', { name: '稍后再说' }).click({ timeout: 20_000 });
    await page.getByTestId('open-recordings').click();
    await page.getByTestId('recordings-page').locator('.c-rec-head').waitFor({ timeout: 20_000 });
    await run(page, core);
  });

/** The recordings page at 820 × 560, as the classic frame opens it there. */
const page820 = (run: (page: Page) => Promise<void>) =>
  inApp(app, {
    world: { signedIn: PREVIEW.identifier, timeScale: 0.05, recorder: { speed: 10 } }, size: [820, 560], ready: 'main-screen',
  }, async ({ page }) => {
    await page.getByTestId('open-recordings').click();
    await page.getByTestId('recordings-page').locator('.c-rec-head').waitFor({ timeout: 20_000 });
    await run(page);
  });

const args = (core: StandInCore, cmd: string) => core.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const tab = (page: Page, name: string) => page.getByRole('tab', { name: new RegExp(`^${name} \\d+$`) });
const rows = (page: Page) => page.getByTestId('recordings-page').locator('.c-rec-list > li');

describe('classic recordings page', () => {
  it('bulk stop and start count their jobs; bulk delete goes job by job; the completed list pages by 20 and a search starts over', async () => {
    // Jobs stay at their stage: the resumed one would otherwise finish and leave the tab, and the
    // selection, while a busy machine is still between the resume and the delete.
    await classic(async (page, core) => {
      expect(await page.getByRole('tab', { selected: true }).textContent()).toMatch(/^已完成 \d+$/);
      await expect.poll(() => rows(page).count()).toBe(20);
      await page.getByRole('button', { name: '加载更早的记录' }).click();
      await expect.poll(() => rows(page).count()).toBe(40);
      await page.getByRole('button', { name: '加载更早的记录' }).click();
      await expect.poll(() => rows(page).count()).toBe(49);
      expect(await page.getByRole('button', { name: '加载更早的记录' }).count()).toBe(0);
      await page.getByRole('searchbox', { name: '搜索标题' }).fill('期');
      await expect.poll(() => rows(page).count()).toBe(20);

      await tab(page, '进行中').click();
      const row = (id: string) => page.locator(`.c-rec-list > li[data-key="${id}"]`);
      for (const id of ['rec_stopped', 'rec_queued', 'rec_tq19_ok']) await row(id).getByRole('checkbox').check();
      expect(await page.getByRole('button', { name: '停止所选 (3)' }).isEnabled()).toBe(true);
      await page.getByRole('button', { name: '开始所选 (1)' }).click();
      await expect.poll(() => args(core, 'quor_recordings_resume_processing')).toEqual([{ jobId: 'rec_stopped', mode: 'queue' }]);

      await page.getByRole('button', { name: /^删除所选 \(3\)$/ }).click();
      const dialog = page.getByRole('dialog', { name: '删除选中的 3 条记录？' });
      await dialog.getByRole('button', { name: '删除本机文件' }).click();
      await expect.poll(() => args(core, 'quor_recordings_delete').map((a) => a.jobId).sort()).toEqual(['rec_queued', 'rec_stopped', 'rec_tq19_ok']);
      // Jobs still running are stopped first.
      expect(args(core, 'quor_recordings_stop_processing').map((a) => a.jobId).sort()).toEqual(['rec_queued', 'rec_stopped', 'rec_tq19_ok']);
      await expect.poll(() => page.getByRole('button', { name: '删除所选 (0)' }).isDisabled()).toBe(true);
      expect(await row('rec_tq19_broken').count()).toBe(1);
    }, {}, { recordings_still: true });
  });

  it('at 820 × 560 a recording is seen with the sidebar and the cockpit folded: 展开侧栏 carries its mark and time', async () => {
    await page820(async (page) => {
      await page.getByRole('button', { name: '开始录音' }).click();
      await expect.poll(() => page.getByTestId('recording-elapsed').textContent(), { timeout: 15_000 }).toMatch(/^00:00:\d\d$/);
      await page.getByTestId('recordings-page').getByRole('button', { name: '返回' }).first().click();
      await page.getByRole('button', { name: '收起侧栏' }).click();
      // At this size the cockpit may be folded already.
      const foldCockpit = page.getByRole('button', { name: '收起驾驶舱' });
      if (await foldCockpit.count()) await foldCockpit.click();
      const unfold = page.getByRole('button', { name: '展开侧栏' });
      await expect.poll(() => unfold.getByTestId('folded-recording').textContent(), { timeout: 15_000 }).toMatch(/^00:00:\d\d$/);
      expect(await unfold.locator('.c-rec-dot').isVisible()).toBe(true);
      // The control stays in the strip the centre keeps for it: nothing of the centre lies under it.
      const [b, c] = await Promise.all([unfold.boundingBox(), page.locator('.c-centre > *').first().boundingBox()]);
      expect(b!.x + b!.width).toBeLessThanOrEqual(c!.x + 1);
      await unfold.click();
      await expect.poll(() => page.getByTestId('recording-elapsed').isVisible()).toBe(true);
    });
  });

  it('recording shows its time in the sidebar; the cancel dialog closes on Escape and cancels on confirm', async () => {
    await classic(async (page, core) => {
      await page.getByRole('button', { name: '开始录音' }).click();
      const elapsed = page.getByTestId('recording-elapsed');
      await expect.poll(() => elapsed.textContent(), { timeout: 15_000 }).toMatch(/^00:00:[1-5]\d$/);
      expect(await page.getByTestId('open-recordings').getAttribute('data-tip')).toBe('正在录音，打开会议纪要');
      expect(args(core, 'quor_recordings_live_transcription')).toEqual([]);

      // The dialog shows the time recorded when it opened: between what the sidebar said before and after.
      const seconds = async () => ((await elapsed.textContent()) ?? '').split(':').reduce((s, x) => s * 60 + Number(x), 0);
      const before = await seconds();
      await page.getByRole('button', { name: '更多录音操作' }).click();
      await page.getByRole('menuitem', { name: '取消并删除录音' }).click();
      const dialog = page.getByRole('dialog', { name: '取消本次录音？' });
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('继续录音');
      const taken = (await dialog.textContent())?.match(/已录制 (\d\d):(\d\d):(\d\d)。取消后，本次录音不会保存，且无法恢复。/);
      expect(taken, 'the dialog names the time recorded').toBeTruthy();
      const shown = Number(taken![1]) * 3600 + Number(taken![2]) * 60 + Number(taken![3]);
      expect(shown).toBeGreaterThanOrEqual(before);
      expect(shown).toBeLessThanOrEqual(await seconds());
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      expect(core.count('quor_recording_cancel')).toBe(0);

      await page.getByRole('button', { name: '更多录音操作' }).click();
      await page.getByRole('menuitem', { name: '取消并删除录音' }).click();
      await dialog.getByRole('button', { name: '取消并删除' }).click();
      await page.getByText('已取消本次录音').waitFor();
      await expect.poll(() => elapsed.count()).toBe(0);
      expect(core.count('quor_recording_cancel')).toBe(1);
    });
  });

  // An update known: 设置 carries its mark and word as well.
  const update: Record<string, Handler> = {
    quor_get_deployment_binding: async (a, core) => ({ ...(await core.world!.handlers().quor_get_deployment_binding(a, core) as object), app_updater_enabled: true }),
    'plugin:updater|check': () => ({
      currentVersion: '0.2.45', version: '0.2.46', date: '2026-12-01', body: '修复', rid: 7, rawJson: { version: '0.2.46' },
    }),
  };
  /** The footer's buttons: name, title, place, text lines, and whether their centre hits them. */
  const footer = (page: Page) => page.evaluate(() => {
    const foot = document.querySelector('.c-sidebar-bottom')!;
    const f = foot.getBoundingClientRect();
    const buttons = [...foot.querySelectorAll(':scope > button')].map((b) => {
      const r = b.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(b);
      // Text boxes that share no height lie on different lines.
      const boxes = [...range.getClientRects()].filter((q) => q.width > 1 && q.height > 1).sort((p, q) => p.top - q.top);
      let lines = 0, bottom = -Infinity;
      for (const q of boxes) {
        if (q.top >= bottom - 1) lines += 1;
        bottom = Math.max(bottom, q.bottom);
      }
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { name: b.textContent, title: b.getAttribute('data-tip'), left: r.left, right: r.right, middle: r.top + r.height / 2, lines, hit: !!hit && b.contains(hit) };
    });
    return { left: f.left, right: f.right, buttons };
  });

  it.each([['', {}], [' with an update known', update]])('the sidebar footer%s keeps to one row of one-line buttons, idle and while recording, at the default and the minimum window, the narrowest sidebar too', async (_, handlers) => {
    const known = Object.keys(handlers).length > 0;
    await classic(async (page) => {
      await page.getByRole('button', { name: '开始录音' }).click();
      await expect.poll(() => page.getByTestId('recording-elapsed').count(), { timeout: 15_000 }).toBe(1);
      const sizes: Array<[number, number, number]> = [[1440, 960, 22], [1440, 960, 18], [820, 560, 22], [820, 560, 18]];
      for (const recording of [true, false]) {
        if (!recording) {
          await page.getByRole('button', { name: '结束录音' }).click();
          await expect.poll(() => page.getByTestId('recording-elapsed').count(), { timeout: 15_000 }).toBe(0);
        }
        for (const [width, height, left] of sizes) {
          await page.setViewportSize({ width, height });
          await page.evaluate((l) => localStorage.setItem('quor.panel-layout.v1', JSON.stringify({ leftSize: l, rightSize: 32, leftCollapsed: false, rightCollapsed: false })), left);
          await page.reload();
          // The update's prompt comes with each start of the page; put off, the mark stays on 设置.
          if (known) await page.getByTestId('update-prompt').getByRole('button', { name: '稍后再说' }).click({ timeout: 20_000 });
          // The page learns of the running recording again.
          await page.getByTestId('open-recordings').click();
          if (recording) await page.getByTestId('recording-elapsed').waitFor({ timeout: 20_000 });
          else await page.getByRole('button', { name: '开始录音' }).waitFor({ timeout: 20_000 });
          const f = await footer(page);
          const at = `${recording ? 'recording' : 'idle'}, ${width}x${height}, sidebar ${left}%`;
          const b = f.buttons;
          expect(b.map((x) => [x.name?.replace(/\d\d:\d\d:\d\d/, 'T'), !!x.title]), at)
            .toEqual([[recording ? '会议纪要T' : '会议纪要', true], ['反馈意见', true], [known ? '设置更新' : '设置', true]]);
          for (const x of b) {
            expect(x.lines, `${at}: ${x.name} on one line`).toBe(1);
            expect(x.hit, `${at}: ${x.name} not covered`).toBe(true);
            expect(Math.abs(x.middle - b[0].middle), `${at}: ${x.name} in the first row`).toBeLessThan(3);
          }
          expect(b[0].left, at).toBeGreaterThanOrEqual(f.left - 0.5);
          expect(b.at(-1)!.right, at).toBeLessThanOrEqual(f.right + 0.5);
          for (let i = 1; i < b.length; i++) expect(b[i].left, `${at}: ${b[i].name} after ${b[i - 1].name}`).toBeGreaterThanOrEqual(b[i - 1].right);
        }
      }
    }, handlers);
  }, 120_000);

  it('renaming a job; a job\'s minutes, then 在对话中继续追问: the minutes\' conversation opens with the composer prefilled', async () => {
    await classic(async (page, core) => {
      // Renaming in place: an empty title is refused, a new one is saved.
      const synced = page.locator('.c-rec-list > li[data-key="rec_synced"]');
      await synced.getByRole('button', { name: '编辑会议标题' }).click();
      const field = synced.getByRole('textbox', { name: '编辑会议标题' });
      await field.fill('  ');
      await field.press('Enter');
      await synced.getByText('会议标题不能为空').waitFor();
      await field.fill('星河零售验收复盘');
      await field.press('Enter');
      await expect.poll(() => synced.locator('.c-rec-open').textContent()).toBe('星河零售验收复盘');
      expect(args(core, 'quor_recordings_update_title')).toEqual([{ jobId: 'rec_synced', title: '星河零售验收复盘' }]);
      expect(await page.locator('.c-rec-list > li[data-key="rec_no_speech"]').getByRole('button', { name: '编辑会议标题' }).count()).toBe(0);

      await page.locator('.c-rec-list > li[data-key="rec_yuanhang_review"]').getByRole('button', { name: /续约复盘会/ }).click();
      const minutes = page.getByTestId('minutes-view');
      await expect.poll(() => minutes.getByTestId('minutes-body').textContent()).toContain('续约');
      await minutes.getByRole('button', { name: '在对话中继续追问' }).click();
      await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route')).toBe('conversation');
      expect(args(core, 'quor_recordings_continue')).toEqual([{ jobId: 'rec_yuanhang_review' }]);
      const composer = page.getByTestId('conversation').locator('textarea').first();
      await expect.poll(() => composer.inputValue()).toBe('请基于会议纪要《远航物流续约复盘会纪要》继续讨论：');
    });
  });

  it('a template chosen before recording stays and the start uses it; a failed start shows its notice, else the page\'s own text', async () => {
    await classic(async (page, core) => {
      const choice = page.getByRole('combobox', { name: '模板' });
      await choice.selectOption('customer-visit');
      await expect.poll(() => args(core, 'quor_recordings_templates')).toContainEqual(expect.objectContaining({ templateId: 'customer-visit', setDefault: true }));
      await expect.poll(() => choice.inputValue()).toBe('customer-visit');
      await page.waitForTimeout(1500);
      expect(await choice.inputValue()).toBe('customer-visit');

      core.recorder!.options.startError = 'No microphone found. Check the input device in System Settings.';
      await page.getByRole('button', { name: '开始录音' }).click();
      const notice = page.getByTestId('recordings-error');
      await expect.poll(() => notice.textContent()).toBe('没有找到麦克风，请在系统设置中检查输入设备');
      expect(await notice.getAttribute('class')).toContain('c-rec-error');
      core.recorder!.options.startError = 'recording command in progress';
      await page.getByRole('button', { name: '开始录音' }).click();
      await expect.poll(() => notice.textContent()).toBe('上一个录音操作还没有完成，请稍后再试');
      core.recorder!.options.startError = 'recording_start_refused';
      await page.getByRole('button', { name: '开始录音' }).click();
      await expect.poll(() => notice.textContent()).toBe('录音操作未完成，请稍后重试。');

      core.recorder!.options.startError = undefined;
      await tab(page, '进行中').click();
      await page.getByRole('button', { name: '开始录音' }).click();
      await page.getByText('结束后将按「客户拜访复盘」生成纪要，录音中可随时更改。').waitFor({ timeout: 15_000 });
      // While recording, the list under 已完成 holds completed jobs only, whichever tab was open.
      await expect.poll(() => rows(page).count()).toBe(20);
      expect(await page.locator('.c-rec-list > li[data-key="rec_queued"]').count()).toBe(0);
      await page.getByTestId('recording-bar').getByRole('button', { name: '结束录音' }).click();
      await expect.poll(() => args(core, 'quor_recordings_ingest_file').length, { timeout: 15_000 }).toBe(1);
      expect(args(core, 'quor_recordings_ingest_file')[0]).toMatchObject({ profileId: 'microphone', templateId: 'customer-visit' });
    });
  });

  it('管理纪要模板 opens in view; an upload shows its job highlighted in its tab; a bulk delete can be called off', async () => {
    await classic(async (page, core) => {
      await expect.poll(() => rows(page).count()).toBe(20);
      await rows(page).last().scrollIntoViewIfNeeded();
      await page.getByRole('button', { name: '管理纪要模板' }).click();
      const manager = page.getByTestId('template-manager');
      await manager.getByText('请选择或新建一个模板').waitFor();
      expect(await manager.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return r.top >= 0 && r.top < window.innerHeight;
      })).toBe(true);
      await manager.getByRole('button', { name: '关闭纪要模板' }).click();

      const raw = (core.world!.request('recordings-snapshot', {}) as { raw_folder_path: string }).raw_folder_path;
      core.recorder!.options.picks = [`${raw}/客户例会.m4a`];
      await page.getByRole('button', { name: '上传录音' }).click();
      await page.getByText('已上传 1 条录音').waitFor({ timeout: 15_000 });
      expect(await page.getByRole('tab', { selected: true }).textContent()).toMatch(/^进行中 \d+$/);
      const uploaded = page.locator('.c-rec-list > li.c-rec-highlight');
      await expect.poll(() => uploaded.textContent()).toContain('客户例会');

      await page.locator('.c-rec-list > li[data-key="rec_stopped"]').getByRole('checkbox').check();
      await page.getByRole('button', { name: '删除所选 (1)' }).click();
      const dialog = page.getByRole('dialog', { name: '删除选中的 1 条记录？' });
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'detached' });
      expect(args(core, 'quor_recordings_delete')).toEqual([]);
    });
  });
});
