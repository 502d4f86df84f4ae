export const PDF_MAX_PAGES = 300;
export const PDF_MAX_CANVAS_PIXELS = 16_000_000;
export const PDF_ZOOM_MIN = 0.75;
export const PDF_ZOOM_MAX = 2;
export const PDF_ZOOM_STEP = 0.25;
export const PDF_PAGE_GAP = 16;

export const PDF_TEXT = {
  tooManyPages: 'PDF 超过 300 页阅读上限',
  canvasTooLarge: '页面画布超过 16MP 阅读上限',
  noContext: '无法创建 PDF 画布',
  failed: 'PDF 打开失败：',
  openWithSystem: '使用系统应用打开',
  invalid: '文件不是有效的 PDF，或内容已损坏',
  password: 'PDF 设有密码，这里无法预览',
  unreadable: '读不到这个 PDF 的内容',
  unknown: 'PDF 内容无法解析',
} as const;

const OWN_TEXTS: ReadonlySet<string> = new Set([PDF_TEXT.tooManyPages, PDF_TEXT.canvasTooLarge, PDF_TEXT.noContext]);

/**
 * Why a PDF or one of its pages cannot be shown: the viewer's own limits as
 * they are, the PDF library's failures by kind (its messages are English
 * engine texts, never shown).
 */
export function pdfFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : '';
  if (OWN_TEXTS.has(message)) return message;
  switch (error && typeof error === 'object' ? (error as { name?: unknown }).name : undefined) {
    case 'InvalidPDFException':
      return PDF_TEXT.invalid;
    case 'PasswordException':
      return PDF_TEXT.password;
    case 'ResponseException':
    case 'MissingPDFException':
      return PDF_TEXT.unreadable;
    default:
      return PDF_TEXT.unknown;
  }
}

export function clampPixelRatio(ratio: number): number {
  return Number.isFinite(ratio) ? Math.min(1.5, Math.max(1, ratio)) : 1;
}

export function displayScale(containerWidth: number, pageWidth: number, zoom: number): number {
  const base = containerWidth <= 32 ? 1 : (containerWidth - 32) / pageWidth;
  return Math.max(0.1, base * zoom);
}

export function canvasFits(width: number, height: number): boolean {
  return width * height <= PDF_MAX_CANVAS_PIXELS;
}

/** Pages drawn: the current one and its neighbours. */
export function pagesToRender(current: number, count: number): number[] {
  const out: number[] = [];
  for (let p = Math.max(1, current - 1); p <= Math.min(count, current + 1); p++) out.push(p);
  return out;
}

/** The page whose centre is nearest the centre of the visible area (1-based). */
function pageAtCentre(tops: number[], heights: number[], scrollTop: number, viewHeight: number): number {
  const centre = scrollTop + viewHeight / 2;
  let best = 1;
  let bestDistance = Infinity;
  tops.forEach((top, i) => {
    const d = Math.abs(top + heights[i] / 2 - centre);
    if (d < bestDistance) {
      bestDistance = d;
      best = i + 1;
    }
  });
  return best;
}

/**
 * The page the toolbar names (1-based): page 1 while the view is at its top,
 * the last page once the last page's bottom is in view, and between them the
 * page whose centre is nearest the centre of the visible area. With short
 * pages the centre rule alone never names the first page nor the last.
 */
export function currentPageFor(tops: number[], heights: number[], scrollTop: number, viewHeight: number): number {
  const count = tops.length;
  if (count === 0 || scrollTop < 1) return 1;
  if (scrollTop + viewHeight >= tops[count - 1] + heights[count - 1] - 1) return count;
  return pageAtCentre(tops, heights, scrollTop, viewHeight);
}

export interface PageBox { top: number; height: number }

/**
 * Where the scroller goes when the pages change size (zoom, a resized
 * panel or window): the point at the middle of the view the reader saw
 * (`viewBefore` tall) stays at the same place of the same page, at the middle
 * of the view as it is now (`viewAfter` tall).
 */
export function scrollTopAfterRelayout(before: PageBox[], after: PageBox[], scrollTop: number, viewBefore: number, viewAfter: number = viewBefore): number {
  if (before.length === 0 || before.length !== after.length) return scrollTop;
  const i = pageAtCentre(before.map((b) => b.top), before.map((b) => b.height), scrollTop, viewBefore) - 1;
  const centre = scrollTop + viewBefore / 2;
  const fraction = before[i].height > 0 ? (centre - before[i].top) / before[i].height : 0;
  return Math.max(0, after[i].top + fraction * after[i].height - viewAfter / 2);
}
