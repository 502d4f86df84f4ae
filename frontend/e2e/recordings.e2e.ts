// Recording a meeting in the upgrade workbench, in Chromium over the sample
// world with the browser core's fake recorder (ten seconds of recording per
// real second): the live transcript, pause and resume, stop and hand-over,
// cancel, a reload in the middle, a sign-out in the middle, and an upload
// that was already there.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import type { RecorderOptions } from './scenarios/recordings';
import { PREVIEW } from './scenarios/world';
import { CommandError, type StandInCore } from './standInCore';

const app = servedApp();

const withRecorder = (run: (session: Session) => Promise<void>, recorder: RecorderOptions = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, recorder: { speed: 10, ...recorder } }, ui: 'upgrade', ready: 'rail' }, run);

const storedContext = (page: Page) => page.evaluate(() => {
  const v = window.localStorage.getItem('quor.recording-handovers.v1');
  return v ? (JSON.parse(v).entries[0]?.context ?? null) : null;
});

async function startLive(page: Page): Promise<string> {
  await page.getByTestId('record-button').click();
  await page.getByTestId('record-live').click();
  await page.getByTestId('recording-card').waitFor({ timeout: 20_000 });
  const context = await storedContext(page);
  expect(context).toMatchObject({ autoCreated: true, templateId: 'meeting-notes' });
  return context.originSessionId as string;
}

const ingests = (core: StandInCore) => core.calls.filter((c) => c.cmd === 'quor_recordings_ingest_file').map((c) => c.args);

describe('recording a meeting', () => {
  it('records with a live transcript, pauses, resumes and stops into the conversation\'s job', async () => {
    await withRecorder(async ({ page, core }) => {
      const sessionId = await startLive(page);
      const card = page.getByTestId('recording-card');
      await expect.poll(() => page.getByTestId('recording-pill').textContent()).toContain('正在录音');
      // Five seconds of audio make a line; at ten times speed the first comes within a second or two.
      await page.getByTestId('recording-log').getByText(/\[00:00:00\] Speaker 1: /).waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('composer').isDisabled()).toBe(true);

      await card.getByRole('button', { name: '暂停录音' }).click();
      await expect.poll(() => page.getByTestId('recording-pill').textContent()).toContain('录音已暂停');
      await card.getByText('暂停期间不会采集音频，也不会计入有效录音时长').waitFor();
      await card.getByRole('button', { name: '继续录音' }).click();
      await expect.poll(() => page.getByTestId('recording-pill').textContent()).toContain('正在录音');
      const resumed = () => core.calls.find((c) => c.cmd === 'quor_recordings_live_transcription' && (c.args.input as { op?: string }).op === 'resume');
      await expect.poll(() => resumed() !== undefined).toBe(true);
      expect((resumed()!.args.input as { start_offset_ms: number }).start_offset_ms % 1000).toBe(0);

      await card.getByRole('button', { name: '结束录音' }).click();
      const dialog = page.getByTestId('recording-confirm-stop');
      await expect.poll(() => dialog.textContent()).toMatch(/已录制 \d\d:\d\d:\d\d。结束后会用「会议纪要」模板自动转写并生成会议纪要/);
      await dialog.getByTestId('recording-confirm').click();
      await card.waitFor({ state: 'detached', timeout: 20_000 });

      await expect.poll(() => ingests(core).length, { timeout: 10_000 }).toBe(1);
      expect(ingests(core)[0]).toMatchObject({ profileId: 'microphone', templateId: 'meeting-notes', originSessionId: sessionId });
      const job = core.world!.request('recordings-origin-session-job', { session_id: sessionId }) as { job: { sourcePath: string } | null };
      expect(job.job?.sourcePath).toMatch(/sources\/raw\/rec-1\.m4a$/);
      // The live transcript is stopped again after the hand-over, which may still be on its way.
      const ops = () => core.calls.filter((c) => c.cmd === 'quor_recordings_live_transcription').map((c) => (c.args.input as { op: string }).op)
        .filter((op) => op !== 'snapshot');
      await expect.poll(ops).toEqual(['start', 'pause', 'resume', 'stop', 'stop']);
      // The file is with the runtime but its job is still processed: the composer stays locked until the minutes exist.
      const status = () => (core.world!.request('recordings-origin-session-job', { session_id: sessionId }) as { job: { status: string } }).job.status;
      expect(status()).not.toBe('completed');
      expect(await page.getByTestId('composer').isDisabled()).toBe(true);
      await page.getByTestId('meeting-card').waitFor({ timeout: 30_000 });
      await expect.poll(() => page.getByTestId('composer').isDisabled()).toBe(false);
      // The recording's own conversation was never answered as a question.
      expect(await page.getByText('停止本轮整理（ESC）').count()).toBe(0);
      const conversation = core.world!.request('session', { session_id: sessionId }) as { session: { status: string }; conversation: unknown[] };
      expect(conversation.conversation).toEqual([]);
      expect(conversation.session.status).not.toBe('running');
    });
  });

  it.each([
    ['the core\'s English as its sentence', 'No microphone found. Check the input device in System Settings.', '没有找到麦克风，请在系统设置中检查输入设备'],
    ['a code without a text', 'recording_start_refused', '录音操作未完成，请重试。'],
  ])('a start that fails deletes the conversation it made and shows %s', async (_name, error, toast) => {
    await withRecorder(async ({ page, core }) => {
      await page.getByTestId('record-button').click();
      await page.getByTestId('record-live').click();
      await page.getByTestId('toast').getByText(toast, { exact: true }).waitFor({ timeout: 20_000 });
      expect(core.count('quor_create_session')).toBe(1);
      await expect.poll(() => core.count('quor_delete_session')).toBe(1);
      const titles = (core.world!.request('list-sessions', {}) as Array<{ title: string }>).map((x) => x.title);
      expect(titles.filter((t) => t.startsWith('录音 · '))).toEqual([]);
      expect(await page.getByTestId('recording-card').count()).toBe(0);
      expect(await page.getByTestId('record-button').isEnabled()).toBe(true);
    }, { startError: error });
  });

  it('cancelling deletes the conversation made for the recording and keeps no file', async () => {
    await withRecorder(async ({ page, core }) => {
      const sessionId = await startLive(page);
      await page.getByTestId('recording-card').getByRole('button', { name: '取消录音' }).click();
      const dialog = page.getByTestId('recording-confirm-cancel');
      await expect.poll(() => dialog.textContent()).toContain('这个自动创建的对话也会删除。');
      await dialog.getByTestId('recording-confirm').click();
      await page.getByTestId('recording-card').waitFor({ state: 'detached', timeout: 20_000 });
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_delete_session').map((c) => c.args.id)).toEqual([sessionId]);
      expect(ingests(core)).toEqual([]);
    });
  });

  it('a recording that ends by itself without saving anything deletes the conversation made for it, as a cancel does', async () => {
    await withRecorder(async ({ page, core }) => {
      const sessionId = await startLive(page);
      await expect.poll(() => page.getByTestId('recording-pill').textContent()).toContain('正在录音');
      // The recorder fails before anything is written: the core reports the recording over, with no file.
      core.on('quor_recording_status', () => ({
        recording: false, paused: false, seconds: 0, path: null, retained_path: null, warning: 'the recording file holds no audio', notice: null,
      }));
      await page.getByText('录音未能保存').first().waitFor({ timeout: 20_000 });
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_delete_session').map((c) => c.args.id)).toEqual([sessionId]);
      const titles = (core.world!.request('list-sessions', {}) as Array<{ title: string }>).map((x) => x.title);
      expect(titles.filter((t) => t.startsWith('录音 · '))).toEqual([]);
      expect(ingests(core)).toEqual([]);
    });
  });

  it.each([
    [820, 560],
    [1440, 960],
  ])('at %ix%i the dock stands clear of the composer on the page it shows over', async (width, height) => {
    await withRecorder(async ({ page }) => {
      await page.setViewportSize({ width, height });
      await startLive(page);
      await page.reload();
      const dock = page.getByTestId('recording-dock');
      await dock.waitFor({ timeout: 20_000 });
      const box = (l: ReturnType<Page['getByTestId']>) => l.boundingBox().then((b) => b!);
      const apart = async () => {
        const [d, c] = await Promise.all([box(dock), box(page.getByTestId('composer-box'))]);
        return d.y + d.height <= c.y || d.y >= c.y + c.height || d.x + d.width <= c.x || d.x >= c.x + c.width;
      };
      await expect.poll(apart).toBe(true);
      const d = await box(dock);
      expect(d.y).toBeGreaterThanOrEqual(0);
    });
  });

  it('a reload in the middle keeps the recording with its conversation and hands it over after the stop', async () => {
    await withRecorder(async ({ page, core }) => {
      const sessionId = await startLive(page);
      await page.reload();
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      // The page starts elsewhere: the dock leads back to the recording's conversation.
      await page.getByTestId('recording-dock').getByRole('button', { name: '打开录音对话' }).click({ timeout: 20_000 });
      const card = page.getByTestId('recording-card');
      await card.waitFor({ timeout: 20_000 });
      await card.getByRole('button', { name: '结束录音' }).click();
      await page.getByTestId('recording-confirm-stop').getByTestId('recording-confirm').click();
      await expect.poll(() => ingests(core).length, { timeout: 10_000 }).toBe(1);
      expect(ingests(core)[0].originSessionId).toBe(sessionId);
    });
  });

  it('signing out in the middle stops the recording and hands it over as its user\'s job before the sign-out', async () => {
    await withRecorder(async ({ page, core }) => {
      const sessionId = await startLive(page);
      await page.getByRole('button', { name: '账户', exact: true }).click();
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
      await page.getByRole('dialog', { name: '设置' }).locator('section[data-section=account]').getByRole('button', { name: '退出登录' }).click();
      await page.getByTestId('login-screen').waitFor({ timeout: 30_000 });
      const order = core.calls.map((c) => c.cmd).filter((cmd) => ['quor_recording_stop', 'quor_recordings_ingest_file', 'quor_logout'].includes(cmd));
      expect(order).toEqual(['quor_recording_stop', 'quor_recordings_ingest_file', 'quor_logout']);
      expect(ingests(core)[0]).toMatchObject({ profileId: 'microphone', templateId: 'meeting-notes', originSessionId: sessionId });
      core.world!.login({ username: PREVIEW.identifier, password: 'preview' });
      const job = core.world!.request('recordings-origin-session-job', { session_id: sessionId }) as { job: { sourcePath: string } | null };
      expect(job.job?.sourcePath).toMatch(/sources\/raw\/rec-1\.m4a$/);
    });
  });
});

describe('uploading recordings', () => {
  it('an upload that already has a job elsewhere removes the new conversation and says so', async () => {
    await withRecorder(async ({ page, core }) => {
      // The sample world's failed job came from the same file as this meeting.
      const file = (core.world!.request('recordings-snapshot', {}) as { jobs: Array<{ id: string; sourcePath: string | null }> }).jobs
        .find((j) => j.id === 'rec_yuanhang_review')!.sourcePath!;
      core.recorder!.options.picks = [file];
      await page.getByTestId('record-button').click();
      await page.getByTestId('record-upload').click();
      await page.getByText('该录音已上传过但处理失败：请先在原记录中查看失败原因，必要时删除原记录后重新上传。').waitFor({ timeout: 20_000 });
      const created = core.calls.filter((c) => c.cmd === 'quor_create_session').length;
      expect(created).toBe(1);
      expect(core.calls.filter((c) => c.cmd === 'quor_delete_session')).toHaveLength(1);
      expect(ingests(core)[0]).toMatchObject({ profileId: 'inbox', originName: 'rec_yuanhang_review.wav', templateId: 'meeting-notes' });
    });
  });
});

describe('an upload that cannot start', () => {
  it('says why in a toast, leaves no conversation behind and no unhandled failure on the page', async () => {
    await withRecorder(async ({ page, core }) => {
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { __rejections: string[] }).__rejections = seen;
        window.addEventListener('unhandledrejection', (event) => seen.push(String(event.reason)));
      });
      core.on('quor_pick_source_files', () => { throw new CommandError('文件选择器没有打开（测试）'); });
      await page.getByTestId('record-button').click();
      await page.getByTestId('record-upload').click();
      await page.getByTestId('toast').getByText('文件选择器没有打开（测试）').waitFor({ timeout: 20_000 });
      expect(await page.evaluate(() => (window as unknown as { __rejections: string[] }).__rejections)).toEqual([]);
      expect(core.count('quor_create_session')).toBe(0);
      expect(await page.getByTestId('record-button').isEnabled()).toBe(true);
    });
  });
});

describe('the meeting card', () => {
  it('plays the recording, shows the transcript and regenerates with another template', async () => {
    await withRecorder(async ({ page, core }) => {
      const shell = new UpgradeShellPage(page);
      await shell.expandGroup('远航物流续约');
      await shell.row('sess_sample_02').locator('.u-row-main').click();
      const card = page.getByTestId('meeting-card');
      await card.waitFor({ timeout: 20_000 });
      await card.getByText('行动项').waitFor();
      expect(await card.textContent()).not.toContain('会议主题：');

      await card.getByTestId('recording-play').click();
      await expect.poll(() => card.getByTestId('recording-audio').evaluate((a: HTMLAudioElement) => a.currentTime > 0 || a.ended), { timeout: 15_000 }).toBe(true);
      expect(await card.getByTestId('recording-audio').evaluate((a: HTMLAudioElement) => a.src)).toMatch(/^blob:/);

      await card.getByTestId('meeting-switch').click();
      await card.getByText(/Speaker 2: 好的/).waitFor();
      await card.getByRole('button', { name: '重新生成纪要' }).click();
      const dialog = page.getByTestId('recording-regenerate');
      await dialog.getByLabel('重新生成使用的模板').selectOption('customer-visit');
      await dialog.getByRole('button', { name: '确认重新生成' }).click();
      await dialog.waitFor({ state: 'detached' });
      expect(core.calls.filter((c) => c.cmd === 'quor_recordings_regenerate').map((c) => c.args))
        .toEqual([{ jobId: 'rec_yuanhang_review', templateId: 'customer-visit' }]);
      // The card follows the job through its new minutes.
      await page.getByTestId('meeting-card').getByText('模板 · 客户拜访复盘').waitFor({ timeout: 30_000 });
    });
  });
});
