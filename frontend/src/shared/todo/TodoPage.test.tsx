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
