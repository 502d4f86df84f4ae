// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { X } from 'lucide-react';
import { afterEach, describe, expect, it } from 'vitest';
import { Icon } from './Icon';

afterEach(cleanup);

describe('icons', () => {
  it.each([
    ['a named icon is an image with that name', { label: '关闭' }, { role: 'img', 'aria-label': '关闭', 'aria-hidden': null }],
    ['an unnamed icon is hidden', {}, { role: null, 'aria-label': null, 'aria-hidden': 'true' }],
  ])('%s', (_, props, expected) => {
    const { container } = render(<Icon icon={X} size="sm" tone="muted" {...props} />);
    const svg = container.querySelector('svg')!;
    for (const [name, value] of Object.entries(expected)) expect(svg.getAttribute(name)).toBe(value);
    expect(svg.getAttribute('width')).toBe('14');
    expect(svg.getAttribute('data-tone')).toBe('muted');
  });

  it.each([[true, 'currentColor'], [false, 'none']])('filled %s: fill %s', (filled, fill) => {
    const { container } = render(<Icon icon={X} filled={filled} />);
    expect(container.querySelector('svg')!.getAttribute('fill')).toBe(fill);
  });

  it('a button holding only a named icon is reachable by that name', () => {
    render(<button type="button"><Icon icon={X} label="关闭" /></button>);
    expect(screen.getByRole('button', { name: '关闭' })).toBeTruthy();
  });
});
