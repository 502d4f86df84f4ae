import { describe, expect, it, vi } from 'vitest';
import { openAttentionItem, startClassicS2mReview } from './open';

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
    await startClassicS2mReview(async () => { throw new Error('runtime busy'); }, toast)(suggestion);
    expect(toast).toHaveBeenCalledWith('改稿对话未能打开：runtime busy');
  });
});
