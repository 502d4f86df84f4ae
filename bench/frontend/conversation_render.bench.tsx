// The conversation view both UIs mount (classic and upgrade), with the real
// answer renderer: 200 earlier messages while a run streams an answer that
// grows to about 20 KB of headings, tables, lists and code. Every event is
// applied and its frame drawn before the next, the worst case; the result is
// the render work per event (reduce + React commit, jsdom) against the
// answer's length, as a curve in 1 KB steps.
//   cd frontend && npx vitest run --config ../bench/frontend/vitest.config.ts
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, it, vi } from 'vitest';
import { normalizeSnapshot, reduceEvents, type Message } from '../../frontend/src/shared/reducer';
import { Observable } from '../../frontend/src/shared/store';
import { initialWorkspaceState, type WorkspaceState } from '../../frontend/src/shared/workspace/types';
import { ConversationView } from '../../frontend/src/shared/conversation/ConversationView';

type Store = Parameters<typeof ConversationView>[0]['store'];

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

class BenchStore extends Observable<WorkspaceState> {
  api = {
    listAdjudications: async () => [],
    listSessionTraceIds: async () => [],
    listSkills: async () => null,
  } as unknown as Store['api'];
  renameSession = async () => {};
  showToast = () => {};
  apply(events: Array<Record<string, unknown>>) {
    const s = this.getState();
    const next = reduceEvents({ sessions: s.sessions, activeSnapshot: s.activeSnapshot }, events as never, { now: () => 0, developerMode: () => false });
    this.setState({ activeSnapshot: next.activeSnapshot });
  }
}

const EARLIER_ANSWER = [
  '## 本周重点', '', '| 客户 | 阶段 | 金额 |', '| --- | --- | --- |', '| 华东制造 | 谈判 | 120 万 |', '| 启明物流 | 方案 | 45 万 |', '',
  '- 续约风险：**中**', '- 下一步：约采购负责人复盘', '', '详见 `workspace/周报.md`。',
].join('\n');

function storeWith200(): BenchStore {
  const conversation = Array.from({ length: 200 }, (_, i): Message => (i % 2 === 0
    ? { id: `user-${i}`, role: 'user', text: `第 ${i} 个问题：这周重点是什么？` }
    : { id: `assistant-${i}`, role: 'assistant', text: EARLIER_ANSWER, completed: true, tools: [{ id: `t${i}`, status: 'completed', displayTitle: '回顾了一份资料' }] }));
  conversation.push({ id: 'user-last', role: 'user', text: '把全年的情况整理一下' });
  return new BenchStore({
    ...initialWorkspaceState('run'),
    activeSnapshot: normalizeSnapshot({ session: { session_id: 'bench', status: 'running' }, conversation }),
  });
}

/** About `bytes` of answer: sections of a heading, a paragraph, a table, a list and a code block. */
function longAnswer(bytes: number): string {
  const parts: string[] = [];
  for (let k = 0; parts.join('\n').length < bytes; k++) {
    parts.push(
      `## 第 ${k + 1} 部分：区域经营`, '',
      `本部分整理第 ${k + 1} 个区域的商机、订单与回款，数据截至本周五，详见 workspace/region-${k}.md。`, '',
      '| 客户 | 阶段 | 金额 | 下一步 |', '| --- | --- | --- | --- |',
      ...Array.from({ length: 4 }, (_, r) => `| 客户${k}-${r} | 谈判 | ${(r + 1) * 37} 万 | 周${r + 1}前发出报价 |`), '',
      '1. 续约风险：**中**，采购确认了预算', '2. 回款：本月到账 `320 万`', '   - 其中 _两笔_ 逾期', '3. 下一步：约对方财务对一次口径', '',
      '```sql', `select customer, sum(amount) from orders where region = ${k}`, 'group by customer;', '```', '',
    );
  }
  return parts.join('\n');
}

function deltas(text: string, size: number): string[] {
  const chars = Array.from(text);
  const out: string[] = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(''));
  return out;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x: number) => Number(x.toFixed(2));

/** Streams the answer one event a frame; ms per event by answer length. */
function stream(store: BenchStore, answer: string) {
  const pieces = deltas(answer, 40);
  act(() => store.apply([{ type: 'run.started', run_id: 'bench' }]));
  act(() => { vi.advanceTimersToNextFrame(); });
  const samples: Array<{ at: number; ms: number }> = [];
  let length = 0;
  for (const delta of pieces) {
    const start = performance.now();
    act(() => store.apply([{ type: 'agent.text_delta', run_id: 'bench', delta }]));
    act(() => { vi.advanceTimersToNextFrame(); });
    samples.push({ at: length, ms: performance.now() - start });
    length += delta.length;
  }
  const completed = performance.now();
  act(() => store.apply([{ type: 'run.completed', run_id: 'bench' }]));
  act(() => { vi.advanceTimersToNextFrame(); });
  const completeMs = performance.now() - completed;
  const curve: Array<{ kb: number; medianMs: number; maxMs: number }> = [];
  for (let kb = 0; kb * 1024 < length; kb++) {
    const inKb = samples.filter((s) => s.at >= kb * 1024 && s.at < (kb + 1) * 1024).map((s) => s.ms);
    if (inKb.length) curve.push({ kb, medianMs: round(median(inKb)), maxMs: round(Math.max(...inKb)) });
  }
  const all = samples.map((s) => s.ms);
  return {
    events: samples.length, answerChars: length,
    medianMs: round(median(all)), p95Ms: round([...all].sort((a, b) => a - b)[Math.floor(all.length * 0.95)]),
    maxMs: round(Math.max(...all)), completeMs: round(completeMs), curve,
  };
}

it('streams a 20 KB answer into a 200-message conversation, in both UIs', async () => {
  const answer = longAnswer(20 * 1024);
  const results: Record<string, unknown> = {};
  for (const variant of ['classic', 'upgrade'] as const) {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    const store = storeWith200();
    const mountStart = performance.now();
    render(<ConversationView store={store as unknown as Store} variant={variant} />);
    await act(async () => {});
    const mountMs = round(performance.now() - mountStart);
    results[variant] = { messages: 200, mountMs, ...stream(store, answer) };
    cleanup();
    vi.useRealTimers();
  }
  console.log(`bench conversation_render ${JSON.stringify(results)}`);
});
