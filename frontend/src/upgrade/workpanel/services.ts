// The overview store and the suggestion inbox of one signed-in identity:
// made afresh when the identity changes, so nothing of one user reaches the next.
import type { DesktopApi } from '../../shared/desktopApi';
import { OverviewStore, type OverviewApi } from '../../shared/overview/store';
import { S2mService, type S2mApi } from '../../shared/s2m/service';
import type { UiRuntime } from '../../shared/uiRuntime';

export interface PanelServices {
  identity: string | null;
  overview: OverviewStore;
  s2m: S2mService;
}

const held = new WeakMap<UiRuntime, PanelServices>();
const followed = new WeakSet<UiRuntime>();

export function panelServices(runtime: UiRuntime, identity: string | null): PanelServices {
  if (!followed.has(runtime)) {
    followed.add(runtime);
    runtime.identity?.onChange(() => held.delete(runtime));
  }
  const existing = held.get(runtime);
  if (existing && existing.identity === identity) return existing;
  const api = runtime.store.api as DesktopApi;
  const services: PanelServices = {
    identity,
    overview: new OverviewStore(api as unknown as OverviewApi),
    s2m: new S2mService({
      api: api as unknown as S2mApi,
      startRun: (opts) => runtime.store.startRun(opts),
      toast: (text) => runtime.store.showToast(text),
    }),
  };
  held.set(runtime, services);
  return services;
}
