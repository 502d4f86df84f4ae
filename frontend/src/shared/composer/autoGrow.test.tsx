// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useAutoGrow } from './autoGrow';

function Area({ text, max, content }: { text: string; max: number; content: number }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useAutoGrow(ref, text, max);
  return (
    <textarea
      readOnly value={text}
      // jsdom lays nothing out: the text's height stands in for scrollHeight.
      ref={(el) => { if (el) Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => content }); (ref as { current: HTMLTextAreaElement | null }).current = el; }}
    />
  );
}

describe('the composer grows with its text', () => {
  it.each([
    // content height, cap → height, overflow
    [24, 200, '24px', 'hidden'],
    [180, 200, '180px', 'hidden'],
    [200, 200, '200px', 'hidden'],
    [640, 200, '200px', 'auto'],
    [300, 320, '300px', 'hidden'],
    [900, 320, '320px', 'auto'],
  ])('%i px of text under a %i px cap', (content, max, height, overflow) => {
    const { container } = render(<Area text="x" max={max} content={content} />);
    const el = container.querySelector('textarea')!;
    expect(el.style.height).toBe(height);
    expect(el.style.overflowY).toBe(overflow);
  });

  it('measures again when the text changes: once in the next frame, not on every keystroke', () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    try {
      let reads = 0;
      let content = 24;
      function Counted({ text }: { text: string }) {
        const ref = useRef<HTMLTextAreaElement>(null);
        useAutoGrow(ref, text, 200);
        return <textarea readOnly value={text} ref={(el) => {
          if (el && !Object.getOwnPropertyDescriptor(el, 'scrollHeight')) {
            Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => { reads += 1; return content; } });
          }
          (ref as { current: HTMLTextAreaElement | null }).current = el;
        }} />;
      }
      const { container, rerender } = render(<Counted text="a" />);
      const el = container.querySelector('textarea')!;
      expect([reads, el.style.height]).toEqual([1, '24px']);
      content = 72;
      rerender(<Counted text={'a\n'} />);
      rerender(<Counted text={'a\nb'} />);
      rerender(<Counted text={'a\nb\nc'} />);
      expect([reads, el.style.height]).toEqual([1, '24px']);
      act(() => { for (const f of frames.splice(0)) f(); });
      expect([reads, el.style.height]).toEqual([2, '72px']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('measures again when its width changes (a panel beside it collapses), not when only its height does', () => {
    const watchers: Array<() => void> = [];
    vi.stubGlobal('ResizeObserver', class {
      constructor(private readonly fn: () => void) { watchers.push(() => this.fn()); }
      observe() {}
      disconnect() {}
    });
    try {
      let content = 120;
      let width = 300;
      function Wide() {
        const ref = useRef<HTMLTextAreaElement>(null);
        useAutoGrow(ref, 'a long line', 200);
        return <textarea readOnly value="a long line" ref={(el) => {
          if (el && !Object.getOwnPropertyDescriptor(el, 'scrollHeight')) {
            Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => content });
            el.getBoundingClientRect = () => ({ width, height: 0, top: 0, left: 0, right: width, bottom: 0, x: 0, y: 0, toJSON: () => ({}) });
          }
          (ref as { current: HTMLTextAreaElement | null }).current = el;
        }} />;
      }
      const { container } = render(<Wide />);
      const el = container.querySelector('textarea')!;
      expect(el.style.height).toBe('120px');
      // Only the height changed (ours): nothing is measured.
      content = 48;
      act(() => watchers.forEach((w) => w()));
      expect(el.style.height).toBe('120px');
      // Wider: the text rewraps onto fewer lines.
      width = 600;
      act(() => watchers.forEach((w) => w()));
      expect(el.style.height).toBe('48px');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
