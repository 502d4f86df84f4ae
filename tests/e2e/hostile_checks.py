"""Page checks for the hostile sample world, shared by the visual tour and the explorer.

In the hostile world (the stand-in's scenario `"hostile": true`) every text the
runtime hands over comes as a tag (⟦t17⟧), U+202E, its words, U+0007 U+0085 and
`<b>x</b>`; one item of each list is padded to 3,000 characters, one loses its
id, lists hold a null and counts come negative or fractional. What the page
shows of that must be clean. CHECKS (a function body for execute(); it returns
a list of findings, each starting with "hostile ") finds:
- a visible text node holding U+0000-U+001F (line breaks and tabs only in
  preformatted text), U+007F-U+009F, U+200E/F, U+202A-E or U+2066-9;
- a list row, toast, chip, tab or title over 300 characters or three lines
  (a scrolling detail or preview body is exempt);
- "[object Object]", "undefined", "NaN", raw JSON, a negative count, or the
  markup of a plain-text field shown as text;
- a tag that shows in two rows, or a row of a tagged list without a tag;
- a screen fallen to its error boundary.
"""

import json
import os

from smoke import wait_until

HOSTILE_SCENARIO = {"hostile": True}

CHECKS = r"""
const out = [];
const seen = new Set();
const add = (f) => { if (!seen.has(f)) { seen.add(f); out.push(f); } };
const shown = (e) => {
  for (let n = e; n && n.nodeType === 1; n = n.parentElement) {
    const s = getComputedStyle(n);
    if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
  }
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
};
const name = (e) => {
  const cls = e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).slice(0, 2).join('.') : '';
  const text = (e.textContent || '').replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '·').trim();
  return `${e.tagName.toLowerCase()}${cls} "${text.slice(0, 24)}"`;
};
// Bodies that scroll on their own and show a document or an answer as it is written.
const BODY = '.q-preview-body, [data-testid=minutes-body], pre, code, [class*=markdown], .q-answer, .q-answer-plain';
// Rows, toasts, chips, tabs and titles: places of a line or a few.
const LINES = 'li, [role=row], [role=option], [role=listitem], [role=tab], [role=status], [role=alert], '
  + '[class*=toast], [class*=chip], [class*=title], h1, h2, h3, h4';
const BAD = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
const BREAKS = /[\n\t\r]/;
const JSON_TEXT = /^\s*(?:\{\s*"[^"]*"\s*:|\[\s*(?:\{|"[^"]*"\s*,))/;
const NEGATIVE = /(?:^|[\s(（：:，,])-\d+(?:\.\d+)?(?![\d:/\-])/;

// 1. Characters that must never reach the screen, and words that tell a value was not read.
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  const text = t.nodeValue;
  if (!text || !text.trim()) continue;
  const host = t.parentElement;
  if (!host || host.closest('script, style, noscript, template') || !shown(host)) continue;
  const pre = /^pre/.test(getComputedStyle(host).whiteSpace) || !!host.closest('pre, textarea');
  // A line break outside preformatted text is a fault where the place is one line (a Markdown paragraph folds it).
  if (BAD.test(text) || (!pre && BREAKS.test(text) && host.closest(LINES))) add(`hostile control character: ${name(host)}`);
  if (host.closest('input, textarea')) continue;
  if (text.includes('[object Object]')) add(`hostile [object Object]: ${name(host)}`);
  if (/\bundefined\b/.test(text)) add(`hostile undefined: ${name(host)}`);
  if (/\bNaN\b/.test(text)) add(`hostile NaN: ${name(host)}`);
  if (JSON_TEXT.test(text)) add(`hostile raw JSON: ${name(host)}`);
  if (NEGATIVE.test(text) && !host.closest(BODY)) add(`hostile negative count: ${name(host)}`);
  if (/<\/?b>/.test(text) && !host.closest('pre, code')) add(`hostile markup shown: ${name(host)}`);
}
for (const e of document.querySelectorAll('input, textarea')) {
  if (!shown(e) || !e.value) continue;
  if (BAD.test(e.value)) add(`hostile control character in a field: ${name(e)} "${e.value.slice(0, 24)}"`);
}

// 2. Lines: rows, toasts, chips, tabs and titles are short.
for (const e of document.querySelectorAll(LINES)) {
  if (e.closest(BODY) || !shown(e)) continue;
  const text = (e.innerText || '').trim();
  if (!text) continue;
  if (text.length > 300) { add(`hostile over 300 characters: ${name(e)} (${text.length})`); continue; }
  const s = getComputedStyle(e);
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  const inner = e.getBoundingClientRect().height - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)
    - parseFloat(s.borderTopWidth) - parseFloat(s.borderBottomWidth);
  // A row of several blocks (a title over its subtitle) counts its title alone.
  const lines = e.matches('li, [role=row], [role=option], [role=listitem]') ? 0 : Math.round(inner / line);
  if (lines > 3) add(`hostile over three lines: ${name(e)} (${lines})`);
}

// 3. Tags: each item's tag in its own row only, and no row of a tagged list without one.
const TAG = /⟦t\d+⟧/g;
const HAS_TAG = /⟦t\d+⟧/;
const ROW = 'li, [role=row], [role=option], [role=listitem]';
const rows = [...document.querySelectorAll(ROW)].filter((r) => !r.parentElement?.closest(ROW) && !r.closest(BODY) && shown(r));
const where = new Map();
for (const r of rows) {
  for (const tag of new Set((r.textContent || '').match(TAG) || [])) {
    if (!where.has(tag)) where.set(tag, []);
    where.get(tag).push(r);
  }
}
for (const [tag, list] of where) if (list.length > 1) add(`hostile tag in two rows: ${name(list[0])} / ${name(list[1])} ${tag}`);
const lists = new Set(rows.map((r) => r.parentElement));
for (const list of lists) {
  const mine = rows.filter((r) => r.parentElement === list);
  if (!mine.some((r) => HAS_TAG.test(r.textContent || ''))) continue;
  for (const r of mine) {
    if (!HAS_TAG.test(r.textContent || '') && (r.textContent || '').trim()) add(`hostile row without its tag: ${name(r)}`);
  }
}

// 4. A screen that fell to its error boundary.
for (const e of document.querySelectorAll('[data-testid=slot-error]')) add(`hostile error boundary: ${e.dataset.slot || name(e)}`);
if (!document.querySelector('.classic-frame, .upgrade-frame, [data-testid=login-screen]')) add('hostile error boundary: the page');
return out;
"""


def write_hostile_scenario(app, workspace_of, account):
    """Turns the signed-in app's stand-in world hostile (its scenario file, read at each request) and reloads the
    page so that everything it shows comes from the hostile world."""
    workspace = wait_until("the runtime's workspace", lambda: workspace_of(app.home), timeout=60)
    path = os.path.join(workspace, "stand-in-scenario.json")
    scenario = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            scenario = json.load(f)
    scenario.update(HOSTILE_SCENARIO)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)
    app.execute("window.__quorHostileOld = true; location.reload(); return true;")
    # The reloaded page shows the signed-in frame, or the login screen when it signs in afresh (the login reply
    # itself hostile now); a page that falls to its error boundary shows neither.
    def landed():
        return app.execute("if (window.__quorHostileOld) return null;"
                           " if (document.querySelector('.classic-frame, .upgrade-frame')) return 'frame';"
                           " if (document.querySelector(\"[data-testid='login-screen']\")) return 'login';"
                           " return null;")
    try:
        where = wait_until("the reloaded page", landed, timeout=60, step=0.1)
    except AssertionError:
        body = app.execute("return (document.body && document.body.innerText || '').slice(0, 600);")
        raise AssertionError(f"hostile world: the reloaded page shows neither the frame nor the login screen: {body!r}")
    if where == "login":
        app.sign_in(account=account)
        wait_until("the signed-in page", lambda: app.find(".classic-frame, .upgrade-frame"), timeout=60, step=0.1)
