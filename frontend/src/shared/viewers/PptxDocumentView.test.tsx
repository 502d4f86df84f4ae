// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WAIT_CEILING_MS } from '../../test/setup';
import { buildZip, deckEntries, slideDeck } from '../../test/zipWriter';
import PptxDocumentView from './PptxDocumentView';

// Reads from the archive go on after the viewer is gone (it only drops their
// results); a test ends once they have all settled, or on a slow machine the
// archive library would still be working after the test's DOM was torn down.
const reads = vi.hoisted(() => ({ pending: 0 }));
vi.mock('./pptxModel', async (original) => {
  const model = await original<typeof import('./pptxModel')>();
  const track = <A extends unknown[], R>(fn: (...args: A) => Promise<R>) => (...args: A): Promise<R> => {
    reads.pending += 1;
    return fn(...args).finally(() => { reads.pending -= 1; });
  };
  const url = model.MediaLoader.prototype.url;
  model.MediaLoader.prototype.url = function (this: InstanceType<typeof model.MediaLoader>, ...args: Parameters<typeof url>) {
    return track(url.bind(this))(...args);
  };
  return { ...model, openDeck: track(model.openDeck), readSlide: track(model.readSlide), readChart: track(model.readChart) };
});

afterEach(async () => {
  cleanup();
  await vi.waitFor(() => expect(reads.pending).toBe(0), { timeout: WAIT_CEILING_MS });
});

/** A host that hands the viewer a new failure callback on every render, as an inline arrow does. */
function Host({ bytes, expanded = false }: { bytes: Uint8Array; expanded?: boolean }) {
  const [reports, setReports] = useState<string[]>([]);
  return (
    <>
      <output data-testid="reports">{reports.join('|')}</output>
      <PptxDocumentView bytes={bytes} expanded={expanded} onError={(text) => setReports((r) => [...r, text])} />
    </>
  );
}

describe('presentation viewer', () => {
  it.each([
    ['an externally linked picture', buildZip(slideDeck(2, { externalImage: true })), '演示文稿包含不允许的外部媒体'],
    ['a damaged file', new Uint8Array([1, 2, 3, 4]), '演示文稿文件已损坏'],
  ])('a deck refused for %s shows why, instead of loading for ever, and reports it once', async (_, bytes, text) => {
    render(<Host bytes={bytes} />);
    expect((await screen.findByTestId('pptx-error', {}, { timeout: WAIT_CEILING_MS })).textContent).toBe(text);
    expect(screen.queryByText('正在加载演示文稿...')).toBeNull();
    await act(async () => { await new Promise((r) => setTimeout(r, 50)); });
    expect(screen.getByTestId('reports').textContent).toBe(text);
  });

  it('enlarged, lists every slide in the thumbnail rail; a click selects it and the toolbar follows', async () => {
    const deck = buildZip(slideDeck(5));
    const { rerender } = render(<Host bytes={deck} />);
    await screen.findByText('1 / 5', {}, { timeout: WAIT_CEILING_MS });
    expect(screen.queryByRole('navigation', { name: '幻灯片缩略图' })).toBeNull();

    rerender(<Host bytes={deck} expanded />);
    const rail = await screen.findByRole('navigation', { name: '幻灯片缩略图' });
    const thumbs = Array.from(rail.querySelectorAll('button'));
    expect(thumbs.map((b) => b.textContent)).toEqual(['第 1 页', '第 2 页', '第 3 页', '第 4 页', '第 5 页']);
    fireEvent.click(thumbs[2]);
    expect(await screen.findByText('3 / 5')).toBeTruthy();
    expect(thumbs.map((b) => b.getAttribute('aria-current') === 'true')).toEqual([false, false, true, false, false]);
  });
});

describe('slide text', () => {
  it('draws each run at its own size, scaled with the slide', async () => {
    const slide = '<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree>'
      + '<p:sp><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9144000" cy="1000000"/></a:xfrm></p:spPr><p:txBody>'
      + '<a:p><a:r><a:rPr sz="4000"/><a:t>标题</a:t></a:r></a:p><a:p><a:r><a:t>正文</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>';
    render(<Host bytes={buildZip(deckEntries(slide))} />);
    const title = await screen.findByText('标题', {}, { timeout: WAIT_CEILING_MS });
    // The slide is 9,144,000 EMU wide: 960 px at scale 1; a point is 4/3 px.
    const scale = parseFloat(screen.getByTestId('pptx-slide').style.width) / 960;
    expect(parseFloat(title.style.fontSize)).toBeCloseTo(40 * (4 / 3) * scale, 5);
    expect(parseFloat(screen.getByText('正文').style.fontSize)).toBeCloseTo(18 * (4 / 3) * scale, 5);
  });
});
