// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { read } from '../../test/runtimeTexts';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { S2mService } from '../../shared/s2m/service';
import type { PanelApi } from '../../shared/workpanel/WorkPanel';
import type { Plan } from '../../shared/workpanel/model';
import { Cockpit, type CockpitHooks } from './Cockpit';
import type { Entry } from '../../shared/overview/model';

afterEach(cleanup);

const EMPTY_TEXT = '现在没有别人发来的新材料，也没有待跟进事项。';

async function home({ inbox = [] as unknown[], s2m = [] as unknown[], brief = null as unknown }) {
  const api = {
    listInboxItems: async () => ({ items: inbox }),
    listActionItems: async () => ({ items: [] }),
    homeBriefFeed: async () => brief,
    markHomeBriefFeedRead: vi.fn(async () => ({})),
    getEntryWorkspace: async () => ({}),
  } as unknown as PanelApi & { markHomeBriefFeedRead: ReturnType<typeof vi.fn> };
  const s2mService = new S2mService({
    api: { s2mInbox: async () => ({ items: s2m }), s2mInboxSeen: async () => ({}) } as never,
    startRun: async () => ({}), toast: () => {},
  });
  const hooks = { collapse: vi.fn(), openWithSystem: vi.fn(), revision: vi.fn(), toast: vi.fn(), jumpToTodo: vi.fn() } as unknown as CockpitHooks;
  await act(async () => {
    render(<Cockpit api={api} conversationId={null} entry={null} conversationArtifacts={[]} s2m={s2mService} revision={0} runState="idle" hooks={hooks} />);
  });
  return { api, hooks };
}

describe('classic cockpit at home', () => {
  it('only S2M items: no empty text, and the collapsed inbox shows no count', async () => {
    await home({ s2m: [{ item_id: 's1', kind: 'feedback_signal', summary: '报价太复杂' }] });
    expect(screen.getByRole('heading', { name: '收件箱与待跟进' })).toBeTruthy();
    expect(screen.queryByText(EMPTY_TEXT)).toBeNull();
    expect(screen.getByRole('button', { name: '材料收件箱' }).getAttribute('aria-expanded')).toBe('false');
  });

  it('only notifications: the empty text, and no unread line', async () => {
    await home({ inbox: [{ id: 'n', notification_id: 'n1', title: '系统通知', unread: true }] });
    expect(screen.getByText(EMPTY_TEXT)).toBeTruthy();
    expect(screen.queryByText(/份未读/)).toBeNull();
  });

  it('a weekly report and a material: grouped under 周报 then 材料, with the unread line and count', async () => {
    await home({ inbox: [
      { id: 'm1', title: '报价单', source_id: 'src-1', from: '王敏' },
      { id: 'w1', title: '第 50 周周报', type: 'report', report_type: 'weekly', source_id: 'src-2', from: '李雷', unread: true },
    ] });
    expect(screen.getByText('别人发给我的 · 1 份未读')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /材料收件箱/ }));
    expect([...document.querySelectorAll('.c-inbox-group')].map((g) => g.getAttribute('data-kind'))).toEqual(['weekly', 'material']);
    expect(screen.getByText('来自 李雷 · 周报')).toBeTruthy();
  });

  it('opening an unread brief marks it read once, and Escape closes it', async () => {
    const t = await home({ brief: { has_summary: true, unread: true, title: '今日简报', updated_date: '2026-12-14', summary_line: '三件事', content: '# 要点' } });
    const row = screen.getByRole('button', { name: /今日简报/ });
    fireEvent.click(row);
    expect(screen.getByRole('dialog', { name: '今日简报' })).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(row);
    expect(t.api.markHomeBriefFeedRead).toHaveBeenCalledTimes(1);
  });
});

/** The cockpit of an open conversation with these plans; the hook that opens a plan's page. */
async function withPlans(plans: Array<Record<string, unknown>>) {
  const api = {
    listInboxItems: async () => ({ items: [] }), listActionItems: async () => ({ items: [] }), homeBriefFeed: async () => null,
    getEntryWorkspace: async () => ({}),
  } as unknown as PanelApi;
  const s2m = new S2mService({ api: { s2mInbox: async () => ({ items: [] }) } as never, startRun: async () => ({}), toast: () => {} });
  const openUrl = vi.fn(async () => {});
  const hooks = { collapse: vi.fn(), revision: vi.fn(), toast: vi.fn(), openUrl } as unknown as CockpitHooks;
  await act(async () => {
    render(<Cockpit api={api} conversationId="sess-1" entry={null} conversationArtifacts={[]} plans={read<Plan[]>(plans)} s2m={s2m} revision={0} runState="idle" hooks={hooks} />);
  });
  return openUrl;
}

describe('classic cockpit in a conversation', () => {
  it('titles, empty texts and plans collapsed at first; an untrusted plan address is not opened', async () => {
    const openUrl = await withPlans([{ plan_id: 'p1', title: '报价方案', status: 'running', plan_url: 'https://evil.example/p1' }, { plan_id: 'p2', status: 'completed', artifact_status: 'none' }]);
    expect(screen.getByRole('heading', { name: '产出与待办' })).toBeTruthy();
    expect(screen.getByText('这段对话产生的周报、会议包、消息草稿会出现在这里。')).toBeTruthy();
    expect(screen.getByText('这段对话暂时没有待跟进事项。')).toBeTruthy();
    const head = screen.getByRole('button', { name: 'Morvane Plans · 2' });
    expect(screen.queryByText('报价方案')).toBeNull();
    fireEvent.click(head);
    expect(screen.getByText('计划已完成，但没有产物。')).toBeTruthy();
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '查看' })); });
    expect(openUrl).not.toHaveBeenCalled();
    expect(screen.getByText(/链接不受信任/)).toBeTruthy();
  });
});

describe('classic cockpit plans', () => {
  it('a row shows its progress and, once completed, a check; 查看 opens the plan\'s page, not its download', async () => {
    const page = 'https://plans.quor.example/matrix/agent/plans/p3';
    const openUrl = await withPlans([
      { plan_id: 'p3', title: '交付计划', status: 'completed', progress: 100, plan_url: page, artifact_url: 'https://files.example/p3.zip' },
      { plan_id: 'p4', title: '排期', status: 'running', status_text: '执行中', progress: 40 },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Morvane Plans · 2' }));
    const row = (key: string) => document.querySelector(`[data-testid=plans] [data-key=${key}]`) as HTMLElement;
    expect([within(row('p3')).queryByRole('img', { name: '已完成' }) !== null, within(row('p3')).queryByText('100%') !== null]).toEqual([true, true]);
    expect([within(row('p4')).queryByRole('img', { name: '已完成' }), within(row('p4')).queryByText('40%') !== null]).toEqual([null, true]);
    expect(within(row('p4')).queryByRole('button', { name: '查看' })).toBeNull();
    await act(async () => { fireEvent.click(within(row('p3')).getByRole('button', { name: '查看' })); });
    expect(openUrl.mock.calls).toEqual([[page]]);
  });
});

describe('classic cockpit collapsible heads', () => {
  it.each([
    ['待跟进事项 at home', null, null, [], /^待跟进事项/],
    ['Morvane Plans in a conversation', 'sess-1', null, [{ plan_id: 'p1', title: '报价方案', status: 'running' }], /^Morvane Plans/],
    ['历史 of an entry', 'sess-1', read<Entry>({ id: 'e', legacyId: 'g__e', title: 'E', folderSlug: 'e', group: '客户', meta: '', headline: '', bodyMarkdown: '', contextFiles: [] }), [], /^历史/],
  ])('%s uses the shared section head, closed at first and open after a click', async (_, conversationId, entry, plans, name) => {
    const api = {
      listInboxItems: async () => ({ items: [] }), listActionItems: async () => ({ items: [] }), homeBriefFeed: async () => null,
      getEntryWorkspace: async () => ({}),
    } as unknown as PanelApi;
    const s2m = new S2mService({ api: { s2mInbox: async () => ({ items: [{ item_id: 'i1', kind: 'owner_suggestion' }] }), s2mInboxSeen: async () => ({}) } as never, startRun: async () => ({}), toast: () => {} });
    const hooks = { collapse: vi.fn(), revision: vi.fn(), toast: vi.fn(), openConversation: vi.fn() } as unknown as CockpitHooks;
    await act(async () => {
      render(<Cockpit api={api} conversationId={conversationId} entry={entry} conversationArtifacts={[]} plans={read<Plan[]>(plans)} s2m={s2m} revision={0} runState="idle" hooks={hooks} />);
    });
    const head = screen.getByRole('button', { name });
    // The shared collapsible head with its open/closed mark, like the heads beside it.
    expect([head.classList.contains('q-collapsible-head'), head.classList.contains('q-wp-section-head'), !!head.querySelector('.q-collapsible-chevron'),
      head.getAttribute('aria-expanded'), head.parentElement?.classList.contains('q-wp-section')]).toEqual([true, true, true, 'false', true]);
    fireEvent.click(head);
    expect(head.getAttribute('aria-expanded')).toBe('true');
  });
});

describe('classic cockpit outputs', () => {
  const output = { id: 'a1', session_id: 'sess-1', title: '报价说明', fileName: '报价说明.md', filePath: '/w/outputs/报价说明.md', status: 'ready' };
  async function withOutput(read: () => Promise<unknown>) {
    const api = {
      listInboxItems: async () => ({ items: [] }), listActionItems: async () => ({ items: [] }), homeBriefFeed: async () => null,
      getEntryWorkspace: async () => ({}), getArtifactContent: vi.fn(read),
    } as unknown as PanelApi & { getArtifactContent: ReturnType<typeof vi.fn> };
    const s2m = new S2mService({ api: { s2mInbox: async () => ({ items: [] }) } as never, startRun: async () => ({}), toast: () => {} });
    const hooks = { collapse: vi.fn(), revision: vi.fn(), toast: vi.fn(), closePreview: vi.fn() } as unknown as CockpitHooks;
    const shareApi = {} as never;
    await act(async () => {
      render(<Cockpit api={api} conversationId="sess-1" entry={null} conversationArtifacts={[output]} s2m={s2m} revision={0} runState="idle" hooks={hooks} shareApi={shareApi} />);
    });
    return { api, hooks };
  }
  const row = () => document.querySelector('.q-output-row[data-key="a1"]') as HTMLElement;

  it('flashes 打开中… then 已打开, offers a share link in the menu and the preview, and a second click closes the preview', async () => {
    let answer!: (v: unknown) => void;
    const t = await withOutput(() => new Promise((r) => { answer = r; }));
    fireEvent.click(row().querySelector('.q-output-main')!);
    expect(row().querySelector('.q-flash')?.textContent).toBe('打开中…');
    await act(async () => answer({ kind: 'markdown', body: '# 报价' }));
    expect(row().querySelector('.q-flash')?.textContent).toBe('已打开');
    expect(screen.getByRole('button', { name: '创建分享链接' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '产物操作' }));
    expect(screen.getByRole('menuitem', { name: '分享链接' })).toBeTruthy();
    fireEvent.click(row().querySelector('.q-output-main')!);
    expect(screen.queryByRole('button', { name: '创建分享链接' })).toBeNull();
    expect(t.hooks.closePreview).toHaveBeenCalled();
    expect(t.api.getArtifactContent).toHaveBeenCalledTimes(1);
    // The flash goes by itself (and the test ends only then, not while its timer is still pending).
    await waitFor(() => expect(row().querySelector('.q-flash')).toBeNull());
  });

  // What the row reports is what the preview did with the answer, not only that the read came back.
  it.each<[string, string, string, unknown]>([
    ['a deck the viewer refuses', '打开失败，请重试', '打开失败：演示文稿文件已损坏', { kind: 'pptx', data: new Uint8Array([1, 2, 3, 4]) }],
    ['an answer that is null', '打开失败，请重试', '打开失败：暂时无法读取此文件', null],
    ['a Markdown body that is an object', '打开失败，请重试', '打开失败：暂时无法读取此文件', { kind: 'markdown', body: { zh: '# 报价' } }],
    ['a table headed by a null sheet', '已打开', 'a', { kind: 'table', sheets: [null, { name: 'b', rows: [['a']] }] }],
    ['a table whose rows are plain values', '已打开', 'abc5', { kind: 'table', sheets: [{ name: 'b', rows: ['abc', 5] }] }],
  ])('%s: the row flashes %s and the sheet shows %s', async (_name, flash, shown, answer) => {
    const t = await withOutput(async () => answer);
    await act(async () => { fireEvent.click(row().querySelector('.q-output-main')!); });
    // The deck viewer is a chunk of its own, loaded on demand: on a busy machine that takes a while.
    await waitFor(() => expect(row().querySelector('.q-flash')?.textContent).toBe(flash), { timeout: 45_000 });
    const body = document.querySelector('.q-preview-body')!;
    expect(body.querySelector('[data-testid=preview-error] p, table')?.textContent).toBe(shown);
    // The refusal offers the system's application inside the sheet; the panel around it stays.
    if (flash !== '已打开') expect(within(body as HTMLElement).getByRole('button', { name: '使用系统应用打开' })).toBeTruthy();
    expect(document.querySelector('[data-testid=slot-error]')).toBeNull();
    expect(t.api.getArtifactContent).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(row().querySelector('.q-flash')).toBeNull());
  });

  it('closing the preview before it shows the file clears 打开中…', async () => {
    let answer!: (v: unknown) => void;
    await withOutput(() => new Promise((r) => { answer = r; }));
    fireEvent.click(row().querySelector('.q-output-main')!);
    await act(async () => answer({ kind: 'pptx', data: new Uint8Array([1, 2, 3, 4]) }));
    const closedAt = row().querySelector('.q-flash')?.textContent;
    fireEvent.click(screen.getByRole('button', { name: '返回文件列表' }));
    // Unless the viewer had refused the deck already, the note goes with the preview.
    if (closedAt === '打开中…') expect(row().querySelector('.q-flash')).toBeNull();
    await waitFor(() => expect(row().querySelector('.q-flash')).toBeNull(), { timeout: 10_000 });
  });

  it('a failed read flashes 打开失败，请重试', async () => {
    await withOutput(async () => { throw new Error('gone'); });
    await act(async () => { fireEvent.click(row().querySelector('.q-output-main')!); });
    expect(row().querySelector('.q-flash')?.textContent).toBe('打开失败，请重试');
    await waitFor(() => expect(row().querySelector('.q-flash')).toBeNull());
  });
});

describe('classic cockpit for an entry', () => {
  it('lists four related conversations and puts the rest, old outputs and closed to-dos in its history', async () => {
    const entry = read<Entry>({ id: 'e-acme', legacyId: '客户__acme', title: 'ACME 续约', folderSlug: 'acme', group: '客户', meta: '', headline: '', bodyMarkdown: '', contextFiles: [] });
    const sessions = [1, 2, 3, 4, 5].map((n) => ({ session_id: `s${n}`, title: `对话 ${n}`, last_message_text: n === 2 ? '报价已发出' : undefined }));
    const api = {
      listInboxItems: async () => ({ items: [] }),
      listActionItems: async () => ({ items: [{ id: 'ai1', status: 'done', frontmatter: { title: '已发报价', origin_entry: { stable_id: 'e-acme' } } }] }),
      homeBriefFeed: async () => null,
      getEntryWorkspace: async () => ({ sessions, artifacts: [{ id: 'a1', title: '旧报价', status: 'superseded' }, { id: 'a2', title: '新报价' }] }),
    } as unknown as PanelApi;
    const s2m = new S2mService({ api: { s2mInbox: async () => ({ items: [] }) } as never, startRun: async () => ({}), toast: () => {} });
    const renameSession = vi.fn(async () => {});
    const hooks = { collapse: vi.fn(), revision: vi.fn(), toast: vi.fn(), openConversation: vi.fn(), renameSession } as unknown as CockpitHooks;
    await act(async () => {
      render(<Cockpit api={api} conversationId="s1" entry={entry} conversationArtifacts={[]} s2m={s2m} revision={0} runState="idle" hooks={hooks} />);
    });
    expect(screen.getByRole('heading', { name: '这件事的工作台' })).toBeTruthy();
    expect(screen.getByText('这件事的产出')).toBeTruthy();
    expect(screen.getByText('当前 · 对话 1')).toBeTruthy();
    expect(screen.queryByText('对话 5')).toBeNull();
    const history = screen.getByRole('button', { name: /^历史/ });
    expect(history.textContent).toBe('历史 3 项');
    fireEvent.click(history);
    expect(screen.getByText('对话 5')).toBeTruthy();
    expect(screen.getByText('旧报价')).toBeTruthy();
    expect(screen.getByText('已完成')).toBeTruthy();
    // A related conversation shows its last message and can be renamed.
    const second = document.querySelector('.q-wp-row[data-key="s2"]') as HTMLElement;
    expect(second.textContent).toContain('报价已发出');
    fireEvent.click(within(second).getByRole('button', { name: '重命名' }));
    const field = screen.getByPlaceholderText('输入新的会话标题') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '对话 2 改' } });
    await act(async () => { fireEvent.keyDown(field, { key: 'Enter' }); });
    expect(renameSession).toHaveBeenCalledWith('s2', '对话 2 改');
  });
});
