// The to-do page both UIs mount, with a runtime list of 20,000 personal
// to-dos (and as many notifications), with React's production build: how long
// the page is held from the list's reply to its rows on screen (reading the
// reply, the store's change, React's render and commit, in jsdom), and by one
// press of 展开更多. Everything between the reply and the rows is counted,
// so the figure is at least the longest task the page runs on the way.
//   cd frontend && npx vitest run --config ../bench/frontend/vitest.config.ts todo_list
// QUOR_BENCH_RUNS sets the runs (5); QUOR_BENCH_TODOS the list's length (20000).
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { expect, it } from 'vitest';
import { readActionItems } from '../../frontend/src/shared/todo/model';
import { TodoPage } from '../../frontend/src/shared/todo/TodoPage';

const RUNS = Number(process.env.QUOR_BENCH_RUNS ?? 5);
const TODOS = Number(process.env.QUOR_BENCH_TODOS ?? 20_000);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x: number) => Number(x.toFixed(2));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function reply(n: number) {
  return {
    items: Array.from({ length: n }, (_, i) => ({
      id: `todo-${i}`, updated_at: '2026-12-14T09:00:00Z', body: `第 ${i} 条待办的正文\n第二行`,
      frontmatter: { title: `跟进华东制造第 ${i} 期回款，确认对方财务的口径`, due_label: '周五前', owner: '林晓岚', origin_conversation_id: i % 3 ? `s${i}` : undefined },
    })),
  };
}

interface Run { readMs: number; shownMs: number; moreMs: number; rows: number }

async function once(): Promise<Run> {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  let answer: (v: unknown) => void = () => {};
  const items = new Promise((resolve) => { answer = resolve; });
  const api = {
    listActionItems: () => items,
    listBusinessFlows: async () => ({ flows: [] }),
    listNotifications: async () => ({ notifications: [] }),
    markNotificationRead: async () => ({}),
    archiveNotification: async () => ({}),
    updateActionItemStatus: async () => ({}),
  };
  try {
    const list = reply(TODOS);
    const readStart = performance.now();
    readActionItems(list);
    const readMs = performance.now() - readStart;
    flushSync(() => root.render(<TodoPage api={api} revision={0} onRevision={() => {}} onOpenConversation={() => {}} onOpenFlow={() => {}} />));
    await settle();
    // From the reply to the rows on screen: the reply is read, the store changes, the page renders.
    const start = performance.now();
    answer(list);
    while (!host.querySelector('.q-todo-row')) await settle();
    const shownMs = performance.now() - start;
    const more = host.querySelector<HTMLButtonElement>('.q-todo-more');
    const moreStart = performance.now();
    if (more) flushSync(() => more.click());
    const moreMs = performance.now() - moreStart;
    const rows = host.querySelectorAll('.q-todo-row').length;
    expect(rows).toBeGreaterThan(0);
    return { readMs, shownMs, moreMs, rows };
  } finally {
    flushSync(() => root.unmount());
    host.remove();
  }
}

it(`shows a list of ${TODOS} personal to-dos`, async () => {
  await once();
  const runs: Run[] = [];
  for (let r = 0; r < RUNS; r++) runs.push(await once());
  const results = {
    todos: TODOS, runs: RUNS, rowsAfterOnePress: runs[0].rows,
    readMedianMs: round(median(runs.map((r) => r.readMs))),
    shownMedianMs: round(median(runs.map((r) => r.shownMs))), shownMaxMs: round(Math.max(...runs.map((r) => r.shownMs))),
    morePressMedianMs: round(median(runs.map((r) => r.moreMs))),
  };
  console.log([
    `to-do page with ${TODOS} personal to-dos (React ${process.env.NODE_ENV}, ${RUNS} runs):`,
    `  reading the reply          ${results.readMedianMs} ms`,
    `  reply to rows on screen    ${results.shownMedianMs} ms (max ${results.shownMaxMs} ms)`,
    `  one press of 展开更多       ${results.morePressMedianMs} ms (${results.rowsAfterOnePress} rows then)`,
  ].join('\n'));
  console.log(`bench todo_list ${JSON.stringify(results)}`);
});
