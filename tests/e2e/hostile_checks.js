// Page checks for the hostile sample world (see hostile_checks.py): the body of a function that returns a list of
// findings, each starting with "hostile ". Run by the tour and the explorer in the app, and by the browser test
// of the checks themselves (frontend/e2e/hostileChecks.e2e.ts).
// Its first argument true: the strict measures as well (hostile_checks.py, QUOR_HOSTILE_STRICT): a runtime text's
// element at most six lines tall, fields the user edits, titles and names read like text, an unknown enum shown as
// it came, and an error boundary's fallback wherever it shows.
const STRICT = arguments[0] === true;
const out = [];
const seen = new Set();
const add = (f) => { if (!seen.has(f)) { seen.add(f); out.push(f); } };
// Whether an element's own box and every box around it are shown; a box's answer is kept for the call, since
// every text node asks it of all its ancestors.
const styled = new Map();
const boxShown = (n) => {
  if (!styled.has(n)) {
    const s = getComputedStyle(n);
    styled.set(n, s.display !== 'none' && s.visibility !== 'hidden' && Number(s.opacity) !== 0
      && (!n.parentElement || boxShown(n.parentElement)));
  }
  return styled.get(n);
};
const shown = (e) => {
  if (!boxShown(e)) return false;
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
};
const name = (e) => {
  const cls = e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).slice(0, 2).join('.') : '';
  const text = (e.textContent || '').replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '·').trim();
  return `${e.tagName.toLowerCase()}${cls} "${text.slice(0, 24)}"`;
};
const editable = (e) => e.matches('input, textarea') && !e.readOnly && !e.disabled;
// Texts written in Markdown, shown through the renderer.
const MARKDOWN = '.markdown-body';
// Bodies that scroll with their page or preview: running text, not lines (q-detail-text: an unfolded detail's text).
const BODY = '.q-preview-body, [data-testid=minutes-body], pre, code, [class*=markdown], .q-answer, .q-answer-plain, .q-detail-text';
// The readers that scroll by themselves, where a runtime text may run as long as it is: [selector, reason]. Anywhere
// else an element whose own text holds a runtime text is at most SIX of its lines tall.
const READERS = [
  ['.q-answer-body, .q-answer, .q-answer-plain', "an answer's body: the conversation scrolls through it"],
  ['.q-preview-body', 'a preview: its sheet scrolls through the document'],
  ['[data-testid=minutes-body]', "the minutes: the recording's page scrolls through them"],
  ['.q-detail-text, .c-detail-body', "a detail body: an unfolded row's or an attention item's running text, read in its scrolling pane or page"],
  ['[data-testid=recording-log]', 'the live transcript: its log scrolls by itself, held at the newest line'],
];
const READER = READERS.map(([css]) => css).join(', ');
const SIX = 6;
// A runtime text: its tag, or the padding that lengthens one item of each list.
const RUNTIME = /⟦t\d+⟧|字{12,}/;
// Rows, toasts, chips, tabs and titles: places of a line or a few.
const LINES = 'li, [role=row], [role=option], [role=listitem], [role=tab], [role=status], [role=alert], '
  + '[class*=toast], [class*=chip], [class*=title], h1, h2, h3, h4';
const BAD = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
const BREAKS = /[\n\t\r]/;
const JSON_TEXT = /^\s*(?:\{\s*"[^"]*"\s*:|\[\s*(?:\{|"[^"]*"\s*,))/;
const NEGATIVE = /(?:^|[\s(（：:，,])-\d+(?:\.\d+)?(?![\d:/\-])/;

// 1. Characters that must never reach the screen, and words that tell a value was not read.
// (The shown elements whose own text holds a runtime text are kept for their height, below.)
const runtimeHosts = new Set();
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  const text = t.nodeValue;
  if (!text || !text.trim()) continue;
  const host = t.parentElement;
  if (!host || host.closest('script, style, noscript, template') || !shown(host)) continue;
  if (STRICT && RUNTIME.test(text)) runtimeHosts.add(host);
  if (host.closest('textarea') && editable(host.closest('textarea'))) continue;
  const pre = /^pre/.test(getComputedStyle(host).whiteSpace) || !!host.closest('pre, textarea');
  // A line break outside preformatted text is a fault where the place is one line; in a Markdown text it is the
  // renderer's soft break, which a heading or a list item folds into a space.
  if (BAD.test(text) || (!pre && BREAKS.test(text) && host.closest(LINES) && !host.closest(MARKDOWN))) add(`hostile control character: ${name(host)}`);
  if (host.closest('input, textarea')) continue;
  if (text.includes('[object Object]')) add(`hostile [object Object]: ${name(host)}`);
  // An enum the page does not know (the hostile world's "unheard_of_…") shows as a neutral word of its own or not at all.
  if (STRICT && text.includes('unheard_of_')) add(`hostile unknown value shown as it came: ${name(host)}`);
  if (/\bundefined\b/.test(text)) add(`hostile undefined: ${name(host)}`);
  if (/\bNaN\b/.test(text)) add(`hostile NaN: ${name(host)}`);
  if (JSON_TEXT.test(text)) add(`hostile raw JSON: ${name(host)}`);
  if (NEGATIVE.test(text) && !host.closest(BODY)) add(`hostile negative count: ${name(host)}`);
  // Markup from the runtime: a plain text shows it as it was written; a Markdown text drops it, leaving nothing.
  if (/<\/?b>/.test(text) && host.closest(MARKDOWN) && !host.closest('pre, code')) add(`hostile markup left in Markdown: ${name(host)}`);
}
// ...and never becomes markup of the page.
for (const e of document.querySelectorAll('b')) {
  if (e.textContent === 'x' && shown(e)) add(`hostile markup rendered: ${name(e.parentElement || e)}`);
}
// Fields, the choice a closed list box shows (its options are laid out by no box of their own), and the names and
// tooltips of elements are read like text: an editor starts from the stored text as the user sees it, so what is
// saved is what was shown.
const readAsText = (what, e, value) => {
  const at = `${name(e)} "${value.replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '·').slice(0, 24)}"`;
  if (BAD.test(value)) add(`hostile control character in ${what}: ${at}`);
  if (value.includes('[object Object]')) add(`hostile [object Object] in ${what}: ${at}`);
  if (/\bundefined\b/.test(value)) add(`hostile undefined in ${what}: ${at}`);
  if (/\bNaN\b/.test(value)) add(`hostile NaN in ${what}: ${at}`);
  if (JSON_TEXT.test(value)) add(`hostile raw JSON in ${what}: ${at}`);
};
for (const e of document.querySelectorAll('input, textarea, select')) {
  const value = e.matches('select') ? (e.selectedOptions[0]?.text ?? '') : e.value;
  if (!value || !shown(e)) continue;
  // Without the strict measures a field the user edits holds the text as it came, and a field is read for its
  // characters alone.
  if (!STRICT) {
    if (!editable(e) && BAD.test(value)) add(`hostile control character in a field: ${name(e)} "${value.slice(0, 24)}"`);
    continue;
  }
  if (e.matches('[type=hidden], [type=file], [type=checkbox], [type=radio]')) continue;
  readAsText('a field', e, value);
}
for (const e of STRICT ? document.querySelectorAll('[title], [aria-label]') : []) {
  if (!shown(e)) continue;
  for (const attr of ['title', 'aria-label']) {
    const value = e.getAttribute(attr);
    if (value) readAsText(`the ${attr}`, e, value);
  }
}

// 2. Lines: rows, toasts, chips, tabs and titles are short. What a box shows of a text is what the nearest box
// that hides its overflow (an ellipsis, a clamp) holds of it: the share of the text's laid-out lines that falls
// inside that box (a wide character counts as one, as a narrow one does).
const clipOf = (text, root) => {
  for (let p = text.parentElement; p; p = p.parentElement) {
    if (/(hidden|clip)/.test(getComputedStyle(p).overflowX + getComputedStyle(p).overflowY)) return p;
    if (p === root) return null;
  }
  return null;
};
const shownLength = (e) => {
  let n = 0;
  const w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let t = w.nextNode(); t; t = w.nextNode()) {
    const length = t.data.replace(/\s+/g, ' ').trim().length;
    if (!length || !t.parentElement || !shown(t.parentElement) || t.parentElement.closest(BODY)) continue;
    const clip = clipOf(t, e);
    if (!clip) { n += length; continue; }
    const c = clip.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(t);
    let all = 0;
    let inside = 0;
    for (const r of range.getClientRects()) {
      all += r.width;
      if (r.top < c.bottom && r.bottom > c.top) inside += Math.max(0, Math.min(r.right, c.right) - Math.max(r.left, c.left));
    }
    n += all > 0 ? Math.ceil(length * inside / all) : 0;
  }
  return n;
};
for (const e of document.querySelectorAll(LINES)) {
  if (e.closest(BODY) || !shown(e)) continue;
  // A row that holds a list of its own (a group opened) is measured by its rows and its head, not as one.
  const rowish = 'li, [role=row], [role=option], [role=listitem]';
  if (e.matches(rowish) && e.querySelector(rowish)) continue;
  if (!(e.textContent || '').trim()) continue;
  // A box around one heading or title (a sheet's head) is measured by that heading, in the heading's own lines.
  const only = e.children.length === 1 ? e.children[0] : null;
  if (only && only.matches(LINES) && (only.textContent || '').trim() === (e.textContent || '').trim()) continue;
  if ((e.textContent || '').length > 300) {
    const length = shownLength(e);
    if (length > 300) { add(`hostile over 300 characters: ${name(e)} (${length})`); continue; }
  }
  const s = getComputedStyle(e);
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  const inner = e.getBoundingClientRect().height - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)
    - parseFloat(s.borderTopWidth) - parseFloat(s.borderBottomWidth);
  // A row of several blocks (a title over its subtitle) counts its title alone.
  const lines = e.matches('li, [role=row], [role=option], [role=listitem]') ? 0 : Math.round(inner / line);
  if (lines > 3) add(`hostile over three lines: ${name(e)} (${lines})`);
}

// How much of an element's height shows through the boxes around it that cut what overflows them (a clamp around
// a title and its inline subtitle): the lines a clamp hides are laid out, and counted in the element's own box.
const uncut = (e) => {
  const r = e.getBoundingClientRect();
  let top = r.top, bottom = r.bottom;
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
    if (!/hidden|clip/.test(getComputedStyle(p).overflowY)) continue;
    const b = p.getBoundingClientRect();
    top = Math.max(top, b.top + p.clientTop);
    bottom = Math.min(bottom, b.top + p.clientTop + p.clientHeight);
  }
  return Math.max(0, bottom - top);
};
// ...and an element whose own text holds a runtime text is at most six of its lines tall, outside the readers.
for (const e of runtimeHosts) {
  if (e.matches('textarea, select, option') || e.closest(READER)) continue;
  const s = getComputedStyle(e);
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  const height = Math.min(uncut(e), e.getBoundingClientRect().height - parseFloat(s.paddingTop || '0') - parseFloat(s.paddingBottom || '0')
    - parseFloat(s.borderTopWidth || '0') - parseFloat(s.borderBottomWidth || '0'));
  const lines = Math.round(height / line);
  if (lines > SIX) add(`hostile over six lines: ${name(e)} (${lines} lines, ${Math.round(height)} px)`);
}

// 3. Tags: each item's tag in its own row of a list only, and no row of a tagged list without one. A
// conversation's messages count as rows of one list. One item may show in two lists (a to-do on the start
// page's card and in the work panel).
const TAG = /⟦t\d+⟧/g;
const HAS_TAG = /⟦t\d+⟧/;
const ROW = 'li, [role=row], [role=option], [role=listitem], article.q-message';
const rows = [...document.querySelectorAll(ROW)].filter((r) => !r.parentElement?.closest(ROW) && !r.closest(BODY) && shown(r));
const listOf = (r) => (r.matches('article.q-message') && r.closest('.q-conversation-content')) || r.parentElement;
const where = new Map(); // list → tag → its rows
for (const r of rows) {
  if (!where.has(listOf(r))) where.set(listOf(r), new Map());
  const tags = where.get(listOf(r));
  for (const tag of new Set((r.textContent || '').match(TAG) || [])) tags.set(tag, [...(tags.get(tag) || []), r]);
}
for (const tags of where.values()) {
  for (const [tag, list] of tags) if (list.length > 1) add(`hostile tag in two rows: ${name(list[0])} / ${name(list[1])} ${tag}`);
}
// A row named by the last part of its text (a tool step by its path's last segment: what follows the "/" of the
// closing </b>) still shows its item's own text, without the tag that leads it.
const OWN_TEXT = (text) => HAS_TAG.test(text) || /(^|[^<])b>/.test(text);
const lists = new Set(rows.map((r) => r.parentElement));
for (const list of lists) {
  const mine = rows.filter((r) => r.parentElement === list);
  if (!mine.some((r) => HAS_TAG.test(r.textContent || ''))) continue;
  for (const r of mine) {
    if (!OWN_TEXT(r.textContent || '') && (r.textContent || '').trim()) add(`hostile row without its tag: ${name(r)}`);
  }
}

// 4. A screen that fell to its error boundary.
for (const e of document.querySelectorAll('[data-testid=slot-error]')) add(`hostile error boundary: ${e.dataset.slot || name(e)}`);
// ...its fallback shown anywhere, whichever boundary caught the fault.
const FALLBACK = '这部分内容没能显示出来。';
if (STRICT && (document.body.textContent || '').includes(FALLBACK)) {
  const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = w.nextNode(); t; t = w.nextNode()) {
    if (!t.data.includes(FALLBACK) || !t.parentElement || !shown(t.parentElement)) continue;
    const slot = t.parentElement.closest('[data-slot]');
    add(`hostile error boundary: ${slot ? slot.dataset.slot : name(t.parentElement.parentElement || t.parentElement)}`);
  }
}
if (!document.querySelector('.classic-frame, .upgrade-frame, [data-testid=login-screen]')) add('hostile error boundary: the page');
return out;
