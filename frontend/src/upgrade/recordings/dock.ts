// The recording dock's drag rule: a press becomes a drag once the pointer
// has moved more than 4 px; a drag never opens the conversation.
export const DRAG_THRESHOLD_PX = 4;
/** The room between the dock and the composer it stands above. */
export const DOCK_GAP_PX = 8;

/**
 * How far above its area's bottom edge the dock stands so that it clears the
 * composer whose top edge is at `composerTop` (both in the page's
 * coordinates); null without a composer (the style's own place holds).
 */
export function dockBottom(areaBottom: number, composerTop: number | null): number | null {
  return composerTop === null ? null : Math.max(0, Math.round(areaBottom - composerTop + DOCK_GAP_PX));
}

export interface DragState {
  startX: number;
  startY: number;
  originX: number;
  originY: number;
  dragging: boolean;
}

export function pressAt(x: number, y: number, origin: { x: number; y: number }): DragState {
  return { startX: x, startY: y, originX: origin.x, originY: origin.y, dragging: false };
}

/** The state after a move, and the dock's position while dragging. */
export function moveTo(s: DragState, x: number, y: number): { state: DragState; position: { x: number; y: number } | null } {
  const dx = x - s.startX;
  const dy = y - s.startY;
  const dragging = s.dragging || Math.hypot(dx, dy) > DRAG_THRESHOLD_PX;
  return { state: { ...s, dragging }, position: dragging ? { x: s.originX + dx, y: s.originY + dy } : null };
}
