import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { SearchField } from './search';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A classic store whose searches wait until the test answers them, in any order. */
function setup() {
  const calls: Array<{ query: string; ok: (v: unknown) => void; fail: (e: unknown) => void }> = [];
  const api = {
    subscribeSession: () => () => {},
    searchWorkspace: vi.fn((query: string) => new Promise((ok, fail) => calls.push({ query, ok, fail }))),
  };
  const store = new WorkspaceStore({ api: api as unknown as DesktopApi, variant: 'classic', log: () => {} });
  const field = new SearchField(store);
  const ids = () => store.getState().searchResults.map((r) => r.id);
  return { store, field, calls, api, ids };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe('classic sidebar search', () => {
  it('runs 180 ms after the last keystroke, with the field as typed', async () => {
    const { field, api } = setup();
    field.input('华');
    await vi.advanceTimersByTimeAsync(179);
    field.input('华东 ');
    await vi.advanceTimersByTimeAsync(179);
    expect(api.searchWorkspace).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.searchWorkspace.mock.calls).toEqual([['华东 ']]);
  });

  it.each([
    ['replies in reverse order: the newer applies', (c: ReturnType<typeof setup>['calls']) => {
      c[1].ok([{ id: 'new' }]);
      c[0].ok([{ id: 'old' }]);
    }, 'ready', ['new']],
    ['an older failure after a newer success changes nothing', (c: ReturnType<typeof setup>['calls']) => {
      c[1].ok([{ id: 'new' }]);
      c[0].fail('timeout');
    }, 'ready', ['new']],
    ['a newer failure after an older success fails', (c: ReturnType<typeof setup>['calls']) => {
      c[0].ok([{ id: 'old' }]);
      c[1].fail('timeout');
    }, 'failed', []],
  ] as const)('%s', async (_, answer, status, want) => {
    const t = setup();
    t.field.input('a');
    await vi.advanceTimersByTimeAsync(180);
    t.field.input('ab');
    await vi.advanceTimersByTimeAsync(180);
    expect(t.calls.map((c) => c.query)).toEqual(['a', 'ab']);
    answer(t.calls);
    await flush();
    expect(t.store.getState().searchStatus).toBe(status);
    expect(t.ids()).toEqual(want);
  });

  it.each([
    ['clearing the field', (f: SearchField) => f.clear()],
    ['typing it blank', (f: SearchField) => f.input('   ')],
  ])('%s voids the search in flight and sends nothing', async (_, blank) => {
    const t = setup();
    t.field.input('华东');
    await vi.advanceTimersByTimeAsync(180);
    blank(t.field);
    expect(t.store.getState().searchStatus).toBe('idle');
    t.calls[0].ok([{ id: 'late' }]);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.store.getState()).toMatchObject({ searchStatus: 'idle', searchResults: [] });
    expect(t.api.searchWorkspace).toHaveBeenCalledTimes(1);
  });

  it('new text drops the results of the old text and voids its search at once', async () => {
    const t = setup();
    t.field.input('华');
    await vi.advanceTimersByTimeAsync(180);
    t.calls[0].ok([{ id: 'old' }]);
    await flush();
    expect(t.ids()).toEqual(['old']);
    t.field.input('华东');
    expect(t.store.getState()).toMatchObject({ searchStatus: 'idle', searchResults: [] });
    t.field.input('华东区');
    await vi.advanceTimersByTimeAsync(180);
    t.calls[1].ok([{ id: 'new' }]);
    await flush();
    expect(t.ids()).toEqual(['new']);
  });

  it('a keystroke pending when the field is cleared never runs', async () => {
    const t = setup();
    t.field.input('华东');
    await vi.advanceTimersByTimeAsync(100);
    t.field.clear();
    await vi.advanceTimersByTimeAsync(500);
    expect(t.api.searchWorkspace).not.toHaveBeenCalled();
  });

  it('Esc clears a field with text, voids its search and closes the drop-down; on an empty field it is the page\'s', async () => {
    const t = setup();
    t.field.input('华东');
    await vi.advanceTimersByTimeAsync(180);
    expect(t.field.escape()).toBe(true);
    expect(t.field.getState()).toEqual({ text: '', open: false });
    t.calls[0].ok([{ id: 'late' }]);
    await flush();
    expect(t.store.getState()).toMatchObject({ searchStatus: 'idle', searchResults: [] });
    expect(t.field.escape()).toBe(false);
  });

  it('folded by a click elsewhere: the text stays, a late reply does not open it, focus does', async () => {
    const t = setup();
    t.field.input('华东');
    await vi.advanceTimersByTimeAsync(180);
    t.field.dismiss();
    t.calls[0].ok([{ id: 'r1' }]);
    await flush();
    expect(t.field.getState()).toEqual({ text: '华东', open: false });
    t.field.focus();
    t.field.settle(t.store.getState().searchStatus);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.field.getState().open).toBe(true);
    expect(t.ids()).toEqual(['r1']);
    expect(t.api.searchWorkspace).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['open, results forgotten by the page: searches the text again', true, 1],
    ['folded: waits until the field is back in use', false, 0],
  ])('%s', async (_, open, searches) => {
    const t = setup();
    t.field.input('华东');
    await vi.advanceTimersByTimeAsync(180);
    t.calls[0].ok([{ id: 'r1' }]);
    await flush();
    if (!open) t.field.dismiss();
    t.store.clearSearch(); // the page went to another screen
    t.field.settle(t.store.getState().searchStatus);
    await vi.advanceTimersByTimeAsync(180);
    expect(t.calls.slice(1).map((c) => c.query)).toEqual(searches ? ['华东'] : []);
  });

  it('a search still waiting for the typing to pause is not run twice', async () => {
    const t = setup();
    t.field.input('华东');
    t.field.settle('idle');
    await vi.advanceTimersByTimeAsync(180);
    expect(t.api.searchWorkspace).toHaveBeenCalledTimes(1);
  });
});
