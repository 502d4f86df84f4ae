import { BarChart, LineChart, PieChart } from 'echarts/charts';
import { GridComponent, LegendComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { SVGRenderer } from 'echarts/renderers';
import { useEffect, useRef, useState } from 'react';
import { containScale, MediaLoader, openDeck, readChart, readSlide, type Deck, type SlideItem } from './pptxModel';
import { pptxErrorText, scanPptx } from './pptxScan';

// Only what a slide's chart draws: bar, line and pie series on a grid with a legend, as SVG.
echarts.use([BarChart, LineChart, PieChart, GridComponent, LegendComponent, SVGRenderer]);

const EMU_TO_PX = 96 / 914400;

function ChartBox({ deck, path }: { deck: Deck; path: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let chart: echarts.ECharts | null = null;
    let live = true;
    void readChart(deck, path).then((data) => {
      if (!live || !ref.current) return;
      chart = echarts.init(ref.current, undefined, { renderer: 'svg' });
      chart.setOption(data.type === 'pie'
        ? { series: [{ type: 'pie', data: data.categories.map((c, i) => ({ name: c, value: data.series[0]?.values[i] ?? 0 })) }] }
        : { xAxis: { type: 'category', data: data.categories }, yAxis: { type: 'value' }, legend: {},
            series: data.series.map((s) => ({ type: data.type, name: s.name, data: s.values })) });
    }, () => {});
    return () => {
      live = false;
      chart?.dispose();
    };
  }, [deck, path]);
  return <div ref={ref} style={{ width: '100%', height: '100%' }} />;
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
    readSlide(deck, index).then((i) => live && setItems(i), (e) => live && setError(String(e?.message ?? e)));
    return () => { live = false; };
  }, [deck, index]);
  const k = EMU_TO_PX * scale;
  return (
    <div className="q-slide" data-testid="pptx-slide" style={{ position: 'relative', width: deck.width * k, height: deck.height * k, background: '#fff', color: '#0f172a', overflow: 'hidden' }}>
      {error && <div className="q-warning">{error}</div>}
      {items?.map((item, i) => {
        const style = { position: 'absolute' as const, left: item.box.x * k, top: item.box.y * k, width: item.box.w * k, height: item.box.h * k };
        if (item.kind === 'text') {
          return <div key={i} style={{ ...style, fontSize: 18 * scale }}>{item.paragraphs.map((p, j) => <p key={j} style={{ margin: 0 }}>{p}</p>)}</div>;
        }
        if (item.kind === 'picture') return <div key={i} style={style}><Picture loader={loader} media={item.media} /></div>;
        return <div key={i} style={style}><ChartBox deck={deck} path={item.chart} /></div>;
      })}
    </div>
  );
}

export default function PptxDocumentView({ bytes, expanded, onError }: { bytes: Uint8Array; expanded: boolean; onError: (text: string) => void }) {
  const [deck, setDeck] = useState<Deck | null>(null);
  const [current, setCurrent] = useState(0);
  const [zoom, setZoom] = useState(100);
  const [loader, setLoader] = useState<MediaLoader | null>(null);
  const [stage, setStage] = useState({ width: 800, height: 0 });
  const stageRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    let made: MediaLoader | null = null;
    setDeck(null);
    scanPptx(bytes).then(openDeck).then((d) => {
      if (!live) return;
      made = new MediaLoader(d);
      setLoader(made);
      setDeck(d);
      setCurrent(0);
    }, (e) => live && onError(pptxErrorText(e)));
    return () => {
      live = false;
      made?.release();
    };
  }, [bytes, onError]);

  const ready = deck !== null && loader !== null;
  useEffect(() => {
    const el = stageRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setStage({ width: el.clientWidth, height: el.clientHeight }));
    ro.observe(el);
    return () => ro.disconnect();
  }, [ready]);

  const fit = deck ? containScale(stage.width, stage.height, deck.width * EMU_TO_PX, deck.height * EMU_TO_PX) : 1;
  return (
    <div className="q-pptx" style={{ display: 'flex', flexDirection: 'column', flex: 1, minHeight: 0 }}>
      <div className="q-pptx-toolbar">
        <button type="button" disabled={!deck || current === 0} onClick={() => setCurrent(current - 1)}>上一页</button>
        <span>{deck ? `${current + 1} / ${deck.slides.length}` : '-- / --'}</span>
        <button type="button" disabled={!deck || current >= deck.slides.length - 1} onClick={() => setCurrent(current + 1)}>下一页</button>
        <button type="button" disabled={zoom <= 50} onClick={() => setZoom(zoom - 10)}>缩小</button>
        <span>{zoom}%</span>
        <button type="button" disabled={zoom >= 200} onClick={() => setZoom(zoom + 10)}>放大</button>
      </div>
      {!deck || !loader ? <div className="q-centred">正在加载演示文稿...</div> : (
        <div style={{ display: 'flex', gap: 12, flex: 1, minHeight: 0 }}>
          {expanded && (
            <nav aria-label="幻灯片缩略图" style={{ width: 160, overflow: 'auto' }}>
              {deck.slides.map((_, i) => (
                <button type="button" key={i} onClick={() => setCurrent(i)} aria-current={i === current}>第 {i + 1} 页</button>
              ))}
            </nav>
          )}
          {/* The slide sits out of the stage's flow, so the stage's size never follows the slide's. */}
          <div ref={stageRef} className="q-pptx-stage" data-testid="pptx-stage" style={{ position: 'relative', flex: 1, minWidth: 0 }}>
            <div style={{ position: 'absolute', inset: 0, overflow: 'auto', padding: 16 }}>
              <Slide deck={deck} index={current} scale={fit * (zoom / 100)} loader={loader} />
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
