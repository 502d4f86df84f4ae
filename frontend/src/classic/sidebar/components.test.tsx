// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from '../frame/controller';
import { NameDialog } from '../../shared/ui/NameDialog';
import { Sidebar } from './Sidebar';
import { WAIT_CEILING_MS } from '../../test/setup';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('name dialog', () => {
  it('a second Enter while saving saves nothing more; Enter during composition saves nothing', async () => {
    let finish!: () => void;
    const onSave = vi.fn(() => new Promise<void>((ok) => { finish = ok; }));
    const onClose = vi.fn();
    render(<NameDialog title="新建分组" initial="" placeholder="输入分组名称" onConfirm={onSave} onClose={onClose} />);
    const field = screen.getByPlaceholderText('输入分组名称');
    fireEvent.change(field, { target: { value: '华南客户' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: '保存中…' }));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave).toHaveBeenCalledWith('华南客户');
    await act(async () => finish());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a failed save keeps the dialog open with the name and the message', async () => {
    const onClose = vi.fn();
    render(<NameDialog title="重命名分组" initial="旧名" placeholder="输入分组名称"
      onConfirm={() => Promise.reject(new Error('分组不存在'))} onClose={onClose} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '确定' })));
    expect(screen.getByRole('alert').textContent).toBe('分组不存在');
    expect((screen.getByPlaceholderText('输入分组名称') as HTMLInputElement).value).toBe('旧名');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('starts from the stored name as it is shown and saves what it shows, a pasted override dropped', async () => {
    const onSave = vi.fn(async () => {});
    render(<NameDialog title="重命名会话" initial={'\u202e旧名\u0007'} placeholder="输入新的会话标题" onConfirm={onSave} onClose={() => {}} />);
    const field = screen.getByPlaceholderText('输入新的会话标题') as HTMLInputElement;
    expect(field.value).toBe('旧名');
    fireEvent.change(field, { target: { value: '新\u202e名\u0007' } });
    expect(field.value).toBe('新名');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '确定' })));
    expect(onSave).toHaveBeenCalledWith('新名');
  });
});

describe('sidebar search keys', () => {
  function setup() {
    const api = {
      subscribeSession: () => () => {},
      searchWorkspace: vi.fn(async () => [{ id: 'k1', type: 'knowledge', title: '续约报价规则', subtitle: '手册' }]),
      createSession: vi.fn(async (_seed: Record<string, unknown>) => ({ session: { session_id: 'n1' } })),
      listSessions: async () => [], listSessionGroups: async () => null, getWorkspaceOverview: async () => null, getSessionSnapshot: async () => null,
    };
    const store = new WorkspaceStore({ api: api as unknown as DesktopApi, variant: 'classic', log: () => {} });
    const frame = new FrameController(store, null, 1440);
    render(<Sidebar store={store} frame={frame} updateBadge={false} />);
    return { api, field: screen.getByPlaceholderText('搜索客户、商机、行动、材料') as HTMLInputElement };
  }

  it('searches 180 ms after the last key; choosing a result without a conversation starts one about it and clears the field', async () => {
    vi.useFakeTimers();
    const { api, field } = setup();
    fireEvent.change(field, { target: { value: '续约' } });
    expect(screen.queryByTestId('search-results')).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(179));
    expect(api.searchWorkspace).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(api.searchWorkspace).toHaveBeenCalledWith('续约');
    const row = await vi.waitFor(() => screen.getByText('续约报价规则'), { timeout: WAIT_CEILING_MS });
    expect(screen.getByText('企业知识 · 手册')).toBeTruthy();
    await act(async () => fireEvent.click(row));
    expect(field.value).toBe('');
    expect(screen.queryByTestId('search-results')).toBeNull();
    expect(api.createSession.mock.calls[0][0]).toMatchObject({ intent_id: 'question', draft_text: '帮我看一下「续约报价规则」：它现在的状态、风险和下一步是什么？' });
  });

  it('a blank field shows no drop-down and sends nothing', async () => {
    vi.useFakeTimers();
    const { api, field } = setup();
    fireEvent.change(field, { target: { value: '   ' } });
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(screen.queryByTestId('search-results')).toBeNull();
    expect(api.searchWorkspace).not.toHaveBeenCalled();
  });
});
