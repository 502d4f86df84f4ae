import { afterEach, describe, expect, it, vi } from 'vitest';
import { storedText } from '../displayText';
import { normalizeSnapshot } from '../reducer';
import { Observable } from '../store';
import { initialWorkspaceState, type WorkspaceState } from '../workspace/types';
import { FrameStore } from './frameStore';

class Source extends Observable<WorkspaceState> {
  set(conversation: Array<{ id: string; role: 'assistant' | 'user'; text: string }>, status = 'running') {
    this.setState({ activeSnapshot: normalizeSnapshot({ session: { session_id: 's1', status }, conversation }) });
  }
}

const frames: Array<() => void> = [];
const flush = () => { for (const f of frames.splice(0)) f(); };

afterEach(() => {
  vi.unstubAllGlobals();
  frames.length = 0;
});

function setup() {
  vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  const source = new Source(initialWorkspaceState('run'));
  source.set([{ id: 'a', role: 'assistant', text: '' }]);
  const view = new FrameStore(source);
  const seen: string[] = [];
  const stop = view.subscribe(() => seen.push(view.getState().activeSnapshot!.conversation.map((m) => storedText(m.text)).join('|')));
  return { source, view, seen, stop };
}

describe('a store followed once per frame', () => {
  it('passes on the changes of one frame together, and a change of shape at once', () => {
    const { source, view, seen } = setup();
    source.set([{ id: 'a', role: 'assistant', text: '一' }]);
    source.set([{ id: 'a', role: 'assistant', text: '一二' }]);
    expect(seen).toEqual([]);
    expect(view.getState().activeSnapshot!.conversation[0].text).toBe('');
    flush();
    expect(seen).toEqual(['一二']);

    source.set([{ id: 'a', role: 'assistant', text: '一二三' }]);
    source.set([{ id: 'a', role: 'assistant', text: '一二三' }, { id: 'u', role: 'user', text: '问' }]);
    expect(seen).toEqual(['一二', '一二三|问']);
    source.set([{ id: 'a', role: 'assistant', text: '一二三' }, { id: 'u', role: 'user', text: '问' }], 'idle');
    expect(seen).toHaveLength(3);
    flush();
    expect(seen).toHaveLength(3);
  });

  it('without readers it reads the source, and a reader gone cancels what was pending', () => {
    const { source, view, seen, stop } = setup();
    source.set([{ id: 'a', role: 'assistant', text: '一' }]);
    stop();
    flush();
    expect(seen).toEqual([]);
    source.set([{ id: 'a', role: 'assistant', text: '一二' }]);
    expect(view.getState()).toBe(source.getState());
  });
});
