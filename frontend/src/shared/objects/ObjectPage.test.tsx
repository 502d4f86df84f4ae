// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FlowNode } from './details';
import { followOffered } from './model';
import { AmountRows, FlowNodeBody, ObjectPage, type ObjectPageProps } from './ObjectPage';
import { WorkbenchSession, type WorkbenchApi } from './session';
import type { Candidate, ObjectRef } from './types';
import { TypeIcon } from './TypeIcon';
import { runtimeText } from '../displayText';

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

// ---- the page over a live session --------------------------------------

function liveSession(reads: Record<string, unknown>, aggregate: unknown = { sessions: [], materials: [], artifacts: [], actions: [] }, resolved: unknown = { status: 'ready', candidates: [] }) {
  const api: WorkbenchApi = {
    resolveObjectWorkbench: async () => resolved,
    readObjectWorkbench: async (ref) => reads[(ref as ObjectRef).id] ?? { status: 'failed' },
    searchWorkspaceAggregate: async () => aggregate,
  };
  return new WorkbenchSession({ api, identityKey: () => 'k', entries: () => [] });
}

const candidate = (type: string, id: string, name: string): Candidate => ({ object_ref: { type, id, binding_digest: 'd' }, display_name: runtimeText(name) });
const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });

const PROJECT_READ = {
  status: 'ready',
  brief: {
    object_header: { type: 'project', id: 'P-1', display_name: '二期交付', status: '交付中' },
    relationship_sections: [
      { key: 'sales_orders', source: { key: 'quillmart', permission_state: 'allowed' }, items: [{ id: 'SO-1', title: 'SO-1', fields: { 赢单日期: '2026-03-02T06:30:00Z' } }], total: 1 },
      { key: 'customer', source: { key: 'quillmart', permission_state: 'allowed' }, items: [{ id: 'C-1', title: '远航物流' }], total: 1 },
    ],
  },
};
const CUSTOMER_READ = { status: 'ready', brief: { object_header: { type: 'customer', id: 'C-1', display_name: '远航物流' } } };

function renderPage(session: WorkbenchSession, over: Partial<ObjectPageProps> = {}) {
  return render(
    <ObjectPage
      session={session} now={() => Date.parse('2026-06-01T00:00:00Z')} projectDetail={null} onChoose={() => undefined}
      onOpenRelated={() => undefined} onOpenSignals={() => undefined} question={null} {...over}
    />,
  );
}

describe('the object page across objects', () => {
  const scrolled: Element[] = [];
  beforeEach(() => {
    scrolled.length = 0;
    Element.prototype.scrollIntoView = function scrollIntoView(this: Element) { scrolled.push(this); };
  });

  it('a flow node opens the relation table, and the next object opens on its default tab', async () => {
    const session = liveSession({ 'P-1': PROJECT_READ, 'C-1': CUSTOMER_READ });
    session.selectCandidate(candidate('project', 'P-1', '二期交付'));
    renderPage(session);
    await settle();
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('智能诊断');
    fireEvent.click(screen.getByRole('button', { name: /^订单/ }));
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('关联情况');
    // The order is also shown as the linked section at the top: the node goes to its table.
    expect(scrolled.map((el) => el.className)).toEqual(['q-relation']);
    // Times in relation cells are shown to the minute in Shanghai time.
    expect(screen.getAllByText('2026-03-02 14:30').length).toBeGreaterThan(0);
    expect(screen.queryByText('2026-03-02T06:30:00Z')).toBeNull();

    act(() => session.selectCandidate(candidate('customer', 'C-1', '远航物流')));
    await settle();
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('概览');
    act(() => session.selectCandidate(candidate('project', 'P-1', '二期交付')));
    await settle();
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('智能诊断');
    expect(scrolled).toHaveLength(1);
  });
});

describe('the object page without a brief, and its personal signals', () => {
  const asked: string[] = [];
  const question = { entryGroup: null, continuing: false, locked: false, lockHint: null, onAsk: (t: string) => asked.push(t) };

  it.each([
    ['a choice between candidates', { status: 'ready', candidates: [candidate('customer', 'C-1', '远航物流'), candidate('project', 'P-1', '远航物流二期')] }, false],
    ['an object that cannot be opened', { status: 'unavailable', reason: 'object_unavailable' }, true],
    ['a search that finds nothing', { status: 'ready', candidates: [] }, true],
  ])('%s still offers the question box for the query', async (_, resolved, cannotOpen) => {
    asked.length = 0;
    const session = liveSession({}, undefined, resolved);
    session.search('远航物流');
    renderPage(session, { question });
    await settle();
    // Nothing to show is said as such, and nothing to follow is offered.
    if (cannotOpen) {
      expect(screen.getByRole('alert').textContent).toBe('暂时打不开这个经营对象');
      expect(followOffered(session.getState())).toBe(false);
    }
    fireEvent.click(screen.getByRole('button', { name: '当前状态' }));
    expect(asked).toEqual(['当前状态']);
    expect(screen.getByRole('textbox', { name: '就「远航物流」提问' })).toBeTruthy();
  });

  it.each([
    ['nothing found offers neither button', { sessions: [], materials: [], artifacts: [], actions: [] }, '你有 0 条相关会话 · 0 份材料', []],
    ['found conversations and materials offer both', {
      sessions: [{ id: 'session:s1', session_id: 's1', title: '续约' }], materials: [{ id: 'm1', title: '合同.pdf' }, { id: 'm2', title: '纪要.md' }], artifacts: [], actions: [],
    }, '你有 1 条相关会话 · 2 份材料', ['打开相关会话', '打开相关材料']],
  ])('%s', async (_, aggregate, line, buttons) => {
    const session = liveSession({ 'C-1': CUSTOMER_READ }, aggregate);
    session.selectCandidate(candidate('customer', 'C-1', '远航物流'));
    const { container } = renderPage(session);
    await settle();
    const signals = container.querySelector('.q-object-signals')!;
    expect(signals.querySelector('span')?.textContent).toBe(line);
    expect([...signals.querySelectorAll(':scope > button')].map((b) => b.textContent)).toEqual(buttons);
  });
});

describe('an order linked to projects', () => {
  it('shows each linked project\'s blocks in order, an empty one as 暂无内容, and a project it could not read as such', async () => {
    const session = liveSession({
      'SO-1': {
        status: 'ready',
        brief: { object_header: { type: 'order', id: 'SO-1', display_name: '仓储调度订单' } },
        linked_project_diagnoses: [
          { project_id: 'P-1', status: 'ready', diagnosis: { collection_state: 'Unknown', contract_scope: '', billing_state: '已开票 40%', income_recognition: [' ', { value: 'unknown' }] } },
          { project_id: 'P-2', status: 'unreadable' },
        ],
      },
    });
    session.selectCandidate(candidate('order', 'SO-1', '仓储调度订单'));
    const { container } = renderPage(session);
    await settle();
    const projects = [...container.querySelectorAll('.q-object-linked-project')].map((p) => [...p.children].map((c) => c.textContent));
    expect(projects).toEqual([
      ['项目 P-1', '签约口径暂无内容', '开票情况已开票 40%', '回款情况暂无内容', '收入确认暂无内容'],
      ['项目 P-2', '读取失败'],
    ]);
  });
});
