// @vitest-environment jsdom
// The page window over a fake PDF library: which pages get drawn after the
// reader scrolls and zooms (jsdom has no layout, so the scroller's sizes are
// set by hand and the frames' places come from the viewer's own layout).
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('pdfjs-dist/build/pdf.worker.min.mjs?url', () => ({ default: 'pdf.worker.js' }));
vi.mock('pdfjs-dist', () => {
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
    render: () => ({ promise: Promise.resolve(), cancel() {} }),
    streamTextContent: () => null,
  };
  const doc = { numPages: 12, getPage: async () => page, destroy: async () => {} };
  return {
    GlobalWorkerOptions: {},
    getDocument: () => ({ promise: Promise.resolve(doc), destroy: async () => {} }),
    TextLayer: class { render() { return Promise.resolve(); } cancel() {} },
  };
});

const { default: PdfDocumentView } = await import('./PdfDocumentView');

// The panel's width changes when the test says so.
let resized: (() => void) | null = null;
globalThis.ResizeObserver = class {
  constructor(callback: () => void) { resized = callback; }
  observe() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

// No drawing context here: a drawn page shows its failure in its frame, which is enough to see it was drawn.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(cleanup);

/** Page numbers whose frame holds a drawn page (or its failure: jsdom has no canvas context). */
function drawnPages(): number[] {
  return Array.from(screen.getByTestId('pdf-pages').querySelectorAll('.q-pdf-page'))
    .flatMap((frame, i) => (frame.childElementCount > 0 ? [i + 1] : []));
}

/** The page under the middle of the view, from the frames' own sizes. */
function pageAtCentre(): number {
  const scroller = screen.getByTestId('pdf-pages');
  const centre = scroller.scrollTop + scroller.clientHeight / 2;
  let top = 0;
  const frames = Array.from(scroller.querySelectorAll<HTMLElement>('.q-pdf-page'));
  for (let i = 0; i < frames.length; i++) {
    const height = parseFloat(frames[i].style.height);
    if (centre < top + height + 16) return i + 1;
    top += height + 16;
  }
  return frames.length;
}

/** Opens a 12-page document in a 600 px high view and scrolls to `scrollTo`. */
async function openAt(scrollTo: number) {
  render(<PdfDocumentView bytes={new Uint8Array([1])} fileName="a.pdf" onOpenWithSystem={() => {}} />);
  await screen.findByText('/ 12');
  const scroller = screen.getByTestId('pdf-pages');
  Object.defineProperty(scroller, 'clientHeight', { value: 600, configurable: true });
  // As a browser does, the position never goes past the end of the pages as they are now.
  let position = 0;
  const end = () => Array.from(scroller.querySelectorAll<HTMLElement>('.q-pdf-page'))
    .reduce((sum, f) => sum + parseFloat(f.style.height) + 16, 0) - 600;
  Object.defineProperty(scroller, 'scrollTop', {
    configurable: true,
    get: () => Math.max(0, Math.min(position, end())),
    set: (v: number) => { position = v; },
  });
  await act(async () => {
    scroller.scrollTop = scrollTo;
    fireEvent.scroll(scroller);
  });
  return scroller;
}

describe('PDF viewer page window', () => {
  it.each([
    // scrolled to (px at 100 %), zoom button → the page under the middle is drawn
    [0, '放大'],
    [4000, '放大'],
    [4000, '缩小'],
    [9000, '缩小'],
  ])('scrolled to %d and %s: the page on screen is drawn and the toolbar names it', async (scrollTo, button) => {
    await openAt(scrollTo);
    const before = pageAtCentre();
    expect(drawnPages()).toContain(before);

    await act(async () => { fireEvent.click(screen.getByRole('button', { name: button })); });

    const now = pageAtCentre();
    expect(drawnPages()).toContain(now);
    expect(now).toBe(before); // the reader's place is kept
    expect((screen.getByRole('spinbutton', { name: '当前页' }) as HTMLInputElement).value).toBe(String(now));
  });

  it('a panel made narrower keeps the page on screen drawn and in place', async () => {
    const scroller = await openAt(0);
    const width = (w: number) => act(async () => {
      Object.defineProperty(scroller, 'clientWidth', { value: w, configurable: true });
      resized?.();
    });
    await width(1200);
    await act(async () => {
      scroller.scrollTop = 10_000;
      fireEvent.scroll(scroller);
    });
    const before = pageAtCentre();
    await width(460);
    expect(drawnPages()).toContain(pageAtCentre());
    expect(pageAtCentre()).toBe(before);
  });

  it.each([
    // what the reader types, then how they leave the field → the page shown
    [['', '1', '12'], 'Enter', 12],
    [['3'], 'blur', 3],
    [['99'], 'Enter', 12],
    [['0'], 'blur', 1],
    [[''], 'blur', 5],
  ] as const)('typing %j in the page field changes nothing until %s; then page %d shows', async (typed, leave, page) => {
    const scroller = await openAt(0);
    scroller.scrollTo = ((o: ScrollToOptions) => { scroller.scrollTop = o.top ?? 0; fireEvent.scroll(scroller); }) as never;
    const field = screen.getByRole('spinbutton', { name: '当前页' }) as HTMLInputElement;
    await act(async () => {
      fireEvent.change(field, { target: { value: '5' } });
      fireEvent.keyDown(field, { key: 'Enter' });
    });
    const before = scroller.scrollTop;
    expect(field.value).toBe('5');
    for (const value of typed) {
      await act(async () => { fireEvent.change(field, { target: { value } }); });
      // Half-typed: the field keeps what was typed and the document stays where it was.
      expect(field.value).toBe(value);
      expect(scroller.scrollTop).toBe(before);
    }
    await act(async () => {
      if (leave === 'Enter') fireEvent.keyDown(field, { key: 'Enter' });
      else fireEvent.blur(field);
    });
    expect(field.value).toBe(String(page));
    expect(pageAtCentre()).toBe(page);
  });
});
