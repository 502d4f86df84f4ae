// @vitest-environment jsdom
import { act, cleanup, render, waitFor } from '@testing-library/react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnswerRenderer, markdownOptions, renderedText } from './AnswerRenderer';
import { AnswerActionsContext } from './AnswerLinks';
import { MAX_BLOCK_WEIGHT, MAX_QUOTE_DEPTH, boundNesting, cutGrowing, cutLongBlock, splitBlocks, splitGrowing, weightOf, withoutHeldTail, type BlockCut, type BlockSplit } from './blocks';
import { breathe } from '../../test/setup';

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

/** The whole text in one parse, as the renderer did before it worked by blocks, with remark-gfm as published. */
function renderWhole(text: string, answer: boolean): string {
  const { container } = render(
    <AnswerActionsContext.Provider value={{ answer }}>
      <div className={answer ? 'markdown-body q-answer' : 'markdown-body q-markdown'}>
        <ReactMarkdown {...markdownOptions(answer ? 'answer' : 'note')} remarkPlugins={[remarkGfm]}>{renderedText(text, answer)}</ReactMarkdown>
      </div>
    </AnswerActionsContext.Provider>,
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
        await breathe();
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
        await breathe();
        const whole = renderWhole(text, answer);
        const { container } = render(<AnswerRenderer text={text} answer={answer} />);
        expect(container.innerHTML, `${name} (${answer ? 'answer' : 'note'})`).toBe(whole);
        cleanup();
      }
    }
  });

  it('while streaming parses the open block once per render and each finished block once more', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    const full = Array.from({ length: 4 }, (_, k) => [
      `## 流式第${k}节`, '', `${'很长的段落，'.repeat(1200)}`, '', '| 项 | 值 |', '| --- | --- |', `| 行${k} | ${k} |`, '', `- 要点${k}`, '- 其次', '', '```', `x = ${k}`, '', 'y', '```', '',
    ].join('\n')).join('\n');
    const { container, rerender } = render(<AnswerRenderer text="" streaming />);
    const frames: number[] = [];
    let frameStart = 0;
    for (let at = 1; at <= full.length; at += at < full.length - 7 ? 7 : 1) {
      await breathe();
      // Five deltas a frame, handed over once a frame, as the conversation's frame store does.
      if (at % 5 === 0 || at >= full.length) {
        const before = [...parsed.values()].reduce((a, b) => a + b, 0);
        rerender(<AnswerRenderer text={full.slice(0, at)} streaming />);
        act(() => { vi.advanceTimersToNextFrame(); });
        frames.push([...parsed.values()].reduce((a, b) => a + b, 0) - before);
        frameStart = at;
      }
    }
    expect(frameStart).toBe(full.length);
    // A block of several thousand characters that finished is parsed in slices after its frame.
    for (let turns = 0; turns < 1_000 && !container.textContent?.includes('要点3'); turns++) {
      await act(() => new Promise<void>((resolve) => { setImmediate(resolve); }));
    }
    // One parse of the open block per frame, plus one for each block or piece that finished in it: at most
    // three in 35 characters (a heading and the long paragraph after it, which is parsed in two pieces).
    expect(Math.max(...frames)).toBeLessThanOrEqual(4);
    // Everything streamed is on screen, and stays there once the answer is finished.
    const streamedText = container.textContent;
    expect(streamedText).toContain('流式第3节');
    rerender(<AnswerRenderer text={full} />);
    expect(container.textContent).toBe(streamedText);
    // A block (or piece of one) is parsed as the open end at most once with its final text, then once when finished.
    const pieces = splitBlocks(renderedText(full)).flatMap((block) => cutLongBlock(block));
    for (const piece of pieces) expect(parsed.get(piece), piece).toBeLessThanOrEqual(2);
    const total = [...parsed.values()].reduce((a, b) => a + b, 0);
    expect(total).toBeLessThanOrEqual(frames.length + pieces.length + 1);
    cleanup();
    expect(container.innerHTML).toBe('');
  });
});

describe('streaming by blocks', () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => `| 客户${i} | **${i * 37}** 万 | \`A-${i}\` |`);
  it.each([
    ['a table growing row by row', ['开头', '', '| 客户 | 金额 | 编号 |', '| :-- | --: | :-: |', ...rows(5), '', '之后'].join('\n')],
    ['a table right after a paragraph and one row wider than its header', ['说明：', '| a | b |', '|---|---|', '| 1 | 2 | 3 |', '| 4 |', '', '尾'].join('\n')],
    ['a fence growing', ['前', '', '```ts', 'const a = 1;', '', '', '| x | y |', '```', '', '后'].join('\n')],
    ['an action card open, then closed', ['结论。', '', ':::action-card', 'pending_id: p-1', '会发生什么：下调', '', '一句话判断：值得', ':::', '', '尾段'].join('\n')],
  ])('%s shows at every step what parsing the text so far whole shows, an unfinished directive or table held back', async (_name, full) => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    const steps = Array.from({ length: full.length }, (_, i) => full.slice(0, i + 1));
    const wholes: string[] = [];
    for (const text of steps) {
      await breathe();
      wholes.push(renderWhole(withoutHeldTail(text), true));
    }
    const { container, rerender } = render(<AnswerRenderer text="" streaming />);
    for (const [i, text] of steps.entries()) {
      await breathe();
      rerender(<AnswerRenderer text={text} streaming />);
      act(() => { vi.advanceTimersToNextFrame(); });
      expect(container.innerHTML, JSON.stringify(text)).toBe(wholes[i]);
    }
  });

  it('parses the finished rows of a growing table once each', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    const full = ['| 客户 | 金额 |', '| --- | --- |', ...rows(40)].join('\n');
    const { container, rerender } = render(<AnswerRenderer text="" streaming />);
    for (let at = 1; at <= full.length; at += 5) {
      await breathe();
      rerender(<AnswerRenderer text={full.slice(0, at)} streaming />);
      act(() => { vi.advanceTimersToNextFrame(); });
    }
    expect(container.querySelectorAll('tbody tr').length).toBeGreaterThanOrEqual(39);
    // Nothing parsed holds more than the header and a row, and a finished row is parsed at most as
    // the open end once and once when finished.
    expect(Math.max(...[...parsed.keys()].map((k) => k.split('\n').length))).toBeLessThanOrEqual(3);
    for (const row of rows(39)) expect(parsed.get(`| 客户 | 金额 |\n| --- | --- |\n${row}`), row).toBeLessThanOrEqual(2);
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
      expect(weightOf(piece)).toBeLessThanOrEqual(3 * MAX_BLOCK_WEIGHT);
      expect(shape(piece), piece.slice(0, 80)).toBe(true);
    }
    const kept = new Set(pieces.flatMap((p) => p.split('\n')));
    for (const line of block.split('\n')) expect(kept.has(line), line).toBe(true);
  });

  it.each([
    ['a table', table],
    ['fenced code, with quotes nested past the bound inside it', ['```text', ...Array.from({ length: 600 }, (_, i) => `${'>'.repeat(i % 40)} 第 ${i} 行`), '```', '', '之后'].join('\n')],
    ['a list nested hundreds deep', Array.from({ length: 400 }, (_, i) => `${'  '.repeat(i)}- 第${i}层`).join('\n')],
    ['quotes and list items nested in turn', Array.from({ length: 300 }, (_, i) => `${'- > '.repeat(i % 30)}第${i}层`).join('\n')],
    ['lines heavier than a piece between tables and fences', [
      `${'长句，'.repeat(900)}`, '| a | b |', '| --- | --- |', ...rows(200), '```', ...rows(100), '```', `${'[链接]('.repeat(500)}尾`,
    ].join('\n')],
  ])('cuts %s growing a line or a few characters at a time as it cuts the whole, keeping its finished pieces', async (_name, block) => {
    const limit = 600;
    const cutWhole = (b: string) => cutLongBlock(boundNesting(b), limit);
    for (const growth of ['lines', 'characters'] as const) {
      let cut: BlockCut | null = null;
      let split: BlockSplit | null = null;
      const ends: number[] = [];
      for (let at = block.indexOf('\n'); at >= 0; at = block.indexOf('\n', at + 1)) ends.push(at);
      const points = growth === 'lines' ? [...ends, block.length] : Array.from({ length: Math.ceil(block.length / 97) }, (_, k) => Math.min(block.length, (k + 1) * 97));
      for (const end of points) {
        await breathe();
        const now = block.slice(0, end);
        const previous: BlockCut | null = cut;
        cut = cutGrowing(now, previous, limit);
        expect(cut.pieces, `${growth} ${end}`).toEqual(cutWhole(now));
        // What was final stays, and is what the next cut keeps.
        if (previous && previous.resume) expect(cut.kept).toBe(previous.final);
        split = splitGrowing(now, split);
        expect(split.blocks).toEqual(splitBlocks(now));
      }
      expect(cut!.final).toBeGreaterThan(cut!.pieces.length / 2);
    }
  });

  // The Markdown parser's work grows faster than the text on these shapes (nesting, unclosed
  // brackets, rows of many cells): each piece it is given must stay light, and the text still shows.
  it.each([
    ['one huge table', table, '行1499'],
    ['one huge fence', fence, '第 2999 行'],
    ['a list nested thousands deep', Array.from({ length: 1200 }, (_, i) => `${'  '.repeat(i)}- 第${i}层`).join('\n'), '第1199层'],
    ['brackets and quotes without end', `${'['.repeat(20_000)}x${']('.repeat(8_000)}\n${'> '.repeat(3000)}深`, '深'],
    ['quotes and list items nested in turn', Array.from({ length: 600 }, (_, i) => `${'- > '.repeat(i % 60)}第${i}层`).join('\n'), '第599层'],
    ['links and images never closed', `${'[链接]('.repeat(6000)}${'![图]('.repeat(3000)}尾`, '尾'],
    ['a table thousands of cells wide', ['|', '|', '|', '|'].map((bar, r) => bar + (r === 1 ? '---|' : ` 格${r} |`).repeat(3000)).join('\n') + '\n\n表后', '表后'],
  ])('no single parse of %s takes more than a bounded piece, and all of it shows in the end', async (_name, text, last) => {
    const { container } = render(<AnswerRenderer text={text} />);
    await waitFor(() => expect(container.textContent).toContain(last), { timeout: 60_000 });
    expect(Math.max(...[...parsed.keys()].map((k) => weightOf(k)))).toBeLessThanOrEqual(3 * MAX_BLOCK_WEIGHT);
  });

  it.each([
    ['quotes', `${'> '.repeat(40)}深`, '>'],
    ['list items', `${'- '.repeat(40)}深`, '-'],
    ['quotes and list items in turn', `${'- > '.repeat(20)}深`, '->'],
    ['numbered items and quotes', `${'1. > '.repeat(20)}深`, '1.>'],
  ])('%s nested past the bound show their text at the deepest level', (_name, line, markers) => {
    const bounded = boundNesting(`开头\n\n${line}\n\n结尾`).split('\n')[2];
    expect(bounded.endsWith(' 深')).toBe(true);
    const kept = bounded.slice(0, -2).replace(/\s/g, '');
    expect(kept).toBe(markers.repeat(MAX_QUOTE_DEPTH).slice(0, kept.length));
    expect(kept.match(/>|-|\d\./g)).toHaveLength(MAX_QUOTE_DEPTH);
    // Within the bound, and inside fenced code, lines stay as written.
    const shallow = `${'- > '.repeat(MAX_QUOTE_DEPTH / 2)}浅`;
    expect(boundNesting(shallow)).toBe(shallow);
    expect(boundNesting(`\`\`\`\n${line}\n\`\`\``)).toBe(`\`\`\`\n${line}\n\`\`\``);
  });

  it('renders nesting past the bound no deeper than the bound', async () => {
    const text = Array.from({ length: 80 }, (_, i) => `${'- > '.repeat(i)}第${i}层`).join('\n');
    const { container } = render(<AnswerRenderer text={text} />);
    // It is long enough to show its beginning first and the rest in slices.
    await waitFor(() => expect(container.textContent).toContain('第79层'));
    const nesting = (el: Element): number => Math.max(0, ...Array.from(el.children, nesting)) + (/^(?:UL|OL|BLOCKQUOTE)$/.test(el.tagName) ? 1 : 0);
    const depth = nesting(container);
    expect(depth).toBeGreaterThan(MAX_QUOTE_DEPTH / 2);
    expect(depth).toBeLessThanOrEqual(MAX_QUOTE_DEPTH);
  });

  it('shows the beginning of a long answer after the first frame and the rest in idle slices, as parsing it whole', async () => {
    const sections = Array.from({ length: 120 }, (_, k) => [`## 第${k}节`, '', `段落${k}：`.repeat(40), '', '- 一', '- 二', ''].join('\n')).join('\n');
    const whole = renderWhole(sections, true);
    const { container } = render(<AnswerRenderer text={sections} />);
    await waitFor(() => expect(container.textContent).toContain('第0节'));
    expect(container.textContent).not.toContain('第119节');
    // The last slice may land after the last heading shows: wait for the closing list too.
    await waitFor(() => expect(container.innerHTML).toBe(whole), { timeout: 30_000 });
    cleanup();
  });
});
