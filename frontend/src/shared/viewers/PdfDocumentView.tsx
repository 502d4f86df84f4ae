// PDF viewer over pdf.js: its worker comes from the app's own scheme, eval is
// off, and only the current page and its neighbours are drawn.
import { ChevronLeft, ZoomIn, ZoomOut } from 'lucide-react';
import * as pdfjs from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { type CSSProperties, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  canvasFits, clampPixelRatio, currentPageFor, displayScale, pagesToRender, PDF_MAX_PAGES, PDF_PAGE_GAP, PDF_TEXT,
  pdfFailureText, PDF_ZOOM_MAX, PDF_ZOOM_MIN, PDF_ZOOM_STEP, type PageBox, scrollTopAfterRelayout,
} from './pdfLimits';

pdfjs.GlobalWorkerOptions.workerSrc = new URL(workerUrl, document.baseURI).href;

interface Size { width: number; height: number }

// A page that cannot be drawn (too large a canvas at this zoom, no drawing
// context) shows its failure in its own frame; the toolbar stays, so zooming
// out can draw it.
function PdfPage({ doc, number, scale }: { doc: pdfjs.PDFDocumentProxy; number: number; scale: number }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    setFailure(null);
    let task: pdfjs.RenderTask | null = null;
    let text: pdfjs.TextLayer | null = null;
    let live = true;
    void (async () => {
      try {
        const page = await doc.getPage(number);
        if (!live) return;
        const ratio = clampPixelRatio(window.devicePixelRatio);
        const viewport = page.getViewport({ scale: scale * ratio });
        if (!canvasFits(viewport.width, viewport.height)) throw new Error(PDF_TEXT.canvasTooLarge);
        const canvas = canvasRef.current!;
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        const css = page.getViewport({ scale });
        canvas.style.width = `${css.width}px`;
        canvas.style.height = `${css.height}px`;
        const context = canvas.getContext('2d');
        if (!context) throw new Error(PDF_TEXT.noContext);
        task = page.render({ canvasContext: context, canvas, viewport });
        await task.promise;
        if (!live || !textRef.current) return;
        textRef.current.replaceChildren();
        text = new pdfjs.TextLayer({ textContentSource: page.streamTextContent(), container: textRef.current, viewport: css });
        await text.render();
      } catch (e) {
        if (!live || (e as { name?: string })?.name === 'RenderingCancelledException') return;
        textRef.current?.replaceChildren();
        setFailure(pdfFailureText(e));
      }
    })();
    return () => {
      live = false;
      task?.cancel();
      text?.cancel();
    };
  }, [doc, number, scale]);
  return (
    <>
      <canvas ref={canvasRef} data-testid="pdf-canvas" hidden={failure !== null} />
      <div ref={textRef} className="textLayer" style={{ '--total-scale-factor': scale, '--scale-round-x': '1px', '--scale-round-y': '1px' } as CSSProperties} />
      {failure !== null && (
        <div className="q-pdf-page-error" role="alert" data-testid="pdf-page-error">{failure}</div>
      )}
    </>
  );
}

export default function PdfDocumentView({ bytes, fileName, onOpenWithSystem, onSettled }: {
  bytes: Uint8Array;
  fileName: string;
  onOpenWithSystem: () => void;
  /** Told once per file whether the document opened (true) or failed (false). */
  onSettled?: (opened: boolean) => void;
}) {
  const [doc, setDoc] = useState<pdfjs.PDFDocumentProxy | null>(null);
  const [sizes, setSizes] = useState<Size[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [current, setCurrent] = useState(1);
  const [width, setWidth] = useState(800);
  const scroller = useRef<HTMLDivElement>(null);
  const settled = useRef(onSettled);
  settled.current = onSettled;

  useEffect(() => {
    let live = true;
    let loaded: pdfjs.PDFDocumentProxy | null = null;
    setDoc(null);
    setError(null);
    const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false });
    void (async () => {
      try {
        loaded = await task.promise;
        if (loaded.numPages > PDF_MAX_PAGES) throw new Error(PDF_TEXT.tooManyPages);
        const all: Size[] = [];
        for (let i = 1; i <= loaded.numPages; i++) {
          const vp = (await loaded.getPage(i)).getViewport({ scale: 1 });
          all.push({ width: vp.width, height: vp.height });
        }
        if (!live) return;
        setSizes(all);
        setDoc(loaded);
        settled.current?.(true);
      } catch (e) {
        if (live) {
          setError(pdfFailureText(e));
          settled.current?.(false);
        }
        await loaded?.destroy();
        loaded = null;
      }
    })();
    return () => {
      live = false;
      void task.destroy();
    };
  }, [bytes]);

  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [doc]);

  const layout = useMemo(() => {
    let top = 0;
    return sizes.map((s) => {
      const scale = displayScale(width, s.width, zoom);
      const box = { top, scale, width: s.width * scale, height: s.height * scale };
      top += box.height + PDF_PAGE_GAP;
      return box;
    });
  }, [sizes, width, zoom]);

  const follow = (el: HTMLElement, boxes: PageBox[]) =>
    setCurrent(currentPageFor(boxes.map((l) => l.top), boxes.map((l) => l.height), el.scrollTop, el.clientHeight));

  // The position before a relayout, and the view's height then: once smaller
  // pages are in, the browser has already cut the scroller's own position
  // down to the new height, and a resized window has changed the view's.
  const position = useRef({ top: 0, height: 0 });
  // The page the reader jumped to and where that jump left the scroller: it
  // stays the current page, though another page may hold the view's middle,
  // until the reader scrolls away from there.
  const jumped = useRef<{ page: number; top: number } | null>(null);
  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    position.current = { top: el.scrollTop, height: el.clientHeight };
    const held = jumped.current;
    if (held && Math.abs(el.scrollTop - held.top) <= 1) {
      setCurrent(held.page);
      return;
    }
    jumped.current = null;
    follow(el, layout);
  };

  // A zoom or a resized panel moves every page: the reader's place is kept
  // and the current page (so the pages drawn) is worked out again, before
  // the browser paints the new sizes.
  const placed = useRef<PageBox[]>([]);
  useLayoutEffect(() => {
    const el = scroller.current;
    const before = placed.current;
    placed.current = layout;
    if (!el || layout.length === 0) return;
    const held = jumped.current;
    if (held && layout[held.page - 1]) {
      // The page the reader jumped to keeps its place at the top, and stays the current page.
      const top = Math.max(0, Math.min(layout[held.page - 1].top, el.scrollHeight - el.clientHeight));
      el.scrollTop = top;
      jumped.current = { page: held.page, top: el.scrollTop };
      position.current = { top: el.scrollTop, height: el.clientHeight };
      setCurrent(held.page);
      return;
    }
    const { top, height } = position.current;
    el.scrollTop = scrollTopAfterRelayout(before, layout, top, height || el.clientHeight, el.clientHeight);
    position.current = { top: el.scrollTop, height: el.clientHeight };
    jumped.current = null;
    follow(el, layout);
  }, [layout]);

  const jump = (page: number) => {
    const target = Math.min(sizes.length, Math.max(1, page));
    setCurrent(target);
    const el = scroller.current;
    if (!el) return;
    const top = layout[target - 1]?.top ?? 0;
    // A page near the end cannot come to the top: the jump ends where the scroller stops.
    jumped.current = { page: target, top: Math.max(0, Math.min(top, el.scrollHeight - el.clientHeight)) };
    el.scrollTo({ top });
  };

  // What the reader is typing in the page field: the page changes on Enter
  // or when the field loses focus, so "12" does not first jump to page 1.
  const [typed, setTyped] = useState<string | null>(null);
  const commitTyped = () => {
    if (typed === null) return;
    setTyped(null);
    const page = Number(typed);
    if (typed.trim() !== '' && Number.isFinite(page)) jump(Math.round(page));
  };

  if (error) {
    return (
      <div className="q-viewer-error" data-testid="pdf-error">
        <p>{PDF_TEXT.failed}{error}</p>
        <button type="button" onClick={onOpenWithSystem}>{PDF_TEXT.openWithSystem}</button>
      </div>
    );
  }
  const visible = new Set(pagesToRender(current, sizes.length));
  return (
    <div className="q-pdf" aria-label={fileName} style={{ display: 'flex', flexDirection: 'column', height: '100%' }}>
      <div className="q-pdf-toolbar">
        {/* The page and the zoom controls each keep together; a narrow view puts the zoom under the page. */}
        <span className="q-pdf-group">
          <button type="button" className="q-icon" aria-label="上一页" title="上一页" disabled={current <= 1} onClick={() => jump(current - 1)}><ChevronLeft size={16} /></button>
          <input aria-label="当前页" type="number" min={1} max={sizes.length || 1} value={typed ?? current}
            onChange={(e) => setTyped(e.target.value)} onBlur={commitTyped}
            onKeyDown={(e) => { if (e.key === 'Enter') commitTyped(); }} />
          <span>/ {doc ? sizes.length : '…'}</span>
        </span>
        <span className="q-pdf-group">
          <button type="button" className="q-icon" aria-label="缩小" title="缩小" disabled={zoom <= PDF_ZOOM_MIN} onClick={() => setZoom(zoom - PDF_ZOOM_STEP)}>
            <ZoomOut size={16} />
          </button>
          <button type="button" onClick={() => setZoom(1)}>适应宽度</button>
          <button type="button" className="q-icon" aria-label="放大" title="放大" disabled={zoom >= PDF_ZOOM_MAX} onClick={() => setZoom(zoom + PDF_ZOOM_STEP)}>
            <ZoomIn size={16} />
          </button>
          <span>{Math.round(zoom * 100)}%</span>
        </span>
      </div>
      <div className="q-pdf-pages" ref={scroller} onScroll={onScroll} data-testid="pdf-pages">
        {doc && layout.map((box, i) => (
          <div key={i} className="q-pdf-page" style={{ width: box.width, height: box.height }}>
            {visible.has(i + 1) && <PdfPage doc={doc} number={i + 1} scale={box.scale} />}
          </div>
        ))}
      </div>
    </div>
  );
}
