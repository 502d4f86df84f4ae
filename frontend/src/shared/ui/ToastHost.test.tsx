// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../store';
import type { WorkspaceStore } from '../workspaceStore';
import { TOAST_MS, ToastHost } from './ToastHost';

class FakeStore extends Observable<{ toastMessage: string | null }> {
  clearToast = vi.fn(() => this.setState({ toastMessage: null }));
}

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { cleanup(); vi.useRealTimers(); });

const show = (message: string) => {
  const store = new FakeStore({ toastMessage: message });
  render(<ToastHost store={store as unknown as WorkspaceStore} />);
  return store;
};

describe('the toast', () => {
  it('a short message shows whole and clears itself', () => {
    show('已复制');
    expect(screen.getByTestId('toast').textContent).toBe('已复制');
    expect(screen.queryByRole('button')).toBeNull();
    act(() => { vi.advanceTimersByTime(TOAST_MS); });
    expect(screen.queryByTestId('toast')).toBeNull();
  });

  it.each([
    ['a long runtime error', `runtime error: ${'stack frame at module.mjs:12:7 '.repeat(90)}`],
    ['many short lines', 'a\nb\nc\nd'],
  ])('%s: cut to a few lines, 显示全部 keeps the whole text up until 关闭', (_, message) => {
    const store = show(message);
    // The whole text is in the toast (it is cut by its style only) and in its tooltip.
    expect(screen.getByTestId('toast').textContent).toBe(message);
    expect(screen.getByTestId('toast').getAttribute('title')).toBe(message);
    fireEvent.click(screen.getByRole('button', { name: '显示全部' }));
    act(() => { vi.advanceTimersByTime(TOAST_MS * 5); });
    expect(screen.getByRole('status').getAttribute('data-expanded')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(store.clearToast).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('toast')).toBeNull();
  });
});
