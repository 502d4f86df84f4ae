// The sample world for browser tests: a stand-in core that serves the stand-in
// runtime's world over a fresh workspace folder, and the preview accounts.
import type { Browser, Page } from 'playwright-core';
import { openApp } from '../harness';
import { StandInCore, type Handler } from '../standInCore';
import type { RecorderOptions } from './recordings';
import { StandInWorld, type WorldCoreOptions } from '../standInWorld';

/** A user with an operating overview and about ten conversations; may choose the upgrade UI. */
export const PREVIEW = { identifier: 'quor-preview@glimhaven.test', userId: 'quor-preview', displayName: '林晓岚' };
/** A first-run user: no overview yet, no conversations; may choose the upgrade UI. */
export const PREVIEW_NEW = { identifier: 'quor-preview-new@glimhaven.test', userId: 'quor-preview-new', displayName: '周屿' };

/**
 * A stand-in core over the sample world. Remove its workspace with
 * `core.world!.dispose()` when the test ends.
 */
export async function worldCore(options: WorldCoreOptions & { handlers?: Record<string, Handler>; recorder?: RecorderOptions } = {}): Promise<StandInCore> {
  const world = await StandInWorld.create(options);
  return new StandInCore(options.handlers ?? {}, { world, recorder: options.recorder });
}

/**
 * Opens the served app on a sample-world core, waits for the main screen and
 * runs `run`; the page and the world's workspace are closed afterwards.
 */
export async function inWorldApp(
  app: { readonly browser: Browser; readonly url: string },
  options: Parameters<typeof worldCore>[0],
  run: (page: Page, core: StandInCore) => Promise<void>,
): Promise<void> {
  const core = await worldCore(options);
  const session = await openApp(app.browser, app.url, core);
  try {
    await session.page.getByTestId('main-screen').waitFor({ timeout: 30_000 });
    await run(session.page, core);
  } finally {
    await session.close();
    core.world?.dispose();
  }
}
