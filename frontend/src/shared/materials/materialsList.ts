// The panel's list: the query state, paging by cursor and the category
// counts. Every change of category or filter reloads from the start; a reply
// to a request that a later one superseded is dropped, so a late page never
// lands in another category's list. Typing in the search box reloads 250 ms
// after the last key.
import { systemClock, type Clock } from '../clock';
import { ownMessage } from '../errors';
import { Observable } from '../store';
import {
  countOf, countRequest, INITIAL_QUERY, materialsRequest, mergePage, SEARCH_DEBOUNCE_MS,
  type Category, type Material, type MaterialsPage, type MaterialsRequest, type QueryState, type TimeGroup,
} from './model';

export interface MaterialsApi {
  listBusinessMaterials(request: MaterialsRequest): Promise<MaterialsPage>;
  /** The number of recording jobs, for the 录音 count. */
  recordingJobCount?(): Promise<number | null>;
}

export interface MaterialsListState {
  query: QueryState;
  /** The text in the search box; `query.query` follows it after the pause. */
  typed: string;
  items: Material[];
  total: number | null;
  groups: { mine?: number; submitted_by_others?: number } | null;
  timeGroups: TimeGroup[];
  nextCursor: string | null;
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  counts: Partial<Record<Category, number | null>>;
}

export const CATEGORIES: Category[] = ['output', 'shared', 'recording', 'report'];

/**
 * The count on a category button: the category on show counts its loaded
 * total; every other category (and 录音, which lists jobs) its unfiltered
 * limit-1 read, so a filtered total never stays behind on a category left.
 */
export function shownCount(s: MaterialsListState, category: Category): number | null | undefined {
  if (category === s.query.category && category !== 'recording' && category !== 'report' && s.total !== null && !s.loading) return s.total;
  return s.counts[category];
}

export class MaterialsList extends Observable<MaterialsListState> {
  private request = 0;
  private countGeneration = 0;
  private debounce: unknown = null;
  private readonly clock: Clock;

  constructor(private api: MaterialsApi, clock?: Clock) {
    super({
      query: INITIAL_QUERY, typed: '', items: [], total: null, groups: null, timeGroups: [], nextCursor: null,
      loading: false, loadingMore: false, error: null, counts: {},
    });
    this.clock = clock ?? systemClock;
  }

  /** The panel opened or the workspace changed: counts and the first page. */
  open(): void {
    void this.refreshCounts();
    void this.reload();
  }

  setCategory(category: Category): void {
    this.cancelDebounce();
    this.change({ category, query: '', readState: 'all', includeArchived: false, group: 'all', timeRange: 'all' }, '');
  }

  /** A category searched for a text at once, every other filter back to its start. */
  showSearch(category: Category, text: string): void {
    this.cancelDebounce();
    this.change({ category, query: text, readState: 'all', includeArchived: false, group: 'all', timeRange: 'all' }, text);
  }

  setTimeRange(timeRange: string): void {
    this.change({ timeRange });
  }

  setReadState(readState: 'all' | 'unread'): void {
    this.change({ readState });
  }

  setIncludeArchived(includeArchived: boolean): void {
    this.change({ includeArchived });
  }

  setGroup(group: QueryState['group']): void {
    this.change({ group });
  }

  /** The search box: the list follows 250 ms after the last key. */
  type(text: string): void {
    this.setState({ typed: text });
    this.cancelDebounce();
    this.debounce = this.clock.setTimeout(() => {
      this.debounce = null;
      if (text.trim() !== this.state.query.query.trim()) this.change({ query: text });
    }, SEARCH_DEBOUNCE_MS);
  }

  /** Drops an item after an action that moved it out of this list (archive, restore, delete). */
  remove(keyOf: (m: Material) => boolean): void {
    this.setState((s) => ({ items: s.items.filter((m) => !keyOf(m)), total: s.total === null ? null : Math.max(0, s.total - 1) }));
  }

  /** Marks an item read in place. */
  markRead(id: string): void {
    this.setState((s) => ({ items: s.items.map((m) => (m.id === id && m.unread ? { ...m, unread: false } : m)) }));
  }

  async reload(): Promise<void> {
    const id = ++this.request;
    const query = this.state.query;
    this.setState({ loading: true, loadingMore: false, error: null, items: [], nextCursor: null, total: null, timeGroups: [] });
    if (query.category === 'recording') {
      this.setState({ loading: false });
      return;
    }
    try {
      const page = await this.api.listBusinessMaterials(materialsRequest(query));
      if (id !== this.request) return;
      const items = mergePage([], page?.items);
      const total = typeof page?.total === 'number' ? page.total : items.length;
      this.setState({
        loading: false, items, total,
        groups: page?.groups ?? null,
        timeGroups: Array.isArray(page?.time_groups) ? page.time_groups : [],
        nextCursor: page?.next_cursor || null,
      });
    } catch (e) {
      if (id !== this.request) return;
      // Only a readable message fills "经营材料读取失败：…"; without one the line is the panel's own.
      this.setState({ loading: false, error: ownMessage(e) });
    }
  }

  /** 重试 after a failed read: the page again, and the counts when any is still unknown. */
  async retry(): Promise<void> {
    const unknown = CATEGORIES.some((c) => typeof this.state.counts[c] !== 'number');
    await Promise.all([this.reload(), unknown ? this.refreshCounts() : Promise.resolve()]);
  }

  async loadMore(): Promise<void> {
    const cursor = this.state.nextCursor;
    if (!cursor || this.state.loading || this.state.loadingMore) return;
    const id = this.request;
    this.setState({ loadingMore: true });
    try {
      const page = await this.api.listBusinessMaterials(materialsRequest(this.state.query, cursor));
      if (id !== this.request) return;
      this.setState((s) => ({
        loadingMore: false,
        items: mergePage(s.items, page?.items),
        total: typeof page?.total === 'number' ? page.total : s.total,
        nextCursor: page?.next_cursor || null,
      }));
    } catch (e) {
      if (id !== this.request) return;
      this.setState({ loadingMore: false, error: ownMessage(e) });
    }
  }

  async refreshCounts(): Promise<void> {
    const gen = ++this.countGeneration;
    const read = async (category: Category): Promise<number | null> => {
      try {
        if (category === 'recording') return this.api.recordingJobCount ? await this.api.recordingJobCount() : null;
        return countOf(category, await this.api.listBusinessMaterials(countRequest(category)));
      } catch {
        return null;
      }
    };
    const values = await Promise.all(CATEGORIES.map(read));
    if (gen !== this.countGeneration) return;
    const counts: Partial<Record<Category, number | null>> = {};
    CATEGORIES.forEach((c, i) => {
      counts[c] = values[i];
    });
    this.setState({ counts });
  }

  private change(patch: Partial<QueryState>, typed?: string): void {
    const query = { ...this.state.query, ...patch };
    this.setState(typed === undefined ? { query } : { query, typed });
    void this.reload();
  }

  private cancelDebounce(): void {
    if (this.debounce !== null) this.clock.clearTimeout(this.debounce);
    this.debounce = null;
  }
}
