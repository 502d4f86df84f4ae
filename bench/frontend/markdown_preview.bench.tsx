// A long Markdown document opened in a preview (the non-answer form of the
// answer renderer, inside its boundary), with React's production build in
// jsdom: quotes nested 3,000 deep, a list nested 1,000 deep (one block of
// about a megabyte, taken in a part at a time), then sections of headings,
// lists and tables: the head alone (about 1 MB) and 1.5 MB. A 5 ms timer
// records how long the page's thread was held at a time; the result is the
// mount, the time until the beginning shows, the longest hold and the holds
// over 50 ms within a fixed window (jsdom lays nothing out, so the renderer
// sees the reader near the end and keeps going), and the characters shown by
// then. For comparison, one parse of 200 KB of sections, as a renderer
// without blocks and slices would do it.
//   cd frontend && npx vitest run --config ../bench/frontend/vitest.config.ts markdown_preview
// QUOR_BENCH_RUNS sets the runs per size (3).
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { expect, it } from 'vitest';
import { NoteMarkdown } from '../../frontend/src/shared/answer/NoteMarkdown';

const RUNS = Number(process.env.QUOR_BENCH_RUNS ?? 3);
const WINDOW_MS = 8_000;
const QUOTED = '三千层引用里的原话';

const bytes = (s: string) => new TextEncoder().encode(s).length;

function sections(from: number, size: number): string {
  const parts: string[] = [];
  let total = 0;
  for (let k = from; total < size; k++) {
    const section = [
      `## 第${k}节 区域经营`, '', `本节整理第${k}个区域的续约进展、回款和风险，`.repeat(6), '',
      '- 续约风险：**中**', '- 下一步：约采购负责人复盘', '  - 准备报价对比', '  - 确认预算口径', '',
      '| 客户 | 阶段 | 金额 | 负责人 |', '| --- | --- | --- | --- |',
      ...Array.from({ length: 8 }, (_, r) => `| 客户${k}-${r} | 谈判 | ${100 + r} 万 | 林晓岚 |`), '', '',
    ].join('\n');
    parts.push(section);
    total += bytes(section) + 1;
  }
  return parts.join('\n');
}

function document(size: number): string {
  const head = [`${'>'.repeat(3000)} ${QUOTED}`, '', '引用之后的段落', '', ...Array.from({ length: 1000 }, (_, i) => `${'  '.repeat(i)}- 第${i}层`), ''].join('\n');
  return `${head}\n${sections(0, Math.max(0, size - bytes(head)))}`;
}

interface Run { mountMs: number; beginningMs: number; longestMs: number; over50: number; shownChars: number }

async function openOnce(text: string): Promise<Run> {
  const host = window.document.createElement('div');
  window.document.body.append(host);
  const root = createRoot(host);
  const holds: number[] = [];
  let beat = performance.now();
  let stop = false;
  const pulse = () => {
    const now = performance.now();
    holds.push(now - beat);
    beat = now;
    if (!stop) setTimeout(pulse, 5);
  };
  setTimeout(pulse, 5);
  const start = performance.now();
  flushSync(() => root.render(<NoteMarkdown text={text} />));
  const mountMs = performance.now() - start;
  let beginningMs = -1;
  while (performance.now() - start < WINDOW_MS) {
    await new Promise((r) => setTimeout(r, 20));
    if (beginningMs < 0 && host.textContent!.includes(QUOTED)) beginningMs = performance.now() - start;
  }
  stop = true;
  const shownChars = host.textContent!.length;
  flushSync(() => root.unmount());
  host.remove();
  expect(beginningMs).toBeGreaterThan(0);
  return { mountMs, beginningMs, longestMs: Math.max(...holds), over50: holds.filter((h) => h > 50).length, shownChars };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x: number) => Math.round(x * 10) / 10;

it('opens 1 MB and 1.5 MB Markdown previews', async () => {
  // The head alone (the list of a megabyte in it), then sections up to 1.5 MB.
  const sizes = [0, 1_500_000];
  const results: Record<string, unknown> = {};
  await openOnce(document(50_000)); // warms the engine up
  for (const size of sizes) {
    const text = document(size);
    const runs: Run[] = [];
    for (let r = 0; r < RUNS; r++) runs.push(await openOnce(text));
    results[`${Math.round(bytes(text) / 1000)}KB`] = Object.fromEntries((['mountMs', 'beginningMs', 'longestMs', 'over50', 'shownChars'] as const)
      .map((k) => [k, round(median(runs.map((run) => run[k])))]));
  }
  const whole = sections(0, 200_000);
  const host = window.document.createElement('div');
  const root = createRoot(host);
  const start = performance.now();
  flushSync(() => root.render(<ReactMarkdown remarkPlugins={[remarkGfm]}>{whole}</ReactMarkdown>));
  results.wholeParse200KBMs = round(performance.now() - start);
  flushSync(() => root.unmount());
  console.log(`markdown preview (React ${process.env.NODE_ENV}, ${RUNS} runs per size, ${WINDOW_MS} ms window): ${JSON.stringify(results, null, 1)}`);
  console.log(`bench markdown_preview ${JSON.stringify(results)}`);
});
