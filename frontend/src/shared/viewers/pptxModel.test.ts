// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { buildZip, deckEntries } from '../../test/zipWriter';
import { containScale, openDeck, PPTX_MISSING_STRUCTURE, PPTX_TOO_MANY_SLIDES, readSlide } from './pptxModel';
import { scanPptx } from './pptxScan';

const RELS_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';

describe('slide model', () => {
  it('reads the slide size and the text of a scanned deck', async () => {
    const deck = await openDeck(await scanPptx(buildZip(deckEntries())));
    expect([deck.width, deck.height, deck.slides]).toEqual([9144000, 5143500, ['ppt/slides/slide1.xml']]);
    expect(await readSlide(deck, 0)).toEqual([{ kind: 'text', box: { x: 0, y: 0, w: 100, h: 100 }, paragraphs: ['你好'] }]);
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
