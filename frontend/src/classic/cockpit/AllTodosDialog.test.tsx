// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AllTodosDialog } from './AllTodosDialog';

afterEach(cleanup);

const items = [
  { id: 'a1', frontmatter: { title: '补报价', due_label: '周五', owner: '王敏', origin_conversation_id: 'sess-open' } },
  { id: 'a2', frontmatter: { title: '约验收', origin_conversation_id: 'sess-2' } },
  { id: 'a3', frontmatter: {} },
];

async function setup(fail: string | null) {
  const api = {
    listActionItems: vi.fn(async () => ({ items })),
    updateActionItemStatus: vi.fn(async () => { if (fail) throw new Error(fail); return {}; }),
  };
  const props = { onRevision: vi.fn(), onJump: vi.fn(), onClose: vi.fn() };
  await act(async () => {
    render(<AllTodosDialog api={api} revision={0} openConversationId="sess-open" {...props} />);
  });
  return { api, props };
}

describe('all pending to-dos', () => {
  it('rows: title or id, due and owner; no way back from the open conversation, a disabled one without an origin', async () => {
    const { props } = await setup(null);
    const rows = [...document.querySelectorAll('[data-key]')];
    expect(rows.map((r) => r.querySelector('strong')?.textContent)).toEqual(['补报价', '约验收', 'a3']);
    expect(rows[0].textContent).toContain('周五 · 王敏');
    expect(rows[0].querySelector('[title="回到相关对话"]')).toBeNull();
    expect(rows[1].querySelector('button[title="回到相关对话"]')).toHaveProperty('disabled', false);
    // Without an origin it is turned off, its reason reachable by pointer and keyboard, and a click goes nowhere.
    const off = rows[2].querySelector<HTMLButtonElement>('button[title="这条待办没有关联对话"]')!;
    expect(off.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(off);
    expect(props.onJump).not.toHaveBeenCalled();
  });

  it('a journal failure keeps the row with its text; the revision does not move', async () => {
    const t = await setup('sync_intent_journal_invalid: unreadable');
    await act(async () => { fireEvent.click(screen.getAllByRole('button', { name: '标记这条待办为已完成' })[1]); });
    const row = document.querySelector('[data-key="a2"]')!;
    expect(row.textContent).toContain('· 同步状态异常，未继续归档。请重试；若问题持续存在，请联系支持。');
    expect(t.props.onRevision).not.toHaveBeenCalled();
    expect(t.api.updateActionItemStatus).toHaveBeenCalledWith('a2', 'done', '用户在客户端标记完成');
  });

  it('completing removes the row and moves the revision; going back closes first, then jumps', async () => {
    const t = await setup(null);
    await act(async () => { fireEvent.click(screen.getAllByRole('button', { name: '标记这条待办为已完成' })[0]); });
    expect(document.querySelector('[data-key="a1"]')).toBeNull();
    expect(t.props.onRevision).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '回到相关对话' }));
    expect(t.props.onClose).toHaveBeenCalled();
    expect(t.props.onJump).toHaveBeenCalledWith(items[1]);
    expect(t.props.onClose.mock.invocationCallOrder[0]).toBeLessThan(t.props.onJump.mock.invocationCallOrder[0]);
  });
});
