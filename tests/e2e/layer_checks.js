// Page checks of what lies over what (see explorer.py): the body of a function that returns a list of findings.
// Run by the explorer at every state in the app, and by the browser tests of layers and of the recording dock
// (frontend/e2e/layers.e2e.ts).
//
// 1. While a dialog, sheet or drawer is open, no scroll bar of the page under it shows through it: a scroller of
//    the page (outside every open layer) whose content overflows and whose overflow shows a bar must not have that
//    bar's strip (its bottom edge for the sideways bar, its right edge for the upright one) inside the layer's box.
//    The engine paints an overlay bar above what lies over its scroller, so a bar there would cross the layer.
//    Nor does anything of the page paint over a layer: at points across the layer's box, what lies on top is the
//    layer's own (or another layer's or its backdrop, or a menu, popover, tooltip or toast, which stand above every layer).
//    The object directory unfolded over its page in a narrow view is such a layer too.
// 2. The recording dock never covers the composer's field or its send button (nor the start page's).
const out = [];
const BAR = 8;
const shownBox = (e) => {
  const r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  const s = getComputedStyle(e);
  return s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) === 0 ? null : r;
};
const named = (e) => `${e.tagName.toLowerCase()}${e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).slice(0, 2).join('.') : ''} "${((e.getAttribute('aria-label') || e.textContent || '').trim()).slice(0, 20)}"`;
const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) >= 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) >= 1;

const LAYERS = '.q-modal, [role=dialog], .q-sheet, .q-preview-sheet, .q-s2m-sheet, .q-drawer, .u-objects-column[data-over]';
const ABOVE = '[role=menu], [role=listbox], [role=tooltip], .q-popover, .q-tooltip, .q-toast';
const layers = [...document.querySelectorAll(LAYERS)].filter((e) => shownBox(e) && !e.parentElement?.closest(LAYERS));
for (const l of layers) {
  const r = l.getBoundingClientRect();
  const left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth), top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
  if (right - left < 12 || bottom - top < 12) continue;
  for (const fx of [0.1, 0.5, 0.9]) {
    for (const fy of [0.1, 0.5, 0.9]) {
      const hit = document.elementFromPoint(left + (right - left) * fx, top + (bottom - top) * fy);
      // Another layer's backdrop, which dims what lies under that layer, is that layer's own.
      const backdrop = hit && layers.some((o) => o !== l && hit.contains(o));
      if (hit && !backdrop && !hit.closest(LAYERS) && !hit.closest(ABOVE)) out.push(`the page paints over a layer: ${named(hit)} over ${named(l)}`);
    }
  }
}
if (layers.length) {
  const inLayer = (e) => layers.some((l) => l.contains(e) || e.contains(l));
  for (const e of document.querySelectorAll('body *')) {
    if (inLayer(e)) continue;
    const s = getComputedStyle(e);
    const sideways = /auto|scroll/.test(s.overflowX) && e.scrollWidth > e.clientWidth + 1;
    const upright = /auto|scroll/.test(s.overflowY) && e.scrollHeight > e.clientHeight + 1;
    if (!sideways && !upright) continue;
    const r = shownBox(e);
    if (!r) continue;
    const strips = [];
    if (sideways) strips.push(['sideways', { left: r.left, right: r.right, top: r.bottom - BAR, bottom: r.bottom }]);
    if (upright) strips.push(['upright', { left: r.right - BAR, right: r.right, top: r.top, bottom: r.bottom }]);
    for (const l of layers) {
      const lr = l.getBoundingClientRect();
      for (const [kind, strip] of strips) {
        if (meet(strip, lr)) out.push(`${kind} scroll bar of the page under a layer: ${named(e)} under ${named(l)}`);
      }
    }
  }
}

const dock = document.querySelector('[data-testid=recording-dock]');
const dockBox = dock && shownBox(dock);
if (dockBox) {
  for (const c of document.querySelectorAll('[data-testid=composer-box] textarea, [data-testid=send], .u-start-dock textarea, .u-start-dock [data-testid=send]')) {
    const r = shownBox(c);
    if (r && meet(dockBox, r)) out.push(`recording dock covers the composer: ${named(c)}`);
  }
}
return [...new Set(out)];
