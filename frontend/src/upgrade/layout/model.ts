// The three regions of the workbench: the remembered layout, each region's
// width in pixels for a window width, which drags are kept, and the
// materials panel taking the right side.
export const LAYOUT_STORAGE_KEY = 'quor.panel-layout.v2';
export const LAYOUT_VERSION = 2;

export const LEFT_DEFAULT = 18;
export const LEFT_MIN = 14;
export const LEFT_MAX = 50;
export const LEFT_DRAG_MIN = 18;
export const LEFT_DRAG_MAX = 30;
export const LEFT_COLLAPSED_PX = 52;
export const LEFT_EXPANDED_PX = 272;
export const CENTRE_MIN = 15;
export const CENTRE_MIN_DRAGGING = 40;
export const RIGHT_DEFAULT = 32;
export const RIGHT_MIN = 14;
export const RIGHT_MAX = 50;
export const MATERIALS_PX = 520;
/** A region this small (in percent) is a collapsed one, not a size to keep. */
export const COLLAPSED_EPSILON = 0.5;

export const HANDLE_HIT_COARSE_PX = 28;
export const HANDLE_HIT_FINE_PX = 16;

/**
 * Where the window is short of room, the regions give way in one order: an
 * open rail down to 200 px, then an open right region down to 240 px; the
 * centre keeps 360 px. These floors fit the smallest window (820 px).
 */
export const RAIL_FLOOR_PX = 200;
export const CENTRE_FLOOR_PX = 360;
export const RIGHT_FLOOR_PX = 240;

export interface PanelLayout {
  leftSize: number;
  rightSize: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  version: 2;
  /**
   * The rail's width in pixels, however it was set (the first run, 展开侧栏 or
   * a drag): it keeps this width at every window width. `leftSize` then holds
   * the same width as a percentage of the window it was set in; a record
   * without it (as older ones are) sizes the rail by `leftSize`.
   */
  leftPx?: number;
}

/** Each region's width in pixels; together they make the window's width. */
export interface RegionWidths {
  left: number;
  centre: number;
  right: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
/** A stored rail width beyond any window's is no width to keep. */
const LEFT_PX_LIMIT = 4096;

/** A width in pixels as a percentage of the window. */
export function pxToPercent(px: number, windowWidth: number): number {
  return windowWidth > 0 ? (px / windowWidth) * 100 : LEFT_DEFAULT;
}

export function rightMax(left: number, leftCollapsed: boolean): number {
  return leftCollapsed ? RIGHT_MAX : Math.min(RIGHT_MAX, 100 - CENTRE_MIN - left);
}

/** The rail set to a width in pixels, with its percentage of this window beside it. */
function railAt(layout: PanelLayout, px: number, windowWidth: number): PanelLayout {
  const leftPx = Math.round(px);
  return { ...layout, leftPx, leftSize: clamp(pxToPercent(leftPx, windowWidth), LEFT_MIN, LEFT_MAX) };
}

/**
 * The stored record made safe. Without one, the rail takes 272 px and the
 * right starts collapsed. A record of the first version whose right size is
 * 20 (that version's default) takes today's default.
 */
export function normaliseLayout(stored: unknown, windowWidth: number): PanelLayout {
  let raw = stored;
  if (typeof raw === 'string') {
    try { raw = JSON.parse(raw); } catch { raw = null; }
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) {
    const first = railAt({ leftSize: LEFT_DEFAULT, rightSize: RIGHT_DEFAULT, leftCollapsed: false, rightCollapsed: true, version: LAYOUT_VERSION },
      LEFT_EXPANDED_PX, windowWidth);
    return { ...first, rightSize: Math.min(RIGHT_DEFAULT, rightMax(first.leftSize, false)) };
  }
  const r = raw as Record<string, unknown>;
  const leftCollapsed = r.leftCollapsed === true;
  const rightCollapsed = r.rightCollapsed === true;
  const left = isNumber(r.leftSize) ? clamp(r.leftSize, LEFT_MIN, LEFT_MAX) : LEFT_DEFAULT;
  const max = rightMax(left, leftCollapsed);
  const legacyDefault = r.version === undefined && r.rightSize === 20;
  const right = isNumber(r.rightSize) && !legacyDefault ? clamp(r.rightSize, RIGHT_MIN, max) : Math.min(RIGHT_DEFAULT, max);
  const layout: PanelLayout = { leftSize: left, rightSize: right, leftCollapsed, rightCollapsed, version: LAYOUT_VERSION };
  if (isNumber(r.leftPx) && r.leftPx > 0) layout.leftPx = Math.round(clamp(r.leftPx, RAIL_FLOOR_PX, LEFT_PX_LIMIT));
  return layout;
}

export function serialiseLayout(layout: PanelLayout): string {
  const { leftSize, rightSize, leftCollapsed, rightCollapsed, leftPx } = layout;
  return JSON.stringify({ leftSize, rightSize, leftCollapsed, rightCollapsed, version: LAYOUT_VERSION, ...(leftPx === undefined ? {} : { leftPx }) });
}

/** The floors at a window width; below 820 px they give way in proportion. */
function floors(windowWidth: number): { rail: number; centre: number; right: number } {
  return {
    rail: Math.min(RAIL_FLOOR_PX, windowWidth * 0.25),
    centre: Math.max(Math.min(CENTRE_FLOOR_PX, windowWidth * 0.45), windowWidth * (CENTRE_MIN / 100)),
    right: Math.min(RIGHT_FLOOR_PX, windowWidth * 0.3),
  };
}

/**
 * The regions' widths in pixels for a window width: what the layout asks
 * for (the rail's pixels, else its percentage; the materials panel's 520 px;
 * the work panel's percentage), then fitted: where the three do not fit, an
 * open rail gives way first down to its floor, then the right region down to
 * its own, and the centre keeps its floor. The widths follow from the layout
 * and the window alone, never from the order of the steps that set them.
 */
export function regionWidths(layout: PanelLayout, materialsOpen: boolean, windowWidth: number): RegionWidths {
  const w = Math.max(0, windowWidth);
  const floor = floors(w);
  let left: number;
  if (layout.leftCollapsed) left = Math.min(LEFT_COLLAPSED_PX, w * 0.25);
  else {
    const want = layout.leftPx ?? (clamp(layout.leftSize, LEFT_MIN, LEFT_MAX) / 100) * w;
    left = clamp(Math.round(want), floor.rail, Math.max(floor.rail, (w * LEFT_MAX) / 100));
  }
  let right = 0;
  if (materialsOpen) right = Math.max(floor.right, MATERIALS_PX);
  else if (!layout.rightCollapsed) right = clamp(Math.round((layout.rightSize / 100) * w), floor.right, Math.max(floor.right, (w * RIGHT_MAX) / 100));
  let over = left + right + floor.centre - w;
  if (over > 0 && !layout.leftCollapsed) {
    const give = Math.min(over, left - floor.rail);
    left -= give;
    over -= give;
  }
  if (over > 0 && right > 0) right -= Math.min(over, right - floor.right);
  left = Math.floor(left);
  right = Math.floor(right);
  return { left, centre: w - left - right, right };
}

/**
 * What a drag of a handle shows while the pointer moves: the handle's
 * region follows the pointer within its drag range (the rail 18 %-30 % of
 * the window, the right 14 %-50 %, the centre 40 %), then the regions are
 * fitted as ever. `x` is the pointer's distance from the window's left edge.
 * While the materials panel holds the right side no drag is taken, so none
 * shows either.
 */
export function dragWidths(
  layout: PanelLayout, materialsOpen: boolean, side: 'left' | 'right', x: number, windowWidth: number,
): RegionWidths {
  const w = windowWidth;
  const now = regionWidths(layout, materialsOpen, w);
  if (materialsOpen) return now;
  const roomFor = (other: number) => w * (1 - CENTRE_MIN_DRAGGING / 100) - other;
  if (side === 'left') {
    if (layout.leftCollapsed) return now;
    const px = clamp(x, (w * LEFT_DRAG_MIN) / 100, Math.max((w * LEFT_DRAG_MIN) / 100, Math.min((w * LEFT_DRAG_MAX) / 100, roomFor(now.right))));
    return regionWidths({ ...layout, leftPx: Math.round(px) }, false, w);
  }
  if (now.right === 0) return now;
  const px = clamp(w - x, (w * RIGHT_MIN) / 100, Math.max((w * RIGHT_MIN) / 100, Math.min((w * RIGHT_MAX) / 100, roomFor(now.left))));
  return regionWidths({ ...layout, rightSize: pxToPercent(px, w) }, false, w);
}

/**
 * The layout after a drag of one handle, from the widths the drag showed when
 * the pointer let go. Only the dragged region's width is kept, and only when
 * the user saw it change: the rail in pixels, the right region as a
 * percentage of the window (a region that gave way beside it keeps its own
 * setting). Nothing is taken while the materials panel holds the right side;
 * a region shown at 0.5 % or less (a collapsed one) keeps its last size.
 */
export function acceptDrag(
  layout: PanelLayout, side: 'left' | 'right', shown: Pick<RegionWidths, 'left' | 'right'>, materialsOpen: boolean, windowWidth: number,
): PanelLayout {
  if (materialsOpen || !(windowWidth > 0)) return layout;
  const before = regionWidths(layout, false, windowWidth);
  const kept = (px: number, was: number) => isNumber(px) && pxToPercent(px, windowWidth) > COLLAPSED_EPSILON && Math.abs(px - was) >= 1;
  if (side === 'left') return !layout.leftCollapsed && kept(shown.left, before.left) ? railAt(layout, shown.left, windowWidth) : layout;
  return !layout.rightCollapsed && kept(shown.right, before.right)
    ? { ...layout, rightSize: clamp(pxToPercent(shown.right, windowWidth), RIGHT_MIN, RIGHT_MAX) }
    : layout;
}

export function collapseLeft(layout: PanelLayout): PanelLayout {
  return layout.leftCollapsed ? layout : { ...layout, leftCollapsed: true };
}

/** 展开侧栏 sets the rail to 272 px, kept so at every window width. */
export function expandLeft(layout: PanelLayout, windowWidth: number): PanelLayout {
  return railAt({ ...layout, leftCollapsed: false }, LEFT_EXPANDED_PX, windowWidth);
}

export function collapseRight(layout: PanelLayout): PanelLayout {
  return layout.rightCollapsed ? layout : { ...layout, rightCollapsed: true };
}

/** "展开驾驶舱" brings the right region back at its stored size. */
export function expandRight(layout: PanelLayout): PanelLayout {
  return layout.rightCollapsed ? { ...layout, rightCollapsed: false } : layout;
}

export interface MaterialsState {
  open: boolean;
  category: string;
  /** The right region as it was before the panel opened. */
  remembered: { rightSize: number; rightCollapsed: boolean } | null;
  /** Opened searched for a text (a new `seq` each time it is asked), and the item to open once it is listed. */
  search?: { query: string; seq: number; openId?: string };
}

export const MATERIALS_CLOSED: MaterialsState = { open: false, category: 'output', remembered: null };

/** Opens the panel on a category: the right region expands and shows it at 520 px; what it was is remembered once. */
export function openMaterials(
  state: MaterialsState, layout: PanelLayout, category = 'output', query?: string, openId?: string,
): { materials: MaterialsState; layout: PanelLayout } {
  const remembered = state.open && state.remembered
    ? state.remembered
    : { rightSize: layout.rightSize, rightCollapsed: layout.rightCollapsed };
  return {
    materials: query
      ? { open: true, category, remembered, search: { query, seq: (state.search?.seq ?? 0) + 1, ...(openId ? { openId } : {}) } }
      : { open: true, category, remembered },
    layout: layout.rightCollapsed ? { ...layout, rightCollapsed: false } : layout,
  };
}

/** Closing puts the right region back as it was, collapsed again when it had been. */
export function closeMaterials(
  state: MaterialsState, layout: PanelLayout,
): { materials: MaterialsState; layout: PanelLayout } | null {
  if (!state.open) return null;
  const r = state.remembered ?? { rightSize: layout.rightSize, rightCollapsed: layout.rightCollapsed };
  const same = r.rightSize === layout.rightSize && r.rightCollapsed === layout.rightCollapsed;
  return {
    materials: { ...MATERIALS_CLOSED, category: state.category },
    layout: same ? layout : { ...layout, rightSize: r.rightSize, rightCollapsed: r.rightCollapsed },
  };
}

export function handleHitWidth(coarsePointer: boolean): number {
  return coarsePointer ? HANDLE_HIT_COARSE_PX : HANDLE_HIT_FINE_PX;
}
