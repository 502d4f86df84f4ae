import { describe, expect, it, vi } from 'vitest';
import { Observable } from '../store';
import { initialWorkspaceState, type WorkspaceState } from '../workspace/types';
import { normalizeSnapshot } from '../reducer';
import { RuntimeSkills } from './runtimeSkills';

class Store extends Observable<WorkspaceState> {
  listSkills = vi.fn(async (_o?: unknown): Promise<unknown> => [{ name: 'weekly-brief' }]);
  api = { listSkills: (o?: unknown) => this.listSkills(o) };
  set(patch: Partial<WorkspaceState>) { this.setState(patch); }
}

const ready: Partial<WorkspaceState> = {
  runtimeStatus: 'ready', screen: 'intake', profile: { user_id: 'u1' } as WorkspaceState['profile'],
  deploymentBinding: { status: 'bound', deployment_id: 'd1' } as WorkspaceState['deploymentBinding'],
};
const identity = (s: WorkspaceState) => String(s.profile?.user_id ?? '');
const settle = () => new Promise((r) => { setTimeout(r, 0); });

function follow(initial: Partial<WorkspaceState>) {
  const store = new Store({ ...initialWorkspaceState('intake'), ...initial });
  const skills = new RuntimeSkills();
  const stop = skills.follow(store, identity);
  return { store, skills, stop };
}

describe('the runtime skill list', () => {
  it.each([
    ['the runtime is not ready', { ...ready, runtimeStatus: 'booting' }],
    ['the sign-in screen shows', { ...ready, screen: 'login' }],
    ['the device is not bound', { ...ready, deploymentBinding: { status: 'unbound' } }],
    ['no binding is known', { ...ready, deploymentBinding: null }],
  ] as Array<[string, Partial<WorkspaceState>]>)('is not read while %s', async (_n, state) => {
    const { store, skills } = follow(state as Partial<WorkspaceState>);
    await settle();
    expect(store.listSkills).not.toHaveBeenCalled();
    expect(skills.getState().list).toBeNull();
  });

  it('is read once per user and runtime, however often the store changes, and dropped on sign-out', async () => {
    const { store, skills, stop } = follow(ready);
    await settle();
    expect(skills.getState().list).toEqual([{ name: 'weekly-brief' }]);
    store.set({ toastMessage: '好' });
    store.set({ activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'done' } }) });
    expect(store.listSkills).toHaveBeenCalledTimes(1);
    store.set({ activeSnapshot: normalizeSnapshot({ session: { session_id: 's2', agent_runtime: 'decision-poc' } }) });
    expect(store.listSkills).toHaveBeenLastCalledWith({ agent_runtime: 'decision-poc' });
    store.set({ profile: { user_id: 'u2' } as WorkspaceState['profile'] });
    expect(store.listSkills).toHaveBeenCalledTimes(3);
    store.set({ screen: 'login' });
    expect(skills.getState().list).toBeNull();
    stop();
    store.set({ screen: 'intake' });
    expect(store.listSkills).toHaveBeenCalledTimes(3);
  });

  it('a reply for an earlier user is dropped; a failed read keeps the list', async () => {
    const { store, skills } = follow(ready);
    await settle();
    let late!: (v: unknown) => void;
    store.listSkills.mockImplementationOnce(() => new Promise((r) => { late = r; }));
    store.set({ profile: { user_id: 'u2' } as WorkspaceState['profile'] });
    store.listSkills.mockImplementationOnce(async () => [{ name: 'for-u3' }]);
    store.set({ profile: { user_id: 'u3' } as WorkspaceState['profile'] });
    await settle();
    late([{ name: 'for-u2' }]);
    await settle();
    expect(skills.getState().list).toEqual([{ name: 'for-u3' }]);
    store.listSkills.mockRejectedValueOnce(new Error('down'));
    store.set({ profile: { user_id: 'u4' } as WorkspaceState['profile'] });
    await settle();
    expect(skills.getState().list).toEqual([{ name: 'for-u3' }]);
  });
});
