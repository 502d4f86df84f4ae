// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EmptyState, ErrorState, LoadingState } from './States';

afterEach(cleanup);

describe('empty, loading and error states', () => {
  it('an error is announced at once, with its action beside the text', () => {
    render(<ErrorState action={<button type="button">重试</button>}>读取失败：网络不可用</ErrorState>);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('读取失败：网络不可用重试');
    expect(screen.getByRole('button', { name: '重试' }).closest('[role=alert]')).toBe(alert);
  });

  it('loading is busy and shows the spinner, hidden from assistive technology', () => {
    const { container } = render(<LoadingState>正在加载...</LoadingState>);
    const box = container.firstElementChild!;
    expect(box.getAttribute('aria-busy')).toBe('true');
    expect(box.getAttribute('role')).toBeNull();
    expect(box.querySelector('svg.q-spin')?.getAttribute('aria-hidden')).toBe('true');
    expect(box.textContent).toBe('正在加载...');
  });

  it('empty is neither busy nor an alert, and its mark carries no name', () => {
    const { container } = render(<EmptyState className="q-todo-empty">暂无待办</EmptyState>);
    const box = container.firstElementChild!;
    expect(screen.queryByRole('alert')).toBeNull();
    expect(box.getAttribute('aria-busy')).toBeNull();
    expect(box.classList.contains('q-todo-empty')).toBe(true);
    expect(box.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
    expect(screen.getByText('暂无待办')).toBeTruthy();
  });
});
