// The workbench session of one identity: searching, choosing a candidate,
// reading the object, related objects and the trail back. Every search or
// selection takes a new token; a reply carrying an older token, or arriving
// after the identity changed, is dropped, so a late reply never shows
// another object or account.
import { Observable } from '../store';
import { aggregateOf, buildPersonalSignals, CANDIDATE_SHOWN, matchingEntry, MAX_TRAIL, readReplyOf, relatedKind, sameRef, type OverviewEntryLike } from './model';
import { OBJECT_TEXT as T } from './strings';
import {
  DIRECTORY_TYPES, type AggregateResult, type Brief, type Candidate, type DirectoryType, type JudgementView,
  type LinkedProjectDiagnosis, type ObjectRef, type PersonalSignal, type ReadReply, type ResolveResult,
} from './types';
import { errorMessage } from '../errors';
import { displayTitle, runtimeText, storedText } from '../displayText';
import { cleanShown } from '../shape';

/**
 * One step back along the trail: the query it searched, or, when the step
 * had one object open, that object, so going back reopens the object rather
 * than the query's choice list.
 */
export type TrailStep = string | Candidate;

/** The name a trail step is shown by: its query, or its object's name. */
export const stepName = (step: TrailStep): string => displayTitle(typeof step === 'string' ? step : step.display_name);

export interface WorkbenchState {
  query: string;
  trail: TrailStep[];
  loading: boolean;
  error: string | null;
  result: AggregateResult | null;
  objectResolveLoading: boolean;
  objectResolve: ResolveResult | null;
  selectedObjectRef: ObjectRef | null;
  briefLoading: boolean;
  brief: Brief | null;
  judgement: JudgementView | null;
  linkedProjectDiagnoses: LinkedProjectDiagnosis[];
  personalSignals: PersonalSignal[];
}

export const emptyWorkbench = (): WorkbenchState => ({
  query: '', trail: [], loading: false, error: null, result: null, objectResolveLoading: false, objectResolve: null,
  selectedObjectRef: null, briefLoading: false, brief: null, judgement: null, linkedProjectDiagnoses: [], personalSignals: [],
});

export interface WorkbenchApi {
  resolveObjectWorkbench(query?: unknown, filters?: unknown): Promise<unknown>;
  readObjectWorkbench(objectRef?: unknown): Promise<unknown>;
  searchWorkspaceAggregate(query?: unknown): Promise<unknown>;
}

/** An attention item's object: the upgrade UI reads it directly, the classic one resolves and keeps this object. */
export interface Destination { object_ref: { type: string; id: string }; display_name?: string }

export interface WorkbenchDeps {
  api: WorkbenchApi;
  /** The identity the session belongs to; replies that come back under another are dropped. */
  identityKey: () => string | null;
  /** The directory filters sent with a resolve (null in the classic UI). */
  filters?: () => unknown;
  entries?: () => readonly OverviewEntryLike[];
  /** Runs a function on the next tick (the single ready candidate's selection). */
  nextTick?: (fn: () => void) => void;
  /** "read": an attention destination is read directly; "resolve": resolved and filtered to that object. */
  destinationRule?: 'read' | 'resolve';
  /** The active directory type follows a selected candidate. */
  onActiveType?: (type: DirectoryType) => void;
  toast?: (text: string) => void;
}

const message = (e: unknown) => errorMessage(e);
const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});

/** A resolve reply as the page uses it; anything unreadable is "unavailable". */
export function resolveOf(reply: unknown, query: string): ResolveResult {
  const r = rec(reply);
  const candidates = Array.isArray(r.candidates)
    ? (r.candidates as unknown[]).filter((c): c is Candidate => {
      const ref = rec(rec(c).object_ref);
      return typeof ref.type === 'string' && typeof ref.id === 'string';
    }).map((c) => cleanShown<Candidate>({ ...c, display_name: typeof c.display_name === 'string' ? c.display_name : String(c.object_ref.id) }, CANDIDATE_SHOWN))
    : [];
  if (r.status === 'ready') return { status: 'ready', query, candidates };
  return { status: 'unavailable', reason: typeof r.reason === 'string' ? r.reason : undefined, query, candidates: [] };
}

const unavailable = (query: string): ResolveResult => ({ status: 'unavailable', reason: T.cannotOpenObject, query, candidates: [] });

export class WorkbenchSession extends Observable<WorkbenchState> {
  private token = 0;
  private readonly nextTick: (fn: () => void) => void;

  constructor(private readonly deps: WorkbenchDeps) {
    super(emptyWorkbench());
    this.nextTick = deps.nextTick ?? ((fn) => void Promise.resolve().then(fn));
  }

  /** Forgets everything (another identity, or the view was left); replies in flight are dropped. */
  clear(): void {
    this.token++;
    this.setState(emptyWorkbench());
  }

  /** The entry matching the current query. */
  matchingEntry(): OverviewEntryLike | null {
    return matchingEntry(this.state.query, this.deps.entries?.() ?? []);
  }

  /** Runs a search: resolve and aggregate together, or a direct read of an attention destination. */
  search(query: string, trail: readonly TrailStep[] = this.state.trail, destination?: Destination): void {
    const token = ++this.token;
    const key = this.deps.identityKey();
    const direct = !!destination && (this.deps.destinationRule ?? 'read') === 'read';
    this.setState({
      ...emptyWorkbench(),
      query,
      trail: trail.slice(-MAX_TRAIL),
      loading: true,
      objectResolveLoading: !direct,
    });
    // A destination resolved in place names one object: the local traces are not searched.
    if (destination && !direct) this.setState({ loading: false, personalSignals: buildPersonalSignals(this.matchingEntry(), null) });
    else this.aggregate(query, token, key);
    if (direct && destination) {
      const ref = { type: destination.object_ref.type, id: destination.object_ref.id, binding_digest: '' };
      this.setState({
        objectResolve: { status: 'ready', query, candidates: [{ object_ref: ref, display_name: runtimeText(destination.display_name ?? query) }] },
        selectedObjectRef: ref,
      });
      this.read(ref, query, key);
      return;
    }
    const live = () => token === this.token && key === this.deps.identityKey();
    this.deps.api.resolveObjectWorkbench(query, this.deps.filters?.() ?? null).then(
      (reply) => {
        if (!live()) return;
        let result = resolveOf(reply, query);
        // A search that finds no object has nothing to open.
        if (result.status === 'ready' && result.candidates.length === 0) result = unavailable(query);
        if (destination) {
          const only = result.candidates.filter((c) => sameRef(c.object_ref, { ...destination.object_ref, binding_digest: '' }));
          result = only.length === 1
            ? { ...result, candidates: only }
            : { status: 'unavailable', reason: 'object_unavailable', query, candidates: [] };
        }
        this.setState({ objectResolveLoading: false, objectResolve: result });
        if (result.status === 'ready' && result.candidates.length === 1) {
          const only = result.candidates[0];
          this.nextTick(() => {
            if (!live()) return;
            this.setState({ selectedObjectRef: only.object_ref });
            this.switchType(only.object_ref.type);
            this.read(only.object_ref, query, key);
          });
        }
      },
      (e) => {
        if (!live()) return;
        this.setState({ objectResolveLoading: false, objectResolve: { status: 'unavailable', reason: message(e), query, candidates: [] } });
      },
    );
  }

  /** Opens one candidate: it becomes the only one, its name the query; read and aggregate by that name. */
  selectCandidate(candidate: Candidate, trail: readonly TrailStep[] = this.state.trail): void {
    const token = ++this.token;
    const key = this.deps.identityKey();
    const query = storedText(candidate.display_name);
    this.setState({
      ...emptyWorkbench(),
      query,
      trail: trail.slice(-MAX_TRAIL),
      loading: true,
      objectResolve: { status: 'ready', query, candidates: [candidate] },
      selectedObjectRef: candidate.object_ref,
    });
    this.switchType(candidate.object_ref.type);
    this.aggregate(query, token, key);
    this.read(candidate.object_ref, query, key);
  }

  /**
   * Opens an object named in the relations table. Resolves with the toast
   * shown when it cannot be opened, else null.
   */
  async openRelated(related: { kind?: string | null; id?: string | null; name: string }): Promise<string | null> {
    const prior = this.currentStep();
    const trail = prior ? [...this.state.trail, prior].slice(-MAX_TRAIL) : this.state.trail;
    if (!related.kind) {
      this.search(related.name, trail);
      return null;
    }
    const type = relatedKind(related.kind);
    if (type && related.id) {
      const digest = this.state.selectedObjectRef?.binding_digest ?? '';
      this.selectCandidate({ object_ref: { type, id: related.id, binding_digest: digest }, display_name: runtimeText(related.name), subtitle: runtimeText(T.relatedSubtitle) }, trail);
      return null;
    }
    const fail = () => {
      const text = T.cannotOpenRelated(related.name);
      this.deps.toast?.(text);
      return text;
    };
    if (!type) return fail();
    const token = this.token;
    const key = this.deps.identityKey();
    let reply: unknown;
    try {
      reply = await this.deps.api.resolveObjectWorkbench(related.name, this.deps.filters?.() ?? null);
    } catch {
      reply = null;
    }
    if (token !== this.token || key !== this.deps.identityKey()) return null;
    const name = related.name.trim().toLowerCase();
    const matches = resolveOf(reply, related.name).candidates
      .filter((c) => c.object_ref.type === type && storedText(c.display_name).trim().toLowerCase() === name);
    if (matches.length !== 1) return fail();
    this.selectCandidate(matches[0], trail);
    return null;
  }

  /** Back to the last step of the trail, or an empty workbench. */
  back(): void {
    const trail = this.state.trail;
    if (trail.length === 0) {
      this.clear();
      return;
    }
    this.reopen(trail[trail.length - 1], trail.slice(0, -1));
  }

  /** Opens a trail step again: its object when it had one open, else its query. */
  reopen(step: TrailStep, trail: readonly TrailStep[]): void {
    if (typeof step === 'string') this.search(step, trail);
    else this.selectCandidate(step, trail);
  }

  /**
   * What the page shows now, as a step of the trail: the one object it has
   * open (named as its brief names it), else the query.
   */
  private currentStep(): TrailStep | null {
    const s = this.state;
    if (!s.query) return null;
    const ref = s.selectedObjectRef;
    if (!ref || s.objectResolve?.status !== 'ready') return s.query;
    const listed = s.objectResolve.candidates.find((c) => sameRef(c.object_ref, ref));
    const name = [s.brief?.object_header?.display_name, listed?.display_name].find((n) => storedText(n) !== '') ?? runtimeText(s.query);
    return { ...(listed ?? {}), object_ref: ref, display_name: name };
  }

  private switchType(type: string): void {
    if ((DIRECTORY_TYPES as readonly string[]).includes(type)) this.deps.onActiveType?.(type as DirectoryType);
  }

  private aggregate(query: string, token: number, key: string | null): void {
    const live = () => token === this.token && key === this.deps.identityKey();
    this.deps.api.searchWorkspaceAggregate(query).then(
      (reply) => {
        if (!live()) return;
        const result = aggregateOf(reply);
        this.setState({ loading: false, error: null, result, personalSignals: buildPersonalSignals(this.matchingEntry(), result) });
      },
      (e) => {
        if (!live()) return;
        this.setState({ loading: false, error: message(e), result: null, personalSignals: buildPersonalSignals(this.matchingEntry(), null) });
      },
    );
  }

  /** Accepted only while the query and the selected object are still these, under the same identity. */
  private read(ref: ObjectRef, query: string, key: string | null): void {
    this.setState({ briefLoading: true, brief: null, judgement: null, linkedProjectDiagnoses: [] });
    const live = () => key === this.deps.identityKey() && this.state.query === query && sameRef(this.state.selectedObjectRef, ref);
    this.deps.api.readObjectWorkbench(ref).then(
      (value) => {
        if (!live()) return;
        const reply = readReplyOf(value);
        if (reply.status !== 'ready' || !reply.brief || typeof reply.brief !== 'object') {
          this.setState({ briefLoading: false, objectResolve: unavailable(query) });
          return;
        }
        this.setState({
          briefLoading: false,
          brief: reply.brief,
          judgement: reply.judgement_view ?? null,
          linkedProjectDiagnoses: Array.isArray(reply.linked_project_diagnoses) ? reply.linked_project_diagnoses : [],
        });
      },
      () => {
        if (!live()) return;
        this.setState({ briefLoading: false, objectResolve: unavailable(query) });
      },
    );
  }
}
