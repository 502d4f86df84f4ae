// The hold of the page under an open layer (shared/ui/pageUnderLayer.ts) while
// an answer streams under a dialog: pages of several sizes, a dialog opened
// over each, then 200 deltas, each adding a paragraph of three elements to
// the answer. The result is the main thread's work per delta that the hold
// adds (its observer and its frame callback, in jsdom), and the cost of the
// dialog opening (every element read once), medians of several runs, as a table.
//   cd frontend && npx vitest run --config ../bench/frontend/vitest.config.ts page_under_layer
// QUOR_BENCH_RUNS sets the runs per page size (5), QUOR_BENCH_DELTAS the deltas per run (200).
import { expect, it, vi } from 'vitest';
import { holdPageUnderLayers } from '../../frontend/src/shared/ui/pageUnderLayer';

const RUNS = Number(process.env.QUOR_BENCH_RUNS ?? 5);
const SIZES = [2_000, 10_000, 40_000];
const DELTAS = Number(process.env.QUOR_BENCH_DELTAS ?? 200);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x: number) => Number(x.toFixed(3));

/** A page of about `elements` elements: a sidebar list, a conversation of messages, a few scrollers. */
function buildPage(elements: number): HTMLElement {
  document.head.innerHTML = `<style>
    .side { overflow-y: auto; width: 240px } .conv { overflow-y: auto } .chips { overflow-x: auto; white-space: nowrap }
    .msg { padding: 8px } .msg p { margin: 4px 0 } .msg b { font-weight: 600 }
  </style>`;
  const root = document.createElement('div');
  const side = document.createElement('nav');
  side.className = 'side';
  const conv = document.createElement('main');
  conv.className = 'conv';
  const chips = document.createElement('div');
  chips.className = 'chips';
  for (let i = 0; i < 20; i++) chips.append(Object.assign(document.createElement('button'), { textContent: `问题 ${i}` }));
  root.append(side, conv, chips);
  let count = 24;
  for (let i = 0; count < elements; i++) {
    if (i % 4 === 0) {
      const row = document.createElement('div');
      row.innerHTML = `<button><span>对话 ${i}</span><small>昨天</small></button>`;
      side.append(row);
      count += 4;
    } else {
      const msg = document.createElement('article');
      msg.className = 'msg';
      msg.innerHTML = `<p>第 ${i} 条回答：<b>回款</b> 320 万</p><ul><li>续约</li><li>验收</li></ul>`;
      conv.append(msg);
      count += 6;
    }
  }
  const answer = document.createElement('article');
  answer.className = 'msg';
  answer.id = 'answer';
  conv.append(answer);
  document.body.append(root);
  return root;
}

/** One page size: ms to open the dialog and ms per delta that the hold adds. */
async function once(elements: number): Promise<{ openMs: number; perDelta: number[] }> {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  const page = buildPage(elements);
  const release = holdPageUnderLayers(document);
  try {
    const dialog = document.createElement('div');
    dialog.className = 'q-modal';
    dialog.innerHTML = '<section role="dialog"><h2>设置</h2></section>';
    let start = performance.now();
    document.body.append(dialog);
    await Promise.resolve();
    vi.advanceTimersToNextFrame();
    const openMs = performance.now() - start;
    const answer = document.getElementById('answer')!;
    const perDelta: number[] = [];
    for (let i = 0; i < DELTAS; i++) {
      const p = document.createElement('p');
      p.innerHTML = `第 ${i} 段：<b>续约</b>进入最后确认，<code>320 万</code>`;
      answer.append(p);
      // The delta's own change is made; what follows is the hold's: its observer, then its frame.
      start = performance.now();
      await Promise.resolve();
      vi.advanceTimersToNextFrame();
      perDelta.push(performance.now() - start);
    }
    expect(answer.children.length).toBe(DELTAS);
    return { openMs, perDelta };
  } finally {
    release();
    page.remove();
    document.querySelector('.q-modal')?.remove();
    vi.useRealTimers();
  }
}

it('holds the page under a dialog while an answer streams, pages of 2,000 to 40,000 elements', async () => {
  await once(SIZES[0]);
  const rows: string[] = [];
  const results: Record<string, unknown> = {};
  for (const size of SIZES) {
    const runs = [];
    for (let r = 0; r < RUNS; r++) runs.push(await once(size));
    const perDelta = median(runs.flatMap((r) => r.perDelta));
    const openMs = median(runs.map((r) => r.openMs));
    results[size] = { runs: RUNS, deltas: DELTAS, perDeltaMedianMs: round(perDelta), openMedianMs: round(openMs) };
    rows.push(`${String(size).padEnd(9)} ${perDelta.toFixed(3).padStart(14)} ${openMs.toFixed(1).padStart(14)}`);
  }
  console.log([
    `ms of the hold's work under an open dialog (${RUNS} runs per page size, ${DELTAS} deltas each, jsdom)`,
    `${'elements'.padEnd(9)} ${'per delta'.padStart(14)} ${'dialog opens'.padStart(14)}`,
    ...rows,
  ].join('\n'));
  console.log(`bench page_under_layer ${JSON.stringify(results)}`);
});
