// A 200-message conversation while a run streams 500 events: how many
// answers are rendered (and their Markdown parsed) per event, and the
// milliseconds each event costs (reduce + React commit, jsdom). The same
// stream is replayed, shorter, through a whole-state list for comparison.
//   cd frontend && npx vitest run --config ../bench/frontend/vitest.config.ts
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, it, vi } from 'vitest';
import { normalizeSnapshot, reduceEvents, type Message } from '../../frontend/src/shared/reducer';
import { Observable, useObservable } from '../../frontend/src/shared/store';
import { initialWorkspaceState, type WorkspaceState } from '../../frontend/src/shared/workspace/types';

const counter = vi.hoisted(() => ({ parses: 0 }));
vi.mock('../../frontend/src/shared/markdown', async (original) => {
  const real = await original<typeof import('../../frontend/src/shared/markdown')>();
  return {
    ...real,
    Markdown: (props: { text: string; className?: string }) => {
      counter.parses++;
      return real.Markdown(props);
    },
  };
});

const { MessageList } = await import('../../frontend/src/shared/ui/MessageList');
const { Markdown } = await import('../../frontend/src/shared/markdown');

afterEach(cleanup);

class BenchStore extends Observable<WorkspaceState> {
  set(patch: Partial<WorkspaceState>) {
    this.setState(patch);
  }
}

const ANSWER = [
  '## 本周重点', '', '| 客户 | 阶段 | 金额 |', '| --- | --- | --- |', '| 华东制造 | 谈判 | 120 万 |', '| 启明物流 | 方案 | 45 万 |', '',
  '- 续约风险：**中**', '- 下一步：约采购负责人复盘', '', '详见 `workspace/周报.md`。',
].join('\n');

function storeWith200(): BenchStore {
  const conversation = Array.from({ length: 200 }, (_, i): Message => (i % 2 === 0
    ? { id: `user-${i}`, role: 'user', text: `第 ${i} 个问题：这周重点是什么？` }
    : { id: `assistant-${i}`, role: 'assistant', text: ANSWER, completed: true, tools: [{ id: `t${i}`, status: 'completed', displayTitle: '回顾了一份资料' }] }));
  return new BenchStore({ ...initialWorkspaceState('run'), activeSnapshot: normalizeSnapshot({ session: { session_id: 'bench' }, conversation }) });
}

function streamEvents(count: number) {
  const events: Array<Record<string, unknown>> = [{ type: 'run.started', run_id: 'bench' }];
  for (let i = 1; i < count - 1; i++) {
    if (i % 50 === 0) events.push({ type: 'agent.tool.started', tool_call_id: `tool-${i}`, tool_name: 'read', display_title: '回顾资料' });
    else if (i % 50 === 1 && i > 1) events.push({ type: 'agent.tool.ended', tool_call_id: `tool-${i - 1}` });
    else events.push({ type: 'agent.text_delta', delta: i % 20 === 0 ? '\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n' : `第${i}段，` });
  }
  events.push({ type: 'run.completed', run_id: 'bench' });
  return events;
}

/** Streams the events one poll at a time; answers parsed and milliseconds per event. */
function stream(store: BenchStore, count: number) {
  const events = streamEvents(count);
  const ctx = { now: () => 0, developerMode: () => false };
  counter.parses = 0;
  const start = performance.now();
  for (const event of events) {
    act(() => store.set(reduceEvents(store.getState(), [event as never], ctx)));
  }
  const ms = performance.now() - start;
  return { events: events.length, answersRenderedPerEvent: Number((counter.parses / events.length).toFixed(2)), msPerEvent: Number((ms / events.length).toFixed(2)) };
}

/** The list as it was: the whole state read at the top and every message rendered again. */
function WholeStateList({ store }: { store: BenchStore }) {
  const s = useObservable(store);
  return <>{s.activeSnapshot!.conversation.map((m) => (
    <article key={m.id}>{m.role === 'assistant' ? <Markdown text={m.text} /> : <p>{m.text}</p>}</article>
  ))}</>;
}

it('streams 500 events into a 200-message conversation', () => {
  const selected = storeWith200();
  render(<MessageList store={selected} />);
  const rows = stream(selected, 500);
  cleanup();
  const whole = storeWith200();
  render(<WholeStateList store={whole} />);
  const baseline = stream(whole, 50);
  console.log(`bench conversation_render ${JSON.stringify({ messages: 200, selectedRows: rows, wholeStateList: baseline })}`);
});
