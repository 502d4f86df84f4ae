// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import ReactMarkdown from 'react-markdown';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnswerRenderer, SHOW_EVERY_MS, SHOW_MOST_CHARS, markdownOptions, renderedText } from './AnswerRenderer';
import { splitBlocks } from './blocks';
import { AHEAD_SCREENS, FIRST_CHARS, LONG_BLOCK_STEPS, MAX_STEP_CHARS, firstPrefix, prefixEnd, prefixStep } from './progressive';
import { breathe } from '../../test/setup';

// Characters parsed and prepared, counted as the renderer asks for them.
const work = vi.hoisted(() => ({ parsed: 0, prepared: 0, preparedAll: 0, msPerChar: 0, spent: 0 }));
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  return {
    ...real,
    default: (props: Parameters<typeof real.default>[0]) => {
      const chars = String(props.children ?? '').length;
      work.parsed += chars;
      work.spent += chars * work.msPerChar;
      return real.default(props);
    },
  };
});
vi.mock('./answerText', async (importOriginal) => {
  const real = await importOriginal<typeof import('./answerText')>();
  return {
    ...real,
    prepareAnswer: (raw: string) => {
      work.prepared += raw.length;
      work.preparedAll += raw.length;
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
  work.preparedAll = 0;
  work.msPerChar = 0;
  work.spent = 0;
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
  ])('takes %s whole', (_name, text) => {
    expect(firstPrefix(text)).toBe(text.length);
  });

  it('takes one block many steps long in at line ends, a couple of steps at a time, marked open until it is whole', () => {
    const text = `\`\`\`\n${'第 1 行日志\n'.repeat(10_000)}\`\`\``;
    const step = 5_000;
    let end = firstPrefix(text);
    expect(end).toBeLessThanOrEqual(LONG_BLOCK_STEPS * FIRST_CHARS);
    let steps = 0;
    while (end < text.length) {
      expect(text[end]).toBe('\n');
      const next = prefixStep(text, end + 1, step);
      expect(next.end - end).toBeLessThanOrEqual(LONG_BLOCK_STEPS * step);
      expect(next.open).toBe(next.end < text.length);
      end = next.end;
      steps++;
    }
    expect(steps).toBeGreaterThan(5);
  });
});

describe('opening a long answer', () => {
  it('prepares only the beginning at first and parses it after the first frame, the rest in bounded slices, and ends as parsing it whole', async () => {
    const text = sections(0, 240);
    expect(text.length).toBeGreaterThan(4 * FIRST_CHARS);
    const { container } = render(<AnswerRenderer text={text} />);
    expect(work.prepared).toBeLessThan(2 * FIRST_CHARS);
    // The page paints the conversation around it before the first (slow, in a fresh page) parse.
    expect(work.parsed).toBe(0);
    act(() => { vi.advanceTimersToNextFrame(); });
    act(() => { vi.advanceTimersToNextTimer(); });
    expect(work.parsed).toBeGreaterThan(0);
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

  it('takes in one block of a megabyte a part at a time: no task reads more than a small part of it, and all of it shows', async () => {
    // The shape: a list nested 1,000 deep is one block of about a megabyte (line i is indented 2i spaces).
    const list = Array.from({ length: 1_000 }, (_, i) => `${'  '.repeat(i)}- 第${i}层`);
    const text = [`${'>'.repeat(3_000)} 深处的话`, '', '引用之后', '', ...list, '', sections(0, 4, '兆')].join('\n');
    const listChars = list.join('\n').length;
    expect(listChars).toBeGreaterThan(1_000_000);
    // The renderer reads text line by line (finding blocks, bounding nesting, cutting pieces), running a
    // regular expression over each line it reads: the list's lines read in one task are the ones handed to one.
    const read = new Set<string>();
    const exec = RegExp.prototype.exec;
    RegExp.prototype.exec = function (this: RegExp, s: string) {
      if (typeof s === 'string' && !s.includes('\n') && s.includes('层')) read.add(s);
      return exec.call(this, s);
    };
    const readChars = () => {
      let n = 0;
      for (const line of read) n += line.length;
      read.clear();
      return n;
    };
    let most = 0;
    let shown = '';
    try {
      const { container } = render(<AnswerRenderer text={text} answer={false} />);
      most = readChars();
      for (let tasks = 0; vi.getTimerCount() > 0 && tasks < 10_000; tasks++) {
        await breathe();
        act(() => { vi.advanceTimersToNextTimer(); });
        most = Math.max(most, readChars());
      }
      shown = container.textContent!;
    } finally {
      RegExp.prototype.exec = exec;
    }
    expect(most).toBeGreaterThan(0);
    expect(most).toBeLessThan(listChars / 5);
    expect(shown).toContain('深处的话');
    expect(shown).toContain('引用之后');
    let at = 0;
    for (let i = 0; i < list.length; i++) {
      at = shown.indexOf(`第${i}层`, at);
      expect(at, `第${i}层`).toBeGreaterThan(0);
    }
    expect(shown).toContain('兆第3节');
  });

  it('shows what the slices parsed a few times a second or a few thousand characters at a time, not after every slice', async () => {
    // Parsing takes time here, as much as in the app on a slow machine: 14 ms per 1,000 characters.
    work.msPerChar = 0.014;
    const clock = performance.now.bind(performance);
    vi.spyOn(performance, 'now').mockImplementation(() => clock() + work.spent);
    const text = sections(0, 120, '慢');
    const { container } = render(<AnswerRenderer text={text} />);
    const answer = container.querySelector('.q-answer')!;
    let slices = 0;
    let shows = 0;
    let longest = 0;
    let most = 0;
    while (vi.getTimerCount() > 0 && slices < 10_000) {
      await breathe();
      const before = answer.textContent!.length;
      const spent = work.spent;
      act(() => { vi.advanceTimersToNextTimer(); });
      slices++;
      longest = Math.max(longest, work.spent - spent);
      const added = answer.textContent!.length - before;
      if (added > 0) shows++;
      most = Math.max(most, added);
    }
    expect(container.textContent).toContain('慢第119节');
    // Every slice stays short; the page's content changes only every SHOW_EVERY_MS or
    // SHOW_MOST_CHARS characters (a block more at most), whichever comes first.
    expect(longest).toBeLessThan(50);
    expect(shows).toBeGreaterThan(2);
    expect(most).toBeLessThanOrEqual(SHOW_MOST_CHARS + section(0).length);
    expect(shows).toBeLessThanOrEqual(Math.ceil(work.spent / SHOW_EVERY_MS) + Math.ceil(text.length / SHOW_MOST_CHARS) + 2);
    expect(shows).toBeLessThan(slices / 3);
  });

  // Laid out, an element is half a pixel tall per character of its text, the top of the window `scrolled()` down.
  const layOut = (scrolled: () => number) => vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const bottom = this.textContent!.length / 2 - scrolled();
    return { top: -scrolled(), bottom, left: 0, right: 0, width: 0, height: bottom + scrolled(), x: 0, y: -scrolled(), toJSON: () => ({}) };
  });

  it('takes in no more while its end is far below the window, and goes on as the reader scrolls near it', async () => {
    let scrolled = 0;
    layOut(() => scrolled);
    const reach = window.innerHeight * (1 + AHEAD_SCREENS);
    const text = sections(0, 240, '远');
    const { container } = render(<div className="scroller"><AnswerRenderer text={text} /></div>);
    const answer = container.querySelector('.q-answer')!;
    const bottom = () => answer.textContent!.length / 2 - scrolled;

    await drain();
    // Past the reach, the page is left alone: nothing waits to run, and the rest is not even prepared.
    expect(vi.getTimerCount()).toBe(0);
    expect(bottom()).toBeGreaterThan(reach);
    expect(bottom()).toBeLessThan(reach + SHOW_MOST_CHARS);
    expect(work.preparedAll).toBeLessThan(text.length / 4);
    expect(container.textContent).not.toContain('远第239节');

    // A resize that does not bring the end near changes nothing.
    act(() => { window.dispatchEvent(new Event('resize')); });
    expect(vi.getTimerCount()).toBe(0);

    for (let round = 0; round < 1_000 && !container.textContent!.includes('远第239节'); round++) {
      const before = answer.textContent!.length;
      scrolled = before / 2;
      act(() => { container.querySelector('.scroller')!.dispatchEvent(new Event('scroll')); });
      await drain();
      expect(answer.textContent!.length).toBeGreaterThan(before);
    }
    const html = container.innerHTML;
    cleanup();
    expect(html).toBe(renderWhole(text).replace(/^/, '<div class="scroller">').replace(/$/, '</div>'));
  });

  it.each([
    ['End', (box: HTMLElement) => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }))],
    ['Ctrl+End', (box: HTMLElement) => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }))],
    ['the scrollbar dragged to the bottom', (box: HTMLElement) => {
      Object.defineProperty(box, 'scrollHeight', { value: 5_000, configurable: true });
      Object.defineProperty(box, 'clientHeight', { value: 500, configurable: true });
      box.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      box.scrollTop = 4_500;
      box.dispatchEvent(new Event('scroll'));
    }],
  ] as const)('%s takes the rest in without waiting for the reader to come near it', async (_n, ask) => {
    layOut(() => 0);
    const text = sections(0, 240, '尾');
    const { container } = render(<div className="scroller" style={{ overflowY: 'auto' }}><AnswerRenderer text={text} /></div>);
    await drain();
    expect(vi.getTimerCount()).toBe(0);
    expect(container.textContent).not.toContain('尾第239节');
    const box = container.querySelector<HTMLElement>('.scroller')!;
    act(() => { ask(box); });
    await drain();
    expect(container.textContent).toContain('尾第239节');
  });

  /**
   * A page laid out by document order: every character stands half a pixel
   * high and the space for the unbuilt middle as high as its style says,
   * inside a scrolling box a window high whose top is the window's.
   */
  function layOutInBox(box: HTMLElement) {
    const view = window.innerHeight;
    const gapHeight = (el: Element) => (el.classList.contains('q-answer-gap') ? parseFloat((el as HTMLElement).style.height) || 0 : 0);
    // An element's offset in the box's content and its height.
    const place = (target: Element) => {
      let at = 0;
      let top = -1;
      const walk = (node: Node) => {
        if (node === target) top = at;
        if (node.nodeType === Node.TEXT_NODE) at += node.textContent!.length / 2;
        else if (node instanceof Element) {
          at += gapHeight(node);
          node.childNodes.forEach(walk);
        }
      };
      walk(box);
      const height = (function size(node: Node): number {
        if (node.nodeType === Node.TEXT_NODE) return node.textContent!.length / 2;
        return node instanceof Element ? gapHeight(node) + [...node.childNodes].reduce((sum, c) => sum + size(c), 0) : 0;
      })(target);
      return { top, height, whole: at };
    };
    let top = 0;
    Object.defineProperty(box, 'clientHeight', { value: view, configurable: true });
    Object.defineProperty(box, 'scrollHeight', { get: () => place(box).whole, configurable: true });
    Object.defineProperty(box, 'scrollTop', {
      get: () => top,
      set: (v: number) => { top = Math.max(0, Math.min(v, box.scrollHeight - view)); },
      configurable: true,
    });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const { top: at, height } = this === box || !box.contains(this) ? { top: top, height: view } : place(this);
      const y = at - top;
      return { top: y, bottom: y + height, left: 0, right: 0, width: 0, height, x: 0, y, toJSON: () => ({}) };
    });
  }

  it.each([
    ['End', (box: HTMLElement) => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }))],
    ['Ctrl+End', (box: HTMLElement) => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }))],
    ['the scrollbar dragged to the bottom', (box: HTMLElement) => {
      box.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      box.scrollTop = box.scrollHeight;
      box.dispatchEvent(new Event('scroll'));
      window.dispatchEvent(new Event('pointerup'));
    }],
  ] as const)('%s shows the end first, a space standing for the middle, which fills in as the reader scrolls up into it, holding their place', async (name, ask) => {
    // Each case parses afresh.
    const tag = `先尾${name.length}`;
    const text = sections(0, 90, tag);
    const { container } = render(<div className="scroller" style={{ overflowY: 'auto' }}><AnswerRenderer text={text} /></div>);
    const box = container.querySelector<HTMLElement>('.scroller')!;
    layOutInBox(box);
    await drain();
    expect(container.textContent).not.toContain(`${tag}第89节`);
    const headChars = box.textContent!.length;

    act(() => { ask(box); });
    const most = await drain();
    // The end is in view, the reader at the bottom; no task took in or parsed much, and the middle was not built.
    const heading = (k: number) => [...box.querySelectorAll('h2')].find((h) => h.textContent === `${tag}第${k}节`);
    const last = heading(89)!.getBoundingClientRect();
    expect(last.top).toBeGreaterThanOrEqual(0);
    expect(last.bottom).toBeLessThanOrEqual(window.innerHeight);
    expect(box.scrollTop).toBe(box.scrollHeight - box.clientHeight);
    expect(most.parsed).toBeLessThan(3 * SHOW_MOST_CHARS);
    expect(box.textContent!.length).toBeLessThan(headChars + text.length / 4);
    expect(heading(45)).toBeUndefined();
    const gap = box.querySelector<HTMLElement>('.q-answer-gap')!;
    // The space stands about as high as what it stands for (half a pixel a character here).
    const gapText = text.length - box.textContent!.length;
    expect(parseFloat(gap.style.height)).toBeGreaterThan(gapText / 2 / 3);
    expect(parseFloat(gap.style.height)).toBeLessThan(gapText / 2 * 3);

    // Scrolling up into what is built above the reader: a heading in view stays where it is as the space fills.
    for (let round = 0; round < 2_000 && box.querySelector('.q-answer-gap'); round++) {
      const shown = [...box.querySelectorAll('h2')].find((h) => h.getBoundingClientRect().top >= 0)!;
      const where = shown.getBoundingClientRect().top;
      box.scrollTop -= window.innerHeight;
      act(() => { box.dispatchEvent(new Event('scroll')); });
      const held = shown.getBoundingClientRect().top;
      await drain();
      expect(shown.getBoundingClientRect().top).toBe(held);
      expect(held).toBeGreaterThan(where);
    }
    const html = container.innerHTML;
    cleanup();
    expect(html).toBe(renderWhole(text).replace(/^/, '<div class="scroller" style="overflow-y: auto;">').replace(/$/, '</div>'));
  }, 120_000);

  it('a reader who wheels up while the end is still being built stays where they wheeled to, their scroll not yet reported', async () => {
    const text = sections(0, 120, '轮');
    const { container } = render(<div className="scroller" style={{ overflowY: 'auto' }}><AnswerRenderer text={text} /></div>);
    const box = container.querySelector<HTMLElement>('.scroller')!;
    layOutInBox(box);
    await drain();
    act(() => { box.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true })); });
    for (let i = 0; i < 1_000 && !box.textContent!.includes('轮第119节'); i++) act(() => { vi.advanceTimersToNextTimer(); });
    expect(box.scrollHeight - box.scrollTop - box.clientHeight).toBe(0);
    // The wheel moved the box; its scroll event comes after the next part is shown.
    box.scrollTop -= 500;
    await drain();
    expect(box.scrollHeight - box.scrollTop - box.clientHeight).toBe(500);
  });

  it('End typed in a text field is the field\'s own, and the view scrolling itself to the bottom asks for nothing', async () => {
    layOut(() => 0);
    const text = sections(0, 240, '框');
    const { container } = render(<div className="scroller" style={{ overflowY: 'auto' }}><textarea /><AnswerRenderer text={text} /></div>);
    await drain();
    act(() => { container.querySelector('textarea')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true })); });
    const box = container.querySelector<HTMLElement>('.scroller')!;
    Object.defineProperty(box, 'scrollHeight', { value: 5_000, configurable: true });
    Object.defineProperty(box, 'clientHeight', { value: 500, configurable: true });
    box.scrollTop = 4_500;
    act(() => { box.dispatchEvent(new Event('scroll')); });
    await drain();
    expect(container.textContent).not.toContain('框第239节');
  });

  it('keeps room in its scrolling box while it is empty at first, so a view scrolled to its end shows where it begins', async () => {
    // jsdom lays nothing out: the scrolling box is given a height.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.style.overflowY === 'auto' ? 500 : 0;
    });
    const { container } = render(<div style={{ overflowY: 'auto' }}><div><AnswerRenderer text={sections(0, 60, '留')} /></div></div>);
    const empty = container.querySelector<HTMLElement>('.q-answer')!;
    expect(empty.textContent).toBe('');
    expect(empty.style.minHeight).toBe('400px');
    act(() => { vi.advanceTimersToNextFrame(); });
    act(() => { vi.advanceTimersToNextTimer(); });
    expect(empty.textContent).toContain('留第0节');
    expect(empty.style.minHeight).toBe('');
  });

  it('an answer that streams in shows to its end when it finishes, wherever the reader is', async () => {
    layOut(() => 0);
    const text = sections(0, 200, '流完');
    const { container, rerender } = render(<AnswerRenderer text={sections(0, 2, '流完')} streaming />);
    rerender(<AnswerRenderer text={text} streaming />);
    rerender(<AnswerRenderer text={text} />);
    await drain();
    expect(container.textContent).toContain('流完第199节');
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
    // The render that takes the poll in parses only the open end and the block the poll closed; the
    // slices from there on parse a bounded part each.
    expect(work.parsed).toBeLessThan(100);
    const most = await drain();
    expect(most.parsed).toBeLessThan(40_000);
    expect(container.textContent).toContain('第199节');
    expect(container.textContent).toContain('尾');
  });

  it('a burst of a few kilobytes is parsed in short slices and shown a bounded part at a time, ending as parsing it whole', async () => {
    // Parsing takes time here, as in the app on a slow machine: 14 ms per 1,000 characters.
    work.msPerChar = 0.014;
    const clock = performance.now.bind(performance);
    vi.spyOn(performance, 'now').mockImplementation(() => clock() + work.spent);
    const head = sections(0, 2, '涌');
    const { container, rerender } = render(<AnswerRenderer text={head} streaming />);
    await drain();
    const burst = `${head}\n${sections(2, 14, '涌')}\n## 尾`;
    expect(burst.length - head.length).toBeGreaterThan(4_000);
    const spent = work.spent;
    rerender(<AnswerRenderer text={burst} streaming />);
    // The render that takes the burst in parses about one block, not the burst.
    expect(work.spent - spent).toBeLessThan(16);
    const answer = container.querySelector('.q-answer')!;
    let slices = 0;
    let longest = 0;
    const changes: number[] = [];
    while (vi.getTimerCount() > 0 && slices < 1_000) {
      await breathe();
      const before = answer.textContent!.length;
      const at = work.spent;
      act(() => { vi.advanceTimersToNextTimer(); });
      slices++;
      longest = Math.max(longest, work.spent - at);
      if (answer.textContent!.length !== before) changes.push(answer.textContent!.length - before);
    }
    expect(longest).toBeLessThan(16);
    // The page lays out and repaints what each change adds: a change adds a couple of thousand characters at most, and
    // the burst comes in a few such changes, not one per slice.
    expect(Math.max(...changes)).toBeLessThan(2_500);
    expect(changes.length).toBeLessThanOrEqual(4);
    expect(slices).toBeGreaterThan(changes.length);
    expect(container.textContent).toContain('涌第13节');
    rerender(<AnswerRenderer text={burst} />);
    await drain();
    const html = container.innerHTML;
    cleanup();
    expect(html).toBe(renderWhole(burst));
  });
});
