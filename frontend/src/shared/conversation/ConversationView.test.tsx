// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { read } from '../../test/runtimeTexts';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { normalizeSnapshot, reduceEvents, type Message } from '../reducer';
import { DraftStore } from '../storage';
import { Observable } from '../store';
import { initialWorkspaceState, type WorkspaceState } from '../workspace/types';

// Counts how often each answer is rendered (that is where its Markdown is parsed).
const rendered = vi.hoisted(() => new Map<string, number>());
vi.mock('../answer/AnswerRenderer', () => ({
  AnswerRenderer: ({ text }: { text: string }) => {
    const key = text.slice(0, 6);
    rendered.set(key, (rendered.get(key) ?? 0) + 1);
    return <div className="markdown-body">{text}</div>;
  },
}));

// Counts how often each answer text is cleaned (a pass over all of it).
const cleaned = vi.hoisted(() => new Map<string, number>());
vi.mock('../answer/answerText', async (importOriginal) => {
  const real = await importOriginal<typeof import('../answer/answerText')>();
  return {
    ...real,
    cleanAnswerText: (raw: string) => {
      const key = raw.slice(0, 6);
      cleaned.set(key, (cleaned.get(key) ?? 0) + 1);
      return real.cleanAnswerText(raw);
    },
  };
});

const { ConversationView } = await import('./ConversationView');
const { Composer } = await import('../composer/Composer');
type ComposerStore = Parameters<typeof Composer>[0]['store'];
type Store = Parameters<typeof ConversationView>[0]['store'];

class FakeStore extends Observable<WorkspaceState> {
  api = {
    listAdjudications: vi.fn(async () => []),
    listSessionTraceIds: vi.fn(async () => ['t-old']),
    listSkills: vi.fn(async () => null),
  } as unknown as Store['api'];
  renameSession = vi.fn(async () => {});
  showToast = vi.fn();
  replace(snapshot: Record<string, unknown>) {
    this.setState({ activeSnapshot: normalizeSnapshot(snapshot) });
  }
  apply(events: Array<Record<string, unknown>>) {
    const s = this.getState();
    const next = reduceEvents({ sessions: s.sessions, activeSnapshot: s.activeSnapshot }, events as never, { now: () => 1, developerMode: () => false });
    this.setState({ activeSnapshot: next.activeSnapshot });
  }
}

/** The streaming answer follows the store once per frame. */
const nextFrame = () => act(async () => { await new Promise((r) => setTimeout(r, 40)); });

afterEach(() => {
  cleanup();
  rendered.clear();
  cleaned.clear();
});

function history(): Message[] {
  return read<Message[]>([
    { id: 'u1', role: 'user', text: '上周的经营情况' },
    { id: 'a1', role: 'assistant', text: 'answer-one **上周**', completed: true, trace_id: 't-old' },
    { id: 'u2', role: 'user', text: '本周呢' },
  ]);
}

/** Earlier turns: a question and its finished answer each. */
function manyEarlier(n: number): Message[] {
  return Array.from({ length: n }, (_, i): Message => read<Message>(i % 2 === 0
    ? { id: `u${i}`, role: 'user', text: `问题 ${i}` }
    : { id: `a${i}`, role: 'assistant', text: `answer ${i}`, completed: true, trace_id: `t${i}` }));
}

describe('the conversation view', () => {
  it('streamed deltas re-render the streaming answer only, never the finished ones', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: history() }),
    });
    render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    expect(rendered.get('answer')).toBe(1);

    act(() => store.apply([{ type: 'run.started', run_id: 'r2' }]));
    for (const delta of ['stream', '-two ', '继续', '整理']) {
      act(() => store.apply([{ type: 'agent.text_delta', delta }]));
      await nextFrame();
    }
    expect(rendered.get('answer')).toBe(1);
    expect(rendered.get('stream')).toBeGreaterThanOrEqual(3);
    expect(screen.getAllByTestId('message-assistant').map((m) => m.querySelector('.markdown-body')?.textContent))
      .toEqual(['answer-one **上周**', 'stream-two 继续整理']);
  });

  it('a host drawn again with fresh callbacks, and a change to the session record, re-render no answer', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'idle', title: '回款' }, conversation: manyEarlier(200) }),
    });
    const view = () => <ConversationView store={store as unknown as Store} openPreview={() => {}} openAnswerPath={() => {}} onRestartEntry={() => {}} top={<p>top</p>} />;
    const { rerender } = render(view());
    await act(async () => {});
    const counts = () => [...rendered.values()].reduce((n, k) => n + k, 0);
    expect(counts()).toBe(100);

    rerender(view());
    rerender(view());
    act(() => store.apply([{ type: 'session.status_changed', session: { session_id: 's1', status: 'idle', title: '回款二', updatedAt: 'x' } }]));
    expect(counts()).toBe(100);
  });

  it('the store is followed by as many readers with 200 earlier messages as with 4, idle or streaming', async () => {
    const readers = async (earlier: number, streaming: boolean) => {
      const store = new FakeStore({
        ...initialWorkspaceState('run'),
        activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: manyEarlier(earlier) }),
      });
      let active = 0;
      const subscribe = store.subscribe;
      store.subscribe = (listener) => {
        active++;
        const stop = subscribe(listener);
        return () => { active--; stop(); };
      };
      const { unmount } = render(<ConversationView store={store as unknown as Store} />);
      await act(async () => {});
      if (streaming) {
        act(() => store.apply([{ type: 'run.started', run_id: 'r2' }, { type: 'agent.text_delta', delta: 'stream' }]));
        await nextFrame();
      }
      const n = active;
      unmount();
      return n;
    };
    for (const streaming of [false, true]) {
      expect(await readers(200, streaming)).toBe(await readers(4, streaming));
    }
  });

  it('a finished row shows its message and the session as they change', async () => {
    const session = { session_id: 's1', status: 'idle', user_profile: { display_name: '王芳' }, agent_runtime: 'x' };
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session, conversation: [...history(), { id: 'a2', role: 'assistant', text: 'answer-two', completed: true }] }),
    });
    render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    const texts = () => screen.getAllByTestId('message-assistant').map((m) => m.querySelector('.markdown-body')?.textContent);
    const names = () => screen.getAllByTestId('message-user').map((m) => m.querySelector('.q-message-name')?.textContent);
    expect(texts()).toEqual(['answer-one **上周**', 'answer-two']);
    expect(names()).toEqual(['王芳', '王芳']);

    const [u1, a1, u2] = history();
    act(() => store.replace({
      session: { ...session, user_profile: { display_name: '李雷' } },
      conversation: [u1, { ...a1, text: 'answer-one 改' }, { ...u2, text: '下周呢' }, { id: 'a2', role: 'assistant', text: 'answer-two', completed: true }],
    }));
    await nextFrame();
    expect(texts()).toEqual(['answer-one 改', 'answer-two']);
    expect(names()).toEqual(['李雷', '李雷']);
    expect(screen.getAllByTestId('message-user').map((m) => m.querySelector('.q-bubble')?.textContent)).toEqual(['上周的经营情况', '下周呢']);

    // A run that starts streams into a new answer; the one that was last becomes a finished row.
    act(() => store.apply([{ type: 'run.started', run_id: 'r3' }, { type: 'agent.text_delta', delta: 'stream-three' }]));
    await nextFrame();
    expect(texts()).toEqual(['answer-one 改', 'answer-two', 'stream-three']);
  });

  it('messages without an id of their own each show their own text', async () => {
    const conversation = [
      { role: 'user', text: ['a', 'b', 7] },
      { role: 'assistant', text: '正常一条', completed: true },
      { id: 5, role: 'assistant', text: 'card 1', completed: true },
      { role: 'assistant', text: 'card 2', completed: true, trace_id: 'tr-1' },
      { role: 'user', text: { zh: '对象' } },
      { role: 'assistant', text: 'card 3', completed: true, trace_id: 'tr-1' },
      { id: '', role: 'assistant', text: 'card 4', completed: true },
    ];
    const store = new FakeStore({ ...initialWorkspaceState('run'), activeSnapshot: normalizeSnapshot({ session: { session_id: 's1' }, conversation }) });
    render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    expect(screen.getAllByTestId('message-assistant').map((m) => m.querySelector('.markdown-body')?.textContent))
      .toEqual(['正常一条', 'card 1', 'card 2', 'card 3', 'card 4']);
    const bubbles = screen.getAllByTestId('message-user').map((m) => m.querySelector('.q-bubble')?.textContent);
    expect(bubbles[0]).toBe('a\nb');
    expect(bubbles[1]).not.toBe('');
  });

  it('an answer whose text holds nothing to read shows the placeholder, not an empty card', async () => {
    const conversation = [
      { id: 'a1', role: 'assistant', text: { zh: '对象' }, completed: true },
      { id: 'a2', role: 'assistant', text: [{ zh: '对象' }], completed: true },
      { id: 'a3', role: 'assistant', text: '', completed: true },
      { id: 'a4', role: 'assistant', text: ['第一行', 3], completed: true },
    ];
    const store = new FakeStore({ ...initialWorkspaceState('run'), activeSnapshot: normalizeSnapshot({ session: { session_id: 's1' }, conversation }) });
    render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    expect(screen.getAllByTestId('message-assistant').map((m) => m.querySelector('[data-testid=answer-other-shape]')?.textContent ?? null))
      .toEqual(['这条回复的内容格式无法显示。', '这条回复的内容格式无法显示。', null, null]);
  });

  it('the conversation read again after a run redraws only the answers that changed', async () => {
    const raw = (last: string) => ({
      session: { session_id: 's1', status: 'idle' },
      conversation: [...manyEarlier(200).map((m) => (m.role === 'assistant' ? { ...m, tools: [{ id: `x${m.id}`, name: 'read', status: 'completed' }] } : m)),
        { id: 'u-last', role: 'user', text: '最后' }, { id: 'a-last', role: 'assistant', text: last, completed: true }],
    });
    const store = new FakeStore({ ...initialWorkspaceState('run'), activeSnapshot: normalizeSnapshot(raw('finale')) });
    render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    expect(rendered.get('answer')).toBe(100);

    act(() => store.replace(raw('finale')));
    act(() => store.replace(raw('finale, mended')));
    await nextFrame();
    expect(rendered.get('answer')).toBe(100);
    expect(screen.getAllByTestId('message-assistant').at(-1)!.querySelector('.markdown-body')?.textContent).toBe('finale, mended');
  });

  it('deltas that arrive within one frame are drawn in one render of the streaming answer', async () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    try {
      const store = new FakeStore({
        ...initialWorkspaceState('run'),
        activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: manyEarlier(200) }),
      });
      render(<ConversationView store={store as unknown as Store} />);
      await act(async () => {});
      act(() => store.apply([{ type: 'run.started', run_id: 'r2' }, { type: 'agent.text_delta', delta: 'stream' }]));
      act(() => { for (const f of frames.splice(0)) f(); });
      const before = rendered.get('stream') ?? 0;
      const earlier = rendered.get('answer');
      expect(before).toBeGreaterThanOrEqual(1);

      // Each reply lands in a task of its own, as polls do.
      for (const delta of ['-two ', '继续', '整理', '完毕']) act(() => store.apply([{ type: 'agent.text_delta', delta }]));
      act(() => { for (const f of frames.splice(0)) f(); });
      expect(rendered.get('stream')).toBe(before + 1);
      expect(rendered.get('answer')).toBe(earlier);
      expect(screen.getAllByTestId('message-assistant').at(-1)!.querySelector('.markdown-body')?.textContent).toBe('stream-two 继续整理完毕');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('an answer is cleaned once for its row and once for the full view, however often either is drawn', async () => {
    const long = `long-answer ${'很长的一段。'.repeat(400)}`;
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({
        session: { session_id: 's1', status: 'idle', title: '回款' },
        conversation: [...history(), { id: 'a2', role: 'assistant', text: long, completed: true, trace_id: 't-2' }],
      }),
    });
    const view = () => <ConversationView store={store as unknown as Store} openPreview={() => {}} />;
    const { rerender } = render(view());
    await act(async () => {});
    fireEvent.doubleClick(screen.getAllByTestId('message-assistant').at(-1)!.querySelector('.q-answer-body')!);
    expect(document.querySelector('.q-full-view')).not.toBeNull();
    const opened = cleaned.get('long-a');
    expect(opened).toBeLessThanOrEqual(2);

    rerender(view());
    rerender(view());
    act(() => store.apply([{ type: 'session.status_changed', session: { session_id: 's1', status: 'idle', title: '回款二', updatedAt: 'x' } }]));
    expect(cleaned.get('long-a')).toBe(opened);
  });

  it('typing into the composer under the conversation re-renders no answer', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'idle' }, conversation: manyEarlier(40) }),
    });
    const composerStore = Object.assign(store, { sendCurrentMessage: vi.fn(), startRun: vi.fn(), abortCurrentRun: vi.fn() });
    const drafts = new DraftStore(null);
    render(
      <ConversationView store={store as unknown as Store}>
        <Composer store={composerStore as unknown as ComposerStore} drafts={drafts} runtimeSkills={null} />
      </ConversationView>,
    );
    await act(async () => {});
    expect(rendered.get('answer')).toBe(20);
    const area = screen.getByTestId('composer') as HTMLTextAreaElement;
    for (const value of ['还', '还在', '还在吗']) fireEvent.change(area, { target: { value } });
    await act(async () => {});
    expect(area.value).toBe('还在吗');
    expect(rendered.get('answer')).toBe(20);
  });

  it('a running session whose last message is the user\'s shows the new run\'s steps after the list', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({
        session: { session_id: 's1', status: 'running' },
        conversation: [
          ...history().slice(0, 2).map((m) => (m.role === 'assistant' ? { ...m, tools: [{ id: 'x', name: 'read', status: 'completed', args: '{"path":"周报.md"}' }] } : m)),
          history()[2],
        ],
        agentStream: { output: '', tools: [{ id: 'y', name: 'grep', status: 'running', args: '{"pattern":"回款"}' }], completed: false },
      }),
    });
    const { container } = render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    const groups = [...container.querySelectorAll('[data-testid="step-group"]')];
    expect(groups.map((g) => g.querySelector('.q-steps-title')?.textContent)).toEqual(['Quor 回顾了 1 份资料', 'Quor 搜索「回款」']);
    expect(groups[1].closest('.q-trailing-run')).not.toBeNull();
  });

  it('an answer keeps its steps and figures when the next run starts, and none of its steps shows as running', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: [] }),
    });
    const run = (id: string, extra: Array<Record<string, unknown>>) => [
      { type: 'user_message.submitted', created_at: `c-${id}`, input: { text: `问题 ${id}` } },
      { type: 'run.started', run_id: id },
      { type: 'agent.progress', step: { id: 'plan', title: '理解问题', active: false } },
      // The run's last word on this step left it going on.
      { type: 'agent.progress', step: { id: 'sources', title: '查看资料', meta: '3 份资料', active: true } },
      { type: 'agent.tool.started', tool_call_id: `k-${id}`, tool_name: 'read', args: '{"path":"a.md"}' },
      { type: 'agent.tool.ended', tool_call_id: `k-${id}`, result: 'ok' },
      { type: 'agent.text_delta', delta: `回答 ${id}` },
      ...extra,
    ];
    render(<ConversationView store={store as unknown as Store} />);
    act(() => store.apply(run('r1', [{ type: 'run.completed', run_id: 'r1' }, { type: 'run.usage', model_call_count: 3 }])));
    act(() => store.apply(run('r2', [])));
    await act(async () => {});
    const first = document.querySelector('[data-key="assistant-r1"] [data-testid="step-group"]')!;
    expect(first.querySelector('.q-steps-count')?.textContent).toBe('3 步');
    fireEvent.click(first.querySelector('.q-steps-header')!);
    expect([...first.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['✓ 理解问题', '✓ 查看资料 · 3 份资料', '✓ 回顾「a」']);
    expect(first.querySelector('.q-steps-diagnostics')?.textContent).toContain('Tessivo 调用 3 次');
  });

  it('the title menu floats outside the header and an outside click closes it; copying a question shows an icon, not a glyph', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'idle', title: '回款' }, conversation: history() }),
    });
    const { container } = render(<ConversationView store={store as unknown as Store} />);
    await act(async () => {});
    const copy = container.querySelector('[data-testid="message-user"] .q-message-copy')!;
    expect(copy.querySelector('svg')).not.toBeNull();
    expect(copy.textContent).toBe('');

    fireEvent.click(screen.getByRole('button', { name: '会话标题操作' }));
    const menu = screen.getByRole('menu', { name: '会话标题操作' });
    expect(container.contains(menu)).toBe(false);
    expect(screen.getByRole('menuitem', { name: '重命名标题' })).toBeTruthy();
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu', { name: '会话标题操作' })).toBeNull();
  });
});

describe('renaming from the header', () => {
  it('the dialog stays open while saving, keeps the typed title on a failure and holds at most 48 characters', async () => {
    const store = new FakeStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'done', title: '回款' }, conversation: history() }),
    });
    let settle!: (ok: boolean) => void;
    store.renameSession.mockImplementation(() => new Promise<void>((resolve, reject) => {
      settle = (ok) => (ok ? resolve() : reject(new Error('会话标题保存失败')));
    }));
    render(<ConversationView store={store as unknown as Store} />);
    fireEvent.click(screen.getByRole('button', { name: '会话标题操作' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '重命名标题' }));
    const input = screen.getByPlaceholderText('输入新的会话标题') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '长'.repeat(60) } });
    expect(Array.from(input.value)).toHaveLength(48);

    fireEvent.change(input, { target: { value: '二季度回款复盘' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByRole('button', { name: '保存中…' })).toBeTruthy();
    expect(store.renameSession).toHaveBeenCalledWith('s1', '二季度回款复盘');
    await act(async () => settle(false));
    expect((screen.getByPlaceholderText('输入新的会话标题') as HTMLInputElement).value).toBe('二季度回款复盘');
    expect(screen.getByRole('alert').textContent).toBe('会话标题保存失败');

    fireEvent.keyDown(screen.getByPlaceholderText('输入新的会话标题'), { key: 'Enter' });
    await act(async () => settle(true));
    expect(screen.queryByPlaceholderText('输入新的会话标题')).toBeNull();
  });
});
