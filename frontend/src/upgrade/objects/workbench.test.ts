import { describe, expect, it } from 'vitest';
import { Observable } from '../../shared/store';
import { bookmarksOf, WorkbenchHolder } from './workbench';

class FakeShell extends Observable<{ identityKey: string | null; directoryCategories: unknown[][] }> {
  constructor() {
    super({ identityKey: null, directoryCategories: [] });
  }
  update(patch: Partial<{ identityKey: string | null; directoryCategories: unknown[][] }>) {
    this.setState(patch);
  }
}

function fakeApi() {
  const pending: Array<{ cmd: string; args: unknown[]; resolve: (v: unknown) => void }> = [];
  const rec = (cmd: string) => (...args: unknown[]) => new Promise<unknown>((resolve) => pending.push({ cmd, args, resolve }));
  return {
    pending,
    api: {
      listObjectWorkbenchDirectory: rec('directory'), resolveObjectWorkbench: rec('resolve'),
      readObjectWorkbench: rec('read'), searchWorkspaceAggregate: rec('aggregate'),
    } as never,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the workbench of an identity', () => {
  it('is made with the identity key, fills the search categories, and goes whole with it', async () => {
    const f = fakeApi();
    const holder = new WorkbenchHolder(f.api);
    const shell = new FakeShell();
    holder.attach(shell);
    expect(holder.getState().current).toBeNull();
    shell.update({ identityKey: 'company-a' });
    const first = holder.getState().current!;
    expect(f.pending.filter((p) => p.cmd === 'directory')).toHaveLength(4);
    f.pending.find((p) => p.cmd === 'directory' && p.args[0] === 'project')!.resolve({
      status: 'ready', items: [{ object_ref: { type: 'project', id: 'p1', binding_digest: 'd' }, display_name: '储能' }], total: 1,
    });
    await flush();
    expect(shell.getState().directoryCategories.map((c) => c.length)).toEqual([0, 0, 1, 0]);
    expect(holder.searchSeam().map((r) => r.id)).toEqual(['project:p1']);

    // A read in flight when the company changes never shows, and the project detail cache goes with the old workbench.
    first.projectDetails.set('p1', { status: 'ready', project_id: 'p1' });
    first.session.selectCandidate({ object_ref: { type: 'project', id: 'p1', binding_digest: 'd' }, display_name: '储能' });
    const read = f.pending.find((p) => p.cmd === 'read')!;
    shell.update({ identityKey: 'company-b' });
    const second = holder.getState().current!;
    expect(second).not.toBe(first);
    expect(second.projectDetails.size).toBe(0);
    read.resolve({ status: 'ready', brief: { object_header: { type: 'project', id: 'p1' } } });
    await flush();
    expect(first.session.getState().brief).toBeNull();
    expect(second.session.getState().brief).toBeNull();
  });

  it('bookmarks come as a list or a reply holding items; malformed ones are left out', () => {
    const b = { object_ref: { type: 'customer', id: 'c1', binding_digest: '' }, display_name: '远航物流' };
    expect(bookmarksOf({ items: [b, { display_name: 'x' }] })).toEqual([b]);
    expect(bookmarksOf([b])).toEqual([b]);
    expect(bookmarksOf(null)).toEqual([]);
  });
});
