// The start page's services, one of each per UI runtime: they outlive the
// page's components (the preparation loop's once-per-page rule needs that).
import { PreparationLoop } from '../../shared/preparation/preparationLoop';
import { StartFeed } from '../../shared/startPage/startFeed';
import type { UiRuntime } from '../../shared/uiRuntime';
import { panelServices } from '../workpanel/services';

export interface StartServices {
  feed: StartFeed;
  preparation: PreparationLoop;
}

const byRuntime = new WeakMap<UiRuntime, StartServices>();

/** The overview is the work panel's store of the current identity, so the rail and the loop read one copy. */
export function startServices(runtime: UiRuntime, identity: () => string | null, onCompleted: () => void = () => {}): StartServices {
  const known = byRuntime.get(runtime);
  if (known) return known;
  const api = runtime.store.api;
  const services: StartServices = {
    feed: new StartFeed(api, onCompleted),
    preparation: new PreparationLoop({
      async reloadOverview() {
        const overview = panelServices(runtime, identity()).overview;
        await overview.reload();
        const o = overview.getState().overview;
        return { entryCount: o?.entries.length ?? 0, exists: o?.exists ?? false };
      },
      getStatus: () => api.getOperatingOverviewBootstrapStatus(),
      start: (options) => api.startOperatingOverviewBootstrap(options),
    }),
  };
  byRuntime.set(runtime, services);
  // The feed outlives sign-out: what was read for one user is dropped when another signs in.
  runtime.identity?.onChange(() => services.feed.reset());
  return services;
}
