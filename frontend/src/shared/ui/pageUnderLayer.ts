// While a dialog, sheet or drawer is open, the page under it keeps its
// scrollers still and without bars: WebKitGTK paints a scroller's overlay bar
// above whatever lies over the scroller, so a bar of the page would cross the
// layer. Each scroller of the page that shows a bar is marked while a layer is
// open (base.css stops its overflow there) and unmarked once none is; an
// upright bar keeps its room, so nothing under the layer moves.

/** The layers over the page: a dialog, a sheet, the preview sheet, the S2M sheet, a drawer. */
export const LAYER = '.q-modal, .q-sheet, .q-preview-sheet, .q-s2m-sheet, .q-drawer';
const MARK = 'data-under-layer';

const scrolls = (v: string) => v === 'auto' || v === 'scroll';

/** Marks the page's scrollers that show a bar while a layer is open; returns the undo. */
export function holdPageUnderLayers(doc: Document): () => void {
  const view = doc.defaultView;
  if (!view || typeof view.MutationObserver !== 'function') return () => {};
  const marked = new Set<HTMLElement>();
  let frame: number | null = null;
  const release = () => {
    for (const e of marked) e.removeAttribute(MARK);
    marked.clear();
  };
  const look = () => {
    frame = null;
    const layers = [...doc.querySelectorAll<HTMLElement>(LAYER)];
    if (layers.length === 0) {
      release();
      return;
    }
    const within = (e: Element) => layers.some((l) => l.contains(e) || e.contains(l));
    for (const e of marked) if (!e.isConnected || within(e)) { e.removeAttribute(MARK); marked.delete(e); }
    for (const e of doc.body.querySelectorAll<HTMLElement>('*')) {
      if (marked.has(e) || within(e)) continue;
      const s = view.getComputedStyle(e);
      const sideways = scrolls(s.overflowX) && e.scrollWidth > e.clientWidth;
      const upright = scrolls(s.overflowY) && e.scrollHeight > e.clientHeight;
      if (!sideways && !upright) continue;
      e.setAttribute(MARK, upright ? 'upright' : 'sideways');
      marked.add(e);
    }
  };
  const soon = () => {
    if (frame === null) frame = view.requestAnimationFrame(look);
  };
  // Layers come and go as elements; marking is an attribute, which this does not watch.
  const changes = new view.MutationObserver(soon);
  changes.observe(doc.body, { childList: true, subtree: true });
  look();
  return () => {
    changes.disconnect();
    if (frame !== null) view.cancelAnimationFrame(frame);
    release();
  };
}
