// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../shared/store';
import { TopBar } from './ObjectsView';
import type { ObjectWorkbench } from './workbench';

afterEach(cleanup);

class FakeSession extends Observable<{ query: string; trail: string[]; brief: null; objectResolve: null; selectedObjectRef: null }> {
  constructor() {
    super({ query: '储能项目', trail: [], brief: null, objectResolve: null, selectedObjectRef: null });
  }
  open(query: string) {
    this.setState({ query });
  }
}

// 关注 sends a request; its note belongs to the object it was sent for.
describe('the follow note', () => {
  it.each([
    ['stays on the object', null, '已发送关注请求，Quor 正在生成左栏关注卡（稍后刷新左栏可见）。'],
    ['opens another object before the reply', '华东客户', null],
  ])('when the user %s', async (_name, next, note) => {
    const session = new FakeSession();
    let answer!: () => void;
    const followApi = { followObject: vi.fn(() => new Promise<unknown>((r) => { answer = () => r({}); })) };
    const onFollowed = vi.fn();
    render(
      <TopBar wb={{ session } as unknown as ObjectWorkbench} followed={false} onBack={() => {}} toast={() => {}} followApi={followApi}
        openRelated={() => {}} onFollowed={onFollowed} />,
    );
    fireEvent.click(screen.getByRole('button', { name: '关注' }));
    expect(followApi.followObject).toHaveBeenCalledWith('储能项目', true);
    if (next) act(() => session.open(next));
    await act(async () => answer());
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(note);
    expect(onFollowed).toHaveBeenCalledTimes(1);
  });
});
