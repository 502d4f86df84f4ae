import { describe, expect, it, vi } from 'vitest';
import type { AttentionItem, S2mLookup } from '../../shared/startPage/model';
import type { WorkspaceState } from '../../shared/workspace/types';
import { ShellStore } from '../shell/shellStore';
import { openAttentionItem, type AttentionHost } from './attention';
import { read } from '../../test/runtimeTexts';

const ITEM = read<AttentionItem>({ item_id: 'r1', title: '华东回款｜待复核', destination: { kind: 's2m', s2m_inbox_item_id: 'x1' } });
const OTHER = { item: { item_id: 'r2', title: '储能项目' }, error: null };

function world(lookup: S2mLookup<never>['kind']) {
  let state = { activeSnapshot: null } as unknown as WorkspaceState;
  const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
  shell.setIdentity('u1');
  let answer!: () => void;
  const host = {
    store: { getState: () => state, startRun: vi.fn(async () => null) },
    shell,
    feed: {
      lookupS2m: () => new Promise((r) => {
        answer = () => r(lookup === 'review' ? { kind: 'review', item: { item_id: 'x1', title: '回款' } } : { kind: 'unavailable', text: '该事项已处理或不可用' }) as never;
      }),
    },
    actions: { showObjects: vi.fn(), toast: vi.fn() },
  } satisfies AttentionHost;
  const open = (id: string | null) => { state = { activeSnapshot: id ? { session: { session_id: id } } : null } as unknown as WorkspaceState; };
  return { host, shell, open, answer: () => answer() };
}

type World = ReturnType<typeof world>;

// An S2M item is looked up in the inbox first; what the user opened meanwhile is not replaced by it.
describe('an S2M attention item found after a wait', () => {
  it.each<[string, (w: World) => void, boolean]>([
    ['stays on the start page', () => {}, true],
    ['opens a conversation', (w) => { w.shell.sessionOpened(null); w.open('s7'); }, false],
    ['opens 经营本体', (w) => w.shell.showObjects(null), false],
    ['opens another attention item', (w) => w.shell.update({ attentionItem: OTHER }), false],
    ['signs out', (w) => w.shell.setIdentity(null), false],
  ])('when the user %s', async (_name, move, acts) => {
    for (const lookup of ['review', 'unavailable'] as const) {
      const w = world(lookup);
      const pending = openAttentionItem(w.host, ITEM);
      move(w);
      const before = w.shell.getState().attentionItem;
      w.answer();
      await pending;
      expect(w.host.store.startRun.mock.calls.length).toBe(acts && lookup === 'review' ? 1 : 0);
      expect(w.shell.getState().attentionItem).toEqual(acts && lookup === 'unavailable' ? { item: ITEM, error: '该事项已处理或不可用' } : before);
    }
  });
});
