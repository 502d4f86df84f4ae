// The conversation view both UIs mount (classic and upgrade), with the real
// answer renderer and React's production build: 200 earlier messages while a
// run streams an answer that grows to about 20 K characters of headings, tables, lists
// and code, in 40-character events. Every event is applied and its frame
// drawn before the next, the worst case; the result is the render work per
// event (reduce, store notification, React render and commit, in jsdom)
// against the answer's length, the median of several runs, as a table.
//   cd frontend && npx vitest run --config ../bench/frontend/vitest.config.ts
// QUOR_BENCH_RUNS sets the runs per variant (5).
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { expect, it, vi } from 'vitest';
import { normalizeSnapshot, reduceEvents, type Message } from '../../frontend/src/shared/reducer';
import { Observable } from '../../frontend/src/shared/store';
import { initialWorkspaceState, type WorkspaceState } from '../../frontend/src/shared/workspace/types';
import { ConversationView } from '../../frontend/src/shared/conversation/ConversationView';

type Store = Parameters<typeof ConversationView>[0]['store'];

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
const quantile = (xs: number[], q: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const round = (x: number) => Number(x.toFixed(2));

const RUNS = Number(process.env.QUOR_BENCH_RUNS ?? 5);
const MARKS_KB = [1, 2, 4, 8, 12, 16, 20];

/** Lets timers and React's scheduled work run between events, outside the timed part. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

interface Run { mountMs: number; completeMs: number; samples: Array<{ at: number; ms: number; cpuMs: number; storeMs: number; frameMs: number }> }

/** CPU time of this process so far, in ms: unlike the clock, it does not count the time other processes ran. */
const cpuNow = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};

/** Mounts the view and streams the answer one event a frame; ms per event by answer length. */
async function streamOnce(variant: 'classic' | 'upgrade', answer: string): Promise<Run> {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  try {
    const store = storeWith200();
    const mountStart = performance.now();
    flushSync(() => root.render(<ConversationView store={store as unknown as Store} variant={variant} />));
    const mountMs = performance.now() - mountStart;
    await settle();
    // An event as the page takes it: the store changes (reduce, notify, rows re-render), then the
    // next frame is drawn (the answer renders its new text); the clock time of each part.
    const event = (e: Record<string, unknown>) => {
      const start = performance.now();
      flushSync(() => store.apply([e]));
      const stored = performance.now();
      flushSync(() => { vi.advanceTimersToNextFrame(); });
      return { storeMs: stored - start, frameMs: performance.now() - stored };
    };
    event({ type: 'run.started', run_id: 'bench' });
    await settle();
    const samples: Run['samples'] = [];
    let length = 0;
    for (const delta of deltas(answer, 40)) {
      const start = performance.now();
      const cpuStart = cpuNow();
      const parts = event({ type: 'agent.text_delta', run_id: 'bench', delta });
      samples.push({ at: length, ms: performance.now() - start, cpuMs: cpuNow() - cpuStart, ...parts });
      length += delta.length;
      await settle();
    }
    const completeStart = performance.now();
    event({ type: 'run.completed', run_id: 'bench' });
    const completeMs = performance.now() - completeStart;
    await settle();
    // The whole answer is on screen: the benchmark measured rendering, not nothing.
    const last = /## (第 \d+ 部分)[^\n]*\n(?![\s\S]*## )/.exec(answer)![1];
    expect(host.textContent).toContain(last);
    expect(host.querySelectorAll('table').length).toBeGreaterThan(answer.split('| --- |').length / 2);
    return { mountMs, completeMs, samples };
  } finally {
    flushSync(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  }
}

it('streams a 20 KB answer into a 200-message conversation, in both UIs', async () => {
  const answer = longAnswer(20 * 1024);
  const variants = ['classic', 'upgrade'] as const;
  const runs: Record<string, Run[]> = { classic: [], upgrade: [] };
  // A first run of each warms the engine up and is not counted; then the
  // variants alternate, so a change in the machine's load falls on both.
  for (const variant of variants) await streamOnce(variant, answer);
  for (let r = 0; r < RUNS; r++) for (const variant of variants) runs[variant].push(await streamOnce(variant, answer));
  const results: Record<string, unknown> = {};
  const rows: string[][] = [];
  const parts: string[][] = [];
  for (const variant of variants) {
    const samples = runs[variant].flatMap((run) => run.samples);
    const curve = MARKS_KB.map((kb) => {
      const near = samples.filter((s) => Math.abs(s.at - kb * 1024) < 512);
      const ms = near.map((s) => s.ms);
      return {
        kb, medianMs: round(median(ms)), p90Ms: round(quantile(ms, 0.9)), cpuMedianMs: round(median(near.map((s) => s.cpuMs))),
        storeMedianMs: round(median(near.map((s) => s.storeMs))), frameMedianMs: round(median(near.map((s) => s.frameMs))),
      };
    });
    const all = samples.map((s) => s.ms);
    results[variant] = {
      messages: 200, runs: RUNS, events: runs[variant][0].samples.length, answerChars: answer.length,
      mountMs: round(median(runs[variant].map((run) => run.mountMs))), completeMs: round(median(runs[variant].map((run) => run.completeMs))),
      medianMs: round(median(all)), cpuMedianMs: round(median(samples.map((s) => s.cpuMs))), p95Ms: round(quantile(all, 0.95)), maxMs: round(Math.max(...all)), curve,
    };
    curve.forEach((c, i) => {
      (rows[i] ??= [`${c.kb}K`]).push(c.medianMs.toFixed(2), c.p90Ms.toFixed(2), c.cpuMedianMs.toFixed(2));
      (parts[i] ??= [`${c.kb}K`]).push(c.storeMedianMs.toFixed(2), c.frameMedianMs.toFixed(2));
    });
  }
  const format = (head: string[], body: string[][]) => [head, ...body]
    .map((cells) => cells.map((c, i) => (i === 0 ? c.padEnd(6) : c.padStart(15))).join(' ')).join('\n');
  console.log([
    `ms of render work per streamed event by answer length (React ${process.env.NODE_ENV}, ${RUNS} runs per variant)`,
    'clock median, clock 90th percentile and CPU median:',
    format(['chars', ...variants.flatMap((v) => [`${v} median`, `${v} p90`, `${v} cpu`])], rows),
    'clock median of the store part (reduce, notify, rows) and of the frame part (the answer):',
    format(['chars', ...variants.flatMap((v) => [`${v} store`, `${v} frame`])], parts),
  ].join('\n'));
  console.log(`bench conversation_render ${JSON.stringify(results)}`);
});
