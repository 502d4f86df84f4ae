import { BarChart, LineChart, PieChart } from 'echarts/charts';
import { GridComponent, LegendComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { SVGRenderer } from 'echarts/renderers';
import { ChevronLeft, ChevronRight, ZoomIn, ZoomOut } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  chartOption, containScale, DEFAULT_RUN_PT, MediaLoader, openDeck, railLayout, readChart, readSlide, scrollToShow, thumbnailsToRender,
  type ChartData, type Deck, type RailLayout, type SlideItem,
} from './pptxModel';
import { pptxErrorText, scanPptx } from './pptxScan';

// Only what a slide's chart draws: bar, line and pie series on a grid with a legend, as SVG.
echarts.use([BarChart, LineChart, PieChart, GridComponent, LegendComponent, SVGRenderer]);

const EMU_TO_PX = 96 / 914400;
const PT_TO_PX = 96 / 72;

// The chart follows its box: drawn once the box has a size, redrawn (fonts
// included) whenever the box changes, as it does on zoom or when the
// preview is enlarged.
function ChartBox({ deck, path }: { deck: Deck; path: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let chart: echarts.ECharts | null = null;
    let data: ChartData | null = null;
    let live = true;
    const draw = () => {
      const el = ref.current;
      if (!live || !el || !data || el.clientWidth === 0 || el.clientHeight === 0) return;
      if (chart) chart.resize();
      else chart = echarts.init(el, undefined, { renderer: 'svg' });
      chart.setOption(chartOption(data, el.clientWidth, el.clientHeight), true);
    };
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(draw);
    void readChart(deck, path).then((d) => {
      data = d;
      draw();
      if (live && ref.current) watch?.observe(ref.current);
    }, () => {});
    return () => {
      live = false;
      watch?.disconnect();
      chart?.dispose();
    };
  }, [deck, path]);
  return <div ref={ref} className="q-pptx-chart" style={{ width: '100%', height: '100%' }} />;
}

function Picture({ loader, media }: { loader: MediaLoader; media: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void loader.url(media).then((u) => live && setUrl(u), () => {});
    return () => { live = false; };
  }, [loader, media]);
  return url ? <img src={url} alt="" style={{ width: '100%', height: '100%', objectFit: 'contain' }} /> : null;
}

function Slide({ deck, index, scale, loader }: { deck: Deck; index: number; scale: number; loader: MediaLoader }) {
  const [items, setItems] = useState<SlideItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    readSlide(deck, index).then((i) => live && setItems(i), (e) => live && setError(pptxErrorText(e)));
    return () => { live = false; };
  }, [deck, index]);
  const k = EMU_TO_PX * scale;
  return (
    <div className="q-slide" data-testid="pptx-slide" style={{ position: 'relative', width: deck.width * k, height: deck.height * k, background: '#fff', color: '#0f172a', overflow: 'hidden' }}>
      {error && <div className="q-warning">{error}</div>}
      {items?.map((item, i) => {
        const style = { position: 'absolute' as const, left: item.box.x * k, top: item.box.y * k, width: item.box.w * k, height: item.box.h * k };
        if (item.kind === 'text') {
          return (
            <div key={i} className="q-pptx-text" data-anchor={item.anchor} style={{ ...style, fontSize: DEFAULT_RUN_PT * PT_TO_PX * scale }}>
              {item.paragraphs.map((runs, j) => (
                <p key={j} style={{ textAlign: item.aligns[j] }}>
                  {runs.map((r, n) => <span key={n} style={{ fontSize: r.pt * PT_TO_PX * scale }}>{r.text}</span>)}
                </p>
              ))}
            </div>
          );
        }
        if (item.kind === 'picture') return <div key={i} style={style}><Picture loader={loader} media={item.media} /></div>;
        return <div key={i} style={style}><ChartBox deck={deck} path={item.chart} /></div>;
      })}
    </div>
  );
}

// While the preview is enlarged: every slide as a thumbnail sized with the
// viewer, on the slide's left or below it; at most eight of them drawn (those
// in the rail's view, then those just before or after it), the current one
// kept in view.
function ThumbnailRail({ deck, loader, layout, current, onSelect }: {
  deck: Deck; loader: MediaLoader; layout: RailLayout; current: number; onSelect: (i: number) => void;
}) {
  const rail = useRef<HTMLElement>(null);
  const [drawn, setDrawn] = useState<number[]>([]);
  const across = layout.side === 'bottom';
  // Places and scroll positions along the rail: down it on the left, across it below.
  const spans = useCallback(() => Array.from(rail.current?.querySelectorAll<HTMLElement>('[data-thumb]') ?? [])
    .map((el) => (across ? { top: el.offsetLeft, height: el.offsetWidth } : { top: el.offsetTop, height: el.offsetHeight })), [across]);
  const view = useCallback((el: HTMLElement) => (across ? { at: el.scrollLeft, length: el.clientWidth } : { at: el.scrollTop, length: el.clientHeight }), [across]);
  const measure = useCallback(() => {
    const el = rail.current;
    if (!el) return;
    const { at, length } = view(el);
    const next = thumbnailsToRender(spans(), at, length);
    setDrawn((prev) => (prev.length === next.length && prev.every((v, i) => v === next[i]) ? prev : next));
  }, [spans, view]);
  useLayoutEffect(() => {
    const el = rail.current;
    const item = spans()[current];
    if (el && item) {
      const { at, length } = view(el);
      el[across ? 'scrollLeft' : 'scrollTop'] = scrollToShow(item, at, length);
    }
    measure();
  }, [current, measure, spans, view, across, layout.thumbWidth]);
  useEffect(() => {
    const el = rail.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [measure]);
  // A wheel turned over a rail below the slide moves it across.
  const wheel = (e: React.WheelEvent<HTMLElement>) => {
    if (across && rail.current && Math.abs(e.deltaY) > Math.abs(e.deltaX)) rail.current.scrollLeft += e.deltaY;
  };
  const scale = layout.thumbWidth / (deck.width * EMU_TO_PX);
  const height = Math.round(deck.height * EMU_TO_PX * scale);
  return (
    <nav ref={rail} className="q-pptx-rail" data-side={layout.side} aria-label="幻灯片缩略图" onScroll={measure} onWheel={wheel} data-testid="pptx-rail"
      style={across ? { height: layout.size } : { width: layout.size }}>
      {deck.slides.map((_, i) => (
        <button type="button" key={i} data-thumb={i} className="q-pptx-thumb" aria-current={i === current ? 'true' : undefined} onClick={() => onSelect(i)}>
          <span className="q-pptx-thumb-frame" style={{ width: layout.thumbWidth, height }}>
            {drawn.includes(i) && <Slide deck={deck} index={i} scale={scale} loader={loader} />}
          </span>
          <span>第 {i + 1} 页</span>
        </button>
      ))}
    </nav>
  );
}

export default function PptxDocumentView({ bytes, expanded, onError, onSettled }: {
  bytes: Uint8Array;
  expanded: boolean;
  onError?: (text: string) => void;
  /** Told once per file whether the deck opened (true) or was refused (false). */
  onSettled?: (opened: boolean) => void;
}) {
  const [deck, setDeck] = useState<Deck | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [current, setCurrent] = useState(0);
  const [zoom, setZoom] = useState(100);
  const [loader, setLoader] = useState<MediaLoader | null>(null);
  const [stage, setStage] = useState({ width: 800, height: 0 });
  const [view, setView] = useState({ width: 0, height: 0 });
  const stageRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<HTMLDivElement>(null);
  // The host's callback may be a new function on every render; a refused
  // deck is reported once per file.
  const report = useRef(onError);
  report.current = onError;
  const settled = useRef(onSettled);
  settled.current = onSettled;

  useEffect(() => {
    let live = true;
    let made: MediaLoader | null = null;
    setDeck(null);
    setFailure(null);
    scanPptx(bytes).then(openDeck).then((d) => {
      if (!live) return;
      made = new MediaLoader(d);
      setLoader(made);
      setDeck(d);
      setCurrent(0);
      settled.current?.(true);
    }, (e) => {
      if (!live) return;
      const text = pptxErrorText(e);
      setFailure(text);
      report.current?.(text);
      settled.current?.(false);
    });
    return () => {
      live = false;
      made?.release();
    };
  }, [bytes]);

  const ready = deck !== null && loader !== null;
  useEffect(() => {
    const el = stageRef.current;
    const whole = viewRef.current;
    if (!el || !whole || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => {
      setStage({ width: el.clientWidth, height: el.clientHeight });
      setView({ width: whole.clientWidth, height: whole.clientHeight });
    });
    ro.observe(el);
    ro.observe(whole);
    return () => ro.disconnect();
  }, [ready]);

  if (failure !== null) {
    return <div className="q-viewer-error" role="alert" data-testid="pptx-error"><p>{failure}</p></div>;
  }
  const fit = deck ? containScale(stage.width, stage.height, deck.width * EMU_TO_PX, deck.height * EMU_TO_PX) : 1;
  const rail = deck ? railLayout(view.width, view.height, deck.width * EMU_TO_PX, deck.height * EMU_TO_PX) : null;
  return (
    <div className="q-pptx">
      <div className="q-pptx-toolbar">
        <button type="button" className="q-icon" aria-label="上一页" title="上一页" disabled={!deck || current === 0} onClick={() => setCurrent(current - 1)}>
          <ChevronLeft size={16} />
        </button>
        <span>{deck ? `${current + 1} / ${deck.slides.length}` : '-- / --'}</span>
        <button type="button" className="q-icon" aria-label="下一页" title="下一页" disabled={!deck || current >= deck.slides.length - 1}
          onClick={() => setCurrent(current + 1)}>
          <ChevronRight size={16} />
        </button>
        <button type="button" className="q-icon" aria-label="缩小" title="缩小" disabled={zoom <= 50} onClick={() => setZoom(zoom - 10)}><ZoomOut size={16} /></button>
        <span>{zoom}%</span>
        <button type="button" className="q-icon" aria-label="放大" title="放大" disabled={zoom >= 200} onClick={() => setZoom(zoom + 10)}><ZoomIn size={16} /></button>
      </div>
      {!deck || !loader ? <div className="q-centred">正在加载演示文稿...</div> : (
        <div ref={viewRef} className="q-pptx-view" data-rail={expanded ? rail?.side : undefined}>
          {expanded && rail && <ThumbnailRail deck={deck} loader={loader} layout={rail} current={current} onSelect={setCurrent} />}
          {/* The slide sits out of the stage's flow, so the stage's size never follows the slide's. */}
          <div ref={stageRef} className="q-pptx-stage" data-testid="pptx-stage">
            <div className="q-pptx-scroll">
              <Slide deck={deck} index={current} scale={fit * (zoom / 100)} loader={loader} />
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
