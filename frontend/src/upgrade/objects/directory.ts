// The directory of the object workbench for one identity: a bucket per type
// with its pages, the filters, the column's own search and which objects
// were already opened automatically. Replies older than the latest request
// of their type are dropped; a disposed store (another identity) takes none.
import { Observable } from '../../shared/store';
import { resolveOf } from '../../shared/objects/session';
import { DIRECTORY_TYPES, type Candidate, type DirectoryReply, type DirectoryType } from '../../shared/objects/types';
import { errorMessage } from '../../shared/errors';
import { optCount } from '../../shared/shape';
import { storedText, type RuntimeText, type ShownSource } from '../../shared/displayText';

export const PAGE_SIZE = 20;

export type BucketStatus = 'idle' | 'loading' | 'ready' | 'empty' | 'unavailable' | 'error';

export interface Bucket {
  status: BucketStatus;
  items: Candidate[];
  total: number | null;
  attentionTotal: number;
  page: number;
  hasMore: boolean;
  /** The reply's reason when unavailable (e.g. "permission_limited"), or the failure's message. */
  error: string | null;
  availableYears: number[];
  selectedYear: number | null;
  /** A further page is being read. */
  loadingMore: boolean;
}

export interface DirectoryFilters {
  opportunity_year: number | null;
  order_year: number | null;
  customer_statuses: string[];
  opportunity_statuses: string[];
  order_statuses: string[];
  project_statuses: string[];
}

export const DEFAULT_FILTERS: DirectoryFilters = {
  opportunity_year: null,
  order_year: null,
  customer_statuses: ['正常'],
  opportunity_statuses: ['进行中'],
  order_statuses: ['审批中', '已确认'],
  project_statuses: ['交付中'],
};

export const FILTER_OPTIONS = {
  customer: ['审批中', '正常', '变更中'],
  opportunity: ['进行中', '赢单', '输单', '无效'],
  project: ['交付中', '已取消', '暂停中', '交付完待验收', '验收完待回款', '已完结', '待立项'],
} as const;

/** The status list of a type's filter; solutions have none. */
export const STATUS_KEY: Partial<Record<DirectoryType, 'customer_statuses' | 'opportunity_statuses' | 'project_statuses'>> = {
  customer: 'customer_statuses', opportunity: 'opportunity_statuses', project: 'project_statuses',
};

export interface ColumnSearch {
  query: string;
  /** "error": the resolve itself failed (the column offers a retry); "unavailable": it answered without objects. */
  status: 'idle' | 'loading' | 'ready' | 'unavailable' | 'error';
  candidates: Candidate[];
}

export interface DirectoryState {
  buckets: Record<DirectoryType, Bucket>;
  filters: DirectoryFilters;
  activeType: DirectoryType;
  search: ColumnSearch;
}

export interface DirectoryApi {
  listObjectWorkbenchDirectory(objectType?: unknown, page?: unknown, pageSize?: unknown, filters?: unknown): Promise<unknown>;
  resolveObjectWorkbench(query?: unknown, filters?: unknown): Promise<unknown>;
}

export const idleBucket = (): Bucket => ({
  status: 'idle', items: [], total: null, attentionTotal: 0, page: 0, hasMore: false, error: null, availableYears: [], selectedYear: null, loadingMore: false,
});

const bucketsOf = (make: () => Bucket) => Object.fromEntries(DIRECTORY_TYPES.map((t) => [t, make()])) as Record<DirectoryType, Bucket>;

/** More to read: fewer items than the total, or without a total a full last page. */
export function hasMore(items: number, total: number | null, lastPage: number): boolean {
  return total !== null ? items < total : lastPage >= PAGE_SIZE;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** The types a filter change reloads: those whose status list changed, and opportunities on a year change. */
export function typesToReload(before: DirectoryFilters, after: DirectoryFilters): DirectoryType[] {
  return DIRECTORY_TYPES.filter((t) => {
    const key = STATUS_KEY[t];
    if (key && !sameList(before[key], after[key])) return true;
    return t === 'opportunity' && before.opportunity_year !== after.opportunity_year;
  });
}

const message = (e: unknown) => errorMessage(e);
const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const candidateList = (v: unknown): Candidate[] => resolveOf({ status: 'ready', candidates: v }, '').candidates;

export class DirectoryStore extends Observable<DirectoryState> {
  private readonly seq: Record<DirectoryType, number> = { customer: 0, opportunity: 0, project: 0, solution: 0 };
  private searchSeq = 0;
  private disposed = false;
  private readonly autoOpened = new Set<string>();

  constructor(private readonly api: DirectoryApi, filters: DirectoryFilters = DEFAULT_FILTERS) {
    super({ buckets: bucketsOf(idleBucket), filters, activeType: 'customer', search: { query: '', status: 'idle', candidates: [] } });
  }

  /** Every bucket from its first page. */
  start(): void {
    this.setState({ buckets: bucketsOf(idleBucket) });
    for (const t of DIRECTORY_TYPES) this.load(t, 1);
  }

  /** No reply is taken any more: the identity changed. */
  dispose(): void {
    this.disposed = true;
  }

  setActiveType(type: DirectoryType): void {
    this.setState({ activeType: type });
  }

  retry(type: DirectoryType): void {
    this.load(type, 1);
  }

  loadMore(type: DirectoryType): void {
    const b = this.state.buckets[type];
    if (!b.hasMore || b.loadingMore || b.status !== 'ready') return;
    this.load(type, b.page + 1);
  }

  setFilters(next: DirectoryFilters): void {
    const before = this.state.filters;
    this.setState({ filters: next });
    for (const t of typesToReload(before, next)) this.load(t, 1);
    if (this.state.search.query.trim()) this.searchFor(this.state.search.query);
  }

  /** The column's search: each keystroke and Enter resolves with the filters; an empty text ends it. */
  searchFor(query: string): void {
    const seq = ++this.searchSeq;
    if (!query.trim()) {
      this.setState({ search: { query, status: 'idle', candidates: [] } });
      return;
    }
    // The candidates of the text before are not the new text's.
    this.setState({ search: { query, status: 'loading', candidates: [] } });
    this.api.resolveObjectWorkbench(query, this.state.filters).then(
      (reply) => {
        if (this.disposed || seq !== this.searchSeq) return;
        const r = resolveOf(reply, query);
        this.setState({ search: { query, status: r.status, candidates: r.candidates } });
      },
      () => {
        if (this.disposed || seq !== this.searchSeq) return;
        this.setState({ search: { query, status: 'error', candidates: [] } });
      },
    );
  }

  /** Runs the column's search again (after it failed). */
  retrySearch(): void {
    this.searchFor(this.state.search.query);
  }

  /**
   * With nothing open and no query: the first item of the active type's
   * ready list, once per item; null when there is nothing new to open.
   */
  takeAutoOpen(): Candidate | null {
    const b = this.state.buckets[this.state.activeType];
    const first = b.status === 'ready' ? b.items[0] : undefined;
    if (!first) return null;
    const key = `${first.object_ref.type}:${first.object_ref.id}`;
    if (this.autoOpened.has(key)) return null;
    this.autoOpened.add(key);
    return first;
  }

  private patchBucket(type: DirectoryType, patch: Partial<Bucket>): void {
    this.setState((s) => ({ buckets: { ...s.buckets, [type]: { ...s.buckets[type], ...patch } } }));
  }

  private load(type: DirectoryType, page: number): void {
    const seq = ++this.seq[type];
    const key = STATUS_KEY[type];
    if (key && this.state.filters[key].length === 0) {
      this.patchBucket(type, { ...idleBucket(), status: 'empty', total: 0 });
      return;
    }
    if (page === 1) this.patchBucket(type, { status: 'loading', error: null, loadingMore: false });
    else this.patchBucket(type, { loadingMore: true });
    this.api.listObjectWorkbenchDirectory(type, page, PAGE_SIZE, this.state.filters).then(
      (value) => {
        if (this.disposed || seq !== this.seq[type]) return;
        const r = rec(value) as DirectoryReply;
        const b = this.state.buckets[type];
        if (r.status === 'unavailable') {
          this.patchBucket(type, { ...idleBucket(), status: 'unavailable', error: typeof r.reason === 'string' ? r.reason : null });
          return;
        }
        const incoming = candidateList(r.items);
        let items = incoming;
        if (page > 1) {
          const known = new Set(b.items.map((c) => `${c.object_ref.type}:${c.object_ref.id}`));
          items = [...b.items, ...incoming.filter((c) => !known.has(`${c.object_ref.type}:${c.object_ref.id}`))];
        }
        const total = optCount(r.total) ?? null;
        this.patchBucket(type, {
          status: items.length === 0 ? 'empty' : 'ready',
          items,
          total,
          attentionTotal: optCount(r.attention_total) ?? 0,
          page,
          hasMore: hasMore(items.length, total, incoming.length),
          error: null,
          availableYears: Array.isArray(r.available_years) ? r.available_years.filter((y): y is number => typeof y === 'number') : [],
          selectedYear: typeof r.selected_year === 'number' ? r.selected_year : null,
          loadingMore: false,
        });
      },
      (e) => {
        if (this.disposed || seq !== this.seq[type]) return;
        if (page > 1) this.patchBucket(type, { loadingMore: false, error: message(e) });
        else this.patchBucket(type, { ...idleBucket(), status: 'error', error: message(e) });
      },
    );
  }
}

/** What the global search shows for an empty query: up to 20 objects, in turn from each type. */
export type SeamRow = {
  id: string;
  type: 'object';
  title: ShownSource;
  subtitle?: ShownSource;
  object_ref: Candidate['object_ref'];
};

const seamRow = (c: Candidate): SeamRow => ({ id: `${c.object_ref.type}:${c.object_ref.id}`, type: 'object', title: c.display_name, subtitle: c.subtitle, object_ref: c.object_ref });

/** The ready lists of the four types as search rows, for the global search's own round robin. */
export function directoryCategories(state: DirectoryState): SeamRow[][] {
  return DIRECTORY_TYPES.map((t) => (state.buckets[t].status === 'ready' ? state.buckets[t].items.map(seamRow) : []));
}

export function directorySeamRows(state: DirectoryState, limit = PAGE_SIZE): SeamRow[] {
  const lists = DIRECTORY_TYPES.map((t) => (state.buckets[t].status === 'ready' ? state.buckets[t].items : []));
  const out: SeamRow[] = [];
  for (let i = 0; out.length < limit && lists.some((l) => i < l.length); i++) {
    for (const l of lists) {
      if (i >= l.length || out.length >= limit) continue;
      out.push(seamRow(l[i]));
    }
  }
  return out;
}

/** Items grouped under a group label that at least two of them share; the rest stay single. */
export function groupItems(items: readonly Candidate[]): Array<{ label: RuntimeText | null; items: Candidate[] }> {
  const counts = new Map<string, number>();
  for (const c of items) if (c.group_label) counts.set(storedText(c.group_label), (counts.get(storedText(c.group_label)) ?? 0) + 1);
  const out: Array<{ label: RuntimeText | null; items: Candidate[] }> = [];
  const groups = new Map<string, { label: RuntimeText | null; items: Candidate[] }>();
  for (const c of items) {
    const key = storedText(c.group_label);
    if (!key || (counts.get(key) ?? 0) < 2) {
      out.push({ label: null, items: [c] });
      continue;
    }
    let g = groups.get(key);
    if (!g) {
      g = { label: c.group_label ?? null, items: [] };
      groups.set(key, g);
      out.push(g);
    }
    g.items.push(c);
  }
  return out;
}

export const INITIAL_SHOWN = 15;

export type ListControl = { kind: 'expand-rest'; rest: number } | { kind: 'expand-more' } | { kind: 'load-more' } | { kind: 'collapse' } | null;

/**
 * The controls under a list: first 15 shown with "展开其余 <n> 个"; all shown
 * while the server has more: "展开更多"; once expanded further, "加载更多" and "收起".
 */
/**
 * A type's list while the column searches: its candidates, and the line
 * shown above them (loading, a failed resolve with its retry, or none found).
 */
export function searchList(search: ColumnSearch, type: string): { items: Candidate[]; state: 'loading' | 'error' | 'empty' | null } {
  const items = search.candidates.filter((c) => c.object_ref.type === type);
  if (search.status === 'loading') return { items, state: 'loading' };
  if (search.status === 'error') return { items, state: 'error' };
  return { items, state: items.length === 0 ? 'empty' : null };
}

/** While searching, the rest beyond the first 15 are shown on demand; the resolve has no further pages. */
export function searchControls(shownAll: boolean, count: number): ListControl[] {
  if (count <= INITIAL_SHOWN) return [];
  return shownAll ? [{ kind: 'collapse' }] : [{ kind: 'expand-rest', rest: count - INITIAL_SHOWN }];
}

export function listControls(shownAll: boolean, expandedMore: boolean, count: number, more: boolean): ListControl[] {
  if (!shownAll && count > INITIAL_SHOWN) return [{ kind: 'expand-rest', rest: count - INITIAL_SHOWN }];
  if (!more) return shownAll && count > INITIAL_SHOWN ? [{ kind: 'collapse' }] : [];
  if (!expandedMore) return [{ kind: 'expand-more' }];
  return [{ kind: 'load-more' }, { kind: 'collapse' }];
}
