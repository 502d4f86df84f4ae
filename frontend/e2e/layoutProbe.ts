// Layout probes the browser tests run in the page: what covers a control,
// whether a line of text fits its box, how much of a scroller a stuck block takes.
import type { Locator, Page } from 'playwright-core';

export const SIZES: ReadonlyArray<readonly [number, number]> = [[820, 560], [1440, 960]];

/**
 * The controls matching `selector` whose centre lies under another element (one
 * that is neither the control nor inside it), as "<text or label> under <what>".
 * Controls outside the window or scrolled out of their scroller are left out.
 */
export function coveredControls(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>(sel)) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
      // A control scrolled out of its scroller's view is not on screen at all.
      let clipped = false;
      for (let p = el.parentElement; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (/(auto|scroll|hidden|clip)/.test(s.overflowX + s.overflowY)) {
          const b = p.getBoundingClientRect();
          if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) { clipped = true; break; }
        }
      }
      if (clipped) continue;
      const hit = document.elementFromPoint(x, y);
      if (!hit || hit === el || el.contains(hit)) continue;
      const name = (el.getAttribute('aria-label') || el.textContent || (el as HTMLInputElement).placeholder || el.tagName).trim().slice(0, 24);
      const what = (hit.closest('button,[class]') as HTMLElement | null);
      out.push(`${name} under ${what ? (what.className || what.tagName) : hit.tagName}`);
    }
    return out;
  }, selector);
}

/**
 * How a one-line text sits in its box: the width it needs (its placeholder for
 * an empty field) and the width the box gives it, in CSS pixels.
 */
export function lineFit(target: Locator): Promise<{ text: string; need: number; room: number }> {
  return target.evaluate((el) => {
    const s = getComputedStyle(el);
    const field = el as HTMLInputElement;
    const text = (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && !field.value ? field.placeholder : (el.textContent ?? '');
    const ctx = document.createElement('canvas').getContext('2d')!;
    ctx.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    return { text, need: Math.ceil(ctx.measureText(text).width), room: Math.floor(room) };
  });
}

/** The share of its scroller's visible height a stuck block takes. */
export async function stuckShare(block: Locator, scroller: Locator): Promise<number> {
  const sc = await scroller.elementHandle();
  return block.evaluate((el, s) => el.getBoundingClientRect().height / (s as HTMLElement).clientHeight, sc);
}

/**
 * The lowest contrast `mark` reaches over one period of its animations against
 * the background of its closest ancestor matching `ground`, rounded to 0.01.
 */
export function lowestContrastOverItsAnimations(mark: Locator, ground: string): Promise<number> {
  return mark.evaluate((el, groundSel) => {
    const rgb = (c: string) => (c.match(/[\d.]+/g) ?? []).map(Number);
    const lum = ([r, g, b]: number[]) => {
      const f = (v: number) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const back = rgb(getComputedStyle(el.closest(groundSel)!).backgroundColor);
    const anims = el.getAnimations();
    let low = Infinity;
    for (let step = 0; step <= 20; step++) {
      for (const a of anims) { a.pause(); a.currentTime = (Number(a.effect?.getTiming().duration) || 0) * step / 20; }
      const s = getComputedStyle(el);
      const [r, g, b, alpha = 1] = rgb(s.backgroundColor);
      const o = Number(s.opacity) * alpha;
      const seen = [r, g, b].map((v, i) => v * o + back[i] * (1 - o));
      const [hi, lo] = [lum(seen), lum(back)].sort((x, y) => y - x);
      low = Math.min(low, (hi + 0.05) / (lo + 0.05));
    }
    return Math.round(low * 100) / 100;
  }, ground);
}

/**
 * The characters of the texts matching `text` that a user sees (clipping boxes
 * and hidden boxes left out) whose centre lies under a visible element matching
 * `cover`, as "<cover's label or text>: <characters>".
 */
export function textUnder(page: Page, cover: string, text: string): Promise<string[]> {
  return page.evaluate(([coverSel, textSel]) => {
    const covers = [...document.querySelectorAll<HTMLElement>(coverSel)].filter((c) => {
      const s = getComputedStyle(c);
      const r = c.getBoundingClientRect();
      return s.visibility === 'visible' && Number(s.opacity) > 0 && r.width > 0 && r.height > 0;
    });
    const out: string[] = [];
    for (const c of covers) {
      const b = c.getBoundingClientRect();
      let under = '';
      for (const root of document.querySelectorAll(textSel)) {
        if (c.contains(root) || root.contains(c)) continue;
        const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let n = walk.nextNode() as Text | null; n; n = walk.nextNode() as Text | null) {
          if (getComputedStyle(n.parentElement!).visibility !== 'visible') continue;
          // Every box between the text and the page that clips what overflows it.
          const clips: DOMRect[] = [];
          for (let p: Element | null = n.parentElement; p; p = p.parentElement) {
            const s = getComputedStyle(p);
            if (/(auto|scroll|hidden|clip)/.test(s.overflowX + s.overflowY)) clips.push(p.getBoundingClientRect());
          }
          for (let i = 0; i < n.data.length; i++) {
            const range = document.createRange();
            range.setStart(n, i);
            range.setEnd(n, i + 1);
            const r = [...range.getClientRects()].find((x) => x.width > 0 && x.height > 0);
            if (!r || !n.data[i].trim()) continue;
            const x = r.left + r.width / 2;
            const y = r.top + r.height / 2;
            if (clips.some((k) => x < k.left || x > k.right || y < k.top || y > k.bottom)) continue;
            if (x > b.left && x < b.right && y > b.top && y < b.bottom) under += n.data[i];
          }
        }
      }
      if (under) out.push(`${(c.getAttribute('aria-label') || c.textContent || '').trim()}: ${under}`);
    }
    return out;
  }, [cover, text] as const);
}
