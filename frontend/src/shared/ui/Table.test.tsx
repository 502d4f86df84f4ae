// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Table } from './Table';

afterEach(cleanup);

const cellsOf = (row: HTMLElement) => [...row.children].map((c) => [c.textContent, c.classList.contains('q-num')]);

describe('the table', () => {
  it('numeric columns carry the numeric class in the head and in every row', () => {
    render(
      <Table
        label="金额明细" rowKeys={['a', 'b']}
        columns={[{ label: '产品' }, { label: '行数', numeric: true }, { label: '金额（元）', numeric: true }]}
        rows={[['实施服务', 1, '800,000'], ['年度订阅', 12, '16,000,000']]}
      />,
    );
    const [head, ...rows] = screen.getAllByRole('row');
    expect(cellsOf(head)).toEqual([['产品', false], ['行数', true], ['金额（元）', true]]);
    expect(rows.map(cellsOf)).toEqual([
      [['实施服务', false], ['1', true], ['800,000', true]],
      [['年度订阅', false], ['12', true], ['16,000,000', true]],
    ]);
    expect(rows.map((r) => r.getAttribute('data-key'))).toEqual(['a', 'b']);
    expect(screen.getAllByRole('columnheader').every((th) => th.getAttribute('scope') === 'col')).toBe(true);
  });

  it('sits in its own scroll box, named when asked', () => {
    render(<Table label="金额明细" columns={[{ label: '产品' }]} rows={[]} />);
    const table = screen.getByRole('table', { name: '金额明细' });
    expect(table.parentElement?.className).toBe('q-table-box');
  });
});
