import { describe, expect, it } from 'vitest';
import { stepName, WorkbenchSession, type WorkbenchApi } from './session';
import type { Candidate } from './types';
import { runtimeText } from '../displayText';

/** Calls recorded with their pending replies, answered by the test in any order. */
function fakeApi() {
  const calls: Array<{ method: string; args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  const record = (method: string) => (...args: unknown[]) => new Promise<unknown>((resolve, reject) => calls.push({ method, args, resolve, reject }));
  const api: WorkbenchApi = {
    resolveObjectWorkbench: record('resolve'),
    readObjectWorkbench: record('read'),
    searchWorkspaceAggregate: record('aggregate'),
  };
  const pending = (method: string, match?: (args: unknown[]) => boolean) => {
    const i = calls.findIndex((c) => c.method === method && (!match || match(c.args)));
    if (i < 0) throw new Error(`no pending ${method}`);
    return calls.splice(i, 1)[0];
  };
  return { api, calls, pending };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const cand = (type: string, id: string, name: string): Candidate => ({ object_ref: { type, id, binding_digest: 'd1' }, display_name: runtimeText(name) });
const brief = (type: string, id: string, name: string) => ({ status: 'ready', brief: { object_header: { type, id, display_name: name } } });

function setup(opts: { destinationRule?: 'read' | 'resolve' } = {}) {
  const fake = fakeApi();
  let key: string | null = 'k1';
  const types: string[] = [];
  const toasts: string[] = [];
  const session = new WorkbenchSession({
    api: fake.api, identityKey: () => key, filters: () => ({ project_statuses: ['交付中'] }),
    entries: () => [{ id: 'e1', title: '华东能源', group: '客户', meta: 'KA', headline: '续约' }],
    onActiveType: (t) => types.push(t), toast: (t) => toasts.push(t), destinationRule: opts.destinationRule,
  });
  return { ...fake, session, types, toasts, setKey: (k: string | null) => { key = k; } };
}

describe('workbench session', () => {
  it('fast typing keeps only the last query\'s candidates', async () => {
    const t = setup();
    t.session.search('华');
    t.session.search('华东');
    t.pending('resolve', (a) => a[0] === '华东').resolve({ status: 'ready', candidates: [cand('customer', 'c1', '华东能源'), cand('customer', 'c2', '华东电网')] });
    await flush();
    t.pending('resolve', (a) => a[0] === '华').resolve({ status: 'ready', candidates: [cand('customer', 'c9', '华南')] });
    await flush();
    expect(t.session.getState().objectResolve?.candidates.map((c) => c.object_ref.id)).toEqual(['c1', 'c2']);
    expect(t.session.getState().selectedObjectRef).toBeNull();
  });

  it('selects and reads a single ready candidate on the next tick, with the filters sent', async () => {
    const t = setup();
    t.session.search('华东能源');
    const resolve = t.pending('resolve');
    expect(resolve.args[1]).toEqual({ project_statuses: ['交付中'] });
    resolve.resolve({ status: 'ready', candidates: [cand('project', 'p1', '华东能源')] });
    await flush();
    expect(t.session.getState().selectedObjectRef?.id).toBe('p1');
    expect(t.types).toEqual(['project']);
    t.pending('read').resolve(brief('project', 'p1', '华东能源'));
    await flush();
    expect(t.session.getState().brief?.object_header?.id).toBe('p1');
  });

  it('a read that returns after another object was chosen is ignored', async () => {
    const t = setup();
    t.session.selectCandidate(cand('project', 'p1', 'A'));
    t.session.selectCandidate(cand('project', 'p2', 'B'));
    t.pending('read', (a) => (a[0] as { id: string }).id === 'p1').resolve(brief('project', 'p1', 'A'));
    await flush();
    expect(t.session.getState().brief).toBeNull();
    expect(t.session.getState().briefLoading).toBe(true);
    t.pending('read').resolve(brief('project', 'p2', 'B'));
    await flush();
    expect(t.session.getState().brief?.object_header?.id).toBe('p2');
  });

  it('drops every reply after the identity changed', async () => {
    const t = setup();
    t.session.selectCandidate(cand('customer', 'c1', '华东能源'));
    t.setKey('k2');
    t.pending('read').resolve(brief('customer', 'c1', '华东能源'));
    t.pending('aggregate').resolve({ sessions: [{ id: 's1', title: 'x' }] });
    await flush();
    expect(t.session.getState()).toMatchObject({ brief: null, result: null, loading: true });
  });

  it.each([
    ['not ready', { status: 'unavailable' }],
    ['ready without a brief', { status: 'ready' }],
    ['a failed read', new Error('boom')],
  ])('%s cannot be opened', async (_name, reply) => {
    const t = setup();
    t.session.selectCandidate(cand('customer', 'c1', 'X'));
    const read = t.pending('read');
    if (reply instanceof Error) read.reject(reply); else read.resolve(reply);
    await flush();
    expect(t.session.getState().objectResolve).toMatchObject({ status: 'unavailable', reason: '暂时打不开这个经营对象' });
    expect(t.session.getState().briefLoading).toBe(false);
  });

  it('selecting makes the display name the query and gathers signals with the matching entry first', async () => {
    const t = setup();
    t.session.selectCandidate(cand('customer', 'c1', '华东能源'), ['旧查询']);
    expect(t.pending('aggregate').args[0]).toBe('华东能源');
    const s = t.session.getState();
    expect(s.query).toBe('华东能源');
    expect(s.trail).toEqual(['旧查询']);
    expect(t.types).toEqual(['customer']);
    t.calls.length = 0;
    t.session.selectCandidate(cand('customer', 'c1', '华东能源'));
    t.pending('aggregate').resolve({ sessions: [{ id: 's1', title: '续约' }], materials: [{ id: 'm1', title: '合同' }] });
    await flush();
    expect(t.session.getState().personalSignals.map((p) => [p.signal_id, p.summary])).toEqual([
      ['operating_overview:e1', '客户 · KA · 续约'], ['session:s1', ''], ['material:m1', ''],
    ]);
  });

  it('an attention destination is read directly here and resolved and filtered in the other UI', async () => {
    const direct = setup();
    direct.session.search('华东能源', [], { object_ref: { type: 'customer', id: 'c1' } });
    expect(direct.calls.map((c) => c.method).sort()).toEqual(['aggregate', 'read']);
    expect(direct.pending('read').args[0]).toEqual({ type: 'customer', id: 'c1', binding_digest: '' });

    const filtered = setup({ destinationRule: 'resolve' });
    filtered.session.search('华东', [], { object_ref: { type: 'customer', id: 'c2' } });
    filtered.pending('resolve').resolve({ status: 'ready', candidates: [cand('customer', 'c1', '华东能源'), cand('customer', 'c2', '华东电网')] });
    await flush();
    expect(filtered.session.getState().selectedObjectRef?.id).toBe('c2');
  });

  it('a destination resolved in place runs no aggregate search, and any count but one matching is unavailable', async () => {
    for (const [candidates, status] of [[[cand('customer', 'c1', '华东能源')], 'unavailable'], [[cand('customer', 'c2', 'A'), cand('customer', 'c2', 'B')], 'unavailable'], [[cand('customer', 'c2', '华东电网')], 'ready']] as const) {
      const t = setup({ destinationRule: 'resolve' });
      t.session.search('华东', [], { object_ref: { type: 'customer', id: 'c2' } });
      expect(t.session.getState().loading).toBe(false);
      t.pending('resolve').resolve({ status: 'ready', candidates });
      await flush();
      expect(t.calls.some((c) => c.method === 'aggregate')).toBe(false);
      const resolved = t.session.getState().objectResolve;
      expect([resolved?.status, resolved?.status === 'unavailable' ? resolved.reason : 'object_ready']).toEqual([status, status === 'ready' ? 'object_ready' : 'object_unavailable']);
    }
  });

  describe('related objects', () => {
    const cases: Array<[string, { kind?: string | null; id?: string | null; name: string }, unknown, string | null, unknown]> = [
      ['an id opens directly with the current digest', { kind: 'projects', id: 'p7', name: '储能二期' }, null, null, { type: 'project', id: 'p7', binding_digest: 'd1' }],
      ['sales orders open as orders', { kind: 'sales_orders', id: 'o1', name: 'SO-1' }, null, null, { type: 'order', id: 'o1', binding_digest: 'd1' }],
      ['no id: the one candidate of that type with that name, ignoring case', { kind: 'customer', name: 'acme' },
        { status: 'ready', candidates: [cand('opportunity', 'x', 'ACME'), cand('customer', 'c5', 'ACME')] }, null, { type: 'customer', id: 'c5', binding_digest: 'd1' }],
      ['no id and two matches', { kind: 'customer', name: 'acme' },
        { status: 'ready', candidates: [cand('customer', 'c5', 'ACME'), cand('customer', 'c6', 'acme')] }, '暂时无法直接打开「acme」', { type: 'customer', id: 'c1', binding_digest: 'd1' }],
      ['a kind that opens nothing', { kind: 'payments', id: 'x', name: '回款 1' }, null, '暂时无法直接打开「回款 1」', { type: 'customer', id: 'c1', binding_digest: 'd1' }],
    ];
    it.each(cases)('%s', async (_name, related, resolveReply, toast, selected) => {
      const t = setup();
      t.session.selectCandidate(cand('customer', 'c1', '华东能源'), ['a', 'b', 'c', 'd', 'e']);
      t.calls.length = 0;
      const done = t.session.openRelated(related);
      if (resolveReply) t.pending('resolve').resolve(resolveReply);
      expect(await done).toBe(toast);
      expect(t.toasts).toEqual(toast ? [toast] : []);
      expect(t.session.getState().selectedObjectRef).toEqual(selected);
      if (!toast) {
        expect(t.session.getState().trail).toEqual(['b', 'c', 'd', 'e', cand('customer', 'c1', '华东能源')]);
        expect(t.session.getState().query.toLowerCase()).toBe(related.name.toLowerCase());
      }
    });

    it('without a kind the name is searched; back returns along the trail, then clears', async () => {
      const t = setup();
      t.session.search('第一');
      t.session.openRelated({ name: '第二' });
      expect(t.session.getState()).toMatchObject({ query: '第二', trail: ['第一'] });
      t.session.back();
      expect(t.session.getState()).toMatchObject({ query: '第一', trail: [] });
      t.session.back();
      expect(t.session.getState()).toMatchObject({ query: '', trail: [], loading: false });
    });
  });

  describe('back along the trail', () => {
    // Each case leaves the page as the step it names, then opens a related project and goes back.
    type Step = (t: ReturnType<typeof setup>) => Promise<void>;
    const searchedTo = (candidates: Candidate[], read?: 'fails'): Step => async (t) => {
      t.session.search('远航物流仓储调度');
      t.pending('resolve').resolve({ status: 'ready', candidates });
      await flush();
      if (candidates.length !== 1) return;
      const pending = t.pending('read');
      if (read === 'fails') pending.reject(new Error('read failed')); else pending.resolve(brief('opportunity', 'o2', '远航物流仓储调度（二期）'));
      await flush();
    };
    const three = [cand('opportunity', 'o2', '远航物流仓储调度'), cand('project', 'p2', '远航物流仓储调度'), cand('customer', 'c2', '远航物流仓储')];
    const cases: Array<[string, Step, 'object' | 'query', string]> = [
      ['a related object opened by id is reopened, not searched', async (t) => {
        t.session.selectCandidate(cand('customer', 'c1', '远航物流'));
        t.pending('read').resolve(brief('customer', 'c1', '远航物流'));
        await flush();
        await t.session.openRelated({ kind: 'opportunities', id: 'o2', name: '远航物流仓储调度' });
        t.pending('read').resolve(brief('opportunity', 'o2', '远航物流仓储调度'));
        await flush();
      }, 'object', '远航物流仓储调度'],
      ['a search that opened its one candidate is reopened by the name its brief gives', searchedTo([three[0]]), 'object', '远航物流仓储调度（二期）'],
      ['a choice among several stays a query', searchedTo(three), 'query', '远航物流仓储调度'],
      ['an object that could not be read stays a query', searchedTo([three[0]], 'fails'), 'query', '远航物流仓储调度'],
    ];
    it.each(cases)('%s', async (_name, arrive, kind, name) => {
      const t = setup();
      await arrive(t);
      const before = t.session.getState();
      await t.session.openRelated({ kind: 'projects', id: 'p9', name: '仓储调度项目' });
      const step = t.session.getState().trail.at(-1)!;
      expect(stepName(step)).toBe(name);
      t.calls.length = 0;
      t.session.back();
      const after = t.session.getState();
      expect(after.trail).toEqual(before.trail);
      if (kind === 'object') {
        expect(t.calls.map((c) => c.method).sort()).toEqual(['aggregate', 'read']);
        expect(t.pending('read').args[0]).toEqual(before.selectedObjectRef);
        expect(after).toMatchObject({ query: name, selectedObjectRef: before.selectedObjectRef });
      } else {
        expect(t.pending('resolve').args[0]).toBe('远航物流仓储调度');
        expect(after.selectedObjectRef).toBeNull();
      }
    });
  });
});
