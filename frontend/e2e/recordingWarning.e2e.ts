// The warning the core keeps after a recording that never saved is shown by
// the recordings library once: closed and opened again, the library no longer
// shows it, whatever else of the page follows the recordings meanwhile. The
// classic 会议纪要 page shows the core's warning and format notice as the
// library does.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
const WARNING = '录音没有录到声音，未能保存';

async function openLibrary(page: Page): Promise<void> {
  await page.getByTestId('materials-entry').click({ timeout: 30_000 });
  await page.locator('.u-materials-categories [data-key="recording"]').click();
  await page.getByTestId('library-rows').waitFor({ timeout: 20_000 });
}

describe('the recordings library', () => {
  it('shows the warning of a recording that crashed before its first sound once', async () => {
    // The core reports the early crash until the next recording: no file, only its reason.
    const handlers = {
      quor_recording_status: () => ({
        recording: false, paused: false, seconds: 0, path: null, retained_path: null, warning: 'the recording file holds no audio', notice: null,
      }),
    };
    await inApp(app, { world: { signedIn: PREVIEW.identifier, handlers }, ui: 'upgrade', ready: 'rail' }, async ({ page, core }) => {
      // The start page's 录音 button and the recording dock follow the recordings all along.
      await page.getByRole('button', { name: '录音', exact: true }).waitFor({ timeout: 30_000 });
      await openLibrary(page);
      const library = page.getByTestId('materials-panel');
      await library.getByText(WARNING).waitFor({ timeout: 20_000 });

      await library.locator('.u-materials-head button').click();
      await library.waitFor({ state: 'detached' });
      const reads = core.count('quor_recording_status');
      await openLibrary(page);
      const shown = () => page.getByTestId('materials-panel').getByText(WARNING).count();
      await expect.poll(shown, { timeout: 20_000 }).toBe(0);
      // Nor after the status was read again.
      await expect.poll(() => core.count('quor_recording_status'), { timeout: 45_000 }).toBeGreaterThan(reads + 1);
      expect(await shown()).toBe(0);
    });
  });

  it.each(['upgrade', 'classic'] as const)('%s: the core\'s warning of a recording cut short and its format notice show where the recordings are', async (ui) => {
    const handlers = {
      quor_recording_status: () => ({
        recording: false, paused: false, seconds: 0, path: null, retained_path: null,
        warning: '录音中途出错，已保存出错前的部分：the microphone stopped working: Connection refused', notice: '系统不支持 M4A，本次录音保存为 WAV',
      }),
    };
    await inApp(app, { world: { signedIn: PREVIEW.identifier, handlers }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      let where = page.getByTestId('recordings-page');
      if (ui === 'upgrade') {
        await openLibrary(page);
        where = page.getByTestId('materials-panel');
      } else {
        await page.getByTestId('open-recordings').click();
      }
      await where.getByText('录音中途出错，已保存出错前的部分：麦克风无法使用，请检查输入设备后重试').waitFor({ timeout: 20_000 });
      await where.getByText('系统不支持 M4A，本次录音保存为 WAV').waitFor();
    });
  });
});
