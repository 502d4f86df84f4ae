// The recordings library in the 经营材料 panel, in Chromium over the sample
// world: tabs, paging and search, renaming, downloading and sharing minutes,
// bulk stop and delete, automatic decoding of recorder files, the minutes
// view with 继续追问, templates and hot words.
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler } from './standInCore';

const app = servedApp();
const REVIEW = '远航物流续约复盘会';

function withLibrary(run: (s: Session, folder: string) => Promise<void>, handlers: Record<string, Handler> = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'quor-minutes-'));
  return inApp(app, {
    world: { signedIn: PREVIEW.identifier, recorder: { save: { folder } }, handlers }, ui: 'upgrade', ready: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.getByTestId('library-rows').waitFor({ timeout: 20_000 });
    },
  }, (s) => run(s, folder));
}

const rows = (page: Page) => page.getByTestId('library-row');
const row = (page: Page, id: string) => page.locator(`[data-testid="library-row"][data-key="${id}"]`);
const line = (page: Page) => page.getByTestId('library-line');
async function menu(page: Page, id: string, item: string) {
  await row(page, id).getByRole('button', { name: '更多操作' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}
const calls = (s: Session, cmd: string) => s.core.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe('recordings library', () => {
  it('pages completed meetings, searches all tabs, renames, downloads and shares', async () => {
    await withLibrary(async (s, folder) => {
      const { page } = s;
      await expect.poll(() => rows(page).count()).toBe(20);
      expect(await page.getByRole('tab', { name: /已完成/ }).getAttribute('aria-selected')).toBe('true');
      await page.getByRole('button', { name: '加载更早的记录' }).click();
      await expect.poll(() => rows(page).count()).toBe(40);
      await page.getByRole('button', { name: '加载更早的记录' }).click();
      await expect.poll(() => rows(page).count()).toBe(49);
      expect(await page.getByRole('button', { name: '加载更早的记录' }).count()).toBe(0);

      await page.getByRole('searchbox', { name: '搜索全部录音（按标题）' }).fill('团队周会');
      await expect.poll(() => rows(page).count()).toBe(1);
      expect(await row(page, 'rec_stopped').textContent()).toContain('进行中');
      await page.getByRole('searchbox', { name: '搜索全部录音（按标题）' }).fill('没有这个会');
      await page.getByText('没有匹配的录音').waitFor();
      await page.getByRole('searchbox', { name: '搜索全部录音（按标题）' }).fill('');

      await menu(page, 'rec_yuanhang_review', '编辑会议标题');
      const editor = row(page, 'rec_yuanhang_review').getByRole('textbox', { name: '编辑会议标题' });
      await editor.fill('  ');
      await editor.press('Enter');
      await row(page, 'rec_yuanhang_review').getByText('会议标题不能为空').waitFor();
      await editor.fill('续约复盘（改）');
      await editor.press('Enter');
      await expect.poll(() => row(page, 'rec_yuanhang_review').locator('.q-rec-title').textContent()).toBe('续约复盘（改）');

      await menu(page, 'rec_yuanhang_review', '下载纪要');
      await expect.poll(() => line(page).textContent()).toBe('已保存：续约复盘（改）(纪要).md');
      const saved = readFileSync(join(folder, '续约复盘（改）(纪要).md'), 'utf8');
      expect(saved).toContain('duration_seconds: 1925');

      await menu(page, 'rec_yuanhang_review', '分享给同事');
      const share = page.getByTestId('recording-share');
      await share.getByRole('textbox').fill('陈墨、李娜\n陈墨');
      await share.getByRole('button', { name: '确认分享' }).click();
      await share.waitFor({ state: 'detached' });
      await expect.poll(() => line(page).textContent()).toBe('分享请求已提交，成功名单将在完成后显示');
      expect(calls(s, 'quor_recordings_share')).toEqual([{ jobId: 'rec_yuanhang_review', recipientQueries: ['陈墨', '李娜'] }]);
      // A line that reports a success goes after a moment.
      await expect.poll(() => line(page).count(), { timeout: 10_000 }).toBe(0);

      // The delete dialog names the row as the list shows it, not the minutes' own title.
      await menu(page, 'rec_yuanhang_review', '删除本机记录');
      const remove = page.getByTestId('recording-delete');
      await expect.poll(() => remove.getByRole('heading').textContent()).toBe('删除《续约复盘（改）》？');
      await remove.getByRole('button', { name: '取消' }).click();
      await remove.waitFor({ state: 'detached' });

      // A meeting without minutes cannot be cited; the line goes with a tab switch and with a sync.
      await menu(page, 'rec_no_speech', '引用到对话');
      await expect.poll(() => line(page).textContent()).toBe('这条录音没有生成会议纪要（未检测到可转写语音），暂时不能引用');
      await page.getByRole('tab', { name: /进行中/ }).click();
      expect(await line(page).count()).toBe(0);
      // A queued job's place shows once on its row.
      const queued = await row(page, 'rec_queued').textContent();
      expect(queued?.split('排队第 2 位').length).toBe(2);
      await page.getByRole('tab', { name: /已完成/ }).click();
      await menu(page, 'rec_no_speech', '回到对话');
      await expect.poll(() => line(page).textContent()).toBe('这条录音没有生成会议纪要（未检测到可转写语音），不能回到对话');
      await page.getByTestId('recordings-sync').click();
      expect(await line(page).count()).toBe(0);
    });
  });

  it('重新生成 on a row says the minutes are being made again as the row leaves 已完成', async () => {
    await withLibrary(async ({ page }) => {
      await row(page, 'rec_yuanhang_review').getByRole('button', { name: '重新生成', exact: true }).click();
      await page.getByRole('menuitem').first().click();
      await expect.poll(() => line(page).textContent(), { timeout: 15_000 }).toBe(`已开始重新生成《${REVIEW}》的纪要，生成完成后回到已完成`);
    });
  });

  it('立即同步 scans while it checks the microphone: the warning stays, the result goes', async () => {
    const capability: Handler = () => ({ recording_usable: false, probe_failed: false, summary: '默认输入设备不可用' });
    await withLibrary(async (s) => {
      const { page } = s;
      await expect.poll(() => page.getByTestId('recordings-device').textContent()).toBe('录音卡 · USB 未连接');
      await page.getByTestId('recordings-sync').click();
      await page.getByText('默认输入设备不可用').waitFor();
      await page.getByText('已是最新，暂无新录音').waitFor();
      expect(calls(s, 'quor_recordings_snapshot').some((a) => a.forceScan === true)).toBe(true);
      await page.getByText('已是最新，暂无新录音').waitFor({ state: 'detached', timeout: 5000 });
      expect(await page.getByText('默认输入设备不可用').count()).toBe(1);
    }, { quor_recording_audio_capability: capability });
  });

  it('decodes recorder files on its own, stops and deletes in bulk', async () => {
    await withLibrary(async (s) => {
      const { page } = s;
      await page.getByRole('tab', { name: /进行中/ }).click();
      // The silent file converts and queues; the broken one fails with the device's name hidden.
      await expect.poll(() => calls(s, 'quor_recordings_decode_complete').map((a) => a.jobId)).toEqual(['rec_tq19_ok']);
      await expect.poll(() => row(page, 'rec_tq19_broken').getByTestId('row-status-line').textContent(), { timeout: 15_000 })
        .toBe('自动解码失败：录音设备文件不是完整的音频包');
      // The decoded file is processed on through the snapshots, and its finishing
      // moves the list to 已完成. Managing starts after that, so that on a slow
      // machine the move does not land between the selection and 批量停止.
      const completedTab = page.locator('.u-rec-library-tools .q-tab[data-key="completed"]');
      await expect.poll(() => completedTab.getAttribute('aria-selected'), { timeout: 60_000 }).toBe('true');
      await page.getByRole('tab', { name: /进行中/ }).click();

      await page.getByRole('button', { name: '管理' }).click();
      await row(page, 'rec_stopped').getByRole('checkbox').check();
      await row(page, 'rec_queued').getByRole('checkbox').check();
      await page.getByText('已选 2 条').waitFor();
      expect(await page.getByRole('button', { name: '批量继续' }).isEnabled()).toBe(true);
      await page.getByRole('button', { name: '批量停止' }).click();
      await expect.poll(() => calls(s, 'quor_recordings_stop_processing').map((a) => a.jobId)).toEqual(['rec_queued']);
      await expect.poll(() => row(page, 'rec_queued').textContent()).toContain('已停止');

      await row(page, 'rec_stopped').getByRole('checkbox').check();
      await row(page, 'rec_tq19_broken').getByRole('checkbox').check();
      await page.getByRole('button', { name: '批量删除' }).click();
      const dialog = page.getByTestId('recording-delete');
      await expect.poll(() => dialog.textContent()).toContain('删除选中的 2 条记录？');
      await dialog.getByRole('button', { name: '删除本机文件' }).click();
      await expect.poll(() => calls(s, 'quor_recordings_delete').map((a) => a.jobId).sort()).toEqual(['rec_stopped', 'rec_tq19_broken']);
      // The job still waiting to decode was stopped before it was deleted.
      expect(calls(s, 'quor_recordings_stop_processing').map((a) => a.jobId)).toContain('rec_tq19_broken');
      await row(page, 'rec_stopped').waitFor({ state: 'detached' });
    });
  });

  it('opens the minutes, reads the transcript, saves it and continues in the conversation', async () => {
    await withLibrary(async (s) => {
      const { page } = s;
      await row(page, 'rec_yuanhang_review').locator('.u-rec-open').click();
      const view = page.getByTestId('minutes-view');
      await view.getByText('行动项').waitFor({ timeout: 20_000 });
      const facts = await view.getByTestId('minutes-facts').textContent();
      expect(facts).toContain('时长 · 32:05');
      expect(facts).toContain('参与人 · 林晓岚、陈墨');
      expect(await view.getByTestId('minutes-body').textContent()).not.toContain('会议主题：');

      await view.getByRole('tab', { name: '原文' }).click();
      await view.getByText(/Speaker 2: 好的/).waitFor();
      await view.getByTestId('document-actions-transcript').getByRole('button', { name: '下载' }).click();
      await view.getByText(`已保存：${REVIEW}纪要(原文).txt`).waitFor();
      await view.getByRole('button', { name: '打开所在位置' }).click();
      await view.getByRole('button', { name: '已打开' }).waitFor();

      await view.getByRole('button', { name: '分享', exact: true }).click();
      await page.getByRole('menuitem', { name: /创建分享链接/ }).click();
      const dialog = page.getByTestId('share-dialog');
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await dialog.getByTestId('share-result').waitFor({ timeout: 10_000 });
      await expect.poll(() => dialog.locator('.q-share-saving').count()).toBe(0);
      await dialog.getByRole('button', { name: '完成' }).click();
      await expect.poll(() => view.getByTestId('minutes-link').textContent()).toMatch(/^链接有效至 \d\d-\d\d$/);
      expect(calls(s, 'quor_create_recording_note_document_share')[0]).toMatchObject({ jobId: 'rec_yuanhang_review', durationDays: 7 });

      await view.getByRole('button', { name: '在对话中继续追问' }).click();
      await expect.poll(() => page.getByTestId('composer').inputValue(), { timeout: 20_000 }).toBe(`请基于会议纪要《${REVIEW}纪要》继续讨论：`);
      expect(calls(s, 'quor_recordings_continue')).toEqual([{ jobId: 'rec_yuanhang_review' }]);
      // The minutes are the message's target.
      await page.getByTestId('composer').press('End');
      await page.getByTestId('composer').type('下一步谁负责？');
      await page.getByTestId('composer').press('Enter');
      await expect.poll(() => calls(s, 'quor_submit_user_message').length, { timeout: 10_000 }).toBe(1);
      expect(JSON.parse(JSON.stringify(calls(s, 'quor_submit_user_message')[0])).input.artifact_target).toMatchObject({
        session_id: 'sess_sample_02', artifact_id: 'recording-note:rec_yuanhang_review', title: `${REVIEW}纪要`, material_type: 'meeting_notes',
      });
    });
  });

  it('a meeting with minutes goes into the composer by drag or by 引用到对话', async () => {
    await withLibrary(async (s) => {
      const { page } = s;
      const chips = page.getByTestId('start-page').locator('.q-file-chip');
      const transfer = await page.evaluateHandle(() => new DataTransfer());
      await row(page, 'rec_yuanhang_review').dispatchEvent('dragstart', { dataTransfer: transfer });
      expect(await transfer.evaluate((t) => JSON.parse(t.getData('application/x-quor-material')))).toEqual({ kind: 'recording', id: 'rec_yuanhang_review' });
      const form = page.getByTestId('start-page').getByTestId('composer-box');
      await form.dispatchEvent('dragover', { dataTransfer: transfer });
      await form.dispatchEvent('drop', { dataTransfer: transfer });
      await expect.poll(() => chips.count()).toBe(1);
      // A meeting without minutes cannot be dragged.
      expect(await row(page, 'rec_no_speech').getAttribute('draggable')).toBe('false');

      await menu(page, 'rec_synced', '引用到对话');
      await page.getByTestId('toast').getByText('已引用「星河零售试点验收会纪要」到输入框').waitFor();
      await expect.poll(() => chips.count()).toBe(2);
      expect(calls(s, 'quor_resolve_business_material_ref').map((a) => a.id)).toEqual(['rec_yuanhang_review', 'rec_synced']);
    });
  });

  it('edits and creates templates, and saves hot words cleaned', async () => {
    await withLibrary(async (s) => {
      const { page } = s;
      await page.getByRole('button', { name: '纪要模板' }).click();
      const manager = page.getByTestId('template-manager');
      await manager.getByText('请选择或新建一个模板').waitFor();
      await manager.locator('[data-key="weekly-sync"] button').click();
      await manager.getByRole('heading', { name: '周例会' }).waitFor();
      await manager.getByRole('textbox').fill('# {{title}}\n\n## 本周进展\n');
      await manager.getByRole('button', { name: '保存' }).click();
      await manager.getByRole('button', { name: '设为默认' }).click();
      await manager.getByRole('heading', { name: '周例会（默认）' }).waitFor();
      expect(await manager.getByRole('button', { name: '设为默认' }).isDisabled()).toBe(true);
      await manager.getByRole('button', { name: '新建模板' }).click();
      const create = page.getByTestId('template-create');
      await create.getByPlaceholder('例如：客户访谈复盘').fill('投标复盘');
      await create.getByRole('button', { name: '创建' }).click();
      await manager.getByRole('heading', { name: '投标复盘' }).waitFor();
      const sent = calls(s, 'quor_recordings_templates');
      expect(sent).toContainEqual({ templateId: 'weekly-sync', createName: null, content: '# {{title}}\n\n## 本周进展\n', setDefault: false });
      expect(sent).toContainEqual({ templateId: 'weekly-sync', createName: null, content: null, setDefault: true });
      expect(sent).toContainEqual({ templateId: null, createName: '投标复盘', content: null, setDefault: false });
      await manager.getByRole('button', { name: '关闭纪要模板' }).click();

      const words = page.getByTestId('hotwords-dialog');
      await page.getByRole('button', { name: '个人热词' }).click();
      await words.getByRole('button', { name: '关闭个人热词' }).click();
      await words.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '个人热词' }).click();
      await words.getByRole('textbox').fill('Quor\nquor\n\n续约报价\n');
      await words.getByText('已忽略 1 条重复内容').waitFor();
      expect(await words.getByTestId('hotwords-count').textContent()).toBe('2/200');
      await words.getByRole('button', { name: '保存' }).click();
      await words.waitFor({ state: 'detached' });
      expect(calls(s, 'quor_recordings_save_hotwords')).toEqual([{ hotwords: ['Quor', '续约报价'] }]);
    });
  });
});
