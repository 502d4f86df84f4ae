import { describe, expect, it } from 'vitest';
import { DEFAULT_FILTERS, DirectoryStore, directorySeamRows, groupItems, hasMore, listControls, searchControls, searchList, typesToReload, type DirectoryApi } from './directory';
import type { Candidate } from '../../shared/objects/types';
import { runtimeText } from '../../shared/displayText';

function fakeApi() {
  const calls: Array<{ method: string; args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  const record = (method: string) => (...args: unknown[]) => new Promise<unknown>((resolve, reject) => calls.push({ method, args, resolve, reject }));
  const api: DirectoryApi = { listObjectWorkbenchDirectory: record('directory'), resolveObjectWorkbench: record('resolve') };
  const take = (method: string, match: (args: unknown[]) => boolean = () => true) => {
    const i = calls.findIndex((c) => c.method === method && match(c.args));
    if (i < 0) throw new Error(`no pending ${method}`);
    return calls.splice(i, 1)[0];
  };
  return { api, calls, take };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const cand = (type: string, id: string, group = ''): Candidate => ({ object_ref: { type, id, binding_digest: 'd' }, display_name: runtimeText(id), group_label: runtimeText(group) });
const page = (type: string, from: number, n: number, total: number | null = null) => ({ status: 'ready', items: Array.from({ length: n }, (_, i) => cand(type, `${type}${from + i}`)), total });
const ofType = (t: string) => (args: unknown[]) => args[0] === t;

describe('directory', () => {
  it('asks page 1 of each type; an older reply of a type is dropped; later pages append only new objects', async () => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.start();
    expect(f.calls.map((c) => [c.args[0], c.args[1], c.args[2]])).toEqual([['customer', 1, 20], ['opportunity', 1, 20], ['project', 1, 20], ['solution', 1, 20]]);
    const stale = f.take('directory', ofType('project'));
    d.retry('project');
    f.take('directory', ofType('project')).resolve(page('project', 0, 20, 25));
    stale.resolve(page('project', 100, 3, 3));
    await flush();
    expect(d.getState().buckets.project).toMatchObject({ status: 'ready', total: 25, hasMore: true });
    expect(d.getState().buckets.project.items[0].object_ref.id).toBe('project0');
    d.loadMore('project');
    f.take('directory', (a) => a[0] === 'project' && a[1] === 2).resolve({ status: 'ready', items: [cand('project', 'project19'), ...page('project', 20, 5).items], total: 25 });
    await flush();
    expect(d.getState().buckets.project).toMatchObject({ page: 2, hasMore: false });
    expect(d.getState().buckets.project.items).toHaveLength(25);
  });

  it.each([
    [5, 25, 20, true], [25, 25, 5, false], [20, null, 20, true], [23, null, 3, false],
  ])('hasMore with %i items, total %s, last page %i', (items, total, last, more) => {
    expect(hasMore(items, total, last)).toBe(more);
  });

  it.each([
    ['unavailable', { status: 'unavailable', reason: 'permission_limited' }, { status: 'unavailable', error: 'permission_limited' }],
    ['empty', { status: 'empty', items: [], total: 0 }, { status: 'empty' }],
    ['failed', new Error('网络错误'), { status: 'error', error: '网络错误' }],
  ])('a first page that is %s', async (_n, reply, bucket) => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.start();
    const call = f.take('directory', ofType('customer'));
    if (reply instanceof Error) call.reject(reply); else call.resolve(reply);
    await flush();
    expect(d.getState().buckets.customer).toMatchObject(bucket);
  });

  it.each([
    ['negative', -1], ['fractional', 2.5], ['a text', '3'],
  ])('a total that is %s is no count: not shown', async (_n, total) => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.start();
    f.take('directory', ofType('customer')).resolve({ ...page('customer', 0, 2), total, attention_total: total });
    await flush();
    expect(d.getState().buckets.customer).toMatchObject({ status: 'ready', total: null, attentionTotal: 0 });
  });

  it.each([
    ['project statuses', { project_statuses: ['交付中', '暂停中'] }, ['project']],
    ['the year', { opportunity_year: 2025 }, ['opportunity']],
    ['order statuses (not listed)', { order_statuses: ['已确认'] }, []],
    ['the same lists', { customer_statuses: ['正常'] }, []],
  ])('changing %s reloads %j', (_n, patch, types) => {
    expect(typesToReload(DEFAULT_FILTERS, { ...DEFAULT_FILTERS, ...patch })).toEqual(types);
  });

  it('an emptied status list shows nothing without a request; a search re-runs with the new filters', async () => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.start();
    const inFlight = f.take('directory', ofType('project'));
    d.searchFor('远航');
    f.take('resolve').resolve({ status: 'ready', candidates: [cand('project', 'p1')] });
    await flush();
    f.calls.length = 0;
    d.setFilters({ ...DEFAULT_FILTERS, project_statuses: [] });
    expect(f.calls.map((c) => c.method)).toEqual(['resolve']);
    expect(f.calls[0].args).toEqual(['远航', { ...DEFAULT_FILTERS, project_statuses: [] }]);
    inFlight.resolve(page('project', 0, 3, 3));
    await flush();
    expect(d.getState().buckets.project).toMatchObject({ status: 'empty', items: [] });
  });

  it('fast typing keeps the candidates of the last query; a disposed store takes nothing', async () => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.searchFor('远');
    d.searchFor('远航');
    f.take('resolve', (a) => a[0] === '远航').resolve({ status: 'ready', candidates: [cand('customer', 'c1')] });
    f.take('resolve', (a) => a[0] === '远').resolve({ status: 'ready', candidates: [cand('customer', 'c9')] });
    await flush();
    expect(d.getState().search).toMatchObject({ query: '远航', status: 'ready' });
    expect(d.getState().search.candidates.map((c) => c.object_ref.id)).toEqual(['c1']);
    d.start();
    d.dispose();
    f.take('directory', ofType('customer')).resolve(page('customer', 0, 2, 2));
    await flush();
    expect(d.getState().buckets.customer.status).toBe('loading');
  });

  it('the column search shows loading without the old text\'s candidates, a failure with its retry, then the new candidates', async () => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.searchFor('远');
    f.take('resolve').resolve({ status: 'ready', candidates: [cand('customer', 'c9')] });
    await flush();
    d.searchFor('远航');
    expect(searchList(d.getState().search, 'customer')).toEqual({ items: [], state: 'loading' });
    f.take('resolve').reject(new Error('timeout'));
    await flush();
    expect(searchList(d.getState().search, 'customer')).toEqual({ items: [], state: 'error' });
    d.retrySearch();
    expect(f.calls.map((c) => c.args[0])).toEqual(['远航']);
    const many = Array.from({ length: 18 }, (_, i) => cand('customer', `c${i}`));
    f.take('resolve').resolve({ status: 'ready', candidates: [...many, cand('project', 'p1')] });
    await flush();
    const list = searchList(d.getState().search, 'customer');
    expect([list.items.length, list.state]).toEqual([18, null]);
    expect(searchList(d.getState().search, 'solution')).toEqual({ items: [], state: 'empty' });
  });

  it('opens the first ready item of the active type once', async () => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.start();
    f.take('directory', ofType('customer')).resolve(page('customer', 0, 2, 2));
    await flush();
    expect(d.takeAutoOpen()?.object_ref.id).toBe('customer0');
    expect(d.takeAutoOpen()).toBeNull();
    d.setActiveType('project');
    expect(d.takeAutoOpen()).toBeNull();
  });
});

describe('column helpers', () => {
  it('groups by a label used at least twice', () => {
    const g = groupItems([cand('p', '1', 'A'), cand('p', '2', 'B'), cand('p', '3', 'A'), cand('p', '4')]);
    expect(g.map((x) => [x.label, x.items.map((c) => c.object_ref.id)])).toEqual([['A', ['1', '3']], [null, ['2']], [null, ['4']]]);
  });

  it.each([
    [false, false, 22, true, [{ kind: 'expand-rest', rest: 7 }]],
    [true, false, 22, true, [{ kind: 'expand-more' }]],
    [true, true, 40, true, [{ kind: 'load-more' }, { kind: 'collapse' }]],
    [true, true, 45, false, [{ kind: 'collapse' }]],
    [false, false, 10, false, []],
  ])('controls: shown all %s, expanded %s, %i items, more %s', (shownAll, expanded, count, more, controls) => {
    expect(listControls(shownAll, expanded, count, more)).toEqual(controls);
  });

  it.each([
    [false, 18, [{ kind: 'expand-rest', rest: 3 }]],
    [true, 18, [{ kind: 'collapse' }]],
    [false, 15, []],
  ] as const)('search controls: shown all %s, %i candidates', (shownAll, count, controls) => {
    expect(searchControls(shownAll, count)).toEqual(controls);
  });

  it('the empty-query seam takes up to 20 ready objects in turn from each type', async () => {
    const f = fakeApi();
    const d = new DirectoryStore(f.api);
    d.start();
    f.take('directory', ofType('customer')).resolve(page('customer', 0, 3, 3));
    f.take('directory', ofType('project')).resolve(page('project', 0, 20, 25));
    await flush();
    const rows = directorySeamRows(d.getState());
    expect(rows).toHaveLength(20);
    expect(rows.slice(0, 7).map((r) => r.id)).toEqual(['customer:customer0', 'project:project0', 'customer:customer1', 'project:project1', 'customer:customer2', 'project:project2', 'project:project3']);
    expect(rows[0]).toMatchObject({ type: 'object', title: 'customer0' });
  });
});
