// The global search dialog: local matches first, directory objects for an
// empty query, remote results after; scopes, states and keys.
import { storedText, type ShownSource } from '../../shared/displayText';
import { SCOPE, SEARCH_TEXT as T, TYPE_LABEL, TYPE_LABEL_OTHER } from './strings';

export const SEARCH_DEBOUNCE_MS = 180;
export const DIRECTORY_LIMIT = 20;

export interface SearchRow {
  id: string;
  type: string;
  /** Shown only through the display functions: a row may come from the runtime or from the page's own lists. */
  title: ShownSource;
  subtitle?: ShownSource;
  session_id?: string;
  [key: string]: unknown;
}

const lower = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '');

/** Local rows whose title or subtitle contains the query, ignoring case. */
export function localMatches(query: string, rows: readonly SearchRow[]): SearchRow[] {
  const q = query.trim().toLowerCase();
  return rows.filter((r) => lower(r.title).includes(q) || lower(r.subtitle).includes(q));
}

/** Up to 20 directory objects, taken in turn from each category. */
export function directoryRoundRobin(categories: ReadonlyArray<readonly SearchRow[]>, limit = DIRECTORY_LIMIT): SearchRow[] {
  const out: SearchRow[] = [];
  for (let i = 0; out.length < limit; i++) {
    let any = false;
    for (const items of categories) {
      if (i >= items.length) continue;
      any = true;
      out.push(items[i]);
      if (out.length >= limit) break;
    }
    if (!any) break;
  }
  return out;
}

/**
 * Local matches, then (empty query only) directory objects, then remote rows
 * except sessions already listed. A row of the same type and id as one
 * already listed (a directory object the last object search found too) is
 * listed once.
 */
export function mergeSearch(query: string, local: readonly SearchRow[], directory: readonly SearchRow[], remote: readonly SearchRow[]): SearchRow[] {
  const matches = localMatches(query, local);
  const listed = new Set(matches.filter((r) => r.type === 'session').map((r) => r.session_id ?? r.id));
  const extra = query.trim() === '' ? directory : [];
  const rest = remote.filter((r) => !(r.type === 'session' && listed.has(r.session_id ?? r.id)));
  const seen = new Set<string>();
  return [...matches, ...extra, ...rest].filter((r) => {
    const key = `${r.type}:${r.id}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function scopeOf(type: string): string {
  switch (type) {
    case 'view': return SCOPE.view;
    case 'object': return SCOPE.object;
    case 'session': return SCOPE.session;
    case 'item': case 'action': case 'proposal': return SCOPE.todo;
    case 'artifact': return SCOPE.artifact;
    case 'source': return SCOPE.source;
    case 'knowledge': return SCOPE.knowledge;
    default: return SCOPE.other;
  }
}

export function typeLabel(type: string): string {
  return Object.prototype.hasOwnProperty.call(TYPE_LABEL, type) ? TYPE_LABEL[type] : TYPE_LABEL_OTHER;
}

const FIXED_SCOPES: string[] = [SCOPE.all, SCOPE.session, SCOPE.view, SCOPE.object, SCOPE.todo, SCOPE.artifact];
const EXTRA_SCOPES = [SCOPE.source, SCOPE.knowledge, SCOPE.other];

/** The tabs with their counts: the six fixed ones, then the others that have rows. */
export function scopeTabs(rows: readonly SearchRow[]): Array<{ scope: string; count: number }> {
  const counts = new Map<string, number>();
  for (const r of rows) counts.set(scopeOf(r.type), (counts.get(scopeOf(r.type)) ?? 0) + 1);
  const tabs = FIXED_SCOPES.map((scope) => ({ scope, count: scope === SCOPE.all ? rows.length : counts.get(scope) ?? 0 }));
  for (const scope of EXTRA_SCOPES) if ((counts.get(scope) ?? 0) > 0) tabs.push({ scope, count: counts.get(scope)! });
  return tabs;
}

export function rowsInScope(rows: readonly SearchRow[], scope: string): SearchRow[] {
  return scope === SCOPE.all ? [...rows] : rows.filter((r) => scopeOf(r.type) === scope);
}

export function stateText(status: 'idle' | 'loading' | 'ready' | 'failed', shown: number, query: string, total: number): string | null {
  if (shown > 0) return null;
  if (status === 'loading') return T.loading;
  if (status === 'failed') return T.failed;
  return query.trim() === '' && total === 0 ? T.nothing : T.noMatch;
}

/** Enter in the 经营本体 scope opens its first object; anywhere else it searches the workbench. */
export function enterAction(scope: string, shown: readonly SearchRow[]): { kind: 'open'; row: SearchRow } | { kind: 'submit' } {
  if (scope === SCOPE.object && shown[0]) return { kind: 'open', row: shown[0] };
  return { kind: 'submit' };
}

/** Arrow keys between rows; -1 is the input. Up from the first row returns to it. */
export function moveFocus(index: number, key: 'ArrowUp' | 'ArrowDown', count: number): number {
  if (count === 0) return -1;
  if (key === 'ArrowDown') return Math.min(index + 1, count - 1);
  return Math.max(index - 1, -1);
}

export type OpenAction =
  | { kind: 'entry'; row: SearchRow }
  | { kind: 'object'; row: SearchRow }
  | { kind: 'artifact'; row: SearchRow }
  | { kind: 'session'; sessionId: string }
  | { kind: 'ask'; text: string; intent: 'question' };

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export type ArtifactOpen =
  | { kind: 'preview'; artifact: Record<string, unknown> }
  | { kind: 'local'; path: string }
  | { kind: 'missing' }
  | { kind: 'unavailable' };

/**
 * An output result: its artifact id (`artifact_id`, else the row id without
 * its "artifact:" prefix) names an output of its conversation, which is
 * previewed; else a local path the row carries is opened; else nothing can be.
 */
export function artifactOpen(row: SearchRow, artifacts: ReadonlyArray<Record<string, unknown>>): ArtifactOpen {
  const artifactId = str(row.artifact_id) || row.id.replace(/^artifact:/, '');
  const found = artifactId ? artifacts.find((a) => a && typeof a === 'object' && a.id === artifactId) : undefined;
  if (found) return { kind: 'preview', artifact: found };
  const path = str(row.local_path) || str(row.file_path) || str(row.filePath) || str(row.path);
  if (path) return { kind: 'local', path };
  return row.session_id ? { kind: 'unavailable' } : { kind: 'missing' };
}

/** What choosing a result does. */
export function openAction(row: SearchRow): OpenAction {
  if (row.type === 'view') return { kind: 'entry', row };
  if (row.type === 'object') return { kind: 'object', row };
  if (row.type === 'artifact') return { kind: 'artifact', row };
  const sessionId = row.session_id ?? (row.type === 'session' ? row.id : undefined);
  if (sessionId) return { kind: 'session', sessionId };
  return { kind: 'ask', text: T.askAbout(storedText(row.title)), intent: 'question' };
}
