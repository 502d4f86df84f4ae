// The warning the core keeps after a recording that never saved is shown by
// the recordings library once: closed and opened again, the library no longer
// shows it, whatever else of the page follows the recordings meanwhile.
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
});
