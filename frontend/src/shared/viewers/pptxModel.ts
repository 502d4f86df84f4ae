// A small slide model over JSZip: slide size, text boxes, pictures and
// charts, read lazily per slide. Built only from entries the scan passed.
import JSZip from 'jszip';
import { relsPartOf, resolveTarget, type ScannedArchive } from './pptxScan';

export const MAX_SLIDES = 50;
export const PPTX_TOO_MANY_SLIDES = 'PPTX 超过 50 页，无法预览';
export const PPTX_MISSING_STRUCTURE = 'PPTX 缺少必要的演示文稿结构';

const P = 'http://schemas.openxmlformats.org/presentationml/2006/main';
const A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const C = 'http://schemas.openxmlformats.org/drawingml/2006/chart';

export interface Box { x: number; y: number; w: number; h: number }

const STAGE_MARGIN = 32;

/**
 * The scale that fits a slide into the stage on both axes ("contain"), with a
 * 16 px margin on each side. A stage too short to measure fits by width alone.
 */
export function containScale(stageWidth: number, stageHeight: number, slideWidth: number, slideHeight: number): number {
  const byWidth = (stageWidth - STAGE_MARGIN) / slideWidth;
  const byHeight = stageHeight > STAGE_MARGIN ? (stageHeight - STAGE_MARGIN) / slideHeight : Infinity;
  const scale = Math.min(byWidth, byHeight);
  return Number.isFinite(scale) ? Math.max(0.05, scale) : 1;
}
/** A run of text and its size in points. */
export interface TextRun { text: string; pt: number }

/** The size of a run that says none, nor does its list style. */
export const DEFAULT_RUN_PT = 18;

/** A paragraph's alignment across its box. */
export type Align = 'left' | 'center' | 'right' | 'justify';
/** Where a text box's lines sit down the box. */
export type Anchor = 'top' | 'middle' | 'bottom';

export type SlideItem =
  | { kind: 'text'; box: Box; paragraphs: TextRun[][]; aligns: Align[]; anchor: Anchor }
  | { kind: 'picture'; box: Box; media: string }
  | { kind: 'chart'; box: Box; chart: string };

/** A list level's run size in points and its paragraphs' alignment, null where the level says none. */
interface Level { pt: number | null; align: Align | null }
/** A list style's nine levels. */
type Levels = Level[];

const ALIGN: Record<string, Align> = { l: 'left', ctr: 'center', r: 'right', just: 'justify', dist: 'justify', thaiDist: 'justify', justLow: 'justify' };
const ANCHOR: Record<string, Anchor> = { t: 'top', ctr: 'middle', b: 'bottom', just: 'top', dist: 'top' };
const alignOf = (pPr: Element | undefined): Align | null => ALIGN[pPr?.getAttribute('algn') ?? ''] ?? null;

/** A layout's or master's placeholder, as much of it as a slide's placeholder inherits. */
interface Placeholder { type: string; idx: string | null; box: Box | null; levels: Levels }

/** A slide layout or slide master, parsed down to what slides inherit from it. */
interface Template {
  placeholders: Placeholder[];
  /** A layout's master. */
  master: string | null;
  /** A master's text styles by kind of placeholder. */
  styles: { title: Levels; body: Levels; other: Levels } | null;
}

export interface Deck {
  width: number;
  height: number;
  slides: string[];
  zip: JSZip;
  /** The presentation's default text style. */
  defaults: Levels;
  /** Layouts and masters already read; their parts leave the archive once read. */
  templates: Map<string, Promise<Template | null>>;
}

function parse(xml: string): Document {
  return new DOMParser().parseFromString(xml, 'application/xml');
}

/** A part's internal relationships: id → target part; `byType` holds the first target of each type's last segment. */
async function rels(zip: JSZip, part: string): Promise<Map<string, string> & { byType: Map<string, string> }> {
  const map = Object.assign(new Map<string, string>(), { byType: new Map<string, string>() });
  const file = zip.file(relsPartOf(part));
  if (!file) return map;
  const doc = parse(await file.async('string'));
  for (const rel of Array.from(doc.getElementsByTagName('Relationship'))) {
    if ((rel.getAttribute('TargetMode') ?? '').toLowerCase() === 'external') continue;
    const target = resolveTarget(part, rel.getAttribute('Target') ?? '');
    map.set(rel.getAttribute('Id') ?? '', target);
    const type = (rel.getAttribute('Type') ?? '').split('/').pop() ?? '';
    if (!map.byType.has(type)) map.byType.set(type, target);
  }
  return map;
}

export async function openDeck(archive: ScannedArchive): Promise<Deck> {
  const zip = new JSZip();
  for (const [name, bytes] of archive.entries) zip.file(name, bytes);
  const presentation = zip.file('ppt/presentation.xml');
  if (!zip.file('[Content_Types].xml') || !presentation) throw new Error(PPTX_MISSING_STRUCTURE);
  const doc = parse(await presentation.async('string'));
  const size = doc.getElementsByTagNameNS(P, 'sldSz')[0];
  const presRels = await rels(zip, 'ppt/presentation.xml');
  const slides = Array.from(doc.getElementsByTagNameNS(P, 'sldId'))
    .map((el) => presRels.get(el.getAttributeNS(R, 'id') ?? ''))
    .filter((p): p is string => !!p && !!zip.file(p));
  if (slides.length === 0) throw new Error(PPTX_MISSING_STRUCTURE);
  if (slides.length > MAX_SLIDES) throw new Error(PPTX_TOO_MANY_SLIDES);
  return {
    width: Number(size?.getAttribute('cx') ?? 12192000) || 12192000,
    height: Number(size?.getAttribute('cy') ?? 6858000) || 6858000,
    slides, zip,
    defaults: levelsOf(doc.getElementsByTagNameNS(P, 'defaultTextStyle')[0]),
    templates: new Map(),
  };
}

function boxOf(el: Element): Box | null {
  const off = el.getElementsByTagNameNS(A, 'off')[0];
  const ext = el.getElementsByTagNameNS(A, 'ext')[0];
  if (!off || !ext) return null;
  return {
    x: Number(off.getAttribute('x')) || 0, y: Number(off.getAttribute('y')) || 0,
    w: Number(ext.getAttribute('cx')) || 0, h: Number(ext.getAttribute('cy')) || 0,
  };
}

/** A size attribute (hundredths of a point) in points, or null. */
function pointsOf(el: Element | undefined): number | null {
  const sz = Number(el?.getAttribute('sz'));
  return Number.isFinite(sz) && sz > 0 ? sz / 100 : null;
}

/** A finder of an element's first child of the namespace `ns` by local name. */
const childIn = (ns: string) => (el: Element | undefined, name: string) =>
  (el ? Array.from(el.children).find((c) => c.namespaceURI === ns && c.localName === name) : undefined);
const childOf = childIn(A);
const pChild = childIn(P);

/** The sizes and alignments of a list style's nine levels (a shape's list style, a master's text style, the presentation's default). */
function levelsOf(list: Element | undefined): Levels {
  return Array.from({ length: 9 }, (_, i) => {
    const pPr = childOf(list, `lvl${i + 1}pPr`);
    return { pt: pointsOf(childOf(pPr, 'defRPr')), align: alignOf(pPr) };
  });
}

/**
 * A shape's paragraphs as runs, each sized by its own size, else the first of
 * `inherited` (nearest first) that sizes its level, else 18 pt; each
 * paragraph aligned by its own alignment, else the first level that gives
 * one, else to the left.
 */
function paragraphsOf(shape: Element, inherited: Levels[]): { paragraphs: TextRun[][]; aligns: Align[] } {
  const body = pChild(shape, 'txBody');
  if (!body) return { paragraphs: [], aligns: [] };
  const chain = [levelsOf(childOf(body, 'lstStyle')), ...inherited];
  const paras = Array.from(body.children).filter((p) => p.namespaceURI === A && p.localName === 'p');
  const aligns = paras.map((p) => {
    const pPr = childOf(p, 'pPr');
    const level = Math.min(8, Math.max(0, Number(pPr?.getAttribute('lvl')) || 0));
    return alignOf(pPr) ?? chain.map((levels) => levels[level]?.align).find((a) => a != null) ?? 'left';
  });
  const paragraphs = paras.map((p) => {
    const level = Math.min(8, Math.max(0, Number(childOf(p, 'pPr')?.getAttribute('lvl')) || 0));
    const levelPt = chain.map((levels) => levels[level]?.pt).find((pt) => pt != null) ?? null;
    return Array.from(p.children).filter((r) => r.namespaceURI === A && (r.localName === 'r' || r.localName === 'fld')).map((r) => ({
      text: childOf(r, 't')?.textContent ?? '',
      pt: pointsOf(childOf(r, 'rPr')) ?? levelPt ?? DEFAULT_RUN_PT,
    }));
  });
  return { paragraphs, aligns };
}

/** Where a shape's text sits down its box: its own body's anchor, else the top. */
function anchorOf(shape: Element): Anchor {
  return ANCHOR[childOf(pChild(shape, 'txBody'), 'bodyPr')?.getAttribute('anchor') ?? ''] ?? 'top';
}

/** A shape's placeholder mark, or null for a shape of its own. A mark without a type is an object placeholder. */
function placeholderOf(shape: Element): { type: string; idx: string | null } | null {
  const ph = pChild(pChild(pChild(shape, 'nvSpPr'), 'nvPr'), 'ph');
  return ph ? { type: ph.getAttribute('type') ?? 'obj', idx: ph.getAttribute('idx') } : null;
}

// A master holds one placeholder per kind: a centred title is its title, a
// subtitle or an object its body.
const MASTER_KIND: Record<string, string> = { ctrTitle: 'title', subTitle: 'body', obj: 'body' };
const masterKind = (type: string) => MASTER_KIND[type] ?? type;
const styleKind = (type: string): 'title' | 'body' | 'other' => {
  const kind = masterKind(type);
  return kind === 'title' || kind === 'body' ? kind : 'other';
};

/** A layout's placeholder for a slide's: the same index when it has one, else the same type. */
function layoutPlaceholder(layout: Template | null, ph: { type: string; idx: string | null }): Placeholder | undefined {
  const list = layout?.placeholders ?? [];
  return (ph.idx !== null ? list.find((p) => p.idx === ph.idx) : undefined)
    ?? list.find((p) => p.type === ph.type)
    ?? list.find((p) => masterKind(p.type) === masterKind(ph.type) && ph.idx === null);
}

const masterPlaceholder = (master: Template | null, type: string) => master?.placeholders.find((p) => masterKind(p.type) === masterKind(type));

/**
 * A layout or master, read once per deck and kept as its placeholders and text
 * styles only: its part (and a layout's relationships) then leave the archive.
 */
function template(deck: Deck, path: string | undefined): Promise<Template | null> {
  if (!path) return Promise.resolve(null);
  let read = deck.templates.get(path);
  if (!read) {
    read = (async () => {
      const file = deck.zip.file(path);
      if (!file) return null;
      const doc = parse(await file.async('string'));
      const master = (await rels(deck.zip, path)).byType.get('slideMaster') ?? null;
      const tree = doc.getElementsByTagNameNS(P, 'spTree')[0];
      const placeholders: Placeholder[] = [];
      for (const sp of Array.from(tree?.getElementsByTagNameNS(P, 'sp') ?? [])) {
        const ph = placeholderOf(sp);
        if (ph) placeholders.push({ ...ph, box: boxOf(sp), levels: levelsOf(childOf(pChild(sp, 'txBody'), 'lstStyle')) });
      }
      const txStyles = doc.getElementsByTagNameNS(P, 'txStyles')[0];
      const styles = txStyles ? {
        title: levelsOf(pChild(txStyles, 'titleStyle')), body: levelsOf(pChild(txStyles, 'bodyStyle')), other: levelsOf(pChild(txStyles, 'otherStyle')),
      } : null;
      deck.zip.remove(path);
      deck.zip.remove(relsPartOf(path));
      return { placeholders, master, styles };
    })().catch(() => null);
    deck.templates.set(path, read);
  }
  return read;
}

/**
 * Where a slide's shape takes what it does not say itself: a placeholder from
 * the matching placeholder of the slide's layout, then of its master, then the
 * master's text style for its kind; every shape finally from the
 * presentation's default text style.
 */
function inheritance(shape: Element, layout: Template | null, master: Template | null, defaults: Levels): { box: Box | null; levels: Levels[] } {
  const ph = placeholderOf(shape);
  if (!ph) return { box: null, levels: [defaults] };
  const fromLayout = layoutPlaceholder(layout, ph);
  const fromMaster = masterPlaceholder(master, fromLayout?.type ?? ph.type);
  const style = master?.styles?.[styleKind(fromLayout?.type ?? ph.type)];
  return {
    box: fromLayout?.box ?? fromMaster?.box ?? null,
    levels: [fromLayout?.levels, fromMaster?.levels, style, defaults].filter((l): l is Levels => !!l),
  };
}

export async function readSlide(deck: Deck, index: number): Promise<SlideItem[]> {
  const path = deck.slides[index];
  const file = deck.zip.file(path);
  if (!file) throw new Error(PPTX_MISSING_STRUCTURE);
  const doc = parse(await file.async('string'));
  const slideRels = await rels(deck.zip, path);
  const layout = await template(deck, slideRels.byType.get('slideLayout'));
  const master = await template(deck, layout?.master ?? undefined);
  const items: SlideItem[] = [];
  const tree = doc.getElementsByTagNameNS(P, 'spTree')[0];
  if (!tree) return items;
  for (const el of Array.from(tree.getElementsByTagName('*'))) {
    if (el.namespaceURI !== P) continue;
    const box = boxOf(el);
    if (el.localName === 'sp') {
      const inherited = inheritance(el, layout, master, deck.defaults);
      const at = box ?? inherited.box;
      const { paragraphs, aligns } = paragraphsOf(el, inherited.levels);
      if (at && paragraphs.some((p) => p.some((r) => r.text !== ''))) items.push({ kind: 'text', box: at, paragraphs, aligns, anchor: anchorOf(el) });
    } else if (el.localName === 'pic' && box) {
      const blip = el.getElementsByTagNameNS(A, 'blip')[0];
      const media = slideRels.get(blip?.getAttributeNS(R, 'embed') ?? '');
      if (media && deck.zip.file(media)) items.push({ kind: 'picture', box, media });
    } else if (el.localName === 'graphicFrame') {
      const frameBox = (() => {
        const off = el.getElementsByTagNameNS(P, 'xfrm')[0];
        return off ? boxOf(off) : box;
      })();
      const chart = el.getElementsByTagNameNS(C, 'chart')[0];
      const target = slideRels.get(chart?.getAttributeNS(R, 'id') ?? '');
      if (frameBox && target && deck.zip.file(target)) items.push({ kind: 'chart', box: frameBox, chart: target });
    }
  }
  return items;
}

export interface ChartData {
  type: 'bar' | 'line' | 'pie';
  categories: string[];
  series: Array<{ name: string; values: number[] }>;
}

export async function readChart(deck: Deck, path: string): Promise<ChartData> {
  const doc = parse(await deck.zip.file(path)!.async('string'));
  const type = doc.getElementsByTagNameNS(C, 'lineChart').length ? 'line' : doc.getElementsByTagNameNS(C, 'pieChart').length ? 'pie' : 'bar';
  const pts = (el: Element | undefined) => (el ? Array.from(el.getElementsByTagNameNS(C, 'pt')).map((p) => p.getElementsByTagNameNS(C, 'v')[0]?.textContent ?? '') : []);
  const series = Array.from(doc.getElementsByTagNameNS(C, 'ser')).map((ser) => ({
    name: pts(ser.getElementsByTagNameNS(C, 'tx')[0])[0] ?? '',
    values: pts(ser.getElementsByTagNameNS(C, 'val')[0]).map(Number),
    categories: pts(ser.getElementsByTagNameNS(C, 'cat')[0]),
  }));
  return { type, categories: series[0]?.categories ?? [], series: series.map(({ name, values }) => ({ name, values })) };
}

/** Loads media as blob URLs with at most `limit` loads at once. */
export class MediaLoader {
  private active = 0;
  private queue: Array<() => void> = [];
  private urls = new Map<string, Promise<string>>();
  constructor(private deck: Deck, private limit = 8) {}

  url(path: string): Promise<string> {
    let p = this.urls.get(path);
    if (!p) {
      p = this.run(async () => URL.createObjectURL(await this.deck.zip.file(path)!.async('blob')));
      this.urls.set(path, p);
    }
    return p;
  }

  private run<T>(task: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const start = () => {
        this.active++;
        task().then(resolve, reject).finally(() => {
          this.active--;
          this.queue.shift()?.();
        });
      };
      if (this.active < this.limit) start();
      else this.queue.push(start);
    });
  }

  release(): void {
    for (const p of this.urls.values()) void p.then((u) => URL.revokeObjectURL(u), () => {});
    this.urls.clear();
  }
}

/** The thumbnails' width before the viewer has been measured. */
export const THUMB_WIDTH = 144;
export const THUMB_LIMIT = 8;
/** How far before and after the rail's view thumbnails are drawn ahead of scrolling. */
export const THUMB_AHEAD = 240;

// Room a rail takes besides its thumbnails (see the styles): a thumbnail's
// padding and border on both sides, its page label, the rail's padding, a
// scroll bar, and the rail's border with the gap to the stage.
const THUMB_FRAME = 12;
const THUMB_LABEL = 21;
const RAIL_PADDING = 16;
const RAIL_SCROLLBAR = 12;
const RAIL_GAP = 13;

export interface RailLayout {
  /** Left of the slide, or below it. */
  side: 'left' | 'bottom';
  thumbWidth: number;
  thumbHeight: number;
  /** The rail's size across: its width on the left, its height below. */
  size: number;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

/**
 * Where the thumbnail rail goes in a viewer of the given size, and how large
 * its thumbnails are. Thumbnails grow with the viewer (13 % of its width on
 * the left, 96–220 px wide; 12 % of its height below, 48–96 px tall) and keep
 * the slide's shape; the rail takes the side where the slide loses least:
 * below when the slide is bound by the viewer's width, with height to spare.
 * A viewer not measured yet gets the rail on the left at the usual width.
 */
export function railLayout(viewWidth: number, viewHeight: number, slideWidth: number, slideHeight: number): RailLayout {
  const aspect = slideHeight / slideWidth;
  const measured = viewWidth > 0 && viewHeight > 0;
  const leftWidth = measured ? Math.round(clamp(viewWidth * 0.13, 96, 220)) : THUMB_WIDTH;
  const left: RailLayout = {
    side: 'left', thumbWidth: leftWidth, thumbHeight: Math.round(leftWidth * aspect), size: leftWidth + THUMB_FRAME + RAIL_PADDING + RAIL_SCROLLBAR,
  };
  const bottomHeight = Math.round(clamp(viewHeight * 0.12, 48, 96));
  const bottom: RailLayout = {
    side: 'bottom', thumbWidth: Math.round(bottomHeight / aspect), thumbHeight: bottomHeight,
    size: bottomHeight + THUMB_FRAME + THUMB_LABEL + RAIL_PADDING + RAIL_SCROLLBAR,
  };
  if (!measured) return left;
  const leftFit = containScale(viewWidth - left.size - RAIL_GAP, viewHeight, slideWidth, slideHeight);
  const bottomFit = containScale(viewWidth, viewHeight - bottom.size - RAIL_GAP, slideWidth, slideHeight);
  return bottomFit > leftFit ? bottom : left;
}

/** A thumbnail's place along the rail: top and height in a rail on the left, left and width in one below. */
export interface Span { top: number; height: number }

/**
 * The thumbnails drawn for a rail scrolled to `scrollTop`: those on screen
 * first, then those within 240 px before or after it, lower slides first in
 * each group, at most eight.
 */
export function thumbnailsToRender(thumbs: Span[], scrollTop: number, viewHeight: number, limit = THUMB_LIMIT): number[] {
  const bottom = scrollTop + viewHeight;
  const overlaps = (t: Span, from: number, to: number) => t.top < to && t.top + t.height > from;
  const onScreen: number[] = [];
  const near: number[] = [];
  thumbs.forEach((t, i) => {
    if (overlaps(t, scrollTop, bottom)) onScreen.push(i);
    else if (overlaps(t, scrollTop - THUMB_AHEAD, bottom + THUMB_AHEAD)) near.push(i);
  });
  return [...onScreen, ...near].slice(0, limit).sort((a, b) => a - b);
}

/** The rail's scroll position that shows the whole of one thumbnail, moving as little as it can. */
export function scrollToShow(item: Span, scrollTop: number, viewHeight: number): number {
  if (item.top < scrollTop) return item.top;
  if (item.top + item.height > scrollTop + viewHeight) return Math.max(0, Math.min(item.top, item.top + item.height - viewHeight));
  return scrollTop;
}

/**
 * Chart options for a chart box of the given size: the type follows the
 * fonts so labels stay readable when the slide is small and grow with it; a
 * box too small for any label (a thumbnail) draws the marks alone.
 */
export function chartOption(data: ChartData, width: number, height: number): Record<string, unknown> {
  const font = Math.round(Math.min(16, Math.max(9, Math.min(width / 30, height / 14))));
  const bare = width < 160 || height < 100;
  const text = { fontSize: font };
  const anim = { animation: false };
  if (data.type === 'pie') {
    return {
      ...anim,
      series: [{
        type: 'pie', radius: bare ? '90%' : '60%', label: { show: !bare, ...text },
        data: data.categories.map((c, i) => ({ name: c, value: data.series[0]?.values[i] ?? 0 })),
      }],
    };
  }
  return {
    ...anim,
    textStyle: text,
    legend: { show: !bare && data.series.length > 0, top: 0, itemWidth: font, itemHeight: Math.round(font * 0.7), textStyle: text },
    grid: { left: 4, right: 8, top: bare ? 4 : font * 2.4, bottom: 4, containLabel: !bare },
    xAxis: { type: 'category', data: data.categories, axisLabel: { show: !bare, ...text, hideOverlap: true }, axisTick: { show: !bare } },
    yAxis: { type: 'value', axisLabel: { show: !bare, ...text }, splitNumber: height < 200 ? 3 : 5 },
    series: data.series.map((s) => ({ type: data.type, name: s.name, data: s.values, symbolSize: bare ? 2 : Math.max(4, font / 2) })),
  };
}
