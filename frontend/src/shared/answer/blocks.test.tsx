// @vitest-environment jsdom
import { act, cleanup, render, waitFor } from '@testing-library/react';
import ReactMarkdown from 'react-markdown';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnswerRenderer, markdownOptions, renderedText } from './AnswerRenderer';
import { MAX_BLOCK_CHARS, cutLongBlock, splitBlocks, splitGrowing, type BlockSplit } from './blocks';

// Counts each parse by the text it was given.
const parsed = vi.hoisted(() => new Map<string, number>());
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  return {
    ...real,
    default: (props: Parameters<typeof real.default>[0]) => {
      const text = String(props.children ?? '');
      parsed.set(text, (parsed.get(text) ?? 0) + 1);
      return real.default(props);
    },
  };
});

afterEach(() => {
  cleanup();
  parsed.clear();
  vi.useRealTimers();
});

const FIXTURES: Record<string, string> = {
  'headings, tables, lists and code': [
    '## 本周重点', '', '| 客户 | 阶段 | 金额 |', '| --- | --- | --- |', '| 华东制造 | 谈判 | 120 万 |', '',
    '- 续约风险：**中**', '- 下一步：约采购负责人复盘', '', '1. 一', '2. 二', '', '```ts', 'const a = 1;', '', '', 'const b = 2;', '```', '', '详见 `workspace/周报.md`。',
  ].join('\n'),
  'a loose list and items with paragraphs': ['- 一', '', '- 二', '', '  续写的段落', '', '- 三', '', '之后的段落'].join('\n'),
  'ordered lists split by blank lines keep their numbering': ['3. 三', '', '4. 四', '', '正文', '', '7. 七'].join('\n'),
  'indented code after a blank line': ['段落', '', '    code line', '', '    more code', '', '尾'].join('\n'),
  'raw HTML with blank lines inside': ['开头', '', '<!-- 注释', '', '仍在注释里 -->', '', '<div>', 'x', '</div>', '', '<pre>', '', 'y', '</pre>', '', '结尾'].join('\n'),
  'reference definitions and footnotes': ['看 [报告][r] 与注[^1]。', '', '中间', '', '[r]: https://example.com/r', '', '[^1]: 脚注'].join('\n'),
  'quotes, rules and setext headings': ['> 引用', '> 第二行', '', '---', '', '标题', '===', '', '> 另一段', '', '***'].join('\n'),
  'tildes and longer fences': ['~~~', '```', '', '# 不是标题', '~~~', '', '````md', '```', '', '````', '', '完'].join('\n'),
  'an unterminated fence': ['文字', '', '```', '', '未闭合'].join('\n'),
  'a card that does not parse runs to its closing line': ['开头', '', ':::action-card', 'status: rejected', '', '正文', '', ':::', '', '之后'].join('\n'),
  'a card that parses': ['结论。', '', ':::action-card', 'pending_id: p-1', '会发生什么：下调', '', '一句话判断：值得', '关键依据：去年', ':::', '', '尾段'].join('\n'),
  'links, paths and images': [
    '[js](javascript:alert(1)) [web](https://example.com/a) ![图](/tmp/a.png)', '', '见 /tmp/a.md。另有 `sources/b%20c.csv` 与 [报告](outbox/r.pdf)，以及 报表.xlsx',
    '', '[open](quor-pmo-material://open?project_id=p1&material_id=m.1)', '', '访问 https://example.com/a.md',
  ].join('\n'),
  'one-line tables and rows joined by ||': ['| 指标 | 本周 | 上周 | |---|---|---| | 回款 | 320 万 | 280 万 |', '', '| a | b |', '|---|---|', '| 1 | 2 || 3 | 4 |'].join('\n'),
  'deep quotes': `${'>'.repeat(40)} 深\n\n之后`,
  'CRLF and trailing blank lines': '一\r\n\r\n二\r\n\r\n\r\n',
};

async function sampleAnswers(): Promise<Record<string, string>> {
  // @ts-expect-error The sample world's scripts carry no types.
  const runs = await import('../../../../tests/runtime/stand_in/lib/runs.mjs') as { answerFor: (q: string, o?: { intentId?: string; runId?: string }) => string };
  return {
    'the sample world answer': runs.answerFor('帮我整理本周经营重点', { runId: 'r1' }),
    'the sample world feedback answer': runs.answerFor('反馈', { intentId: 'feedback' }),
  };
}

/** The whole text in one parse, as the renderer did before it worked by blocks. */
function renderWhole(text: string, answer: boolean): string {
  const { container } = render(
    <div className="markdown-body q-answer"><ReactMarkdown {...markdownOptions(answer ? 'answer' : 'note')}>{renderedText(text)}</ReactMarkdown></div>,
  );
  const html = container.innerHTML;
  cleanup();
  return html;
}

describe('block split', () => {
  it('gives the text back when its blocks are joined', async () => {
    for (const text of [...Object.values(FIXTURES), ...Object.values(await sampleAnswers())]) {
      expect(splitBlocks(text).join('\n')).toBe(text);
    }
  });

  it('cuts a growing text as it cuts the whole, re-cutting only the open end', async () => {
    for (const text of [...Object.values(FIXTURES), ...Object.values(await sampleAnswers())]) {
      let split: BlockSplit | null = null;
      for (let at = 0; at <= text.length; at += 3) {
        const now = text.slice(0, at);
        split = splitGrowing(now, split);
        expect(split.blocks, now).toEqual(splitBlocks(now));
      }
    }
  });

  it.each([
    ['a line still arriving is not cut off', 'a\n\n1', ['a\n\n1']],
    ['paragraphs', 'a\n\nb\n\n\nc\n', ['a\n', 'b\n\n', 'c\n']],
    ['never inside a fence', '```\na\n\nb\n```\n\nc\n', ['```\na\n\nb\n```\n', 'c\n']],
    ['a list item after a blank line stays with its list', '- a\n\n- b\n\nc\n\n- d\n', ['- a\n\n- b\n', 'c\n', '- d\n']],
    ['an indented line after a blank line continues the block', 'a\n\n    b\n\nc\n', ['a\n\n    b\n', 'c\n']],
    ['an open action card runs to the end', 'a\n\n:::action-card\npending_id: x\n\n会发生什么', ['a\n', ':::action-card\npending_id: x\n\n会发生什么']],
    ['a closed action card ends at its line', ':::action-card\n\nx\n:::\n\nb\n', [':::action-card\n\nx\n:::\n', 'b\n']],
    ['an HTML comment spans blank lines', '<!-- a\n\nb -->\n\nc\n', ['<!-- a\n\nb -->\n', 'c\n']],
    ['reference definitions keep the text whole', '[a][r]\n\n[r]: /x', ['[a][r]\n\n[r]: /x']],
  ])('%s', (_name, text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });
});

describe('rendering by blocks', () => {
  it('renders every answer exactly as parsing it whole', async () => {
    const cases = { ...FIXTURES, ...(await sampleAnswers()) };
    for (const [name, text] of Object.entries(cases)) {
      for (const answer of [true, false]) {
        const whole = renderWhole(text, answer);
        const { container } = render(<AnswerRenderer text={text} answer={answer} />);
        expect(container.innerHTML, `${name} (${answer ? 'answer' : 'note'})`).toBe(whole);
        cleanup();
      }
    }
  });

  it('while streaming parses the open block once per frame and each finished block once more', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    const full = Array.from({ length: 4 }, (_, k) => [
      `## 流式第${k}节`, '', `${'很长的段落，'.repeat(1200)}`, '', '| 项 | 值 |', '| --- | --- |', `| 行${k} | ${k} |`, '', `- 要点${k}`, '- 其次', '', '```', `x = ${k}`, '', 'y', '```', '',
    ].join('\n')).join('\n');
    const { container, rerender } = render(<AnswerRenderer text="" streaming />);
    const frames: number[] = [];
    let frameStart = 0;
    for (let at = 1; at <= full.length; at += at < full.length - 7 ? 7 : 1) {
      rerender(<AnswerRenderer text={full.slice(0, at)} streaming />);
      // Five deltas a frame.
      if (at % 5 === 0 || at >= full.length) {
        const before = [...parsed.values()].reduce((a, b) => a + b, 0);
        act(() => { vi.advanceTimersToNextFrame(); });
        frames.push([...parsed.values()].reduce((a, b) => a + b, 0) - before);
        frameStart = at;
      }
    }
    expect(frameStart).toBe(full.length);
    // One parse of the open block per frame, plus one for each block that finished in it (at most two in 35 characters).
    expect(Math.max(...frames)).toBeLessThanOrEqual(3);
    // Everything streamed is on screen, and stays there once the answer is finished.
    const streamedText = container.textContent;
    expect(streamedText).toContain('流式第3节');
    rerender(<AnswerRenderer text={full} />);
    expect(container.textContent).toBe(streamedText);
    // A block is parsed as the open end at most once with its final text, then once when finished.
    const blocks = splitBlocks(renderedText(full));
    for (const block of blocks) expect(parsed.get(block), block).toBeLessThanOrEqual(2);
    const total = [...parsed.values()].reduce((a, b) => a + b, 0);
    expect(total).toBeLessThanOrEqual(frames.length + blocks.length + 1);
    cleanup();
    expect(container.innerHTML).toBe('');
  });
});

describe('long answers', () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => `| 行${i} | ${i} | 说明文字说明文字 |`);
  const table = ['| 名称 | 值 | 备注 |', '| --- | --- | --- |', ...rows(1500)].join('\n');
  const fence = ['```text', ...Array.from({ length: 3000 }, (_, i) => `第 ${i} 行日志内容`), '```'].join('\n');

  it.each([
    ['a table repeats its header in every piece', table, (p: string) => p.startsWith('| 名称 | 值 | 备注 |\n| --- | --- | --- |')],
    ['fenced code closes and reopens', fence, (p: string) => p.startsWith('```text\n') && p.endsWith('\n```')],
  ])('an over-long block is cut into pieces: %s', (_name, block, shape) => {
    const pieces = cutLongBlock(block);
    expect(pieces.length).toBeGreaterThan(2);
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(2 * MAX_BLOCK_CHARS);
      expect(shape(piece), piece.slice(0, 80)).toBe(true);
    }
    const kept = new Set(pieces.flatMap((p) => p.split('\n')));
    for (const line of block.split('\n')) expect(kept.has(line), line).toBe(true);
  });

  it.each([
    ['one huge table', table],
    ['one huge fence', fence],
    ['a list nested thousands deep', Array.from({ length: 1200 }, (_, i) => `${'  '.repeat(i)}- 第${i}层`).join('\n')],
    ['brackets and quotes without end', `${'['.repeat(20_000)}x${']('.repeat(8_000)}\n${'> '.repeat(3000)}深`],
  ])('no single parse of %s takes more than a bounded piece, and all of it shows in the end', async (_name, text) => {
    const { container } = render(<AnswerRenderer text={text} />);
    await waitFor(() => {
      expect(container.textContent).toContain(text.includes('第1199层') ? '第1199层' : text.includes('行1499') ? '行1499' : text.includes('第 2999 行') ? '第 2999 行' : '深');
    }, { timeout: 60_000 });
    expect(Math.max(...[...parsed.keys()].map((k) => k.length))).toBeLessThanOrEqual(2 * MAX_BLOCK_CHARS + 200);
  });

  it('shows the beginning of a long answer at once and the rest in idle slices, as parsing it whole', async () => {
    const sections = Array.from({ length: 120 }, (_, k) => [`## 第${k}节`, '', `段落${k}：`.repeat(40), '', '- 一', '- 二', ''].join('\n')).join('\n');
    const whole = renderWhole(sections, true);
    const { container } = render(<AnswerRenderer text={sections} />);
    expect(container.textContent).toContain('第0节');
    expect(container.textContent).not.toContain('第119节');
    // The last slice may land after the last heading shows: wait for the closing list too.
    await waitFor(() => expect(container.innerHTML).toBe(whole), { timeout: 30_000 });
    cleanup();
  });
});
