// What the classic right panel keeps per signed-in identity: the suggestion
// inbox (with the classic review rules), the overview store the to-do jumps
// look entries up in, the to-do revision and the all-pending dialog. Made afresh when the identity
// changes, so nothing of one user reaches the next.
import type { DesktopApi } from '../../shared/desktopApi';
import { OverviewStore, type OverviewApi } from '../../shared/overview/store';
import { S2mService, type S2mApi } from '../../shared/s2m/service';
import { Observable } from '../../shared/store';
import { text } from '../../shared/shape';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { WorkspaceState } from '../../shared/workspace/types';
import { CLASSIC_RULES } from './model';

/**
 * The to-do revision (bumped whenever a to-do was completed anywhere; open
 * lists read again) and whether the all-pending dialog is open.
 */
export class TodoBus extends Observable<{ revision: number; allOpen: boolean }> {
  constructor() {
    super({ revision: 0, allOpen: false });
  }

  bump(): void {
    this.setState({ revision: this.state.revision + 1 });
  }

  openAll(): void {
    this.setState({ allOpen: true });
  }

  closeAll(): void {
    this.setState({ allOpen: false });
  }
}

export interface CockpitServices {
  identity: string;
  s2m: S2mService;
  overview: OverviewStore;
  todos: TodoBus;
}

/** Deployment, company and user: a change of any of them is another identity. */
export function cockpitIdentity(s: Pick<WorkspaceState, 'deploymentBinding' | 'setupState' | 'profile'>): string {
  const p = s.profile;
  const user = p ? text(p.user_id ?? p.userId ?? p.auth_user_id) : '';
  return JSON.stringify([String(s.deploymentBinding?.deployment_id ?? ''), String(s.setupState?.current_company_slug ?? ''), user]);
}

const held = new WeakMap<UiRuntime, CockpitServices>();
const frameOverview = new WeakMap<UiRuntime, () => OverviewStore>();

/** The frame's overview store of the current identity, so the sidebar, the entry card and the to-do jumps read one copy. */
export function shareOverview(runtime: UiRuntime, overview: () => OverviewStore): void {
  frameOverview.set(runtime, overview);
}

export function cockpitServices(runtime: UiRuntime): CockpitServices {
  const identity = cockpitIdentity(runtime.store.getState());
  const existing = held.get(runtime);
  if (existing && existing.identity === identity) return existing;
  const api = runtime.store.api as DesktopApi;
  const services: CockpitServices = {
    identity,
    s2m: new S2mService({
      api: api as unknown as S2mApi,
      startRun: (opts) => runtime.store.startRun(opts),
      toast: (text) => runtime.store.showToast(text),
      rules: CLASSIC_RULES,
    }),
    overview: frameOverview.get(runtime)?.() ?? new OverviewStore(api as unknown as OverviewApi),
    todos: new TodoBus(),
  };
  held.set(runtime, services);
  return services;
}
