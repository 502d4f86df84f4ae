// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { WorkspaceState } from '../../shared/workspace/types';
import { stillHere } from '../shell/place';
import { ShellStore } from '../shell/shellStore';
import { addReference, useMaterialResolver } from './references';

const C = { category: 'shared' as const, kind: 'shared', id: 'm1', title: '报价单' };

function world() {
  let state = { activeSnapshot: { session: { session_id: 's1' } } } as unknown as WorkspaceState;
  const store = { getState: () => state };
  const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
  shell.setIdentity('u1');
  const open = (id: string | null) => { state = { activeSnapshot: id ? { session: { session_id: id } } : null } as unknown as WorkspaceState; };
  return { store, shell, open };
}

type World = ReturnType<typeof world>;

// A reference resolved after the user moved on would land in another draft: it is dropped, and nothing is toasted.
describe('a material referenced while its reference resolves', () => {
  it.each<[string, (w: World) => void, number]>([
    ['stays in the conversation', () => {}, 1],
    ['opens another conversation', (w) => { w.shell.sessionOpened(null); w.open('s7'); }, 0],
    ['opens 待办', (w) => w.shell.showTodo(), 0],
    ['opens an entry', (w) => w.shell.update({ activeEntry: { id: 'e1' } }), 0],
    ['signs out', (w) => { w.shell.setIdentity(null); w.open(null); }, 0],
  ])('when the user %s', async (_name, move, added) => {
    const w = world();
    let answer!: (r: { filePath: string }) => void;
    const addFiles = vi.fn();
    const pending = addReference(C, {
      resolve: () => new Promise((r) => { answer = r; }), here: stillHere(w.store, w.shell), addFiles,
    });
    move(w);
    answer({ filePath: '/w/报价单.xlsx' });
    expect(await pending).toBe(added === 1);
    expect(addFiles.mock.calls.length).toBe(added);
    if (added) expect(addFiles.mock.calls[0][0]).toMatchObject([{ id: 'material:shared:m1', name: '报价单.xlsx' }]);
  });

  it('a failure after the user moved on is not reported either', async () => {
    const w = world();
    const here = stillHere(w.store, w.shell);
    let fail!: (e: Error) => void;
    const pending = addReference(C, { resolve: () => new Promise((_r, j) => { fail = j; }), here, addFiles: vi.fn() });
    w.shell.showTodo();
    fail(new Error('下载失败'));
    expect(await pending).toBe(false);
    await expect(addReference(C, { resolve: async () => { throw new Error('下载失败'); }, here: () => true, addFiles: vi.fn() })).rejects.toThrow('下载失败');
  });
});

// A material dropped on the composer is resolved first; it goes into the draft it was dropped on.
describe('a material dropped on the composer', () => {
  it.each<[string, (w: World) => void, number]>([
    ['stays in the conversation', () => {}, 1],
    ['opens another conversation', (w) => { w.shell.sessionOpened(null); w.open('s7'); }, 0],
    ['signs out', (w) => { w.shell.setIdentity(null); w.open(null); }, 0],
  ])('when the user %s before it resolves', async (_name, move, files) => {
    const w = world();
    let answer!: () => void;
    const api = { resolveBusinessMaterialRef: () => new Promise((r) => { answer = () => r({ filePath: '/w/报价单.xlsx' }); }) };
    const runtime = { store: { ...w.store, api } } as unknown as UiRuntime;
    const { result } = renderHook(() => useMaterialResolver(runtime, w.shell));
    const pending = result.current({ kind: 'shared', id: 'm1' });
    move(w);
    answer();
    expect((await pending).length).toBe(files);
  });
});
