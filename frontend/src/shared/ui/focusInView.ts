// A control that takes the focus from the keyboard is brought whole into
// view inside the scrollers around it. WebKitGTK scrolls a text field that
// takes the focus only until its caret shows, which leaves the field cut at
// its scroller's edge (a tall 我的偏好 in 设置, the objects' search field at
// the top of their column); a control already whole in view is left where it is.

const SCROLLS = new Set(['auto', 'scroll']);

/** Whether a scroller the user can scroll cuts the element, or the window does. */
export function cutByScroller(el: Element): boolean {
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return false;
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const s = getComputedStyle(p);
    const x = SCROLLS.has(s.overflowX), y = SCROLLS.has(s.overflowY);
    if (!x && !y) continue;
    const q = p.getBoundingClientRect();
    const top = q.top + p.clientTop, left = q.left + p.clientLeft;
    if ((y && (r.top < top - 1 || r.bottom > top + p.clientHeight + 1)) || (x && (r.left < left - 1 || r.right > left + p.clientWidth + 1))) return true;
  }
  return r.top < -1 || r.left < -1 || r.bottom > window.innerHeight + 1 || r.right > window.innerWidth + 1;
}

function onFocusIn(e: FocusEvent): void {
  const el = e.target;
  if (!(el instanceof HTMLElement) || !el.matches(':focus-visible') || !cutByScroller(el)) return;
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

/** Listens until the returned function is called. */
export function keepFocusInView(doc: Document = document): () => void {
  doc.addEventListener('focusin', onFocusIn);
  return () => doc.removeEventListener('focusin', onFocusIn);
}
