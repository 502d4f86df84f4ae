import { describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from '../frame/controller';
import { openAttentionItem, openFromHome, startClassicS2mReview } from './open';
import { read } from '../../test/runtimeTexts';
import type { Entry } from '../../shared/overview/model';

const s2m = { item_id: 'a1', title: '标准件修改', destination: { kind: 's2m', s2m_inbox_item_id: 'x1' } };

describe('opening an attention item', () => {
  it.each([
    ['a conversation item opens its detail', { item_id: 'c1', destination: { kind: 'conversation' } }, async () => [], null, false],
    ['an object item opens its detail while there is no workbench', { item_id: 'o1', destination: { kind: 'object', object_type: 'customer', object_id: 'c9' } }, async () => [], null, false],
    ['an S2M item that matches nothing', s2m, async () => ({ items: [{ item_id: 'other' }] }), '该S2M事项当前不可处理，可能已完成、撤回或不再对你可见。', false],
    ['an S2M item that matches twice', s2m, async () => [{ item_id: 'x1' }, { item_id: 'x1' }], '该S2M事项当前不可处理，可能已完成、撤回或不再对你可见。', false],
    ['an S2M inbox that cannot be read', s2m, async () => { throw new Error('down'); }, 'S2M事项暂时无法读取，请稍后再试。', false],
    ['an S2M item that matches once starts its review', s2m, async () => ({ items: [{ item_id: 'x1' }] }), null, true],
  ] as const)('%s', async (_, item, s2mInbox, error, review) => {
    const openDetail = vi.fn();
    const startS2mReview = vi.fn();
    await openAttentionItem(item as never, { s2mInbox, openDetail, startS2mReview });
    if (review) {
      expect(startS2mReview).toHaveBeenCalledWith({ item_id: 'x1' });
      expect(openDetail).not.toHaveBeenCalled();
    } else {
      expect(openDetail).toHaveBeenCalledWith(item, error);
    }
  });
});

it('an object item opens in the workbench when the frame offers it', async () => {
  const item = { item_id: 'o1', destination: { kind: 'object', object_type: 'customer', object_id: 'c9' } };
  const openDetail = vi.fn();
  const openObject = vi.fn();
  await openAttentionItem(item as never, { s2mInbox: async () => [], openDetail, openObject });
  expect(openObject).toHaveBeenCalledWith(item, 'customer', 'c9');
  expect(openDetail).not.toHaveBeenCalled();
});

describe('the S2M review run from the home screen', () => {
  const suggestion = {
    item_id: 'x1', kind: 'feedback_signal', signal_id: 'sig-3', solution_codes: ['S7'], summary: '报价模板缺少运维条款',
    standardization_review: { standardization_disposition: 'update_standard' },
  };

  it('is hidden, intent n2p, mode "other", with the classic rules and claim prefix', async () => {
    const startRun = vi.fn(async () => null);
    await startClassicS2mReview(startRun, vi.fn())(suggestion);
    const [opts] = startRun.mock.calls[0] as unknown as [{ text: string; intentId: string; hidden: boolean }];
    expect(opts).toMatchObject({ intentId: 'n2p', hidden: true, files: [] });
    expect(opts.text).toContain('owner-material admission / owner_material_review');
    expect(opts.text).toContain('claim 以 s2m-resolve:sig-3:S7 开头');
    expect(opts.text).not.toContain('s2m_materials 正式路径');
  });

  it('a failure is a toast with its message', async () => {
    const toast = vi.fn();
    await startClassicS2mReview(async () => { throw new Error('运行时正忙'); }, toast)(suggestion);
    expect(toast).toHaveBeenCalledWith('改稿对话未能打开：运行时正忙');
  });
});

describe('an S2M item whose inbox read answers after the user went elsewhere', () => {
  function deferred<T>() {
    let resolve!: (v: T) => void;
    const promise = new Promise<T>((r) => { resolve = r; });
    return { promise, resolve };
  }
  const entry = read<Entry>({ id: 'e1', legacyId: '客户__e1', title: '华东', folderSlug: 'e1', group: '客户', meta: '', headline: '', bodyMarkdown: '', contextFiles: [] });

  function setup() {
    const inbox = deferred<unknown>();
    const slow = deferred<unknown>();
    const createSession = vi.fn(async () => ({ session: { session_id: 'review' } }));
    const store = new WorkspaceStore({
      api: {
        subscribeSession: () => () => {}, s2mInbox: () => inbox.promise, createSession,
        getSessionSnapshot: async (id: string) => (id === 'slow' ? slow.promise : { session: { session_id: id } }),
        listSessions: async () => [], listSessionGroups: async () => null, getWorkspaceOverview: async () => null,
      } as unknown as DesktopApi,
      variant: 'classic', log: () => {},
    });
    (store as unknown as { setState(p: object): void }).setState({ profile: { user_id: 'u1' }, screen: 'intake' });
    const frame = new FrameController(store, null, 1440);
    return { store, frame, inbox, createSession };
  }

  const matched = { items: [{ item_id: 'x1' }] };
  const unmatched = { items: [] };

  it.each([
    ['stayed on the home screen', matched, async () => {}, true],
    ['only resized the panels', matched, async ({ frame }: Ctx): Promise<void> => frame.collapse('left', true), true],
    ['opened another conversation, still loading', matched, async ({ frame }: Ctx): Promise<void> => void frame.openConversation('slow'), false],
    ['opened another conversation, already shown', matched, async ({ frame }: Ctx) => frame.openConversation('b'), false],
    ['opened the recordings page', matched, async ({ frame }: Ctx) => frame.openRecordings(), false],
    ['chose an entry', unmatched, async ({ frame }: Ctx) => frame.chooseEntry(entry), false],
    ['opened the recordings page (no match)', unmatched, async ({ frame }: Ctx) => frame.openRecordings(), false],
    ['signed in as someone else', matched,
      async ({ store }: Ctx) => (store as unknown as { setState(p: object): void }).setState({ profile: { user_id: 'u2' } }), false],
  ] as const)('the user %s', async (_, reply, move, acts) => {
    const ctx = setup();
    const opening = openFromHome(ctx.store, ctx.frame, s2m as never);
    await move(ctx);
    const before = ctx.frame.getState();
    ctx.inbox.resolve(reply);
    await opening;
    await new Promise((r) => setTimeout(r, 0));
    if (acts) {
      expect(ctx.createSession).toHaveBeenCalledTimes(1);
      expect(ctx.store.getState().activeSnapshot?.session.session_id).toBe('review');
      return;
    }
    expect(ctx.createSession).not.toHaveBeenCalled();
    expect(ctx.frame.getState()).toEqual(before);
    expect(ctx.store.getState().activeSnapshot?.session.session_id).not.toBe('review');
  });
});

type Ctx = { store: WorkspaceStore; frame: FrameController };

