// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Clock } from '../clock';
import { FlowTaskView } from './FlowTaskView';

afterEach(cleanup);

function manualClock(): Clock & { advance(ms: number): Promise<void> } {
  let now = 0;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let seq = 0;
  return {
    now: () => now,
    setTimeout: (fn, ms) => { timers.push({ at: now + ms, fn, id: ++seq }); return seq; },
    clearTimeout: (id) => { timers = timers.filter((t) => t.id !== id); },
    async advance(ms) {
      await act(async () => {
        now += ms;
        const due = timers.filter((t) => t.at <= now);
        timers = timers.filter((t) => t.at > now);
        due.forEach((t) => t.fn());
        for (let i = 0; i < 5; i++) await Promise.resolve();
      });
    },
  };
}

function api(people: (q: string) => Promise<unknown> = async () => ({ people: [] })) {
  let ratio = 100;
  return {
    bump: () => { ratio = 50; },
    businessFlowTask: vi.fn(async () => ({ status: 'pending', allowed_actions: ['submit'], flow: { business_ref: 'BR' } })),
    businessFlowForm: vi.fn(async () => ({ data: { orderNumber: 'SO', splits: [{ salesUserId: 'u1', ratio }] } })),
    getUsersByIds: vi.fn(async () => ({ users: [{ user_id: 'u1', display_name: '王敏' }] })),
    businessFlowSubmit: vi.fn(async () => ({})),
    businessFlowConfirm: vi.fn(async () => ({})),
    businessFlowReject: vi.fn(async () => ({})),
    businessFlowPeople: vi.fn((q: string) => people(q)),
  };
}

describe('flow task view', () => {
  it('a periodic reload does not overwrite a ratio being typed', async () => {
    const clock = manualClock();
    const a = api();
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    const ratio = screen.getByLabelText('拆分比例 1') as HTMLInputElement;
    expect(ratio.value).toBe('100');
    fireEvent.change(ratio, { target: { value: '33.3' } });
    a.bump();
    await clock.advance(3000);
    expect(a.businessFlowForm).toHaveBeenCalledTimes(2);
    expect((screen.getByLabelText('拆分比例 1') as HTMLInputElement).value).toBe('33.3');
  });

  it('only the latest picker query shows its people', async () => {
    const clock = manualClock();
    const replies: Record<string, (v: unknown) => void> = {};
    const a = api((q) => new Promise((r) => { replies[q] = r; }));
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    const input = screen.getByLabelText('销售人员 1');
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '王' } });
    await clock.advance(300);
    fireEvent.change(input, { target: { value: '李' } });
    await clock.advance(300);
    await act(async () => {
      replies['李']({ people: [{ user_id: 'u2', label: '李雷' }] });
      replies['王']({ people: [{ user_id: 'u3', label: '王五' }] });
    });
    expect(screen.queryByText('王五')).toBeNull();
    expect(screen.getByText('李雷')).toBeTruthy();
  });

  it('typing right after a pick opens the list again, and a waiting search replaces the old list', async () => {
    const clock = manualClock();
    const replies: Record<string, (v: unknown) => void> = {};
    const a = api((q) => new Promise((r) => { replies[q] = r; }));
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    const input = screen.getByLabelText('销售人员 1') as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '高' } });
    await clock.advance(300);
    await act(async () => { replies['高']({ people: [{ user_id: 'u9', label: '高越' }] }); });
    fireEvent.mouseDown(screen.getByRole('button', { name: '高越' }));
    expect(screen.queryByTestId('picker-1')).toBeNull();
    // The field keeps focus: the next keystroke searches and the list opens at once.
    fireEvent.change(input, { target: { value: '赵' } });
    expect(input.value).toBe('赵');
    expect(screen.getByTestId('picker-1').textContent).toBe('搜索中…');
    await clock.advance(300);
    await act(async () => { replies['赵']({ people: [{ user_id: 'u8', label: '赵敏' }] }); });
    expect(screen.getByRole('button', { name: '赵敏' })).toBeTruthy();
    // Typing again: while the new search waits, the old list is gone.
    fireEvent.change(input, { target: { value: '赵六' } });
    expect(screen.queryByRole('button', { name: '赵敏' })).toBeNull();
    expect(screen.getByTestId('picker-1').textContent).toBe('搜索中…');
  });

  // The field shows the picked name; what the user types next is a new search, whichever end it lands on.
  it.each([
    ['typed after the name', '高越赵', '赵'],
    ['typed before the name', '赵高越', '赵'],
    ['the name replaced by a selection', '李', '李'],
  ])('typing after a pick replaces the pick: %s', async (_name, value, searched) => {
    const clock = manualClock();
    const replies: Record<string, (v: unknown) => void> = {};
    const a = api((q) => new Promise((r) => { replies[q] = r; }));
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    const input = screen.getByLabelText('销售人员 1') as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '高' } });
    await clock.advance(300);
    await act(async () => { replies['高']({ people: [{ user_id: 'u9', label: '高越' }] }); });
    fireEvent.mouseDown(screen.getByRole('button', { name: '高越' }));
    expect(input.value).toBe('高越');
    fireEvent.change(input, { target: { value } });
    expect(input.value).toBe(searched);
    await clock.advance(300);
    expect(a.businessFlowPeople.mock.calls.map((c) => c[0])).toEqual(['高', searched]);
  });

  it('a refused total names the sum and sends nothing', async () => {
    const clock = manualClock();
    const a = api();
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    fireEvent.change(screen.getByLabelText('拆分比例 1'), { target: { value: '99.99' } });
    await act(async () => { fireEvent.click(screen.getByText('提交表单')); });
    expect(screen.getByTestId('flow-notice').textContent).toBe('拆分比例合计必须为 100%，当前为 99.99%');
    expect(a.businessFlowSubmit).not.toHaveBeenCalled();
  });

  it('an erased ratio stays empty while typed and after leaving the field, and is refused as missing', async () => {
    const clock = manualClock();
    const a = api();
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    const ratio = () => screen.getByLabelText('拆分比例 1') as HTMLInputElement;
    fireEvent.change(ratio(), { target: { value: '' } });
    expect(ratio().value).toBe('');
    fireEvent.blur(ratio());
    await clock.advance(3000);
    expect(ratio().value).toBe('');
    await act(async () => { fireEvent.click(screen.getByText('提交表单')); });
    // Refused at its own field, which names the refusal as its description.
    expect(ratio().getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(ratio().getAttribute('aria-describedby')!)?.textContent).toBe('请输入大于 0 的拆分比例');
    expect(screen.queryByTestId('flow-notice')).toBeNull();
    expect(a.businessFlowSubmit).not.toHaveBeenCalled();
  });
});

describe('a returned flow task with the runtime\'s texts in their worst shape', () => {
  const bad = (words: string) => `\u202e${words}\u0007\u0085\n末`;
  const clean = (words: string) => `${words} 末`;

  it('shows its fields, reason and names cleaned, and sends the form back as the runtime gave it', async () => {
    const clock = manualClock();
    const data = { orderNumber: bad('SO-1'), customerName: bad('远航物流'), opportunityName: bad('续约商机'), splits: [{ salesUserId: 'u1', ratio: 100 }] };
    const a = {
      ...api(),
      businessFlowForm: vi.fn(async () => ({
        data, round_result: { status: 'rejected', rejected_by_user_id: 'u9', rejection_reason: bad('比例需调整') },
        previous_submission: { round: 1, rejected_by_user_id: 'u1', rejection_reason: bad('上轮原因'), data: { splits: [{ salesUserId: 'u8', ratio: 100 }] } },
      })),
      getUsersByIds: vi.fn(async () => ({ users: [{ user_id: 'u1', display_name: bad('王敏') }] })),
    };
    render(<FlowTaskView api={a} taskId="t" clock={clock} onRevision={vi.fn()} onClose={vi.fn()} />);
    await clock.advance(0);
    await clock.advance(0);
    const shown = screen.getByTestId('flow-task').textContent ?? '';
    for (const words of ['退回原因：比例需调整 末', '退回原因：上轮原因 末', '远航物流 末', '续约商机 末', 'SO-1 末', '退回人：u9', '退回人：王敏 末', 'u8 100%']) {
      expect(shown).toContain(words);
    }
    expect(shown).not.toMatch(/[\u0000-\u001f\u007f-\u009f\u202e]/);
    expect(screen.getByTestId('order-number').textContent).toBe(clean('SO-1'));
    await act(async () => { fireEvent.click(screen.getByText('提交表单')); });
    expect(a.businessFlowSubmit).toHaveBeenCalledWith('t', expect.objectContaining({
      form_data: expect.objectContaining({ orderNumber: data.orderNumber, customerName: data.customerName, opportunityName: data.opportunityName }),
    }));
  });
});
