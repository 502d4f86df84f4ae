import { describe, expect, it } from 'vitest';
import { Observable } from '../../shared/store';
import { bookmarksOf, WorkbenchHolder } from './workbench';
import { runtimeText } from '../../shared/displayText';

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
  it('is made with the identity key, fills the search categories, and goes whole with it (conversation too)', async () => {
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
    first.session.selectCandidate({ object_ref: { type: 'project', id: 'p1', binding_digest: 'd' }, display_name: runtimeText('储能') });
    const read = f.pending.find((p) => p.cmd === 'read')!;
    holder.setConversation({ query: '储能', sessionId: 's-1' });
    shell.update({ identityKey: 'company-b' });
    const second = holder.getState().current!;
    expect(second).not.toBe(first);
    expect(second.projectDetails.size).toBe(0);
    expect(holder.getState().conversation).toBeNull();
    read.resolve({ status: 'ready', brief: { object_header: { type: 'project', id: 'p1' } } });
    await flush();
    expect(first.session.getState().brief).toBeNull();
    expect(second.session.getState().brief).toBeNull();
  });

  it('reads the entries of the identity overview, follows its changes and switches with the identity', () => {
    class FakeOverview extends Observable<{ overview: { entries: Array<{ id: string; title: string }>; parseFailed?: boolean } | null }> {
      mapped: Array<[string, string]> = [];
      reloads = 0;
      constructor() { super({ overview: null }); }
      set(entries: Array<{ id: string; title: string }>, parseFailed = false) { this.setState({ overview: { entries, parseFailed } }); }
      reload() { this.reloads++; return Promise.resolve(); }
      mapConversation(entryId: string, sessionId: string) { this.mapped.push([entryId, sessionId]); }
    }
    const overviews = new Map([['company-a', new FakeOverview()], ['company-b', new FakeOverview()]]);
    const holder = new WorkbenchHolder(fakeApi().api);
    const shell = new FakeShell();
    const stop = holder.attach(shell, (key) => overviews.get(key)!);
    shell.update({ identityKey: 'company-a' });
    const a = overviews.get('company-a')!;
    expect(holder.currentEntries()).toEqual([]);

    // An entry arriving after the object was opened still matches it.
    const revision = holder.getState().entriesRevision;
    a.set([{ id: 'e1', title: '远航物流续约' }]);
    expect(holder.getState().entriesRevision).toBeGreaterThan(revision);
    holder.getState().current!.session.selectCandidate({ object_ref: { type: 'opportunity', id: 'o1', binding_digest: '' }, display_name: runtimeText('远航物流续约') });
    expect(holder.getState().current!.session.matchingEntry()?.id).toBe('e1');
    holder.mapEntryConversation('e1', 's-9');
    holder.reloadEntries();
    expect([a.mapped, a.reloads]).toEqual([[['e1', 's-9']], 1]);
    a.set([], true);
    expect(holder.getState().overviewUnreadable).toBe(true);

    // Another company reads its own overview; the first one's changes no longer count.
    shell.update({ identityKey: 'company-b' });
    expect(holder.currentEntries()).toEqual([]);
    expect(holder.getState().overviewUnreadable).toBe(false);
    const after = holder.getState().entriesRevision;
    a.set([{ id: 'e2', title: '星河零售试点' }]);
    expect(holder.getState().entriesRevision).toBe(after);
    stop();
    expect(holder.currentEntries()).toEqual([]);
  });

  it('bookmarks come as a list or a reply holding items; malformed ones are left out', () => {
    const b = { object_ref: { type: 'customer', id: 'c1', binding_digest: '' }, display_name: '远航物流' };
    expect(bookmarksOf({ items: [b, { display_name: 'x' }] })).toEqual([b]);
    expect(bookmarksOf([b])).toEqual([b]);
    expect(bookmarksOf(null)).toEqual([]);
    // A name is kept as shown, without controls and direction characters; none at all reads as the id.
    expect(bookmarksOf([{ ...b, display_name: '\u202e远航\u0007物流\u0085' }, { object_ref: { type: 'customer', id: 'c2' } }]).map((x) => x.display_name))
      .toEqual(['远航物流', 'c2']);
  });
});
