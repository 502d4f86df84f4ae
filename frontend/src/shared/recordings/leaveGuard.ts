// Unsaved template edits held at every way out: the template manager holds
// the way out while its open template has edits, and the screens around it
// (the materials panel's categories and close, the rail's materials entry,
// the classic recordings page's 返回) leave through it, so each asks
// 保存 / 放弃修改 / 继续编辑 first as the manager's own buttons do.

/** Asks about the edits before `next`; true when it holds `next` until answered. */
export type LeaveGuard = (next: () => void) => boolean;

let held: LeaveGuard | null = null;

/** Holds the way out with `guard` until the returned release is called. */
export function holdLeaving(guard: LeaveGuard): () => void {
  held = guard;
  return () => {
    if (held === guard) held = null;
  };
}

/** Runs `next` at once, or once the holder's question is answered (never, when the user keeps editing). */
export function leaveThrough(next: () => void): void {
  if (held?.(next)) return;
  next();
}
