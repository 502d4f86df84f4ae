// Where the two UIs' copies of the session controller differ, as one record per UI.
import type { Variant } from '../desktopApi';

export interface UiPolicy {
  readonly variant: Variant;
  /** Keeps `sessionsLoading` up to date while the lists load after sign-in. */
  readonly tracksSessionsLoading: boolean;
  /** The "login-completed" synchronisation is followed by the refresh and the page event. */
  readonly refreshesAfterLoginSync: boolean;
  /** `startRun` passes the caller's `title_override` into the seed. */
  readonly passesTitleOverride: boolean;
  /** The store offers starting a conversation inside a group. */
  readonly startsSessionsInGroups: boolean;
  /** Plain search (`quor_search_workspace`) or the aggregate with object candidates, latest reply only. */
  readonly search: 'plain' | 'aggregate';
}

export const CLASSIC_POLICY: UiPolicy = {
  variant: 'classic',
  tracksSessionsLoading: false,
  refreshesAfterLoginSync: false,
  passesTitleOverride: false,
  startsSessionsInGroups: true,
  search: 'plain',
};

export const UPGRADE_POLICY: UiPolicy = {
  variant: 'upgrade',
  tracksSessionsLoading: true,
  refreshesAfterLoginSync: true,
  passesTitleOverride: true,
  startsSessionsInGroups: false,
  search: 'aggregate',
};

export function policyFor(variant: Variant): UiPolicy {
  return variant === 'upgrade' ? UPGRADE_POLICY : CLASSIC_POLICY;
}
