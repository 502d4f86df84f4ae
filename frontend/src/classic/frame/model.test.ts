import { describe, expect, it } from 'vitest';
import type { PanelLayout } from '../../shared/storage';
import { acceptSizes, centreRoute, dragLeft, dragRight, frameWidths, type RouteInput } from './model';

const none: RouteInput = { recordingsOpen: false, workbenchOpen: false, entryActive: false, onHome: true, conversationOpen: false, waiting: false };

describe('what the centre shows', () => {
  it.each([
    ['nothing open', {}, 'home'],
    ['waiting page', { waiting: true }, 'waiting'],
    ['recordings over everything', { recordingsOpen: true, workbenchOpen: true, entryActive: true, waiting: true }, 'recordings'],
    ['workbench over an entry', { workbenchOpen: true, entryActive: true }, 'workbench'],
    ['an active entry, even on the home screen', { entryActive: true, waiting: true }, 'conversation'],
    ['an open conversation off the home screen', { onHome: false, conversationOpen: true, waiting: true }, 'conversation'],
    ['a conversation left open behind the home screen', { onHome: true, conversationOpen: true }, 'home'],
    ['off the home screen without a conversation', { onHome: false, waiting: true }, 'waiting'],
  ] as const)('%s', (_, over, want) => expect(centreRoute({ ...none, ...over })).toBe(want));
});

const layout = (over: Partial<PanelLayout> = {}): PanelLayout => ({ leftSize: 22, rightSize: 32, leftCollapsed: false, rightCollapsed: false, ...over });

describe('layout writes', () => {
  it.each([
    ['sizes taken', layout(), [25, 45, 30], layout({ leftSize: 25, rightSize: 30 })],
    ['a report under 0.5 % keeps the size', layout(), [0.4, 67.6, 32], layout()],
    ['exactly 0.5 % is a size', layout(), [0.5, 67.5, 32], layout({ leftSize: 0.5 })],
    ['a collapsed right panel keeps its size', layout({ rightCollapsed: true }), [25, 75, 0], layout({ leftSize: 25, rightCollapsed: true })],
    ['a collapsed left panel keeps its size', layout({ leftCollapsed: true }), [0, 50, 50], layout({ leftCollapsed: true, rightSize: 50 })],
  ] as const)('%s', (_, before, sizes, want) => expect(acceptSizes(before, sizes)).toEqual(want));

  it('an unchanged report gives back the same record, so nothing is written', () => {
    const l = layout();
    expect(acceptSizes(l, [22, 46, 32])).toBe(l);
  });

  // [left, centre, right] in pixels, the handles (6 px each) beside them.
  it.each([
    ['collapsed panels take no width', layout({ leftCollapsed: true, rightCollapsed: true }), 1000, [0, 1000, 0]],
    ['the right panel leaves the centre 40 %', layout({ leftSize: 30, rightSize: 50 }), 1000, [300, 400, 288]],
    ['up to 50 % beside a collapsed sidebar', layout({ leftSize: 30, rightSize: 50, leftCollapsed: true }), 1000, [0, 494, 500]],
    ['at 820 the sidebar keeps 200 px and the centre still 40 %', layout({ leftSize: 18, rightSize: 42 }), 820, [200, 328, 280]],
    ['a layout stored at 1440 read at 820', layout({ leftSize: 30, rightSize: 30 }), 820, [246, 328, 234]],
  ] as const)('widths: %s', (_, l, width, [left, centre, right]) => expect(frameWidths(l, width)).toMatchObject({ left, centre, right }));

  const pct = (sizes: number[]) => sizes.map((v) => Math.round(v * 100) / 100);
  it.each([
    ['sidebar dragged past 30 %', () => dragLeft(layout({ rightSize: 28 }), 45, 1000), [30, 42, 28]],
    ['sidebar dragged wide stops at the centre minimum', () => dragLeft(layout(), 45, 1000), [26.8, 41.2, 32]],
    ['sidebar dragged under 18 %', () => dragLeft(layout(), 5, 1000), [18, 50, 32]],
    ['at 820 a sidebar drag keeps the cockpit\'s stored share while the window squeezes it', () => dragLeft(layout({ leftSize: 26 }), 28, 820), [26.59, 41.41, 32]],
    ['right panel dragged wide stops at the centre minimum', () => dragRight(layout(), 20, 1000), [22, 41.2, 36.8]],
    ['right panel dragged narrow stops at 28 %', () => dragRight(layout(), 90, 1000), [22, 50, 28]],
    ['at 820 the right panel stops where the centre keeps 40 % beside the sidebar\'s 200 px', () => dragRight(layout({ leftSize: 18 }), 10, 820), [18, 47.85, 34.15]],
  ] as const)('drag: %s', (_, run, want) => expect(pct(run())).toEqual(want));
});
