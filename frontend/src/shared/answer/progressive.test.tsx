// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import ReactMarkdown from 'react-markdown';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnswerRenderer, markdownOptions, renderedText } from './AnswerRenderer';
import { splitBlocks } from './blocks';
import { FIRST_CHARS, MAX_STEP_CHARS, firstPrefix, prefixEnd } from './progressive';
import { breathe } from '../../test/setup';

// Characters parsed and prepared, counted as the renderer asks for them.
const work = vi.hoisted(() => ({ parsed: 0, prepared: 0 }));
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  return {
    ...real,
    default: (props: Parameters<typeof real.default>[0]) => {
      work.parsed += String(props.children ?? '').length;
      return real.default(props);
    },
  };
});
vi.mock('../conversation/answerText', async (importOriginal) => {
  const real = await importOriginal<typeof import('../conversation/answerText')>();
  return {
    ...real,
    prepareAnswer: (raw: string) => {
      work.prepared += raw.length;
      return real.prepareAnswer(raw);
    },
  };
});

beforeEach(() => {
  // Slices go through timers here, and the clock stands still: only the
  // character bounds keep a slice short.
  vi.stubGlobal('MessageChannel', undefined);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  work.parsed = 0;
  work.prepared = 0;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// Finished blocks are parsed once per page and kept: a test meant to parse them afresh takes a tag of its own.
const section = (k: number, tag = '') => [
  `## ${tag}第${k}节`, '', `${tag}段落${k}：`.repeat(60), '', '| 项 | 值 |', '| --- | --- |', `| ${tag}行${k} | ${k} |`, '', `- ${tag}要点${k}`, '- 其次', '',
  '```', `${tag}x = ${k}`, '', 'y', '```', '',
].join('\n');
const sections = (from: number, to: number, tag = '') => Array.from({ length: to - from }, (_, i) => section(from + i, tag)).join('\n');

function renderWhole(text: string): string {
  const { container } = render(
    <div className="markdown-body q-answer"><ReactMarkdown {...markdownOptions('answer')}>{renderedText(text)}</ReactMarkdown></div>,
  );
  const html = container.innerHTML;
  cleanup();
  return html;
}

/** Runs the pending slices one task at a time; the most characters any one of them prepared and parsed. */
async function drain(): Promise<{ tasks: number; prepared: number; parsed: number }> {
  const most = { tasks: 0, prepared: 0, parsed: 0 };
  while (vi.getTimerCount() > 0 && most.tasks < 10_000) {
    await breathe();
    work.parsed = 0;
    work.prepared = 0;
    act(() => { vi.advanceTimersToNextTimer(); });
    most.tasks++;
    most.prepared = Math.max(most.prepared, work.prepared);
    most.parsed = Math.max(most.parsed, work.parsed);
  }
  return most;
}

describe('prefix of a long text', () => {
  const text = sections(0, 200);
  const whole = splitBlocks(text);

  it('ends only where the whole text has a block boundary, taking in whole blocks', () => {
    const starts = new Set<number>();
    let at = 0;
    for (const block of whole) {
      starts.add(at);
      at += block.length + 1;
    }
    let end = firstPrefix(text);
    expect(end).toBeLessThan(FIRST_CHARS + section(0).length);
    const seen: number[] = [];
    while (end < text.length) {
      seen.push(end);
      expect(starts.has(end + 1), String(end)).toBe(true);
      expect(splitBlocks(text.slice(0, end))).toEqual(whole.slice(0, splitBlocks(text.slice(0, end)).length));
      end = prefixEnd(text, end + 1, 5_000);
    }
    expect(end).toBe(text.length);
    expect(seen.length).toBeGreaterThan(10);
  });

  it.each([
    ['a short text', 'a\n\nb'],
    ['a text with reference definitions', `${'看 [报告][r]。\n\n'.repeat(5_000)}[r]: https://example.com/r`],
    ['one block longer than the first part', `\`\`\`\n${'第 1 行日志\n'.repeat(10_000)}\`\`\``],
  ])('takes %s whole', (_name, text) => {
    expect(firstPrefix(text)).toBe(text.length);
  });
});

describe('opening a long answer', () => {
  it('prepares and parses only the beginning at first, the rest in bounded slices, and ends as parsing it whole', async () => {
    const text = sections(0, 240);
    expect(text.length).toBeGreaterThan(4 * FIRST_CHARS);
    const { container } = render(<AnswerRenderer text={text} />);
    expect(work.prepared).toBeLessThan(2 * FIRST_CHARS);
    expect(work.parsed).toBeLessThan(2 * FIRST_CHARS);
    expect(container.textContent).toContain('第0节');
    expect(container.textContent).not.toContain('第239节');
    const most = await drain();
    expect(most.prepared).toBeLessThanOrEqual(2 * MAX_STEP_CHARS);
    expect(most.parsed).toBeLessThanOrEqual(2 * MAX_STEP_CHARS);
    const html = container.innerHTML;
    cleanup();
    expect(html).toBe(renderWhole(text));
  });

  it('an answer that finished streaming stays shown whole', async () => {
    const text = sections(0, 120);
    const { container, rerender } = render(<AnswerRenderer text={text} streaming />);
    await drain();
    const streamed = container.innerHTML;
    expect(container.textContent).toContain('第119节');
    rerender(<AnswerRenderer text={text} />);
    expect(container.textContent).toContain('第119节');
    await drain();
    expect(container.innerHTML).toBe(streamed);
  });
});

describe('streaming', () => {
  it('a poll bringing many finished blocks is parsed across slices, not in one', async () => {
    const head = sections(0, 3, '流');
    const { container, rerender } = render(<AnswerRenderer text={head} streaming />);
    await drain();
    const more = `${head}\n${sections(3, 200, '流')}\n## 尾`;
    work.parsed = 0;
    rerender(<AnswerRenderer text={more} streaming />);
    expect(work.parsed).toBe(0);
    // The next frame shows what arrived; each task from there on parses a bounded part of it.
    const most = await drain();
    expect(most.parsed).toBeLessThan(40_000);
    expect(container.textContent).toContain('第199节');
    expect(container.textContent).toContain('尾');
  });
});
