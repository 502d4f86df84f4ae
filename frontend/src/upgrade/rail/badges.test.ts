import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { systemClock } from '../../shared/clock';
import { BadgeService, pendingFlowCount, UNREAD_SHARED_REQUEST } from './badges';

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, no) => { resolve = ok; reject = no; });
  return { promise, resolve, reject };
}

function harness(over: { flows?: () => Promise<unknown>; materials?: () => Promise<unknown>; jobs?: () => Promise<Array<{ status?: unknown }> | null> } = {}) {
  const api = {
    listBusinessFlows: vi.fn(over.flows ?? (async () => ({ flows: [{}, {}] }))),
    listBusinessMaterials: vi.fn(over.materials ?? (async () => ({ total: 3 }))),
  };
  const jobs = vi.fn(over.jobs ?? (async () => [{ status: 'transcribing' }, { status: 'completed' }]));
  const seen = { flows: [] as Array<number | null>, materials: [] as Array<number | null> };
  const service = new BadgeService(api, jobs, systemClock, { flows: (n) => seen.flows.push(n), materials: (n) => seen.materials.push(n) });
  return { api, jobs, seen, service };
}

describe('badge service', () => {
  it('loads both counts for a context, then every 10 s; none before sign-in', async () => {
    const h = harness();
    h.service.setContext(null);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.api.listBusinessFlows).not.toHaveBeenCalled();
    h.service.setContext('u1');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.seen).toEqual({ flows: [2], materials: [4] });
    expect(h.api.listBusinessFlows).toHaveBeenCalledWith('pending');
    expect(h.api.listBusinessMaterials).toHaveBeenCalledWith(UNREAD_SHARED_REQUEST);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.api.listBusinessFlows).toHaveBeenCalledTimes(2);
    h.service.dispose();
  });

  it.each([
    ['flows fail', { flows: async () => { throw new Error('x'); } }, null, 4],
    ['materials fail', { materials: async () => { throw new Error('x'); } }, 2, null],
    ['recordings fail', { jobs: async () => { throw new Error('x'); } }, 2, null],
    ['recordings unreadable', { jobs: async () => null }, 2, null],
    ['a reply without a count', { flows: async () => ({}), materials: async () => ({ items: [] }) }, null, null],
  ])('%s: no badge', async (_, over, flows, materials) => {
    const h = harness(over);
    h.service.setContext('u1');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.seen.flows.at(-1)).toBe(flows);
    expect(h.seen.materials.at(-1)).toBe(materials);
    h.service.dispose();
  });

  it('keeps one refresh in flight and drops one that answers after the context changed', async () => {
    const slow = deferred<unknown>();
    let first = true;
    const h = harness({ flows: () => (first ? ((first = false), slow.promise) : Promise.resolve({ flows: [1] })) });
    h.service.setContext('u1');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.api.listBusinessFlows).toHaveBeenCalledTimes(1);
    h.service.setContext('u2');
    slow.resolve({ flows: [1, 2, 3, 4, 5] });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.seen.flows).toEqual([1]);
    h.service.dispose();
  });

  it('a focus counts only after 3 s without input; a synchronisation always does', async () => {
    const h = harness();
    h.service.setContext('u1');
    await vi.advanceTimersByTimeAsync(0);
    const calls = () => h.api.listBusinessMaterials.mock.calls.length;
    const start = calls();
    h.service.input();
    await vi.advanceTimersByTimeAsync(2_999);
    h.service.focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toBe(start);
    await vi.advanceTimersByTimeAsync(1);
    h.service.focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toBe(start + 1);
    h.service.workspaceSynced();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toBe(start + 2);
    h.service.dispose();
  });

  it('reads a total when there is one, else counts the flows', () => {
    expect([{ total: 120, flows: [] }, { flows: [1] }, null, { flows: 'x' }].map(pendingFlowCount)).toEqual([120, 1, null, null]);
  });
});
