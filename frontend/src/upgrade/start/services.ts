// The start page's services, one of each per UI runtime: they outlive the
// page's components (the preparation loop's once-per-page rule needs that).
import { OverviewStore } from '../../shared/overview/store';
import { PreparationLoop } from '../../shared/preparation/preparationLoop';
import { StartFeed } from '../../shared/startPage/startFeed';
import type { UiRuntime } from '../../shared/uiRuntime';

export interface StartServices {
  feed: StartFeed;
  overview: OverviewStore;
  preparation: PreparationLoop;
}

const byRuntime = new WeakMap<UiRuntime, StartServices>();

export function startServices(runtime: UiRuntime, onCompleted: () => void = () => {}): StartServices {
  const known = byRuntime.get(runtime);
  if (known) return known;
  const api = runtime.store.api;
  const overview = new OverviewStore(api);
  const services: StartServices = {
    feed: new StartFeed(api, onCompleted),
    overview,
    preparation: new PreparationLoop({
      async reloadOverview() {
        await overview.reload();
        const o = overview.getState().overview;
        return { entryCount: o?.entries.length ?? 0, exists: o?.exists ?? false };
      },
      getStatus: () => api.getOperatingOverviewBootstrapStatus(),
      start: (options) => api.startOperatingOverviewBootstrap(options),
    }),
  };
  byRuntime.set(runtime, services);
  return services;
}
