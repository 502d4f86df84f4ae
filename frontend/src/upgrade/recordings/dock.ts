// The recording dock's drag rule: a press becomes a drag once the pointer
// has moved more than 4 px; a drag never opens the conversation.
export const DRAG_THRESHOLD_PX = 4;
/** The room between the dock and the composer it stands above. */
export const DOCK_GAP_PX = 8;

/** The least room between the dock and its area's right edge. */
export const DOCK_EDGE_PX = 24;

/**
 * Where the dock stands in its area (offsets from the area's bottom and right
 * edges) so that it clears the bar at the view's end (a composer, the start
 * page's launcher and composer, the object page's question box) and keeps to
 * that bar's column: its bottom `DOCK_GAP_PX` above the bar's top edge, its
 * right edge at the bar's (never nearer the area's edge than `DOCK_EDGE_PX`).
 * All in the page's coordinates; null without a bar (the style's own place holds).
 */
export function dockPlace(
  area: { bottom: number; right: number },
  bar: { top: number; right: number } | null,
): { bottom: number; right: number } | null {
  if (!bar) return null;
  return {
    bottom: Math.max(0, Math.round(area.bottom - bar.top + DOCK_GAP_PX)),
    right: Math.max(DOCK_EDGE_PX, Math.round(area.right - bar.right)),
  };
}

export interface Point {
  x: number;
  y: number;
}

/**
 * A dragged dock's place (its left and top edges in its area) moved the least
 * so that the whole dock lies inside the area; a dock larger than the area
 * keeps to its left and top edges.
 */
export function keepInside(p: Point, area: { width: number; height: number }, dock: { width: number; height: number }): Point {
  const within = (v: number, room: number) => Math.max(0, Math.min(v, room));
  return { x: within(p.x, area.width - dock.width), y: within(p.y, area.height - dock.height) };
}

/** A box in the dock's area: its edges from the area's left and top. */
export interface AreaBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * A dragged dock's place kept clear of the bar at the view's end (the
 * composer's field and its send button, the start page's foot): a dock that
 * would cover the bar stands `DOCK_GAP_PX` above it, in the same column, so it
 * keeps to the corner it was dragged to; one that does not cover it stays.
 */
export function clearOfBar(p: Point, dock: { width: number; height: number }, bar: AreaBox | null): Point {
  if (!bar) return p;
  const covers = p.x < bar.right && p.x + dock.width > bar.left && p.y < bar.bottom && p.y + dock.height > bar.top;
  return covers ? { x: p.x, y: Math.max(0, bar.top - DOCK_GAP_PX - dock.height) } : p;
}

export interface DragState {
  startX: number;
  startY: number;
  originX: number;
  originY: number;
  dragging: boolean;
}

export function pressAt(x: number, y: number, origin: Point): DragState {
  return { startX: x, startY: y, originX: origin.x, originY: origin.y, dragging: false };
}

/** The state after a move, and the dock's position while dragging. */
export function moveTo(s: DragState, x: number, y: number): { state: DragState; position: Point | null } {
  const dx = x - s.startX;
  const dy = y - s.startY;
  const dragging = s.dragging || Math.hypot(dx, dy) > DRAG_THRESHOLD_PX;
  return { state: { ...s, dragging }, position: dragging ? { x: s.originX + dx, y: s.originY + dy } : null };
}
