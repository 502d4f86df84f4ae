// @vitest-environment jsdom
// A render error stays in its slot: the slot shows one line (with 重试 where
// drawing again can help), its neighbours keep working, and a new reset key
// or 重试 draws it again.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnswerBoundary, SlotBoundary } from './SlotBoundary';

let failing = true;
function Fragile({ label }: { label: string }) {
  if (failing) throw new TypeError("Cannot read properties of undefined (reading 'degraded')");
  return <p>{label}</p>;
}

afterEach(() => {
  failing = true;
  vi.restoreAllMocks();
});

describe('SlotBoundary', () => {
  it('keeps the error in its slot; 重试 draws it again', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <>
        <SlotBoundary name="centre"><Fragile label="开始页" /></SlotBoundary>
        <SlotBoundary name="left"><p>侧栏</p></SlotBoundary>
      </>,
    );
    expect(screen.getByText('侧栏')).toBeTruthy();
    const line = screen.getByTestId('slot-error');
    expect(line.getAttribute('data-slot')).toBe('centre');
    expect(line.textContent).toBe('这部分内容没能显示出来。重试');
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.getByText('开始页')).toBeTruthy();
    expect(screen.queryByTestId('slot-error')).toBeNull();
  });

  it('a new reset key clears the failure; without retry there is no 重试', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { rerender } = render(<SlotBoundary name="centre" resetKey="a" retry={false}><Fragile label="对话 B" /></SlotBoundary>);
    expect(screen.getByTestId('slot-error')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    failing = false;
    act(() => rerender(<SlotBoundary name="centre" resetKey="b" retry={false}><Fragile label="对话 B" /></SlotBoundary>));
    expect(screen.getByText('对话 B')).toBeTruthy();
  });

  it('an answer that cannot be drawn shows its text as it came', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<AnswerBoundary text={'# 标题\n正文'}><Fragile label="x" /></AnswerBoundary>);
    const line = screen.getByTestId('slot-error');
    expect(line.textContent).toBe('这条回答没能按格式显示，下面是原文。# 标题\n正文');
  });
});
