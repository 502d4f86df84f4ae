// The classic frame's rules: what the centre shows, each panel's width in
// pixels for the frame's width, and how the three panels' remembered layout
// follows the drags and the buttons.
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

/** An open sidebar keeps room for its titles on a narrow window, within the sizes a drag allows. */
export const SIDEBAR_FLOOR_PX = 200;
/** The handle between two shown panels. */
export const HANDLE_PX = 6;

/** Each panel's width in pixels, with the handles between them; together they make the frame's width. */
export interface FrameWidths {
  left: number;
  centre: number;
  right: number;
  handles: number;
}

/**
 * The panels' widths for a frame width: a collapsed panel takes none; the
 * sidebar its percentage, but at least 200 px (or 30 % of a frame too narrow
 * for that); the right panel its percentage as far as the centre keeps 40 %
 * of the frame beside the sidebar as it is shown; the centre the rest.
 */
export function frameWidths(l: PanelLayout, width: number): FrameWidths {
  const w = Math.max(0, width);
  const left = l.leftCollapsed ? 0
    : Math.round(Math.max((clamp(l.leftSize, LEFT_MIN, LEFT_MAX) / 100) * w, Math.min(SIDEBAR_FLOOR_PX, (w * LEFT_MAX) / 100)));
  const leftHandle = left > 0 ? HANDLE_PX : 0;
  const room = Math.floor(w - left - leftHandle - HANDLE_PX - (w * CENTRE_MIN) / 100);
  const want = Math.round((clamp(l.rightSize, RIGHT_MIN, rightMaximum(l.leftSize, l.leftCollapsed)) / 100) * w);
  const right = l.rightCollapsed ? 0 : Math.max(0, Math.min(want, room));
  const handles = leftHandle + (right > 0 ? HANDLE_PX : 0);
  return { left, centre: w - left - right - handles, right, handles };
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

/**
 * A drag of the handle between the sidebar and the centre to `to` percent of
 * the frame; sizes in percent. The sidebar stops where the centre would fall
 * under 40 % beside the cockpit as it is shown; the cockpit keeps its stored
 * share, which a narrow window only squeezes.
 */
export function dragLeft(l: PanelLayout, to: number, width: number): [number, number, number] {
  const shown = frameWidths(l, width);
  const right = l.rightCollapsed ? 0 : l.rightSize;
  const room = 100 - CENTRE_MIN - ((shown.right + HANDLE_PX + (shown.right > 0 ? HANDLE_PX : 0)) / width) * 100;
  const left = clamp(to, LEFT_MIN, Math.max(LEFT_MIN, Math.min(LEFT_MAX, room)));
  return [left, 100 - left - right, right];
}

/**
 * A drag of the handle between the centre and the right panel; `to` is where
 * the handle is, in percent of the frame. The right panel stops where the
 * centre would fall under 40 % beside the sidebar as it is shown.
 */
export function dragRight(l: PanelLayout, to: number, width: number): [number, number, number] {
  const shown = frameWidths(l, width);
  const left = l.leftCollapsed ? 0 : l.leftSize;
  const room = ((width - shown.left - (shown.left > 0 ? HANDLE_PX : 0) - HANDLE_PX) / width) * 100 - CENTRE_MIN;
  const right = clamp(100 - to, RIGHT_MIN, Math.max(RIGHT_MIN, Math.min(rightMaximum(l.leftSize, l.leftCollapsed), room)));
  return [left, 100 - left - right, right];
}

export function setCollapsed(l: PanelLayout, side: 'left' | 'right', collapsed: boolean): PanelLayout {
  const key = side === 'left' ? 'leftCollapsed' : 'rightCollapsed';
  return l[key] === collapsed ? l : { ...l, [key]: collapsed };
}
