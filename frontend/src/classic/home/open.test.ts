import { describe, expect, it, vi } from 'vitest';
import { openAttentionItem } from './open';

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
