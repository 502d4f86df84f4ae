// The sample world for browser tests: a stand-in core that serves the stand-in
// runtime's world over a fresh workspace folder, and the preview accounts.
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
