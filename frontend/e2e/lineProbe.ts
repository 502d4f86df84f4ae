// Text as a user sees it on the screen: the lines a box's text is laid out
// on (only what its scrollers and clipping boxes leave in view), and cut
// texts that end without an ellipsis.
import type { Locator, Page } from 'playwright-core';

/**
 * The lines the text of each element matching the locator is laid out on,
 * as the characters a user sees on each line (collapsed white space and what
 * a clipping box hides left out), top to bottom. With `scrolled`, each
 * element is first scrolled into view, as a user would to read it.
 */
export function visibleLines(target: Locator, options: { scrolled?: boolean } = {}): Promise<string[][]> {
  return target.evaluateAll((els, scrolled) => els.map((root) => {
    if (scrolled) root.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    // Every box between the text and the page that clips what overflows it.
    const clips: DOMRect[] = [];
    for (let p: Element | null = root; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (/(auto|scroll|hidden|clip)/.test(s.overflowX + s.overflowY)) clips.push(p.getBoundingClientRect());
    }
    const lines: Array<{ mid: number; half: number; chars: Array<{ x: number; c: string }> }> = [];
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode() as Text | null; n; n = walk.nextNode() as Text | null) {
      const text = n.data;
      for (let i = 0; i < text.length;) {
        const c = String.fromCodePoint(text.codePointAt(i)!);
        const range = document.createRange();
        range.setStart(n, i);
        range.setEnd(n, i + c.length);
        i += c.length;
        const r = [...range.getClientRects()].find((b) => b.width > 0 && b.height > 0);
        if (!r) continue;
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        if (clips.some((b) => x < b.left || x > b.right || y < b.top || y > b.bottom)) continue;
        const line = lines.find((l) => Math.abs(l.mid - y) < l.half);
        if (line) line.chars.push({ x, c });
        else lines.push({ mid: y, half: r.height / 2, chars: [{ x, c }] });
      }
    }
    return lines.sort((a, b) => a.mid - b.mid)
      .map((l) => l.chars.sort((a, b) => a.x - b.x).map((ch) => ch.c).join('').trim())
      .filter((l) => l !== '');
  }), options.scrolled ?? false);
}

/**
 * The elements matching `selector` whose text runs past their right edge and
 * is cut there without an ellipsis (one is drawn only by a block or inline
 * box that asks for it, never by a flex or grid container).
 */
export function cutWithoutEllipsis(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => [...document.querySelectorAll<HTMLElement>(sel)].flatMap((el) => {
    const s = getComputedStyle(el);
    if (el.getBoundingClientRect().width === 0 || el.scrollWidth <= el.clientWidth + 1 || s.overflowX === 'visible') return [];
    const drawn = s.textOverflow === 'ellipsis' && !/flex|grid/.test(s.display);
    return drawn ? [] : [`${(el.textContent ?? '').slice(0, 24)} (${s.display}, ${s.textOverflow})`];
  }), selector);
}
