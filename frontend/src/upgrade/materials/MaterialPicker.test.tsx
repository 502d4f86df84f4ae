// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../shared/store';
import { ShellStore } from '../shell/shellStore';
import type { SlotProps } from '../shell/slots';
import { MaterialPicker, pickableConversations } from './MaterialPicker';

afterEach(cleanup);

class FakeStore extends Observable<Record<string, unknown>> {
  constructor(readonly api: Record<string, unknown>, sessions = [{ session_id: 's1', title: '本周复盘' }, { session_id: 's2', title: '华东回款' }]) {
    super({ activeSnapshot: { session: { session_id: 's1' } }, sessions });
  }
  open(id: string) {
    this.setState({ activeSnapshot: { session: { session_id: id } } });
  }
}

// "@" picks are resolved, then handed to the draft they were picked in; not to a conversation opened meanwhile.
describe('references added from the "@" picker', () => {
  it.each([
    ['stays in the conversation', false, 1],
    ['opens another conversation before they resolve', true, 0],
  ])('when the user %s', async (_name, moves, picks) => {
    let answer!: () => void;
    const api = {
      listBusinessMaterials: async () => ({ items: [], total: 0 }),
      recordingsSnapshot: async () => ({ jobs: [] }),
      resolveBusinessMaterialRef: vi.fn(() => new Promise((r) => { answer = () => r({ title: '华东回款', filePath: '/w/s2.md' }); })),
    };
    const store = new FakeStore(api);
    const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
    shell.setIdentity('u1');
    const actions = { toast: vi.fn() };
    const onPick = vi.fn();
    const props = { runtime: { store, drafts: { get: () => undefined } }, shell, actions } as unknown as SlotProps;
    await act(async () => { render(<MaterialPicker {...props} query="" attached={[]} onPick={onPick} onClose={() => {}} />); });
    fireEvent.click(screen.getByRole('button', { name: /^对话/ }));
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    fireEvent.click(screen.getByRole('checkbox', { name: '华东回款' }));
    fireEvent.click(screen.getByRole('button', { name: '添加 1 项' }));
    if (moves) act(() => { shell.sessionOpened(null); store.open('s9'); });
    await act(async () => answer());
    expect(onPick.mock.calls.length).toBe(picks);
    if (picks) expect(onPick.mock.calls[0][0]).toMatchObject([{ id: 'material:session:s2' }]);
    expect(actions.toast).not.toHaveBeenCalled();
  });
});

// The picker counts the references of the draft it adds to, whichever draft that is (an entry's too).
describe('references already in the draft', () => {
  const conversation = (id: string) => ({ id: `material:session:${id}`, name: id, category: 'conversation' });
  it.each([
    ['three conversations: a fourth cannot be selected', [conversation('a'), conversation('b'), conversation('c')], '一条消息最多引用 3 个对话，请先取消其中一个', 0],
    ['the same conversation is not added twice', [conversation('s2')], null, 0],
    ['two conversations: a third is added', [conversation('a'), conversation('b')], null, 1],
  ])('%s', async (_name, attached, note, resolves) => {
    const api = {
      listBusinessMaterials: async () => ({ items: [], total: 0 }),
      recordingsSnapshot: async () => ({ jobs: [] }),
      resolveBusinessMaterialRef: vi.fn(async () => ({ title: '华东回款', filePath: '/w/s2.md' })),
    };
    const store = new FakeStore(api);
    const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
    shell.setIdentity('u1');
    const props = { runtime: { store, drafts: { get: () => undefined } }, shell, actions: { toast: vi.fn() } } as unknown as SlotProps;
    const onPick = vi.fn();
    await act(async () => { render(<MaterialPicker {...props} query="" attached={attached} onPick={onPick} onClose={() => {}} />); });
    fireEvent.click(screen.getByRole('button', { name: /^对话/ }));
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    fireEvent.click(screen.getByRole('checkbox', { name: '华东回款' }));
    if (note) expect(screen.getByText(note)).toBeTruthy();
    else await act(async () => { fireEvent.click(screen.getByRole('button', { name: '添加 1 项' })); });
    expect(api.resolveBusinessMaterialRef).toHaveBeenCalledTimes(resolves);
  });
});

// 全选 and 反选 tick conversations only while the message has room for them.
describe('全选 and 反选 among conversations', () => {
  const sessions = [{ session_id: 's1', title: '本周复盘' }, ...[2, 3, 4, 5, 6].map((n) => ({ session_id: `s${n}`, title: `对话${n}` }))];
  const LIMIT = '一条消息最多引用 3 个对话，请先取消其中一个';
  it.each([
    ['none in the draft', [], ['对话2', '对话3', '对话4'], ['对话5', '对话6'], null],
    ['one in the draft', [{ id: 'material:session:s9', name: 's9', category: 'conversation' }], ['对话2', '对话3'], ['对话4', '对话5'], LIMIT],
  ])('%s', async (_name, attached, afterAll, afterInvert, invertNote) => {
    const api = { listBusinessMaterials: async () => ({ items: [], total: 0 }), recordingsSnapshot: async () => ({ jobs: [] }) };
    const shell = new ShellStore({ storage: { read: () => null, write: () => {} }, windowWidth: () => 1440 });
    shell.setIdentity('u1');
    const props = { runtime: { store: new FakeStore(api, sessions), drafts: { get: () => undefined } }, shell, actions: { toast: vi.fn() } } as unknown as SlotProps;
    await act(async () => { render(<MaterialPicker {...props} query="" attached={attached} onPick={() => {}} onClose={() => {}} />); });
    fireEvent.click(screen.getByRole('button', { name: /^对话/ }));
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    const ticked = () => screen.getAllByRole('checkbox').filter((b) => (b as HTMLInputElement).checked).map((b) => b.parentElement!.textContent);
    const note = () => screen.queryByRole('alert')?.textContent ?? null;

    fireEvent.click(screen.getByRole('button', { name: '全选' }));
    expect([ticked(), note()]).toEqual([afterAll, LIMIT]);
    expect(screen.getByText(`已选 ${afterAll.length} 项`)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '反选' }));
    expect([ticked(), note()]).toEqual([afterInvert, invertNote]);
  });
});

describe('conversations the picker offers', () => {
  it('are named by the rail\'s title rule, the open one left out', () => {
    const sessions = [
      { session_id: 's1', title: '我想评估青禾新院区', intent_explicit: true, intent: { id: 'judge', title: '判断产品 / 方案机会' } },
      { session_id: 's2', title: '渠道伙伴激励方案', agent_runtime: 'decision-poc' },
      { session_id: 's3', title: '\u202e倒序\u0007\n标题' },
      { session_id: 'open', title: '当前会话' },
      { session_id: 's4' },
    ];
    expect(pickableConversations(sessions, 'open').map((c) => c.title))
      .toEqual(['判断产品 / 方案机会', '[S2P] 渠道伙伴激励方案', '倒序 标题', '新对话']);
  });
});
