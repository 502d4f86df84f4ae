// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { normalizeSnapshot, reduceEvents, type Message } from '../reducer';
import { Observable, shallowArrayEqual, useStoreSelector } from '../store';
import { initialWorkspaceState, type WorkspaceState } from '../workspace/types';

// Counts how often each answer's Markdown is rendered (that is where it is parsed).
const parsed = vi.hoisted(() => new Map<string, number>());
vi.mock('../markdown', () => ({
  Markdown: ({ text }: { text: string }) => {
    parsed.set(text.slice(0, 10), (parsed.get(text.slice(0, 10)) ?? 0) + 1);
    return <div>{text}</div>;
  },
}));

const { MessageList } = await import('./MessageList');

afterEach(() => {
  cleanup();
  parsed.clear();
});

class TestStore extends Observable<WorkspaceState> {
  set(patch: Partial<WorkspaceState>) {
    this.setState(patch);
  }
}

function conversation(n: number): Message[] {
  const out: Message[] = [];
  for (let i = 0; i < n; i++) {
    out.push(i % 2 === 0
      ? { id: `user-${i}`, role: 'user', text: `问题 ${i}` }
      : { id: `assistant-${i}`, role: 'assistant', text: `answer-${String(i).padStart(3, '0')} **done**`, completed: true });
  }
  return out;
}

describe('store selections', () => {
  it('notifies only on change, and a component re-renders only when its selection changes', () => {
    const store = new TestStore(initialWorkspaceState('login'));
    const listener = vi.fn();
    store.subscribe(listener);
    store.set({ screen: 'login', toastMessage: null });
    expect(listener).not.toHaveBeenCalled();

    let screenRenders = 0;
    let idsRenders = 0;
    function Screen() {
      screenRenders++;
      return <span>{useStoreSelector(store, (s) => s.screen)}</span>;
    }
    function Ids() {
      idsRenders++;
      const ids = useStoreSelector(store, (s) => s.sessions.map((x) => x.session_id), shallowArrayEqual);
      return <span>{ids.join(',')}</span>;
    }
    render(<><Screen /><Ids /></>);
    expect([screenRenders, idsRenders]).toEqual([1, 1]);
    act(() => store.set({ toastMessage: 'hi' }));
    expect([screenRenders, idsRenders]).toEqual([1, 1]);
    // A new list with the same ids does not re-render the list.
    act(() => store.set({ sessions: [{ session_id: 'a' }] }));
    act(() => store.set({ sessions: [{ session_id: 'a', title: 'renamed' }] }));
    expect([screenRenders, idsRenders]).toEqual([1, 2]);
    act(() => store.set({ screen: 'intake' }));
    expect([screenRenders, idsRenders]).toEqual([2, 2]);
  });

  it('a streamed delta re-renders only the streaming answer; finished answers are not parsed again', () => {
    const messages = conversation(200);
    messages.push({ id: 'assistant-run', role: 'assistant', text: 'streaming:', completed: false });
    const store = new TestStore({
      ...initialWorkspaceState('run'),
      activeSnapshot: normalizeSnapshot({ session: { session_id: 's1' }, conversation: messages }),
    });
    const { container } = render(<MessageList store={store} />);
    expect(container.querySelectorAll('article').length).toBe(201);
    expect(parsed.get('answer-001')).toBe(1);
    const ctx = { now: () => 0, developerMode: () => false };
    for (let i = 0; i < 5; i++) {
      act(() => {
        const s = store.getState();
        store.set(reduceEvents(s, [{ type: 'agent.text_delta', delta: `${i}` }], ctx));
      });
    }
    expect(parsed.get('answer-001')).toBe(1);
    expect(parsed.get('answer-199')).toBe(1);
    expect(parsed.get('streaming:')).toBe(6);
    expect(container.querySelector('[data-key="assistant-run"]')?.textContent).toBe('streaming:01234');
  });
});
