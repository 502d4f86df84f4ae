// Opens the served build for one test: on the sample world's core or one of
// the test's own, with the UI choice and other stored entries, at a window
// size, waiting for a first screen; the page and the world's workspace are
// closed afterwards, whatever the test did.
import type { Browser, Page } from 'playwright-core';
import { openApp, type Session } from './harness';
import { worldCore } from './scenarios/world';
import type { StandInCore } from './standInCore';

export interface OpenOptions {
  /** The test's own core; without it, a sample-world core made from `world`. */
  core?: StandInCore;
  world?: Parameters<typeof worldCore>[0];
  /** Runs on the core before the page opens. */
  before?: (core: StandInCore) => unknown;
  /** The stored UI choice; `storage` is seeded after it, so it may override it. */
  ui?: 'upgrade' | 'classic';
  storage?: Record<string, string>;
  /** The window's size from the start, as an app opened at that size (what the page reads first, a first run's layout among it, is read at it). */
  size?: readonly [number, number];
  /** A test id to wait for (up to 30 s), or the first steps, before the test runs. */
  ready?: string | ((page: Page) => Promise<unknown>);
}

export async function inApp(
  app: { readonly browser: Browser; readonly url: string },
  options: OpenOptions,
  run: (session: Session) => Promise<void>,
): Promise<void> {
  const core = options.core ?? await worldCore(options.world);
  let session: Session | undefined;
  try {
    await options.before?.(core);
    // Nothing is seeded unless asked, so a page without either starts from empty storage.
    const storage = options.ui || options.storage
      ? { ...(options.ui ? { 'quor.ui-version': options.ui } : {}), ...options.storage }
      : undefined;
    session = await openApp(app.browser, app.url, core, { storage, size: options.size });
    const { page } = session;
    const { ready } = options;
    if (typeof ready === 'string') await page.getByTestId(ready).waitFor({ timeout: 30_000 });
    else if (ready) await ready(page);
    await run(session);
  } finally {
    await session?.close();
    core.world?.dispose();
  }
}
