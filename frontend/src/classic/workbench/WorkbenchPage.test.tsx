// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WorkbenchSession } from '../../shared/objects/session';
import type { Entry } from '../../shared/overview/model';
import { WorkbenchPage } from './WorkbenchPage';
import { read } from '../../test/runtimeTexts';

afterEach(cleanup);

const entry: Entry = read<Entry>({
  id: 'e-acme', legacyId: '客户__acme-续约', title: 'ACME 续约', folderSlug: 'acme', group: '客户', meta: 'KA', headline: '下周报价',
  bodyMarkdown: '', contextFiles: [],
});

async function setup(query: string, aggregate: unknown, over: { resolve?: unknown; entry?: Entry } = {}) {
  const shown = over.entry ?? entry;
  let follow!: (v: unknown) => void;
  const api = {
    followObject: vi.fn(() => new Promise((r) => { follow = r; })),
    openArtifactFolder: vi.fn(async () => { throw new Error('Artifact is not a file'); }),
  };
  const session = new WorkbenchSession({
    api: {
      resolveObjectWorkbench: async () => over.resolve ?? ({ status: 'unavailable', reason: 'none' }),
      readObjectWorkbench: async (ref: unknown) => {
        const r = ref as { type: string; id: string };
        return { status: 'ready', brief: { object_header: { type: r.type, id: r.id, display_name: r.id } } };
      },
      searchWorkspaceAggregate: async () => aggregate,
    },
    identityKey: () => 'k',
    entries: () => [shown],
    destinationRule: 'resolve',
  });
  const props = {
    toast: vi.fn(), onClose: vi.fn(), onOpenEntry: vi.fn(), onFollowed: vi.fn(), onOpenConversation: vi.fn(), onOpenAllTodos: vi.fn(), onAsk: vi.fn(),
  };
  render(<WorkbenchPage session={session} entries={[shown]} api={api} {...props} />);
  await act(async () => { session.search(query, []); });
  await act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
  return { api, props, session, resolveFollow: (v: unknown) => follow(v) };
}

describe('classic workbench page', { timeout: 20_000 }, () => {
  it('a query in another letter case reads 已关注; a second press while the request runs is ignored', async () => {
    const t = await setup('acme 续约', {}, { resolve: { status: 'ready', candidates: [{ object_ref: { type: 'customer', id: 'C-1', binding_digest: 'd' }, display_name: 'ACME' }] } });
    const button = screen.getByRole('button', { name: '已关注' });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(t.api.followObject).toHaveBeenCalledTimes(1);
    expect(t.api.followObject).toHaveBeenCalledWith('acme 续约', false);
    await act(async () => t.resolveFollow({}));
    expect(screen.getByRole('status').textContent).toBe('已发送取消关注请求，Quor 会移除左栏关注卡。');
    expect(t.props.onFollowed).toHaveBeenCalledTimes(1);
    // The note was for that query; the next one starts without it.
    await act(async () => { t.session.search('华东', []); });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('local traces: partial counts, and what each kind opens', async () => {
    const t = await setup('华东', {
      sessions: [{ id: 's1', title: '会话一' }, { id: 's2', title: '会话二' }, { id: 's3', title: '会话三' }],
      actions: [{ id: 'a1', title: '补报价' }],
      artifacts: [{ id: 'f1', title: '周报', path: 'outputs/周报.md' }],
      materials: [{ id: 'material:sh_01', title: '合同摘要', path: 'sources/processed/shared/合同摘要.md' }, { id: 'material:m2', title: '无处可寻' }],
      totals: { sessions: 12 },
    });
    // A registered material is revealed where it lies; one that names no place is not offered as a link.
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '合同摘要' })); });
    expect(t.api.openArtifactFolder).toHaveBeenCalledWith('sources/processed/shared/合同摘要.md');
    expect(screen.getByText('无处可寻').closest('button')).toBeNull();
    expect(screen.getByText('前 3 · 共 12')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '会话二' }));
    expect(t.props.onOpenConversation).toHaveBeenCalledWith('s2');
    fireEvent.click(screen.getByRole('button', { name: '补报价' }));
    expect(t.props.onOpenAllTodos).toHaveBeenCalled();
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '周报' })); });
    expect(t.api.openArtifactFolder).toHaveBeenCalledWith('outputs/周报.md');
    expect(t.props.toast).toHaveBeenCalledWith('无法在文件管理器中显示「周报」：文件已不在本机，可能已被删除或移动');
  });

  it('a failed action list and a title carrying control characters read as the user should see them', async () => {
    await setup('华东', {
      sessions: [{ id: 's1', title: '\u202e会话\u0007一' }], actions: [], artifacts: [], materials: [],
      actions_error: '{"code":"action_items_unavailable","message":""}',
    });
    expect(screen.getByRole('button', { name: '会话一' })).toBeTruthy();
    expect(screen.getAllByRole('alert').map((e) => e.textContent)).toContain('行动区加载失败：操作没有完成（action_items_unavailable），请稍后重试');
  });

  it('nothing found offers the question box; a quick question asks with the composed text and the entry', async () => {
    const t = await setup('华东', {});
    expect(screen.getByText('本地暂无「华东」相关的会话、材料或产出；可以直接在下方提问。')).toBeTruthy();
    expect(screen.getByPlaceholderText('就「华东」提问，将开启一个新会话')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '当前状态' }));
    expect(t.props.onAsk).toHaveBeenCalledWith('关于「华东」：当前状态', null);
  });

  it('the back button closes from the first query and goes back along the trail', async () => {
    const t = await setup('华东', {});
    fireEvent.click(screen.getByRole('button', { name: '返回' }));
    expect(t.props.onClose).toHaveBeenCalled();
    await act(async () => { t.session.search('华东电网', ['a', 'b', 'c', 'd', 'e', 'f']); });
    expect(screen.getByTitle('c › d')).toBeTruthy();
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '返回上一对象' })); });
    expect(t.session.getState()).toMatchObject({ query: 'f', trail: ['b', 'c', 'd', 'e'] });
  });

  it('the focus card shows its meta line and headline once, and below them only the rest of the body', async () => {
    const full: Entry = { ...entry, bodyMarkdown: '> KA\n\n下周报价\n\n- 报价单待法务过目' };
    await setup('ACME 续约', {}, { entry: full });
    const card = document.querySelector('.c-workbench-entry')!;
    const count = (text: string) => card.textContent!.split(text).length - 1;
    expect([count('KA'), count('下周报价'), count('报价单待法务过目')]).toEqual([1, 1, 1]);
  });

  it('切换对象 offers the candidates of the search that found them, not after a related object opened', async () => {
    const cand = (id: string) => ({ object_ref: { type: 'customer', id, binding_digest: 'd' }, display_name: id });
    const t = await setup('华东', {}, { resolve: { status: 'ready', candidates: [cand('华东能源'), cand('华东电网')] } });
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '华东能源' })); });
    expect(screen.getByRole('combobox', { name: '切换经营对象' })).toBeTruthy();
    await act(async () => { await t.session.openRelated({ kind: 'projects', id: 'P-1', name: '华东二期' }); });
    expect(t.session.getState().trail).toEqual([cand('华东能源')]);
    expect(screen.queryByRole('combobox', { name: '切换经营对象' })).toBeNull();
    // Back reopens the object that step had open, not the choice its search offered.
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '返回上一对象' })); });
    await act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
    expect(t.session.getState()).toMatchObject({ query: '华东能源', selectedObjectRef: cand('华东能源').object_ref, trail: [] });
    expect(screen.queryByRole('combobox', { name: '切换经营对象' })).toBeNull();
  });

  it.each([
    ['打开相关会话', 'sessions'],
    ['打开相关材料', 'materials'],
  ])('%s brings the local list it counted into view', async (name, list) => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function scrollIntoView(this: Element) { scrolled.push(this); };
    await setup('C-1', {
      sessions: [{ id: 'session:s1', session_id: 's1', title: '会话一' }], materials: [{ id: 'm1', title: '合同.pdf' }],
    }, { resolve: { status: 'ready', candidates: [{ object_ref: { type: 'customer', id: 'C-1', binding_digest: 'd' }, display_name: 'C-1' }] } });
    fireEvent.click(screen.getByRole('button', { name }));
    expect(scrolled.map((el) => el.getAttribute('data-list'))).toEqual([list]);
  });
});
