// Where a popover menu opens: below its trigger with a 4 px gap when it fits,
// else above; always 8 px inside the window.
export interface Rect { top: number; left: number; bottom: number; right: number }

export const POPOVER_GAP = 4;
export const POPOVER_MARGIN = 8;

export function popoverPosition(trigger: Rect, size: { width: number; height: number }, viewport: { width: number; height: number }): { top: number; left: number } {
  const below = trigger.bottom + POPOVER_GAP;
  const fitsBelow = below + size.height <= viewport.height - POPOVER_MARGIN;
  const top = fitsBelow ? below : trigger.top - POPOVER_GAP - size.height;
  const clamp = (v: number, max: number) => Math.max(POPOVER_MARGIN, Math.min(v, max));
  return {
    top: clamp(top, viewport.height - POPOVER_MARGIN - size.height),
    left: clamp(trigger.left, viewport.width - POPOVER_MARGIN - size.width),
  };
}
