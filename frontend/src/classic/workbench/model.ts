// The classic workbench's own rules: whose workbench it is, the trail shown
// in its header, the local-evidence lists and when nothing was found. The
// session, matching, questions and follow texts are the shared ones.
import { stepName, type TrailStep } from '../../shared/objects/session';
import type { AggregateResult } from '../../shared/objects/types';
import type { WorkspaceState } from '../../shared/workspace/types';
import { displayTitle } from '../../shared/displayText';
import { WORKBENCH_TEXT as T } from './strings';

const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/**
 * The identity the workbench belongs to, or null where it cannot exist: off
 * the home screen, signed out, or unbound. A change of this key closes the
 * workbench and drops every reply in flight.
 */
export function workbenchKey(s: Pick<WorkspaceState, 'screen' | 'deploymentBinding' | 'setupState' | 'profile'>): string | null {
  const binding = s.deploymentBinding;
  if (s.screen !== 'intake' || !s.profile || !binding || binding.status === 'unbound') return null;
  const company = str(s.setupState?.current_company_slug);
  const user = str(s.profile.user_id);
  const authUser = str(s.profile.auth_user_id);
  if (binding.status === 'legacy-root') return JSON.stringify(['legacy-root', company, user, authUser]);
  return JSON.stringify(['bound', str(binding.deployment_id), str(binding.company_slug), str(binding.config_revision), company, user, authUser]);
}

export type TrailPart =
  | { kind: 'link'; label: string; step: TrailStep; trail: TrailStep[] }
  | { kind: 'ellipsis'; tooltip: string }
  | { kind: 'current'; query: string };

/**
 * The header's trail: each earlier step a link, named by its object or its
 * query, that reopens it with the steps before it; with more than four, the
 * first, an ellipsis naming the hidden ones, and the last two. The current
 * query comes last.
 */
export function trailParts(trail: readonly TrailStep[], query: string): TrailPart[] {
  const link = (i: number): TrailPart => ({ kind: 'link', label: displayTitle(stepName(trail[i])), step: trail[i], trail: trail.slice(0, i) });
  let parts: TrailPart[];
  if (trail.length > 4) {
    const hidden = trail.slice(1, -2);
    parts = [link(0), { kind: 'ellipsis', tooltip: hidden.map((step) => displayTitle(stepName(step))).join(T.trailJoin) }, link(trail.length - 2), link(trail.length - 1)];
  } else {
    parts = trail.map((_q, i) => link(i));
  }
  // A query may be an object's name as another page or the runtime gave it.
  return [...parts, { kind: 'current', query: displayTitle(query) }];
}

export const backLabel = (trail: readonly unknown[]): string => (trail.length > 0 ? T.backToPrevious : T.back);

export type ListName = keyof typeof T.lists;
export const LIST_ORDER: readonly ListName[] = ['sessions', 'materials', 'artifacts', 'actions'];

/** The lists that have items, each with its heading count ("前 3 · 共 12" when the reply holds back more). */
export function evidenceLists(result: AggregateResult | null): Array<{ name: ListName; label: string; count: string }> {
  if (!result) return [];
  return LIST_ORDER.filter((name) => result[name].length > 0).map((name) => {
    const shown = result[name].length;
    const total = result.totals?.[name];
    const count = typeof total === 'number' && Number.isFinite(total) && total > shown ? T.partCount(shown, total) : String(shown);
    return { name, label: T.lists[name], count };
  });
}

/** "本地暂无…" only when nothing came back, no entry matches and nothing is loading or failed. */
export function nothingFound(s: { loading: boolean; error: string | null; result: AggregateResult | null }, entryMatches: boolean): boolean {
  if (s.loading || s.error !== null || entryMatches) return false;
  const r = s.result;
  return !r || (LIST_ORDER.every((name) => r[name].length === 0) && !r.actions_error);
}
