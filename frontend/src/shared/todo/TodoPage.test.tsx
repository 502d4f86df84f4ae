// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TodoPage } from './TodoPage';

afterEach(cleanup);

const api = (items: number, notifications: number) => ({
  listActionItems: vi.fn(async () => ({ items: Array.from({ length: items }, (_, i) => ({ id: `a${i}`, frontmatter: { title: `待办 ${i}` } })) })),
  listBusinessFlows: vi.fn(async () => ({ flows: [] })),
  listNotifications: vi.fn(async () => ({ notifications: Array.from({ length: notifications }, (_, i) => ({ notification_id: `n${i}`, title: `通知 ${i}` })) })),
  markNotificationRead: vi.fn(async () => ({})),
  archiveNotification: vi.fn(async () => ({})),
  updateActionItemStatus: vi.fn(async () => ({})),
});

describe('a long list on the to-do page', () => {
  it('shows a page of rows and a page more for each press, each list from its first page', async () => {
    render(<TodoPage api={api(250, 120)} revision={0} onRevision={vi.fn()} onOpenConversation={vi.fn()} onOpenFlow={vi.fn()} />);
    await act(async () => {});
    const rows = () => screen.getByTestId('todo-page').querySelectorAll('.q-todo-row').length;
    expect(rows()).toBe(100);
    fireEvent.click(screen.getByText('展开更多（还有 150 条）'));
    expect(rows()).toBe(200);
    fireEvent.click(screen.getByText('展开更多（还有 50 条）'));
    expect(rows()).toBe(250);
    expect(screen.queryByText(/展开更多/)).toBeNull();
    // Another list starts from its first page.
    fireEvent.click(screen.getByRole('button', { name: /^通知/ }));
    expect(rows()).toBe(100);
    expect(screen.getByText('展开更多（还有 20 条）')).toBeTruthy();
  });
});

describe('the to-do page while its lists load or fail', () => {
  const source = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) }).textContent;

  it('shows a count only once its list has answered, and a failed read as a failure, not as an empty list', async () => {
    const held: Array<() => void> = [];
    const answerFlows = () => held.forEach((answer) => answer());
    const a = api(2, 0);
    a.listBusinessFlows.mockImplementation(() => new Promise((resolve) => { held.push(() => resolve({ flows: [] })); }));
    a.listNotifications.mockRejectedValue(new Error('本机运行服务没有及时响应'));
    render(<TodoPage api={a} revision={0} onRevision={vi.fn()} onOpenConversation={vi.fn()} onOpenFlow={vi.fn()} />);
    await act(async () => {});
    expect([source('个人待办'), source('业务流程'), source('通知')]).toEqual(['个人待办', '业务流程', '通知']);
    await act(async () => answerFlows());
    expect([source('个人待办'), source('业务流程'), source('通知')]).toEqual(['个人待办 2', '业务流程 0', '通知']);
    fireEvent.click(screen.getByRole('button', { name: /^通知/ }));
    expect(screen.getByRole('status').textContent).toBe('没有读到通知（本机运行服务没有及时响应）。');
    expect(screen.queryByText('现在没有通知')).toBeNull();
  });
});
