import { describe, expect, it } from 'vitest';
import type { PanelLayout } from '../../shared/storage';
import { acceptSizes, centreRoute, dragLeft, dragRight, panelWidths, type RouteInput } from './model';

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

  it.each([
    ['collapsed panels take no width', layout({ leftCollapsed: true, rightCollapsed: true }), [0, 100, 0]],
    ['the right panel leaves the centre 40 %', layout({ leftSize: 30, rightSize: 50 }), [30, 40, 30]],
    ['up to 50 % beside a collapsed sidebar', layout({ leftSize: 30, rightSize: 50, leftCollapsed: true }), [0, 50, 50]],
  ] as const)('widths: %s', (_, l, want) => expect(panelWidths(l)).toEqual(want));

  it.each([
    ['sidebar dragged past 30 %', () => dragLeft(layout({ rightSize: 28 }), 45), [30, 42, 28]],
    ['sidebar dragged wide stops at the centre minimum', () => dragLeft(layout(), 45), [28, 40, 32]],
    ['sidebar dragged under 18 %', () => dragLeft(layout(), 5), [18, 50, 32]],
    ['right panel dragged wide stops at the centre minimum', () => dragRight(layout(), 20), [22, 40, 38]],
    ['right panel dragged narrow stops at 28 %', () => dragRight(layout(), 90), [22, 50, 28]],
  ] as const)('drag: %s', (_, run, want) => expect(run()).toEqual(want));
});
