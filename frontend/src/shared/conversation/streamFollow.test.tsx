// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { normalizeSnapshot, reduceEvents } from '../reducer';
import { Observable } from '../store';
import { initialWorkspaceState, type WorkspaceState } from '../workspace/types';
import { ConversationView } from './ConversationView';

type Store = Parameters<typeof ConversationView>[0]['store'];

class FakeStore extends Observable<WorkspaceState> {
  api = { listAdjudications: async () => [], listSessionTraceIds: async () => [], listSkills: async () => null } as unknown as Store['api'];
  renameSession = async () => {};
  showToast = () => {};
  apply(events: Array<Record<string, unknown>>) {
    const s = this.getState();
    const next = reduceEvents({ sessions: s.sessions, activeSnapshot: s.activeSnapshot }, events as never, { now: () => 1, developerMode: () => false });
    this.setState({ activeSnapshot: next.activeSnapshot });
  }
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

it('a streaming answer whose deltas arrive between every two frames keeps following them', async () => {
  const frames: Array<() => void> = [];
  vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  const frame = () => act(() => { for (const f of frames.splice(0)) f(); });
  const store = new FakeStore({
    ...initialWorkspaceState('run'),
    activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status: 'running' }, conversation: [{ id: 'u1', role: 'user', text: '问' }] }),
  });
  render(<ConversationView store={store as unknown as Store} />);
  await act(async () => {});
  act(() => store.apply([{ type: 'run.started', run_id: 'r1' }]));
  const words = ['甲', '乙', '丙', '丁', '戊', '己', '庚', '辛'];
  for (const w of words) {
    act(() => store.apply([{ type: 'agent.text_delta', delta: w }]));
    frame();
  }
  frame();
  frame();
  expect(screen.getAllByTestId('message-assistant').at(-1)!.textContent).toContain(words.join(''));
});
