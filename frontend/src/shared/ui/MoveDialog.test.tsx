// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MoveDialog } from './MoveDialog';
import { runtimeText as rt } from '../displayText';

afterEach(cleanup);

describe('move dialog', () => {
  it('marks the group the conversation is in, which cannot be chosen again', () => {
    const groups = [{ id: 'g1', title: rt('华东客户'), session_ids: [] }, { id: 'g2', title: rt('华南客户'), session_ids: ['s1'] }];
    render(<MoveDialog title="报价复盘" groups={groups} currentGroupId="g2" createGroup={async () => groups} move={vi.fn(async () => {})} onClose={() => {}} />);
    const current = screen.getByRole('button', { name: /华南客户/ });
    expect([current.getAttribute('aria-current'), (current as HTMLButtonElement).disabled, current.textContent]).toEqual(['true', true, '华南客户当前分组']);
    const other = screen.getByRole('button', { name: '华东客户' });
    expect([other.getAttribute('aria-current'), (other as HTMLButtonElement).disabled]).toEqual([null, false]);
    fireEvent.click(current);
    expect((screen.getByRole('button', { name: '确定' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(other);
    expect((screen.getByRole('button', { name: '确定' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
