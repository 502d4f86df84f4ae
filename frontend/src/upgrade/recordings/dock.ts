// The recording dock's drag rule: a press becomes a drag once the pointer
// has moved more than 4 px; a drag never opens the conversation.
export const DRAG_THRESHOLD_PX = 4;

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
