// @vitest-environment jsdom
// A page that has parsed no Markdown yet (this file's modules are fresh): its
// parses are slow, several times the usual cost per character, until the
// engine has compiled the pipeline.
import { act, cleanup, render } from '@testing-library/react';
import ReactMarkdown from 'react-markdown';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { AnswerRenderer, markdownOptions, renderedText } from './AnswerRenderer';
import { breathe } from '../../test/setup';

const cost = vi.hoisted(() => ({ msPerChar: 0, spent: 0 }));
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  return {
    ...real,
    default: (props: Parameters<typeof real.default>[0]) => {
      cost.spent += String(props.children ?? '').length * cost.msPerChar;
      return real.default(props);
    },
  };
});

beforeEach(() => {
  vi.stubGlobal('MessageChannel', undefined);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  const clock = performance.now.bind(performance);
  vi.spyOn(performance, 'now').mockImplementation(() => clock() + cost.spent);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// Short blocks, as an answer's first screenful: headings, a line, a small table, a list.
const part = (k: number) => [
  `## 第${k}部分`, '', `这一部分的说明，第${k}段。`, '', '| 区域 | 收入 |', '| --- | --- |', `| 华东 | ${k}00 |`, '', `- 要点${k}`, '- 其次',
].join('\n');

it('the first answer streaming into a page whose parses are slow parses a block in its first render and the rest in short slices, ending as parsing it whole', async () => {
  // About what the first parses of a page cost on a slow machine: 100 ms for 1,000 characters.
  cost.msPerChar = 0.1;
  const text = `${Array.from({ length: 14 }, (_, k) => part(k)).join('\n')}\n## 尾`;
  expect(text.length).toBeGreaterThan(900);
  const { container, rerender } = render(<AnswerRenderer text={text} streaming />);
  expect(cost.spent).toBeLessThan(16);
  const answer = container.querySelector('.q-answer')!;
  expect(answer.textContent).toContain('第0部分');
  let longest = 0;
  for (let tasks = 0; vi.getTimerCount() > 0 && tasks < 1_000; tasks++) {
    await breathe();
    const at = cost.spent;
    act(() => { vi.advanceTimersToNextTimer(); });
    longest = Math.max(longest, cost.spent - at);
  }
  expect(longest).toBeLessThan(16);
  expect(answer.textContent).toContain('第13部分');
  expect(answer.textContent).toContain('尾');
  rerender(<AnswerRenderer text={text} />);
  const html = container.innerHTML;
  cleanup();
  const whole = render(<div className="markdown-body q-answer"><ReactMarkdown {...markdownOptions('answer')}>{renderedText(text)}</ReactMarkdown></div>);
  expect(html).toBe(whole.container.innerHTML);
});
