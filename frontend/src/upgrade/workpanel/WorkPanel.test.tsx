// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { displayTitle } from '../../shared/displayText';
import { read } from '../../test/runtimeTexts';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseOverview } from '../../shared/overview/model';
import { S2mService } from '../../shared/s2m/service';
import type { MeetingNoteDetailProps, MeetingNotesPort } from '../../shared/workpanel/meetingNotes';
import type { Output, PanelContext } from '../../shared/workpanel/model';
import type { PanelApi, PanelHooks } from '../../shared/workpanel/WorkPanel';
import { WorkPanel } from './WorkPanel';

afterEach(cleanup);

const CONVERSATION: PanelContext = { conversationId: 'sess-1', entry: null, home: false, outputOnly: false, objectMode: false };

function setup({ items = [] as unknown[], meetingNotes, update, workspace = {} }: {
  items?: unknown[];
  meetingNotes?: MeetingNotesPort;
  update?: () => Promise<unknown>;
  workspace?: Record<string, unknown>;
} = {}) {
  const api = {
    listInboxItems: async () => ({ items: [] }),
    listActionItems: async () => ({ items }),
    getEntryWorkspace: async () => workspace,
    getArtifactContent: vi.fn(async () => ({ kind: 'markdown', body: '# x' })),
    openArtifactFolder: vi.fn(async () => ({ status: 'revealed' })),
    updateActionItemStatus: vi.fn(update ?? (async () => ({}))),
  } as unknown as PanelApi & { getArtifactContent: ReturnType<typeof vi.fn>; openArtifactFolder: ReturnType<typeof vi.fn> };
  const s2m = new S2mService({ api: { s2mInbox: async () => ({ items: [] }), s2mInboxSeen: async () => ({}) } as never, startRun: async () => ({}), toast: () => {} });
  const hooks = {
    collapse: vi.fn(), showTodo: vi.fn(), openConversation: vi.fn(), continueEdit: vi.fn(), openWithSystem: vi.fn(), revision: vi.fn(),
    toast: vi.fn(), prefill: vi.fn(),
  } satisfies PanelHooks;
  return { api, hooks, s2m, meetingNotes };
}

async function show(s: ReturnType<typeof setup>, artifacts: Array<Record<string, unknown>> = [], context: PanelContext = CONVERSATION) {
  await act(async () => {
    render(
      <WorkPanel api={s.api} context={context} conversationArtifacts={artifacts} s2m={s.s2m} revision={0} runState="done"
        hooks={s.hooks} meetingNotes={s.meetingNotes} />,
    );
  });
}

describe('meeting notes in the work panel', () => {
  const note = read<Output>({ id: 'recording-note:job-7', title: '周会纪要', statusText: '会议纪要', fileName: '会议纪要.md', session_id: 'sess-1' });
  function port(): MeetingNotesPort & { act: ReturnType<typeof vi.fn> } {
    const rows = [note];
    return {
      subscribe: () => () => {},
      rows: (id: string) => (id === 'sess-1' ? rows : []),
      act: vi.fn(async (_n: Output, action: string) => (action === 'copyBody' ? '已复制正文' : null)),
      Detail: ({ note: n, onClose, onContinue }: MeetingNoteDetailProps) => (
        <div data-testid="minutes">
          {displayTitle(n.title ?? '')}
          <button type="button" onClick={() => onContinue('请基于会议纪要《周会纪要》继续讨论：')}>在对话中继续追问</button>
          <button type="button" onClick={onClose}>返回列表</button>
        </div>
      ),
    };
  }

  it('lists the note beside the outputs; opening it shows 详情, its actions go to the job, not the artifact commands', async () => {
    const p = port();
    const s = setup({ meetingNotes: p });
    await show(s, [{ id: 'art-1', title: '报价单', fileName: '报价单.md', filePath: 'artifacts/报价单.md' }]);
    const rows = screen.getByTestId('output-rows');
    expect([...rows.querySelectorAll('li')].map((li) => li.getAttribute('data-key'))).toEqual(['art-1', 'recording-note:job-7']);

    const row = rows.querySelector('[data-key="recording-note:job-7"]') as HTMLElement;
    // Its status stands as its pill, as a report's 已提交 / 未提交 does.
    expect([...row.querySelectorAll('.q-tag')].map((t) => t.textContent)).toEqual(['会议纪要']);
    fireEvent.click(row.querySelector('[aria-label="产物操作"]')!);
    await act(async () => { fireEvent.click(screen.getByRole('menuitem', { name: '复制正文' })); });
    fireEvent.click(row.querySelector('[aria-label="产物操作"]')!);
    await act(async () => { fireEvent.click(screen.getByRole('menuitem', { name: '在 文件管理器 中显示' })); });
    expect(p.act.mock.calls.map((c) => c[1])).toEqual(['copyBody', 'reveal']);
    expect(s.hooks.toast).toHaveBeenCalledWith('已复制正文');
    expect(s.api.getArtifactContent).not.toHaveBeenCalled();
    expect(s.api.openArtifactFolder).not.toHaveBeenCalled();

    fireEvent.click(row.querySelector('.q-output-main')!);
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('详情');
    expect(screen.getByTestId('minutes').textContent).toContain('周会纪要');
    fireEvent.click(screen.getByRole('button', { name: '在对话中继续追问' }));
    expect(s.hooks.prefill).toHaveBeenCalledWith('请基于会议纪要《周会纪要》继续讨论：');
    expect(screen.queryByTestId('minutes')).toBeNull();
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe('产出与待办事项');
  });
});

describe('to-do rows of the panel', () => {
  it.each([
    ['a journal failure names it', 'sync_intent_journal_invalid: bad', '· 同步状态异常，未继续归档。请重试；若问题持续存在，请联系支持。'],
    ['anything else is the short mark', 'timeout', '· 归档失败'],
  ])('%s', async (_n, message, text) => {
    const s = setup({
      items: [{ id: 'ai-1', body: '回访', frontmatter: { title: '回访客户', origin_conversation_id: 'sess-1' } }],
      update: async () => { throw new Error(message); },
    });
    await show(s);
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: '标记完成' })); });
    expect(screen.getByRole('status').textContent).toBe(text);
    expect(screen.getByText('回访客户')).toBeTruthy();
    expect(s.hooks.revision).not.toHaveBeenCalled();
  });
});

describe('an entry\'s related conversations', () => {
  it('each row shows its last message', async () => {
    const [entry] = parseOverview('# 客户\n## 宁德\n本周报价\n').entries;
    const s = setup({ workspace: { sessions: [
      { session_id: 'sess-1', title: '报价讨论', updatedAt: '2026-12-14T08:00:00Z', last_message_text: '报价周三前发出' },
      { session_id: 'sess-2', title: '回款', updatedAt: '2026-12-13T08:00:00Z' },
    ] } });
    await show(s, [], { conversationId: 'sess-1', entry, home: false, outputOnly: false, objectMode: false });
    const row = document.querySelector('.q-wp-row[data-key="sess-1"]')!;
    expect(row.querySelector('.q-wp-last')?.textContent).toBe('报价周三前发出');
    expect(document.querySelector('.q-wp-row[data-key="sess-2"] .q-wp-last')).toBeNull();
  });

  it('a conversation without a usable id is not listed; one whose title is no text shows the rail\'s title', async () => {
    const [entry] = parseOverview('# 客户\n## 宁德\n本周报价\n').entries;
    const s = setup({ workspace: { sessions: [
      { session_id: { id: 'x' }, title: '打不开' }, { session_id: 'sess-3', title: { zh: '报价' } },
    ] } });
    await show(s, [], { conversationId: 'sess-1', entry, home: false, outputOnly: false, objectMode: false });
    const rows = [...document.querySelectorAll('.q-wp-related')];
    expect(rows.map((r) => [r.getAttribute('data-key'), r.querySelector('.q-link')?.textContent])).toEqual([['sess-3', '新对话']]);
  });
});

describe('an output opened in the preview', () => {
  const deck = { id: 'a-deck', session_id: 'sess-1', title: '外链图片演示稿', fileName: '外链图片演示稿.pptx', fileType: 'pptx', filePath: '/w/a.pptx' };
  it.each([
    ['a deck the viewer refuses', { kind: 'pptx', data: new Uint8Array([1, 2, 3, 4]) }, '打开失败，请重试'],
    ['a Markdown file', { kind: 'markdown', body: '# 回顾' }, '已打开'],
  ])('%s: the row reports what the preview did', async (_name, answer, flash) => {
    const s = setup();
    s.api.getArtifactContent.mockImplementation(async () => answer);
    await show(s, [deck]);
    const row = () => document.querySelector('.q-output-row[data-key="a-deck"]')!;
    await act(async () => { fireEvent.click(row().querySelector('.q-output-main')!); });
    await waitFor(() => expect(row().querySelector('.q-flash')?.textContent).toBe(flash), { timeout: 45_000 });
    await waitFor(() => expect(row().querySelector('.q-flash')).toBeNull());
  });
});

describe('复制正文 on an output', () => {
  it.each([
    ['a deck the row did not name as one', { kind: 'pptx', data: new Uint8Array([1]) }, '这类产物不支持复制正文'],
    ['a table', { kind: 'table', sheets: [{ name: 'a', rows: [['x']] }] }, '这类产物不支持复制正文'],
    ['a Markdown file without text', { kind: 'markdown', body: '  ' }, '产物正文为空'],
  ])('%s: %s', async (_name, answer, note) => {
    const s = setup();
    s.api.getArtifactContent.mockImplementation(async () => answer);
    await show(s, [{ id: 'a-1', session_id: 'sess-1', title: '续约经营回顾', filePath: '/w/a' }]);
    const row = document.querySelector('.q-output-row[data-key="a-1"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: '产物操作' }));
    await act(async () => { fireEvent.click(await screen.findByRole('menuitem', { name: '复制正文' })); });
    await waitFor(() => expect(row.textContent).toContain(note));
  });
});

describe('a passing note on a row', () => {
  // Timers of a second or more started while the panel shows, and not yet run or cancelled.
  function watchTimers() {
    const waiting = new Set<unknown>();
    const set = globalThis.setTimeout;
    const clear = globalThis.clearTimeout;
    const start = vi.spyOn(globalThis, 'setTimeout').mockImplementation(((run: () => void, ms?: number) => {
      const id = set(() => { waiting.delete(id); run(); }, ms);
      if ((ms ?? 0) >= 1000) waiting.add(id);
      return id;
    }) as typeof setTimeout);
    const stop = vi.spyOn(globalThis, 'clearTimeout').mockImplementation(((id?: Parameters<typeof clearTimeout>[0]) => {
      waiting.delete(id);
      clear(id);
    }) as typeof clearTimeout);
    return { waiting, restore: () => { start.mockRestore(); stop.mockRestore(); } };
  }

  it.each([
    ['an output\'s refused 复制正文', async (s: ReturnType<typeof setup>) => {
      s.api.getArtifactContent.mockImplementation(async () => ({ kind: 'markdown', body: ' ' }));
      await show(s, [{ id: 'a-1', session_id: 'sess-1', title: '续约经营回顾', filePath: '/w/a' }]);
      const row = document.querySelector('.q-output-row[data-key="a-1"]') as HTMLElement;
      fireEvent.click(within(row).getByRole('button', { name: '产物操作' }));
      await act(async () => { fireEvent.click(await screen.findByRole('menuitem', { name: '复制正文' })); });
      await waitFor(() => expect(row.textContent).toContain('产物正文为空'));
    }],
    ['a to-do that could not be completed', async (s: ReturnType<typeof setup>) => {
      await show(s);
      await act(async () => { fireEvent.click(screen.getByRole('button', { name: '标记完成' })); });
      expect(screen.getByRole('status').textContent).toBe('· 归档失败');
    }],
  ])('%s: its wait ends with the panel', async (_name, raise) => {
    const s = setup({
      items: [{ id: 'ai-1', body: '回访', frontmatter: { title: '回访客户', origin_conversation_id: 'sess-1' } }],
      update: async () => { throw new Error('timeout'); },
    });
    const timers = watchTimers();
    try {
      await raise(s);
      expect(timers.waiting.size).toBeGreaterThan(0);
      cleanup();
      expect(timers.waiting.size).toBe(0);
    } finally {
      timers.restore();
    }
  });
});
