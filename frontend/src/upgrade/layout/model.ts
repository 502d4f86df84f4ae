// The three regions of the workbench: the remembered layout, its first
// sizes, which drags are kept, and the materials panel taking the right side.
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

export interface PanelLayout {
  leftSize: number;
  rightSize: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  version: 2;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A width in pixels as a percentage of the window. */
export function pxToPercent(px: number, windowWidth: number): number {
  return windowWidth > 0 ? (px / windowWidth) * 100 : LEFT_DEFAULT;
}

export function rightMax(left: number, leftCollapsed: boolean): number {
  return leftCollapsed ? RIGHT_MAX : Math.min(RIGHT_MAX, 100 - CENTRE_MIN - left);
}

/**
 * The stored record made safe. Without one, the left takes 272 px of the
 * window and the right starts collapsed. A record of the first version whose
 * right size is 20 (that version's default) takes today's default.
 */
export function normaliseLayout(stored: unknown, windowWidth: number): PanelLayout {
  let raw = stored;
  if (typeof raw === 'string') {
    try { raw = JSON.parse(raw); } catch { raw = null; }
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) {
    const left = clamp(pxToPercent(LEFT_EXPANDED_PX, windowWidth), LEFT_MIN, LEFT_MAX);
    return { leftSize: left, rightSize: Math.min(RIGHT_DEFAULT, rightMax(left, false)), leftCollapsed: false, rightCollapsed: true, version: LAYOUT_VERSION };
  }
  const r = raw as Record<string, unknown>;
  const leftCollapsed = r.leftCollapsed === true;
  const rightCollapsed = r.rightCollapsed === true;
  const left = isNumber(r.leftSize) ? clamp(r.leftSize, LEFT_MIN, LEFT_MAX) : LEFT_DEFAULT;
  const max = rightMax(left, leftCollapsed);
  const legacyDefault = r.version === undefined && r.rightSize === 20;
  const right = isNumber(r.rightSize) && !legacyDefault ? clamp(r.rightSize, RIGHT_MIN, max) : Math.min(RIGHT_DEFAULT, max);
  return { leftSize: left, rightSize: right, leftCollapsed, rightCollapsed, version: LAYOUT_VERSION };
}

export function serialiseLayout(layout: PanelLayout): string {
  const { leftSize, rightSize, leftCollapsed, rightCollapsed } = layout;
  return JSON.stringify({ leftSize, rightSize, leftCollapsed, rightCollapsed, version: LAYOUT_VERSION });
}

/** The regions' first sizes in percent: [left, centre, right]. */
export function initialSizes(layout: PanelLayout): [number, number, number] {
  const left = layout.leftCollapsed ? 0 : clamp(layout.leftSize, LEFT_MIN, LEFT_MAX);
  const right = layout.rightCollapsed ? 0 : clamp(layout.rightSize, RIGHT_MIN, Math.min(RIGHT_MAX, 100 - CENTRE_MIN - left));
  return [left, 100 - left - right, right];
}

/**
 * The layout after a drag. Nothing is taken while the materials panel holds
 * the right side; a collapsed region (0.5 % or less) keeps its last size.
 */
export function acceptDrag(
  layout: PanelLayout,
  sizes: readonly [number, number, number],
  collapsed: { left: boolean; right: boolean },
  materialsOpen: boolean,
): PanelLayout {
  if (materialsOpen) return layout;
  const [left, , right] = sizes;
  const next: PanelLayout = {
    ...layout,
    leftSize: isNumber(left) && left > COLLAPSED_EPSILON ? left : layout.leftSize,
    rightSize: isNumber(right) && right > COLLAPSED_EPSILON ? right : layout.rightSize,
    leftCollapsed: collapsed.left,
    rightCollapsed: collapsed.right,
  };
  const same = next.leftSize === layout.leftSize && next.rightSize === layout.rightSize
    && next.leftCollapsed === layout.leftCollapsed && next.rightCollapsed === layout.rightCollapsed;
  return same ? layout : next;
}

export function collapseLeft(layout: PanelLayout): PanelLayout {
  return layout.leftCollapsed ? layout : { ...layout, leftCollapsed: true };
}

/** Expanding the rail sizes it to 272 px of the current window. */
export function expandLeft(layout: PanelLayout, windowWidth: number): { layout: PanelLayout; leftPercent: number } {
  const leftPercent = clamp(pxToPercent(LEFT_EXPANDED_PX, windowWidth), LEFT_MIN, LEFT_MAX);
  return { layout: { ...layout, leftCollapsed: false, leftSize: leftPercent }, leftPercent };
}

export function collapseRight(layout: PanelLayout): PanelLayout {
  return layout.rightCollapsed ? layout : { ...layout, rightCollapsed: true };
}

/** "展开驾驶舱" brings the right region back at its stored size. */
export function expandRight(layout: PanelLayout): { layout: PanelLayout; rightPercent: number } {
  return { layout: { ...layout, rightCollapsed: false }, rightPercent: layout.rightSize };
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

/** Opens the panel on a category: the right region expands to 520 px; what it was is remembered once. */
export function openMaterials(
  state: MaterialsState, layout: PanelLayout, windowWidth: number, category = 'output', query?: string, openId?: string,
): { materials: MaterialsState; layout: PanelLayout; rightPercent: number } {
  const remembered = state.open && state.remembered
    ? state.remembered
    : { rightSize: layout.rightSize, rightCollapsed: layout.rightCollapsed };
  return {
    materials: query
      ? { open: true, category, remembered, search: { query, seq: (state.search?.seq ?? 0) + 1, ...(openId ? { openId } : {}) } }
      : { open: true, category, remembered },
    layout: layout.rightCollapsed ? { ...layout, rightCollapsed: false } : layout,
    rightPercent: pxToPercent(MATERIALS_PX, windowWidth),
  };
}

/** Closing puts the right region back as it was, collapsed again when it had been. */
export function closeMaterials(
  state: MaterialsState, layout: PanelLayout,
): { materials: MaterialsState; layout: PanelLayout; rightPercent: number } | null {
  if (!state.open) return null;
  const r = state.remembered ?? { rightSize: layout.rightSize, rightCollapsed: layout.rightCollapsed };
  return {
    materials: { ...MATERIALS_CLOSED, category: state.category },
    layout: { ...layout, rightSize: r.rightSize, rightCollapsed: r.rightCollapsed },
    rightPercent: r.rightCollapsed ? 0 : r.rightSize,
  };
}

export function handleHitWidth(coarsePointer: boolean): number {
  return coarsePointer ? HANDLE_HIT_COARSE_PX : HANDLE_HIT_FINE_PX;
}
