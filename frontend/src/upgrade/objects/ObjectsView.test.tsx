// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../shared/store';
import { TopBar } from './ObjectsView';
import type { ObjectWorkbench } from './workbench';

afterEach(cleanup);

type FakeState = { query: string; trail: unknown[]; brief: unknown; objectResolve: null; selectedObjectRef: null };

class FakeSession extends Observable<FakeState> {
  constructor() {
    super({ query: '储能项目', trail: [], brief: null, objectResolve: null, selectedObjectRef: null });
  }
  open(query: string) {
    this.setState({ query });
  }
  show(patch: Partial<FakeState>) {
    this.setState(patch);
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

// The bar keeps a way back and names what is shown while no brief does.
describe('the top bar', () => {
  const object = { object_ref: { type: 'project', id: 'p1', binding_digest: 'd' }, display_name: '仓储调度项目' };
  const brief = { object_header: { type: 'project', id: 'p2', display_name: '储能项目' } };
  it.each([
    ['a choice list with nothing before it', [], null, ['‹ 返回', '储能项目']],
    ['an object that could not be opened, after a query', ['远航物流'], null, ['‹ 远航物流', '储能项目']],
    ['an open object, after one', ['远航物流', object], brief, ['‹ 仓储调度项目']],
  ])('%s', (_name, trail, shownBrief, texts) => {
    const session = new FakeSession();
    session.show({ trail, brief: shownBrief });
    const onBack = vi.fn();
    const { container } = render(
      <TopBar wb={{ session } as unknown as ObjectWorkbench} followed={false} onBack={onBack} toast={() => {}} followApi={{ followObject: vi.fn() }}
        openRelated={() => {}} onFollowed={() => {}} />,
    );
    const bar = container.querySelector('.u-objects-topbar')!;
    expect([...bar.querySelectorAll('.q-link, .u-objects-crumb')].map((el) => el.textContent)).toEqual(texts);
    fireEvent.click(screen.getByRole('button', { name: texts[0] }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});
