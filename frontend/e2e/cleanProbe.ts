// What the page shows that still holds a control or a direction character:
// the one probe of the browser checks that read the hostile world's texts.
import type { Page } from 'playwright-core';

/**
 * Visible text outside fields under `scope` holding a control or a direction
 * character, each as its element and the start of its text. A field holds a
 * text the user edits (a prompt, a template): it stays as it came.
 */
export function uncleanTexts(page: Page, scope: string): Promise<string[]> {
  return page.evaluate((selector) => {
    const BAD = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
    const out: string[] = [];
    for (const root of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const host = t.parentElement;
        if (!host || host.closest('textarea') || !t.nodeValue || !BAD.test(t.nodeValue) || host.getClientRects().length === 0) continue;
        const cls = typeof host.className === 'string' && host.className ? `.${host.className.trim().split(/\s+/).join('.')}` : '';
        out.push(`${host.tagName.toLowerCase()}${cls}: ${JSON.stringify(t.nodeValue.slice(0, 40))}`);
      }
    }
    return [...new Set(out)];
  }, scope);
}
