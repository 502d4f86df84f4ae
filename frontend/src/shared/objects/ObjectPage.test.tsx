// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { FlowNode } from './details';
import { AmountRows, FlowNodeBody } from './ObjectPage';
import { TypeIcon } from './TypeIcon';

afterEach(cleanup);

const node = (over: Partial<FlowNode>): FlowNode => ({ label: '订单', section: null, count: null, bounded: false, note: null, state: 'done', ...over });

describe('the flow strip node', () => {
  it.each([
    ['count and amount stay apart from the label', node({ label: '归因订单', count: 1, note: '6,800,000' }), '归因订单 1 6,800,000', ['归因订单', '1', '6,800,000']],
    ['the status note stays apart from the label', node({ label: '交付', note: '交付中' }), '交付 交付中', ['交付', null, '交付中']],
    ['a bounded count reads as such', node({ label: '订单', count: 3, bounded: true }), '订单 3 ◐ 有界读取', ['订单', '3', null]],
  ])('%s', (_, n, text, [label, count, note]) => {
    const { container } = render(<FlowNodeBody node={n} />);
    expect(container.textContent).toBe(text);
    expect(container.querySelector('.q-flow-label')?.textContent).toBe(label);
    expect(container.querySelector('.q-flow-count')?.textContent ?? null).toBe(count);
    expect(container.querySelector('.q-flow-note')?.textContent ?? null).toBe(note);
  });
});

describe('the amount rows', () => {
  it('put product, line count and amount in their own cells under column heads', () => {
    const { container } = render(<AmountRows rows={[{ product: '调度平台', lines: '2', amount: '1,600,000' }, { product: '实施服务', lines: '1', amount: '800,000' }]} />);
    const cells = (sel: string) => [...container.querySelectorAll('tr')].map((tr) => [...tr.querySelectorAll(sel)].map((c) => c.textContent)).filter((r) => r.length);
    expect(cells('th')).toEqual([['产品', '订单行数', '含税金额']]);
    expect(cells('td')).toEqual([['调度平台', '2', '1,600,000'], ['实施服务', '1', '800,000']]);
  });
});

describe('the object type icon', () => {
  it('draws a different icon for each type and a plain one for an unknown type', () => {
    const icon = (type: string) => {
      const { container } = render(<TypeIcon type={type} />);
      const name = container.querySelector('svg')?.getAttribute('class') ?? '';
      cleanup();
      return name.replace('q-type-icon', '').trim();
    };
    const known = ['customer', 'opportunity', 'project', 'order', 'solution'].map(icon);
    expect(new Set(known).size).toBe(5);
    expect(known).not.toContain(icon('contract'));
  });
});
