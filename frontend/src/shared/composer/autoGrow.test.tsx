// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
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

  it('measures again when the text changes', () => {
    const { container, rerender } = render(<Area text="a" max={200} content={24} />);
    rerender(<Area text="a\nb\nc" max={200} content={72} />);
    expect(container.querySelector('textarea')!.style.height).toBe('72px');
  });
});
