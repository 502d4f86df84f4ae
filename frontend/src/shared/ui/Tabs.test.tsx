// @vitest-environment jsdom
import { useState } from 'react';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Tabs } from './Tabs';

afterEach(cleanup);

type Period = 'day' | 'week' | 'month';
const ITEMS = [
  { value: 'day' as const, label: '今天' },
  { value: 'week' as const, label: '近 7 天' },
  { value: 'month' as const, label: '近 30 天' },
];

function Row({ start = 'day' as Period | null, onChange = (_: Period) => {}, panel = true }) {
  const [value, setValue] = useState<Period | null>(start);
  return (
    <Tabs value={value} label="时段" items={ITEMS} onChange={(v) => { onChange(v); setValue(v); }}>
      {panel ? <p>{value}</p> : undefined}
    </Tabs>
  );
}

const selected = () => screen.getAllByRole('tab').filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent);

describe('tabs', () => {
  it('a named tab list whose selected tab controls the panel', () => {
    render(<Row />);
    expect(screen.getByRole('tablist', { name: '时段' })).toBeTruthy();
    expect(selected()).toEqual(['今天']);
    const panel = screen.getByRole('tabpanel');
    expect(panel.textContent).toBe('day');
    expect(screen.getByRole('tab', { name: '今天' }).getAttribute('aria-controls')).toBe(panel.id);
  });

  it.each([
    ['ArrowRight', 'day', '近 7 天'],
    ['ArrowLeft', 'week', '今天'],
    ['ArrowLeft', 'day', '近 30 天'],
    ['ArrowRight', 'month', '今天'],
    ['End', 'day', '近 30 天'],
    ['Home', 'month', '今天'],
  ] as const)('%s from %s selects %s and moves focus there', async (key, start, expected) => {
    const onChange = vi.fn();
    render(<Row start={start} onChange={onChange} />);
    const from = screen.getAllByRole('tab').find((t) => t.getAttribute('aria-selected') === 'true')!;
    from.focus();
    fireEvent.keyDown(from, { key });
    await waitFor(() => expect(selected()).toEqual([expected]));
    expect(document.activeElement?.textContent).toBe(expected);
    expect(onChange).toHaveBeenCalled();
  });

  it('tabbing into the row lands on the selected tab', async () => {
    render(<Row start="week" />);
    const list = screen.getByRole('tablist');
    expect(list.tabIndex).toBe(0);
    list.focus();
    await waitFor(() => expect(document.activeElement?.textContent).toBe('近 7 天'));
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
  });

  it('a click selects, and a click on the selected tab still reaches the screen', () => {
    const onChange = vi.fn();
    render(<Row onChange={onChange} panel={false} />);
    expect(screen.queryByRole('tabpanel')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: '近 30 天' }));
    expect(selected()).toEqual(['近 30 天']);
    onChange.mockClear();
    fireEvent.click(screen.getByRole('tab', { name: '近 30 天' }));
    expect(onChange).toHaveBeenCalledWith('month');
  });

  it('no tab selected when the value is null, and none of them drops out of reach', () => {
    render(<Row start={null} panel={false} />);
    expect(selected()).toEqual([]);
    fireEvent.click(screen.getByRole('tab', { name: '近 7 天' }));
    expect(selected()).toEqual(['近 7 天']);
  });
});
