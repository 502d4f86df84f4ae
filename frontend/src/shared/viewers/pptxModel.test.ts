// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { buildZip, deckEntries, placeholderDeck } from '../../test/zipWriter';
import {
  chartOption, containScale, openDeck, PPTX_MISSING_STRUCTURE, PPTX_TOO_MANY_SLIDES, railLayout, readSlide, scrollToShow, thumbnailsToRender,
} from './pptxModel';
import { scanPptx } from './pptxScan';

const RELS_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';

describe('slide model', () => {
  it('reads the slide size and the text of a scanned deck', async () => {
    const deck = await openDeck(await scanPptx(buildZip(deckEntries())));
    expect([deck.width, deck.height, deck.slides]).toEqual([9144000, 5143500, ['ppt/slides/slide1.xml']]);
    expect(await readSlide(deck, 0)).toEqual([{ kind: 'text', box: { x: 0, y: 0, w: 100, h: 100 }, paragraphs: [[{ text: '你好', pt: 18 }]], aligns: ['left'], anchor: 'top' }]);
  });

  // A run's size in points: its own, else its paragraph level's in the shape's list style, else 18.
  const shape = (body: string, list = '') => '<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    + `<p:cSld><p:spTree><p:sp><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm></p:spPr><p:txBody><a:lstStyle>${list}</a:lstStyle>${body}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>`;
  it.each([
    ['its own size', shape('<a:p><a:r><a:rPr sz="4000"/><a:t>标题</a:t></a:r><a:r><a:t>尾</a:t></a:r></a:p>'), [[{ text: '标题', pt: 40 }, { text: '尾', pt: 18 }]]],
    ['the list style of its level', shape('<a:p><a:r><a:t>一级</a:t></a:r></a:p><a:p><a:pPr lvl="1"/><a:r><a:t>二级</a:t></a:r></a:p>',
      '<a:lvl1pPr><a:defRPr sz="2800"/></a:lvl1pPr><a:lvl2pPr><a:defRPr sz="2000"/></a:lvl2pPr>'), [[{ text: '一级', pt: 28 }], [{ text: '二级', pt: 20 }]]],
    ['a field and a size that is no number', shape('<a:p><a:fld type="slidenum"><a:rPr sz="1200"/><a:t>3</a:t></a:fld><a:r><a:rPr sz="x"/><a:t>页</a:t></a:r></a:p>'),
      [[{ text: '3', pt: 12 }, { text: '页', pt: 18 }]]],
  ])('a run takes %s', async (_name, xml, paragraphs) => {
    const deck = await openDeck(await scanPptx(buildZip(deckEntries(xml))));
    expect((await readSlide(deck, 0))[0]).toMatchObject({ kind: 'text', paragraphs });
  });

  // A paragraph's alignment: its own, else its level's in the shape's list style, else left; the box's anchor its own, else the top.
  it.each([
    ['its own alignment', shape('<a:p><a:pPr algn="ctr"/><a:r><a:t>甲</a:t></a:r></a:p><a:p><a:pPr algn="r"/><a:r><a:t>乙</a:t></a:r></a:p><a:p><a:pPr algn="just"/><a:r><a:t>丙</a:t></a:r></a:p>'),
      ['center', 'right', 'justify'], 'top'],
    ['the list style of its level', shape('<a:p><a:r><a:t>一级</a:t></a:r></a:p><a:p><a:pPr lvl="1"/><a:r><a:t>二级</a:t></a:r></a:p>',
      '<a:lvl2pPr algn="r"/>'), ['left', 'right'], 'top'],
    ['an alignment and an anchor it does not know', shape('<a:bodyPr anchor="x"/><a:p><a:pPr algn="x"/><a:r><a:t>甲</a:t></a:r></a:p>'), ['left'], 'top'],
    ['a box anchored at its middle', shape('<a:bodyPr anchor="ctr"/><a:p><a:r><a:t>甲</a:t></a:r></a:p>'), ['left'], 'middle'],
    ['a box anchored at its bottom', shape('<a:bodyPr anchor="b"/><a:p><a:r><a:t>甲</a:t></a:r></a:p>'), ['left'], 'bottom'],
  ])('a paragraph takes %s', async (_name, xml, aligns, anchor) => {
    const deck = await openDeck(await scanPptx(buildZip(deckEntries(xml))));
    expect((await readSlide(deck, 0))[0]).toMatchObject({ kind: 'text', aligns, anchor });
  });

  // Placeholders that size none of their text take the sizes (and places) of
  // their layout's placeholder, then the master's, then the master's text style
  // for their kind, then the presentation's default; a size of their own wins.
  it.each([
    // slide, text → size in points, top of its box
    [0, '标题', 44, 50], // the layout's title sizes it and places it
    [0, '一级', 30, 300], // matched by index: placed by the layout, sized by the master's body placeholder
    [0, '二级', 24, 300], // the master's body text style, second level
    [0, '三级', 14, 300], // the presentation's default, third level
    [0, '自定', 11, 300], // its own size
    [0, '文本框', 16, 800], // a text box of its own: the presentation's default
    [0, '页脚', 10, 950], // the layout has no footer: the master's, in its other text style
    [1, '封面', 32, 400], // a centred title: the master's title text style
    [1, '副标题', 30, 600], // a subtitle: the master's body placeholder
  ])('slide %d: %s is drawn at %d pt, at y %d', async (slide, text, pt, y) => {
    const deck = await openDeck(await scanPptx(buildZip(placeholderDeck())));
    const items = await readSlide(deck, slide);
    const item = items.find((i) => i.kind === 'text' && i.paragraphs.some((p) => p.some((r) => r.text === text)));
    const run = item?.kind === 'text' ? item.paragraphs.flat().find((r) => r.text === text) : undefined;
    expect([run?.pt, item?.box.y]).toEqual([pt, y]);
  });

  it('a title placeholder takes its alignment from the master\'s title style; a body keeps to the left', async () => {
    const deck = await openDeck(await scanPptx(buildZip(placeholderDeck())));
    const alignOf = async (slide: number, text: string) => {
      const item = (await readSlide(deck, slide)).find((i) => i.kind === 'text' && i.paragraphs.some((p) => p.some((r) => r.text === text)));
      return item?.kind === 'text' ? item.aligns[item.paragraphs.findIndex((p) => p.some((r) => r.text === text))] : undefined;
    };
    expect([await alignOf(0, '标题'), await alignOf(0, '一级'), await alignOf(1, '封面')]).toEqual(['center', 'left', 'center']);
  });

  it('reads a layout or master once and keeps only what slides inherit from it', async () => {
    const deck = await openDeck(await scanPptx(buildZip(placeholderDeck())));
    await Promise.all([readSlide(deck, 0), readSlide(deck, 1)]);
    expect(Object.keys(deck.zip.files).filter((n) => /slide(Layout|Master)/.test(n) && !n.endsWith('/'))).toEqual([]);
    expect(deck.templates.size).toBe(3);
    expect((await readSlide(deck, 0)).length).toBe(4);
  });

  it('refuses a deck without a presentation part or with more than 50 slides', async () => {
    const noPresentation = deckEntries().filter((e) => e.name !== 'ppt/presentation.xml');
    await expect(openDeck(await scanPptx(buildZip(noPresentation)))).rejects.toThrow(PPTX_MISSING_STRUCTURE);
    const ids = Array.from({ length: 51 }, (_, i) => `<p:sldId id="${256 + i}" r:id="rId${i + 2}"/>`).join('');
    const rels = Array.from({ length: 51 }, (_, i) => `<Relationship Id="rId${i + 2}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/>`).join('');
    const many = deckEntries().map((e) => {
      if (e.name === 'ppt/presentation.xml') return { ...e, data: String(e.data).replace(/<p:sldIdLst>.*<\/p:sldIdLst>/, `<p:sldIdLst>${ids}</p:sldIdLst>`) };
      if (e.name === 'ppt/_rels/presentation.xml.rels') return { ...e, data: `<Relationships xmlns="${RELS_NS}">${rels}</Relationships>` };
      return e;
    });
    await expect(openDeck(await scanPptx(buildZip(many)))).rejects.toThrow(PPTX_TOO_MANY_SLIDES);
  });
});

describe('slide fit', () => {
  it.each([
    // stage w × h, slide w × h → scale
    [[1032, 2000], [1000, 500], 1], // wide stage, tall room: width decides
    [[2032, 532], [1000, 500], 1], // short stage: height decides, the slide is never cut off
    [[1032, 282], [1000, 500], 0.5],
    [[1032, 0], [1000, 500], 1], // height not measured yet: width alone
    [[10, 10], [1000, 500], 0.05],
  ])('stage %j, slide %j → %f', ([w, h], [sw, sh], want) => {
    expect(containScale(w, h, sw, sh)).toBeCloseTo(want);
  });
});

describe('thumbnail rail', () => {
  // Thumbnails 100 px tall with 10 px gaps: slide n starts at (n - 1) × 110.
  const rail = (count: number) => Array.from({ length: count }, (_, i) => ({ top: i * 110, height: 100 }));

  it.each([
    // slides, rail scrolled to, rail height → thumbnails drawn (0-based)
    [3, 0, 400, [0, 1, 2]],
    [20, 0, 300, [0, 1, 2, 3, 4]], // on screen 0-2, then 3-4 within 240 px below
    [20, 1100, 300, [7, 8, 9, 10, 11, 12, 13, 14]], // on screen 10-12 first, then those within 240 px, lower numbers first
    [30, 0, 2000, [0, 1, 2, 3, 4, 5, 6, 7]], // never more than eight, even all on screen
    [20, 5000, 300, []],
  ])('%d slides, scrolled to %d in %d px → %j', (count, scrollTop, height, want) => {
    expect(thumbnailsToRender(rail(count), scrollTop, height)).toEqual(want);
  });

  it.each([
    // thumbnail top, height; rail scrolled to, rail height → new scroll position
    [500, 100, 0, 300, 300], // below: its bottom comes to the rail's bottom
    [100, 100, 400, 300, 100], // above: its top comes to the rail's top
    [500, 100, 400, 300, 400], // already whole in view: no move
    [500, 400, 0, 300, 500], // taller than the rail: its top shows
  ])('thumbnail at %d (%d px), rail at %d (%d px) → %d', (top, h, scrollTop, view, want) => {
    expect(scrollToShow({ top, height: h }, scrollTop, view)).toBe(want);
  });
});

describe('thumbnail rail layout', () => {
  // The thumbnails grow with the viewer, keep the slide's shape, and the rail
  // takes the side where the slide loses least.
  it.each([
    // viewer w × h (px), slide w × h (px) → side, thumbnail width × height
    [[1143, 862], [1280, 720], 'bottom', [171, 96]], // enlarged at 1440 × 960: the slide is bound by width, the rail goes below
    [[595, 462], [1280, 720], 'bottom', [98, 55]], // enlarged at 820 × 560
    [[1400, 400], [1280, 720], 'left', [182, 102]], // wide and short: the rail on the left
    [[1143, 862], [720, 1280], 'left', [149, 265]], // a portrait deck
    [[2400, 1400], [1280, 720], 'bottom', [171, 96]], // no larger than 96 px tall below
    [[0, 0], [1280, 720], 'left', [144, 81]], // not measured yet
  ])('viewer %j, slide %j → %s, %j', ([w, h], [sw, sh], side, thumb) => {
    const layout = railLayout(w, h, sw, sh);
    expect([layout.side, [layout.thumbWidth, layout.thumbHeight]]).toEqual([side, thumb]);
  });
});

describe('chart options', () => {
  const bars = { type: 'bar' as const, categories: ['Q1', 'Q2'], series: [{ name: '合同额', values: [1, 2] }] };
  const fontOf = (o: Record<string, unknown>) => (o.textStyle as { fontSize: number }).fontSize;
  const shows = (o: Record<string, unknown>) => (o.xAxis as { axisLabel: { show: boolean } }).axisLabel.show;

  it.each([
    // box w × h → font size, labels shown
    [[210, 160], 9, true], // a chart in a slide at panel size: smallest readable type, not the library's 12 px in a tiny box
    [[420, 320], 14, true],
    [[1000, 700], 16, true], // enlarged: grows, up to 16 px
    [[75, 56], 9, false], // a thumbnail: marks alone
  ])('box %j → %d px type, labels %s', ([w, h], font, labels) => {
    const o = chartOption(bars, w, h);
    expect([fontOf(o), shows(o)]).toEqual([font, labels]);
  });
});
