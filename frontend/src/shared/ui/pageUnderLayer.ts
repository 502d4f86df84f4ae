// While a dialog, sheet or drawer is open, the page under it keeps its
// scrollers still and without bars: WebKitGTK paints a scroller's overlay bar
// above whatever lies over the scroller, so a bar of the page would cross the
// layer. Each scroller of the page that shows a bar is marked while a layer is
// open (base.css stops its overflow there) and unmarked once none is; an
// upright bar keeps its room, so nothing under the layer moves.
//
// Reading every element's style is paid only when a layer comes or goes. In
// between (an answer streaming under a dialog changes the page every frame)
// only the elements added since are read, for new scrollers, and the page's
// known scrollers are measured again, for one that has come to overflow. A
// resize reads every style again: a width or height rule can make a box that
// wrapped into one that scrolls.

/** The layers over the page: a dialog, a sheet, the preview sheet, the S2M sheet, a drawer, the object directory unfolded over its page. */
export const LAYER = '.q-modal, .q-sheet, .q-preview-sheet, .q-s2m-sheet, .q-drawer, .u-objects-column[data-over]';
const MARK = 'data-under-layer';

const scrolls = (v: string) => v === 'auto' || v === 'scroll';

interface Axes { sideways: boolean; upright: boolean }

/** Marks the page's scrollers that show a bar while a layer is open; returns the undo. */
export function holdPageUnderLayers(doc: Document): () => void {
  const view = doc.defaultView;
  if (!view || typeof view.MutationObserver !== 'function') return () => {};
  // The page's scrollers outside the open layers, by the axes they scroll, and those marked.
  const scrollers = new Map<HTMLElement, Axes>();
  const marked = new Set<HTMLElement>();
  let layers: HTMLElement[] = [];
  let layersMoved = false;
  const added = new Set<Element>();
  let frame: number | null = null;

  const release = () => {
    for (const e of marked) e.removeAttribute(MARK);
    marked.clear();
    scrollers.clear();
  };
  const within = (e: Element) => layers.some((l) => l.contains(e) || e.contains(l));
  /** Notes `e` when it is a scroller of the page (its style read once). */
  const note = (e: HTMLElement) => {
    if (scrollers.has(e) || marked.has(e) || within(e)) return;
    const s = view.getComputedStyle(e);
    const axes = { sideways: scrolls(s.overflowX), upright: scrolls(s.overflowY) };
    if (axes.sideways || axes.upright) scrollers.set(e, axes);
  };
  /** Marks the known scrollers whose content overflows along an axis they scroll. */
  const markOverflowing = () => {
    for (const [e, axes] of scrollers) {
      if (!e.isConnected) {
        scrollers.delete(e);
        continue;
      }
      if (marked.has(e)) continue;
      const upright = axes.upright && e.scrollHeight > e.clientHeight;
      const sideways = axes.sideways && e.scrollWidth > e.clientWidth;
      if (!upright && !sideways) continue;
      e.setAttribute(MARK, upright ? 'upright' : 'sideways');
      marked.add(e);
    }
    for (const e of marked) if (!e.isConnected) marked.delete(e);
  };
  /** Every element of the page read again: a layer came or went. */
  const lookAll = () => {
    layers = [...doc.querySelectorAll<HTMLElement>(LAYER)];
    if (layers.length === 0) {
      release();
      return;
    }
    for (const e of marked) if (!e.isConnected || within(e)) { e.removeAttribute(MARK); marked.delete(e); }
    scrollers.clear();
    for (const e of doc.body.querySelectorAll<HTMLElement>('*')) note(e);
    markOverflowing();
  };
  /** Only what was added since the last look is read. */
  const lookAdded = () => {
    for (const root of added) {
      if (!root.isConnected || !(root instanceof view.HTMLElement)) continue;
      note(root);
      for (const e of root.querySelectorAll<HTMLElement>('*')) note(e);
    }
    markOverflowing();
  };
  const look = () => {
    frame = null;
    const all = layersMoved;
    layersMoved = false;
    if (all) lookAll();
    else if (layers.length > 0) lookAdded();
    added.clear();
  };

  const isLayer = (n: Node): boolean => n instanceof view.Element && (n.matches(LAYER) || n.querySelector(LAYER) !== null);
  const changes = new view.MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') {
        // The directory column becomes a layer, or stops being one, by its mark.
        layersMoved = true;
        continue;
      }
      for (const n of r.removedNodes) if (!layersMoved && isLayer(n)) layersMoved = true;
      for (const n of r.addedNodes) {
        if (!layersMoved && isLayer(n)) layersMoved = true;
        if (n instanceof view.Element) added.add(n);
      }
    }
    if ((layersMoved || (layers.length > 0 && added.size > 0)) && frame === null) frame = view.requestAnimationFrame(look);
    else if (frame === null) added.clear();
  });
  // Layers come and go as elements (the directory column by its mark); marking is an attribute this does not watch.
  changes.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-over'] });
  // A window made smaller under an open layer can make a box scroll, or a known scroller overflow, without any
  // change of the tree.
  const resized = () => {
    if (layers.length === 0) return;
    layersMoved = true;
    if (frame === null) frame = view.requestAnimationFrame(look);
  };
  view.addEventListener('resize', resized);
  lookAll();
  return () => {
    changes.disconnect();
    view.removeEventListener('resize', resized);
    if (frame !== null) view.cancelAnimationFrame(frame);
    release();
  };
}
