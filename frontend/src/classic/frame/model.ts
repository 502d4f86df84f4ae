// The classic frame's rules: what the centre shows, and how the three panels'
// remembered layout follows the panel group's size reports and the buttons.
import type { PanelLayout } from '../../shared/storage';

export type CentreRoute = 'recordings' | 'workbench' | 'conversation' | 'waiting' | 'home';

export interface RouteInput {
  recordingsOpen: boolean;
  /** An aggregated search or an object is open in the workbench. */
  workbenchOpen: boolean;
  entryActive: boolean;
  /** The store's screen is the home screen ("intake"). */
  onHome: boolean;
  conversationOpen: boolean;
  waiting: boolean;
}

/** What the centre shows; the first rule that holds wins. */
export function centreRoute(i: RouteInput): CentreRoute {
  if (i.recordingsOpen) return 'recordings';
  if (i.workbenchOpen) return 'workbench';
  if (i.entryActive || (!i.onHome && i.conversationOpen)) return 'conversation';
  if (i.waiting) return 'waiting';
  return 'home';
}

export const LEFT_MIN = 18;
export const LEFT_MAX = 30;
export const CENTRE_MIN = 40;
export const RIGHT_MIN = 28;
export const RIGHT_MAX = 50;
/** A reported size below this (percent) is not a size to keep. */
export const SIZE_EPSILON = 0.5;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function rightMaximum(left: number, leftCollapsed: boolean): number {
  return leftCollapsed ? RIGHT_MAX : Math.min(RIGHT_MAX, 100 - CENTRE_MIN - left);
}

/** The widths the panel group starts from: a collapsed panel is 0, the centre takes the rest. */
export function panelWidths(l: PanelLayout): [number, number, number] {
  const left = l.leftCollapsed ? 0 : l.leftSize;
  const right = l.rightCollapsed ? 0 : Math.min(l.rightSize, rightMaximum(l.leftSize, l.leftCollapsed));
  return [left, 100 - left - right, right];
}

/**
 * The layout after the panel group reported its sizes. A collapsed panel
 * keeps its remembered size, and so does a panel reported below 0.5 %; the
 * same record comes back when nothing changed, so nothing is written.
 */
export function acceptSizes(l: PanelLayout, sizes: readonly [number, number, number]): PanelLayout {
  const [left, , right] = sizes;
  const take = (collapsed: boolean, value: number, old: number) =>
    collapsed || !Number.isFinite(value) || value < SIZE_EPSILON ? old : value;
  const leftSize = take(l.leftCollapsed, left, l.leftSize);
  const rightSize = take(l.rightCollapsed, right, l.rightSize);
  return leftSize === l.leftSize && rightSize === l.rightSize ? l : { ...l, leftSize, rightSize };
}

/** A drag of the handle between the sidebar and the centre, in percent of the frame. */
export function dragLeft(l: PanelLayout, to: number): [number, number, number] {
  const [, , right] = panelWidths(l);
  const left = clamp(to, LEFT_MIN, Math.min(LEFT_MAX, 100 - CENTRE_MIN - right));
  return [left, 100 - left - right, right];
}

/** A drag of the handle between the centre and the right panel; `to` is where the handle is. */
export function dragRight(l: PanelLayout, to: number): [number, number, number] {
  const [left] = panelWidths(l);
  const right = clamp(100 - to, RIGHT_MIN, rightMaximum(l.leftSize, l.leftCollapsed));
  return [left, 100 - left - right, right];
}

export function setCollapsed(l: PanelLayout, side: 'left' | 'right', collapsed: boolean): PanelLayout {
  const key = side === 'left' ? 'leftCollapsed' : 'rightCollapsed';
  return l[key] === collapsed ? l : { ...l, [key]: collapsed };
}
