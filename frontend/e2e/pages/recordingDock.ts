// The recording dock as the browser tests reach it: a live recording in a
// conversation of its own, then a reload, so the page starts elsewhere and
// shows the dock. The world's recorder must be on (`recorder` in the world).
import type { Locator, Page } from 'playwright-core';

/** The world's options for a recorder that runs ten times as fast. */
export const FAST_RECORDER = { recorder: { speed: 10 } } as const;

export async function dockElsewhere(page: Page): Promise<Locator> {
  await page.getByTestId('record-button').click();
  await page.getByTestId('record-live').click();
  await page.getByTestId('recording-card').waitFor({ timeout: 20_000 });
  await page.reload();
  const dock = page.getByTestId('recording-dock');
  await dock.waitFor({ timeout: 30_000 });
  return dock;
}
