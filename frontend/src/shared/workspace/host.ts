// What the three parts of the workspace store share: the client, the clock,
// the page, the session counter and the one state they all write.
import type { Clock } from '../clock';
import type { DesktopApi } from '../desktopApi';
import type { KeyValueStore } from '../storage';
import type { UiPolicy } from './policy';
import type { SessionCounter } from './sessionCounter';
import type { WorkspaceState } from './types';

/** The window the store listens to and raises page events on. */
export interface PageWindow {
  addEventListener(type: string, fn: (e: Event) => void): void;
  removeEventListener(type: string, fn: (e: Event) => void): void;
  dispatchEvent(e: Event): boolean;
  isVisible(): boolean;
}

export function browserPageWindow(): PageWindow {
  return {
    addEventListener: (t, f) => (t === 'visibilitychange' ? document.addEventListener(t, f) : window.addEventListener(t, f)),
    removeEventListener: (t, f) => (t === 'visibilitychange' ? document.removeEventListener(t, f) : window.removeEventListener(t, f)),
    dispatchEvent: (e) => window.dispatchEvent(e),
    isVisible: () => document.visibilityState === 'visible',
  };
}

export type Patch = Partial<WorkspaceState> | ((s: WorkspaceState) => Partial<WorkspaceState>);

export interface StoreHost {
  readonly api: DesktopApi;
  readonly policy: UiPolicy;
  readonly clock: Clock;
  readonly page: PageWindow | null;
  readonly log: (...args: unknown[]) => void;
  readonly counter: SessionCounter;
  readonly developerMode: () => boolean;
  readonly storage: KeyValueStore | null;
  state(): WorkspaceState;
  /** Writes the state (nothing after disposal) and starts or stops the work that depends on it. */
  update(patch: Patch): void;
}
