// Short text blocks as they wrap on the screen: a block (a heading, a hint, a
// notice, a row's line) whose last line holds a character or two while another
// line is long reads as a sentence with a stray end.
import type { Page } from 'playwright-core';

/** Running text, which wraps as text does: answers, messages, transcripts, previews, what the user types. */
export const RUNNING_TEXT = '.markdown-body, .q-bubble, .q-rec-transcript, .q-preview-text, .q-pdf-pages, .q-pptx, .q-s2m-line, pre, code, textarea, input, [contenteditable]';

/**
 * Every visible block of text on the page outside running text, laid out on two
 * to six lines, whose last line holds at most two characters while another
 * holds at least six: as "<block's class> "<its text>" / <last line>". A last
 * line after one long word (a name in Latin letters) is left out: wrapping can
 * move only whole words.
 */
export function widowedBlocks(page: Page): Promise<string[]> {
  return page.evaluate((running) => {
    const inline = (s: CSSStyleDeclaration) => s.display === 'inline' || s.display === 'contents';
    const blockOf = (el: Element): Element => {
      let b: Element | null = el;
      while (b && b.parentElement && inline(getComputedStyle(b))) b = b.parentElement;
      return b ?? el;
    };
    // The characters of each block, by the block: those of its own text and of the inline boxes in it.
    const blocks = new Map<Element, Array<{ x: number; y: number; h: number; n: number; c: string }>>();
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t = walk.nextNode() as Text | null; t; t = walk.nextNode() as Text | null) {
      const parent = t.parentElement;
      if (!parent || !t.data.trim() || parent.closest(running) || parent.closest('svg, script, style, .q-visually-hidden')) continue;
      const block = blockOf(parent);
      const s = getComputedStyle(block);
      if (/nowrap|pre$/.test(s.whiteSpace) || s.visibility === 'hidden') continue;
      const chars = blocks.get(block) ?? [];
      blocks.set(block, chars);
      for (let i = 0; i < t.data.length;) {
        const c = String.fromCodePoint(t.data.codePointAt(i)!);
        const range = document.createRange();
        range.setStart(t, i);
        range.setEnd(t, i + c.length);
        i += c.length;
        if (!c.trim()) continue;
        const r = [...range.getClientRects()].find((b) => b.width > 0 && b.height > 0);
        if (r) chars.push({ x: r.left, y: r.top + r.height / 2, h: r.height, n: 1, c });
      }
    }
    // A box laid out inside a block's lines (a chip, a button) counts with the characters of its label.
    for (const [block, chars] of blocks) {
      for (const box of block.children) {
        const r = box.getBoundingClientRect();
        if (/^inline-/.test(getComputedStyle(box).display) && r.width > 0) {
          chars.push({ x: r.left, y: r.top + r.height / 2, h: r.height, n: Math.max(2, (box.textContent ?? '').trim().length), c: ' ' });
        }
      }
    }
    const out: string[] = [];
    for (const [block, chars] of blocks) {
      // Only what shows: inside the window and every box that clips the block.
      let { left, top, right, bottom } = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      for (let p: Element | null = block; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (!/(auto|scroll|hidden|clip)/.test(s.overflowX + s.overflowY)) continue;
        const b = p.getBoundingClientRect();
        left = Math.max(left, b.left); top = Math.max(top, b.top); right = Math.min(right, b.right); bottom = Math.min(bottom, b.bottom);
      }
      const lines: Array<{ y: number; h: number; n: number; text: Array<{ x: number; c: string }> }> = [];
      for (const c of chars) {
        if (c.x < left || c.x >= right || c.y < top || c.y > bottom) continue;
        const line = lines.find((l) => Math.abs(l.y - c.y) < Math.min(l.h, c.h) / 2);
        if (line) { line.n += c.n; line.text.push(c); } else lines.push({ y: c.y, h: c.h, n: c.n, text: [c] });
      }
      if (lines.length < 2 || lines.length > 6) continue;
      lines.sort((a, b) => a.y - b.y);
      const last = lines[lines.length - 1];
      if (last.n > 2 || Math.max(...lines.map((l) => l.n)) < 6) continue;
      const before = lines[lines.length - 2].text.sort((a, b) => a.x - b.x).map((c) => c.c).join('');
      if (/^[^\s\u3000-\u9fff\uff00-\uffef]+$/.test(before.replace(/^[「『（(]|[」』）)]$/g, ''))) continue;
      const text = (block.textContent ?? '').replace(/\s+/g, ' ').trim();
      const name = typeof block.className === 'string' && block.className ? block.className.trim().split(/\s+/).join('.') : block.tagName.toLowerCase();
      out.push(`${name} "${text.slice(0, 40)}" / ${last.n} at its end`);
    }
    return out;
  }, RUNNING_TEXT);
}
