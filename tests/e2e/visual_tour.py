#!/usr/bin/python3
"""A tour of both UIs in the real webview, checking what Chromium cannot see.

    visual_tour.py QUOR_EXECUTABLE OUTPUT_FOLDER [UI/THEME[/WIDTH[/PART]] ...]

Signs in to each UI in each theme (or those named), visits a table of states
at the default and at the minimum window size, saves a PNG of each into
OUTPUT_FOLDER (grabbed from the X display) and checks each page from
computed styles and geometry, never from pixels:
- no visible button, select or text area keeps the engine's own grey,
  bevelled look (it also stays light in the dark theme);
- every open menu or pop-over is inside the window, under 480 px wide,
  within 8 px of the control that opened it and laid over the page, not
  into it;
- no visible label, tab, heading, button text or table cell is narrower than
  one character or wraps one character per line, no short control label
  breaks across lines, no line of text is cut through by a box lower than
  it, and no cut-off title keeps fewer than about three characters; no date
  or amount breaks across lines; an output's title keeps its row's room;
- the centre of every visible enabled control (button, link, field, tab,
  menu item, check box) in the top layer hits that control (nothing covers
  it);
- the sticky blocks of a scroller (bars kept in view while it moves) take
  no more than a third of its view together;
- every visible text reaches 4.5:1 against the background it is painted on
  (3:1 when large), and field edges and the focus indication 3:1 against
  what is around them (disabled controls and placeholders left out).
- no floating control or notice (fixed, absolute, or a sticky button) lies on
  the page's text or fields;
- cards in a conversation (recording, meeting) keep to the message column;
- every visible control lies inside the window and inside the boxes that clip
  it, or a box that scrolls can bring it into view;
- no text is laid out at one or two characters a line (a word of under four
  characters: at one);
- no column scrolls sideways, except a table, code and a row of chips;
- a head that folds a part shows whether it is open; a round mark stays
  round and a pill as wide as its words; a cut-off title keeps about six
  characters; a toolbar that wraps breaks between its groups;
- the state's main region (the radar, a list, a conversation, minutes, a
  preview body) keeps its stated share of the window's height (30 % unless
  the state says otherwise), and what answers the click that reached the
  state (a notice, an unfolded row's action) shows without scrolling.
A state lists what it shows on purpose, with the reason.
After each step the tour waits for the page to settle (nothing in the DOM
changing, no transition running), never a fixed time, and at the end it
prints where its time went.
Set QUOR_TOUR_ONLY to run only some sessions ("upgrade/dark classic/light/820").
With --axe the accessibility engine (axe_engine.py) runs in each state and on the
login screen instead of the page checks, and no picture is saved: its serious and
critical findings fail the state.
With --hostile the tour runs in the sample world's hostile mode (hostile_checks.py):
each UI's states in one app, light theme, and then the states that open what a
reply to an action replaces or adds (HOSTILE_STATES), with that module's checks
added, its own list of known findings, and the steps that find their targets
otherwise there (HOSTILE_STEPS). With --strict beside it (or QUOR_HOSTILE_STRICT=1
in the environment) the world's places read as they are turn hostile too, ids
bent among them (a row is then found by the start of its key), and the checks
add their strict measures (see hostile_checks.py); they still find a few
faults, so the hostile CTest entries run without it for now.
Runs inside tests/harness/desktop-run.
"""

import collections
import contextlib
import fnmatch
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Screen  # noqa: E402
import axe_engine  # noqa: E402
import hostile_checks  # noqa: E402
from objects import workspace_of  # noqa: E402
from recordings import pulse_server  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402
from x11_windows import app_windows, give_focus, viewable  # noqa: E402

SIZES = ((1440, 960), (820, 560))

# Where the tour's time goes, by kind: printed at the end.
SPENT = collections.Counter()


@contextlib.contextmanager
def spent(kind):
    start = time.monotonic()
    try:
        yield
    finally:
        SPENT[kind] += time.monotonic() - start

# Clicks a control by its accessible name or text; states are reached this way
# so that the tour reads like what a user does.
CLICK = """
const [want, loose] = arguments;
const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
const all = [...document.querySelectorAll('button, [role=button], [role=menuitem], [role=tab]')].filter(visible);
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim();
// `loose` (the hostile world, where a runtime text comes after its tag): a name holding the words will do.
const el = all.find((e) => name(e) === want) || all.find((e) => name(e).startsWith(want))
  || (loose ? all.find((e) => name(e).includes(want)) : undefined);
if (!el) return false;
el.scrollIntoView({ block: 'nearest' });
el.click();
return true;
"""

OPEN_FIRST = "const e = document.querySelector(arguments[0]); e?.focus(); e?.click(); return !!e;"

# What the page checks below share: whether an element is shown, and how a
# finding names it.
SHOWN = r"""
const visible = (e) => {
  const r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return false;
  const shut = e.closest('details:not([open])');
  if (shut && shut !== e && !e.closest('summary')) return false; // the body of a closed disclosure
  const s = getComputedStyle(e);
  return s.visibility !== 'hidden' && s.display !== 'none' && Number(s.opacity) > 0;
};
const label = (e) => `${e.tagName.toLowerCase()}${e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : ''} "${((e.getAttribute('aria-label') || e.textContent || '').trim()).slice(0, 24)}"`;
"""

# Page checks; each returns a list of findings.
CHECKS = SHOWN + r"""
const out = [];

// 1. The engine's own control look.
for (const e of document.querySelectorAll('button, select, textarea, input:not([type=hidden])')) {
  if (!visible(e)) continue;
  const s = getComputedStyle(e);
  const sides = ['Top', 'Right', 'Bottom', 'Left'];
  if (s.backgroundColor === 'rgb(192, 192, 192)' || sides.some((side) => ['outset', 'inset'].includes(s[`border${side}Style`]))) {
    out.push(`engine look: ${label(e)} (${s.backgroundColor}, ${s.borderTopStyle})`);
  }
}

// 2. Menus and pop-overs by their trigger.
const expanded = [...document.querySelectorAll('[aria-expanded=true]')].filter(visible);
for (const m of document.querySelectorAll('[role=menu], .q-popover')) {
  if (!visible(m)) continue;
  const name = m.getAttribute('aria-label');
  // Its trigger by name: an opened control, or the field it drops from (a search field opens no fold); else the one
  // opened control, where the page has only one.
  const named = name ? expanded.find((t) => t.getAttribute('aria-label') === name)
    ?? [...document.querySelectorAll('input, textarea, button, [role=combobox]')].find((t) => !m.contains(t) && visible(t) && t.getAttribute('aria-label') === name)
    : null;
  const trigger = named ?? (expanded.length === 1 ? expanded[0] : null);
  const r = m.getBoundingClientRect();
  if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) out.push(`menu outside the window: ${label(m)}`);
  if (r.width >= 480) out.push(`menu ${Math.round(r.width)} px wide: ${label(m)}`);
  let layered = false;
  for (let e = m; e && e !== document.body && !(trigger && e.contains(trigger)); e = e.parentElement) {
    if (['absolute', 'fixed'].includes(getComputedStyle(e).position)) { layered = true; break; }
  }
  if (!layered) out.push(`menu laid out in the page, not over it: ${label(m)}`);
  if (trigger && !m.contains(trigger)) {
    const t = trigger.getBoundingClientRect();
    const dx = Math.max(t.left - r.right, r.left - t.right, 0);
    const dy = Math.max(t.top - r.bottom, r.top - t.bottom, 0);
    if (dx > 8 || dy > 8) out.push(`menu ${Math.round(Math.max(dx, dy))} px from its trigger: ${label(m)}`);
  }
}

// 3. Labels and titles squeezed to nothing or to one character per line.
for (const e of document.querySelectorAll('button, [role=tab], label, h1, h2, h3, h4, th, td')) {
  if (!visible(e)) continue;
  const text = (e.textContent || '').trim();
  if ([...text].length < 2) continue;
  const r0 = e.getBoundingClientRect();
  if (r0.width <= 1 || r0.height <= 1) continue; // read by screen readers only
  const s = getComputedStyle(e);
  const size = parseFloat(s.fontSize);
  const r = e.getBoundingClientRect();
  const inner = r.width - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth);
  const line = parseFloat(s.lineHeight) || size * 1.4;
  if (inner < size * 0.9) out.push(`narrower than a character: ${label(e)} (${Math.round(inner)} px)`);
  else if (inner < size * 1.9 && r.height >= line * 1.9 && !e.querySelector('svg')) out.push(`one character per line: ${label(e)}`);
}

// A date, time or amount broken across lines.
for (const e of document.querySelectorAll('td, th, time, span, dd')) {
  const text = (e.textContent || '').trim();
  if (!/^\d[\d,.:/\-]{3,}( \d[\d:]{3,})?$/.test(text) || !visible(e)) continue; // a date, a time, both, an amount
  const range = document.createRange();
  range.selectNodeContents(e);
  const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
  if (tops.size > 1) out.push(`broken across lines: ${label(e)}`);
}

// A short label (a button's, tab's or header cell's few words) broken across lines:
// it has the room to keep together, or is cut with an ellipsis.
for (const e of document.querySelectorAll('button, [role=tab], th')) {
  if (!visible(e) || [...(e.textContent || '').trim()].length > 20) continue; // a card's or a row's sentences may wrap
  const words = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let n = words.nextNode(); n; n = words.nextNode()) {
    const text = n.data.trim();
    const count = [...text].length;
    if (count < 2 || count > 13) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    if (tops.size > 1) { out.push(`label broken across lines: ${label(e)} ("${text}")`); break; }
  }
}

// A line of text cut through: a box that hides its overflow, lower than its own line.
for (const e of document.querySelectorAll('body *')) {
  if (![...e.childNodes].some((n) => n.nodeType === 3 && n.data.trim())) continue;
  const s = getComputedStyle(e);
  if (!/(hidden|clip)/.test(s.overflowY) || !visible(e) || e.clientWidth <= 1 || e.clientHeight <= 1) continue; // 1 px: read by screen readers only
  const line = Math.min(parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.2, e.scrollHeight);
  if (e.clientHeight < line * 0.9) out.push(`cut through its line: ${label(e)} (${e.clientHeight} of ${Math.round(line)} px)`);
}

// An output's title keeps its row's room: nothing beside it (its provenance) squeezes it.
for (const row of document.querySelectorAll('.q-output-row')) {
  const title = row.querySelector('.q-output-main strong');
  if (!title || !visible(title) || title.scrollWidth <= title.clientWidth + 1) continue;
  if (title.clientWidth < row.clientWidth * 0.5) out.push(`title squeezed in its row: ${label(title)} (${title.clientWidth} of ${row.clientWidth} px)`);
}

// A label's text touching the field it names.
for (const l of document.querySelectorAll('label')) {
  const f = l.querySelector('select, input:not([type=checkbox], [type=radio], [type=hidden]), textarea');
  if (!f || !visible(l) || !visible(f)) continue;
  const words = [...l.childNodes].filter((n) => n.nodeType === 3 && n.data.trim());
  if (!words.length) continue;
  const range = document.createRange();
  range.selectNodeContents(words[0]);
  const t = [...range.getClientRects()].pop(), fr = f.getBoundingClientRect();
  if (!t || Math.abs((t.top + t.bottom) / 2 - (fr.top + fr.bottom) / 2) > fr.height / 2) continue; // the field is on a line of its own
  const gap = fr.left >= t.right - 1 ? fr.left - t.right : t.left - fr.right;
  if (gap < 4) out.push(`label touches its field: ${label(l)} (${Math.round(gap)} px)`);
}

// A line of facts ("a · b · c"): each fact stays whole, the line breaks between them.
for (const e of document.querySelectorAll('span')) {
  if (!visible(e) || e.children.length > 12) continue;
  const text = e.textContent || '';
  if (!text.includes(' · ') || [...text].length > 80 || e.querySelector('p, div, li')) continue;
  if ([...e.children].some((c) => (c.textContent || '').includes(' · '))) continue; // the innermost line only
  const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  let pos = 0;
  const at = (i) => { for (const n of nodes) { if (i <= n.data.length) return [n, i]; i -= n.data.length; } return null; };
  for (const item of text.split(' · ')) {
    const from = at(pos + item.length - item.trimStart().length), to = at(pos + item.trimEnd().length);
    pos += item.length + 3;
    if (!from || !to || [...item.trim()].length < 2 || [...item.trim()].length > 16) continue; // a sentence or a title may wrap
    const range = document.createRange();
    range.setStart(...from);
    range.setEnd(...to);
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    if (tops.size > 1) { out.push(`fact broken across lines: ${label(e)} ("${item.trim()}")`); break; }
  }
}

// A dialog shows its title once.
for (const d of document.querySelectorAll('[role=dialog]')) {
  if (!visible(d)) continue;
  const heads = [...d.querySelectorAll('h1, h2, h3, h4')].filter((h) => visible(h) && h.getBoundingClientRect().width > 1) // 1 px: the name read by screen readers.map((h) => (h.textContent || '').trim()).filter(Boolean);
  const twice = heads.find((h, i) => heads.indexOf(h) !== i);
  if (twice) out.push(`title shown twice: ${label(d)} ("${twice}")`);
}

// A cut-off title (ellipsis) that keeps fewer than about three characters.
for (const e of document.querySelectorAll('body *')) {
  if (e.scrollWidth <= e.clientWidth + 1 || [...(e.textContent || '').trim()].length < 4) continue;
  const s = getComputedStyle(e);
  if (s.textOverflow !== 'ellipsis' || !visible(e)) continue;
  if (e.clientWidth < parseFloat(s.fontSize) * 3.5) out.push(`cut to under three characters: ${label(e)} (${e.clientWidth} px)`);
}

// 4. Controls nothing covers, in the top layer (a modal dialog when one is open):
// at the centre of each, the page hits the control itself or something inside it.
const dialogs = [...document.querySelectorAll('[role=dialog][aria-modal=true], .q-modal')].filter(visible);
const layer = dialogs.length ? dialogs[dialogs.length - 1] : document;
const overlays = [...document.querySelectorAll('[role=menu], [role=listbox], .q-popover, .q-toast, .c-search-drop, .u-picker')].filter(visible);
const CONTROLS = 'button, a[href], input:not([type=hidden]), select, textarea, summary, [role=button], [role=tab], [role=menuitem], [role=checkbox], [role=radio], [role=switch], [role=option]';
for (const b of layer.querySelectorAll(CONTROLS)) {
  if (!visible(b) || b.disabled || b.closest('[inert]')) continue; // inert: under a sheet, on purpose out of reach
  if (getComputedStyle(b).pointerEvents === 'none') continue; // not meant to be clicked
  if (overlays.some((o) => !o.contains(b))) continue; // an open menu may cover the page under it
  // A link broken across lines: the centre of its first line.
  const rects = b.getClientRects();
  const r = rects.length > 1 ? rects[0] : b.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
  // Scrolled out of its own scroller: not on screen, nothing to hit.
  let clipped = false;
  for (let p = b.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (/(auto|scroll|hidden|clip)/.test(s.overflow + s.overflowX + s.overflowY)) {
      const pr = p.getBoundingClientRect();
      if (x < pr.left || x >= pr.right || y < pr.top || y >= pr.bottom) { clipped = true; break; }
    }
  }
  if (clipped) continue;
  const hit = document.elementFromPoint(x, y);
  // Rows scrolled under a sticky bar (the question box) are not covered by a fault.
  let sticky = false;
  for (let p = hit; p; p = p.parentElement) if (getComputedStyle(p).position === 'sticky') { sticky = true; break; }
  // A preview sheet's body lies over the list it was opened from, by design (its header does not).
  const sheetBody = hit?.closest('.q-preview-body');
  if (sheetBody && !sheetBody.contains(b)) continue;
  // A label over its own field (a drawn check box) passes the click on.
  if (hit?.closest('label') && hit.closest('label').control === b) continue;
  if (hit && hit !== b && !b.contains(hit) && !sticky) out.push(`covered: ${label(b)} by ${label(hit)}`);
}

// Sticky blocks (kept in view while their scroller moves: a head, a question
// box) take at most a third of the view they stick in, together, so that the
// content under them keeps the room to be read.
const stuck = new Map(); // scroller -> { view, spans: [[top, bottom]], blocks }
for (const e of document.querySelectorAll('body *')) {
  if (getComputedStyle(e).position !== 'sticky' || !visible(e) || e.closest('[inert]')) continue;
  if ([...stuck.values()].some((v) => v.blocks.some((o) => o.contains(e)))) continue; // inside a counted one
  let scroller = e.parentElement;
  while (scroller && scroller !== document.body && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  if (!scroller) scroller = document.body;
  // A box that does not scroll down (a table's sideways scroller) hides nothing under its bars.
  const box = scroller === document.body ? document.scrollingElement : scroller;
  if (box.scrollHeight <= box.clientHeight + 1) continue;
  const sr = scroller !== document.body ? scroller.getBoundingClientRect() : { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const view = { left: Math.max(sr.left, 0), top: Math.max(sr.top, 0), right: Math.min(sr.right, innerWidth), bottom: Math.min(sr.bottom, innerHeight) };
  const er = e.getBoundingClientRect();
  const w = Math.min(er.right, view.right) - Math.max(er.left, view.left);
  const top = Math.max(er.top, view.top), bottom = Math.min(er.bottom, view.bottom);
  // A bar across its view; a column kept beside the content (narrower than half the view) is not a bar.
  if (w <= 0 || bottom <= top || w < (view.right - view.left) / 2) continue;
  if (!stuck.has(scroller)) stuck.set(scroller, { view, spans: [], blocks: [] });
  const entry = stuck.get(scroller);
  entry.spans.push([top, bottom]);
  entry.blocks.push(e);
}
for (const { view, spans, blocks } of stuck.values()) {
  spans.sort((x, y) => x[0] - y[0]);
  let taken = 0, end = -Infinity;
  for (const [top, bottom] of spans) {
    if (bottom <= end) continue;
    taken += bottom - Math.max(top, end);
    end = bottom;
  }
  const height = view.bottom - view.top;
  if (taken > height / 3 + 0.5) out.push(`sticky blocks take ${Math.round(taken)} of ${Math.round(height)} px: ${blocks.map(label).join(', ')}`);
}

// 5. Floating controls and notices (fixed or absolute, or a button kept in view
// by sticky) lying on the page's text or fields.
const floating = [...document.querySelectorAll('body *')].filter((e) => {
  const p = getComputedStyle(e).position;
  return (p === 'fixed' || p === 'absolute' || (p === 'sticky' && e.tagName === 'BUTTON')) && visible(e) && !e.querySelector('[role=dialog]')
    && !e.closest('[role=menu], [role=dialog], [role=tooltip], [role=listbox], .q-popover, .q-toast, .c-search-drop, [data-radix-popper-content-wrapper]');
}).filter((e, _i, all) => !all.some((o) => o !== e && o.contains(e)));
// A text line as far as it shows: an ellipsis or a scroller cuts it at its box.
const clipped = (el, r) => {
  let [l, t, rr, b] = [r.left, r.top, r.right, r.bottom];
  for (let p = el, i = 0; p && p !== document.body && i < 6; p = p.parentElement, i++) {
    const ps = getComputedStyle(p);
    if (!/(hidden|clip|auto|scroll)/.test(ps.overflow + ps.overflowX + ps.overflowY)) continue;
    const pr = p.getBoundingClientRect();
    l = Math.max(l, pr.left); t = Math.max(t, pr.top); rr = Math.min(rr, pr.right); b = Math.min(b, pr.bottom);
  }
  return rr - l > 0 && b - t > 0 ? { left: l, top: t, right: rr, bottom: b, width: rr - l, height: b - t } : null;
};
const lines = [];
for (const e of document.querySelectorAll('body *')) {
  for (const n of e.childNodes) {
    if (n.nodeType !== 3 || !n.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    if (e.closest('[inert]')) continue; // under a sheet, on purpose out of reach
    for (const r of range.getClientRects()) {
      const c = clipped(e, r);
      if (c) lines.push([e, c]);
    }
  }
  if (['INPUT', 'TEXTAREA', 'SELECT'].includes(e.tagName) && visible(e) && !e.closest('[inert]')) lines.push([e, e.getBoundingClientRect()]);
}
for (const f of floating) {
  const fr = f.getBoundingClientRect();
  for (const [t, tr] of lines) {
    if (f.contains(t)) continue;
    const x0 = Math.max(fr.left, tr.left), x1 = Math.min(fr.right, tr.right), y0 = Math.max(fr.top, tr.top), y1 = Math.min(fr.bottom, tr.bottom);
    if (x1 - x0 < 4 || y1 - y0 < 4) continue;
    const on = document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2);
    if (!on || !f.contains(on)) continue;
    // Text that something else hides there anyway (a sticky bar the float sits on) is not covered by the float.
    const keep = f.style.visibility;
    f.style.visibility = 'hidden';
    const under = document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2);
    f.style.visibility = keep;
    if (under && under !== t && !t.contains(under) && !under.contains(t)) continue;
    out.push(`covers text: ${label(f)} over ${label(t)}`);
    break;
  }
}

// 6. Cards in a conversation keep to the message column.
for (const scroll of document.querySelectorAll('.q-conversation-scroll')) {
  if (!visible(scroll)) continue;
  const s = getComputedStyle(scroll);
  const r = scroll.getBoundingClientRect();
  const left = r.left + parseFloat(s.paddingLeft) - 1, right = r.right - parseFloat(s.paddingRight) + 1;
  for (const card of scroll.closest('.q-conv').querySelectorAll('.q-rec-conversation, .u-rec-card')) {
    if (!visible(card)) continue;
    const c = card.getBoundingClientRect();
    if (c.left < left || c.right > right) out.push(`card wider than the messages: ${label(card)} (${Math.round(c.left)}-${Math.round(c.right)} against ${Math.round(left)}-${Math.round(right)})`);
  }
}

// 7. Contrast, from computed colours: each visible text against the background
// it is painted on (its own and its ancestors' backgrounds composited down to
// the first opaque one, with opacity), 4.5:1 and 3:1 for large text; the
// borders of fields and the focus ring 3:1 against what is next to them.
// Disabled controls and placeholders are left out, as the guidelines say.
const styles = new Map();
const cs = (e) => { let st = styles.get(e); if (!st) styles.set(e, st = getComputedStyle(e)); return st; };
const rgba = (c) => {
  const m = /rgba?\(([^)]+)\)/.exec(c || '');
  if (!m) return [0, 0, 0, 0];
  const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
};
const over = (top, under) => { // both [r, g, b, a], not premultiplied
  const a = top[3] + under[3] * (1 - top[3]);
  if (a === 0) return [0, 0, 0, 0];
  const mix = (i) => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / a;
  return [mix(0), mix(1), mix(2), a];
};
const lum = (c) => {
  const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
};
const ratio = (a, b) => { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
const hex = (c) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
// What a pixel of `paint` inside `el` (drawn over el's own background) ends up as on screen.
const painted = (el, paint) => {
  let px = paint ? over(paint, rgba(cs(el).backgroundColor)) : rgba(cs(el).backgroundColor);
  for (let e = el; e; e = e.parentElement) {
    const s = cs(e);
    if (e !== el) px = over(px, rgba(s.backgroundColor));
    const o = Number(s.opacity);
    if (o < 1) px = [px[0], px[1], px[2], px[3] * o];
    if (px[3] >= 0.999) { // opaque; the rest of the stack is hidden, unless a later opacity lets it through
      let rest = 1;
      for (let p = e.parentElement; p; p = p.parentElement) rest *= Number(cs(p).opacity);
      if (rest >= 0.999) return px;
    }
  }
  return over(px, [255, 255, 255, 1]);
};
const exempt = (e) => e.closest(':disabled, [aria-disabled=true], [inert], svg, select, option, [aria-hidden=true]');
const onTop = (el, x, y) => {
  const hit = document.elementFromPoint(x, y);
  return !hit || hit === el || el.contains(hit) || hit.contains(el);
};
const inView = (el, r) => {
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = cs(p);
    if (/(auto|scroll|hidden|clip)/.test(s.overflow + s.overflowX + s.overflowY)) {
      const pr = p.getBoundingClientRect();
      if (x < pr.left || x >= pr.right || y < pr.top || y >= pr.bottom) return false;
    }
  }
  return onTop(el, x, y);
};
const seen = new Set();
const report = (text) => { if (!seen.has(text)) { seen.add(text); out.push(text); } };
const walker = document.createTreeWalker(layer === document ? document.body : layer, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (!n.data.trim()) continue;
  const el = n.parentElement;
  if (!el || exempt(el) || !visible(el)) continue;
  const range = document.createRange();
  range.selectNodeContents(n);
  const r = [...range.getClientRects()].find((q) => q.width >= 2 && q.height >= 2);
  if (!r || !inView(el, r)) continue;
  const s = cs(el);
  const colour = rgba(s.color);
  if (colour[3] === 0) continue;
  const size = parseFloat(s.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
  const fg = painted(el, colour), bg = painted(el, null);
  const got = ratio(fg, bg), need = large ? 3 : 4.5;
  if (got < need - 0.005) report(`contrast ${got.toFixed(2)}:1 < ${need}: ${label(el)} (${hex(fg)} on ${hex(bg)})`);
}
// Field values (not a text node) and field borders.
const fields = [...layer.querySelectorAll('input:not([type=hidden], [type=checkbox], [type=radio], [type=range], [type=file], [type=color]), select, textarea')];
for (const f of fields) {
  if (!visible(f) || f.disabled) continue;
  const r = f.getBoundingClientRect();
  if (!inView(f, r)) continue;
  const s = cs(f);
  if (f.value) {
    const fg = painted(f, rgba(s.color)), bg = painted(f, null);
    const got = ratio(fg, bg);
    if (got < 4.5 - 0.005) report(`contrast ${got.toFixed(2)}:1 < 4.5: ${label(f)} value (${hex(fg)} on ${hex(bg)})`);
  }
  // The boundary: its own border, or failing that its own fill, against the ground around it;
  // a field without either takes the box around it (a composer's frame).
  let box = f, bounded = false;
  for (let i = 0; box && i < 3 && !bounded; i++, box = box.parentElement) {
    const bs = cs(box);
    const border = ['Top', 'Right', 'Bottom', 'Left'].some((side) => parseFloat(bs[`border${side}Width`]) > 0 && bs[`border${side}Style`] !== 'none' && rgba(bs[`border${side}Color`])[3] > 0);
    const around = box.parentElement ? painted(box.parentElement, null) : [255, 255, 255, 1];
    if (border) {
      const side = ['Top', 'Right', 'Bottom', 'Left'].find((d) => parseFloat(bs[`border${d}Width`]) > 0 && bs[`border${d}Style`] !== 'none');
      const edge = painted(box, rgba(bs[`border${side}Color`]));
      const got = ratio(edge, around);
      if (got < 3 - 0.005) report(`boundary ${got.toFixed(2)}:1 < 3: ${label(f)} (border ${hex(edge)} on ${hex(around)})`);
      bounded = true;
    } else if (ratio(painted(box, null), around) >= 3) bounded = true;
  }
  if (!bounded) report(`boundary: nothing marks the edge of ${label(f)}`);
}
// The focus ring, on the first field that takes focus here (every control draws the same ring).
const menuOpen = [...document.querySelectorAll('[role=menu]')].some(visible);
// A field under a layer that makes the page inert takes no focus at all: the layer's own fields are probed.
const probe = menuOpen ? null : fields.find((f) => visible(f) && !f.disabled && !f.readOnly && !f.closest('[inert]') && inView(f, f.getBoundingClientRect()));
if (probe) {
  const before = document.activeElement;
  const frames = [probe, probe.parentElement, probe.parentElement?.parentElement].filter(Boolean);
  // Read fresh each time: the cached styles are those of the page as it was.
  const look = () => frames.map((e) => { const t = getComputedStyle(e); return `${t.borderTopColor} ${t.boxShadow} ${t.outlineStyle}`; }).join('|');
  // The field the user typed in has the focus already: its look without it comes first.
  if (before === probe) probe.blur();
  const unfocused = look();
  probe.focus({ preventScroll: true });
  const s = getComputedStyle(probe);
  if (s.outlineStyle === 'none' && look() === unfocused) report(`boundary: nothing shows the focus on ${label(probe)}`);
  if (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) {
    const around = painted(probe.parentElement ?? probe, null);
    const ring = painted(probe.parentElement ?? probe, rgba(s.outlineColor));
    const got = ratio(ring, around);
    if (got < 3 - 0.005) report(`boundary ${got.toFixed(2)}:1 < 3: focus ring of ${label(probe)} (${hex(ring)} on ${hex(around)})`);
  }
  if (before && before !== document.body) before.focus({ preventScroll: true }); else probe.blur();
}
return out;
"""


# Layout checks: where the composer, the message column and sticky bars sit.
# Each returns a list of findings, like CHECKS.
LAYOUT_CHECKS = r"""
const out = [];
const shown = (e) => {
  const r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return false;
  const s = getComputedStyle(e);
  return s.visibility !== 'hidden' && s.display !== 'none';
};
const label = (e) => `${e.tagName.toLowerCase()}${e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : ''}`;
const modal = [...document.querySelectorAll('[role=dialog], [aria-modal=true]')].some(shown);
const reading = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--q-reading-width')) || 0;

// The main composer (the start page's, the home's, a conversation's) lies inside the window.
for (const box of document.querySelectorAll('[data-testid=composer-box]')) {
  if (!shown(box) || box.closest('.q-detail-composer')) continue;
  const r = box.getBoundingClientRect();
  if (r.top < -1 || r.bottom > window.innerHeight + 1) {
    out.push(`composer outside the window: ${label(box)} (${Math.round(r.top)}-${Math.round(r.bottom)} of ${window.innerHeight})`);
  }
}

// The message column and the composer keep to the reading width.
if (reading > 0) {
  for (const scroll of document.querySelectorAll('.q-conversation-scroll')) {
    if (!shown(scroll)) continue;
    const s = getComputedStyle(scroll);
    const column = scroll.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    if (column > reading + 1) out.push(`message column wider than the reading width: ${Math.round(column)} px > ${reading} px`);
  }
  for (const box of document.querySelectorAll('.q-conv [data-testid=composer-box]')) {
    if (shown(box) && box.getBoundingClientRect().width > reading + 1) {
      out.push(`composer wider than the reading width: ${Math.round(box.getBoundingClientRect().width)} px > ${reading} px`);
    }
  }
}

// Nothing in the page's flow paints over a sticky bar: what shows at points
// across the bar is the bar itself (or a menu, dialog, tooltip or toast laid over it).
if (!modal) {
  for (const bar of document.querySelectorAll('body *')) {
    if (getComputedStyle(bar).position !== 'sticky' || !shown(bar)) continue;
    const r = bar.getBoundingClientRect();
    if (r.bottom <= 0 || r.top >= window.innerHeight) continue;
    const y = Math.min(Math.max(r.top + r.height / 2, 1), window.innerHeight - 2);
    for (const f of [0.1, 0.3, 0.5, 0.7, 0.9]) {
      const x = r.left + r.width * f;
      const hit = document.elementFromPoint(x, y);
      if (!hit || bar.contains(hit) || hit.contains(bar)) continue;
      if (hit.closest('[role=menu], [role=dialog], [role=tooltip], [role=listbox], [role=status], [role=alert], .q-toast')) continue;
      // A floating control (fixed or absolute) is the floating checks' concern; here it is the page's own flow, or another sticky bar.
      let floating = false;
      for (let e = hit; e && e !== document.body && !floating; e = e.parentElement) {
        const p = getComputedStyle(e).position;
        floating = ['fixed', 'absolute'].includes(p) || (p === 'sticky' && e.matches('button'));
      }
      if (floating) continue;
      out.push(`painted over a sticky bar: ${label(hit)} over ${label(bar)} at ${Math.round(x)},${Math.round(y)}`);
      break;
    }
  }
}
return out;
"""


# Checks on what the engine draws by itself and on the theme reaching every
# surface; each returns a list of findings. Run beside CHECKS on every state.
ENGINE_CHECKS = SHOWN + r"""
const out = [];
const dark = document.documentElement.dataset.theme === 'dark';
const appearance = (s) => s.webkitAppearance || s.appearance || '';

// The engine's own part of a control (a spin button, a search field's cancel
// glyph, a disclosure triangle) shows unless a rule that applies to the
// element hides it: look for one in the sheets.
const hiders = [];
const collect = (rules) => {
  for (const r of rules) {
    if (r.cssRules && !r.selectorText) collect(r.cssRules);
    if (!r.selectorText || !r.style) continue;
    const gone = r.style.display === 'none' || r.style.webkitAppearance === 'none' || r.style.appearance === 'none' || r.style.visibility === 'hidden';
    if (gone) for (const sel of r.selectorText.split(',')) hiders.push(sel.trim());
  }
};
for (const sheet of document.styleSheets) { try { collect(sheet.cssRules); } catch (_e) { /* another origin */ } }
const hidden = (e, part) => hiders.some((sel) => {
  const at = sel.indexOf(part);
  if (at < 0) return false;
  const host = sel.slice(0, at).replace(/^:where\((.*)\)$/, '$1').trim() || '*';
  try { return e.matches(host); } catch (_e) { return false; }
});
for (const e of document.querySelectorAll('input[type=number]')) {
  if (visible(e) && !hidden(e, '::-webkit-inner-spin-button')) out.push(`engine spin buttons: ${label(e)}`);
}
for (const e of document.querySelectorAll('input[type=search]')) {
  if (visible(e) && !hidden(e, '::-webkit-search-cancel-button')) out.push(`engine cancel glyph: ${label(e)}`);
}
for (const e of document.querySelectorAll('summary')) {
  if (!visible(e)) continue;
  const s = getComputedStyle(e);
  if ((s.display === 'list-item' && s.listStyleType !== 'none') || !hidden(e, '::-webkit-details-marker')) out.push(`engine disclosure triangle: ${label(e)}`);
}

// Check boxes and radios drawn by the engine stay white in the dark theme.
for (const e of document.querySelectorAll('input[type=checkbox], input[type=radio]')) {
  if (!visible(e)) continue;
  const s = getComputedStyle(e);
  if (dark && (appearance(s) !== 'none' || s.backgroundColor === 'rgb(255, 255, 255)')) out.push(`engine ${e.type} in the dark theme: ${label(e.closest('label') || e)}`);
}

// Text in a chart takes the theme's colour and font, and stays inside its chart.
const themeFont = getComputedStyle(document.body).fontFamily;
const probe = document.createElement('span');
document.body.append(probe);
const inks = ['--q-text', '--q-muted'].map((v) => { probe.style.color = `var(${v})`; return getComputedStyle(probe).color; });
probe.remove();
for (const t of document.querySelectorAll('svg text')) {
  if (!visible(t) || t.closest('[data-testid^=pptx]')) continue; // a document's own drawing
  const s = getComputedStyle(t);
  const fill = s.fill.startsWith('rgb') ? s.fill : s.color;
  if (!inks.includes(fill)) out.push(`chart text not in the theme's colour: ${label(t)} (${fill})`);
  if (s.fontFamily !== themeFont) out.push(`chart text not in the theme's font: ${label(t)} (${s.fontFamily})`);
  const svg = t.ownerSVGElement, r = t.getBoundingClientRect(), b = svg.getBoundingClientRect();
  if (r.left < b.left - 0.5 || r.right > b.right + 0.5 || r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5) out.push(`chart text cut by its chart: ${label(t)}`);
}

// An icon alone in its control sits in its middle and inside it.
for (const b of document.querySelectorAll('button, [role=button]')) {
  if (!visible(b) || (b.textContent || '').trim()) continue;
  const icons = [...b.querySelectorAll('svg')].filter(visible);
  if (icons.length !== 1) continue;
  const s = getComputedStyle(b), r = b.getBoundingClientRect(), i = icons[0].getBoundingClientRect();
  const left = r.left + parseFloat(s.borderLeftWidth), right = r.right - parseFloat(s.borderRightWidth);
  const top = r.top + parseFloat(s.borderTopWidth), bottom = r.bottom - parseFloat(s.borderBottomWidth);
  const dx = (i.left + i.right) / 2 - (left + right) / 2, dy = (i.top + i.bottom) / 2 - (top + bottom) / 2;
  if (i.left < r.left - 0.5 || i.right > r.right + 0.5 || i.top < r.top - 0.5 || i.bottom > r.bottom + 0.5) out.push(`icon outside its control: ${label(b)}`);
  else if (Math.abs(dx) > 1.5 || Math.abs(dy) > 1.5) out.push(`icon off the middle of its control: ${label(b)} (${dx.toFixed(1)}, ${dy.toFixed(1)} px)`);
  // A round control (a radius of half its side) is as wide as it is high.
  const round = parseFloat(s.borderTopLeftRadius) >= Math.min(r.width, r.height) / 2 - 0.5;
  if (round && Math.abs(r.width - r.height) > 1) out.push(`round control is an oval: ${label(b)} (${Math.round(r.width)}×${Math.round(r.height)})`);
}

// An icon and its label in one control keep a gap ("▷播放录音" reads as one word).
for (const b of document.querySelectorAll('button')) {
  if (!visible(b)) continue;
  const icon = [...b.children].find((c) => c.tagName.toLowerCase() === 'svg' && visible(c));
  const text = [...b.childNodes].find((n) => n.nodeType === 3 && n.data.trim());
  if (!icon || !text) continue;
  const range = document.createRange();
  range.selectNodeContents(text);
  const t = range.getBoundingClientRect(), i = icon.getBoundingClientRect();
  const gap = t.left >= i.right - 1 ? t.left - i.right : i.left - t.right;
  if (Math.abs((t.top + t.bottom) / 2 - (i.top + i.bottom) / 2) < t.height && gap < 3) out.push(`icon touches its label: ${label(b)} (${gap.toFixed(1)} px)`);
}

// A destructive action confirmed in a dialog looks destructive.
const probeDanger = document.createElement('span');
probeDanger.style.color = 'var(--q-danger)';
document.body.append(probeDanger);
const danger = getComputedStyle(probeDanger).color;
probeDanger.remove();
for (const b of document.querySelectorAll('[role=dialog] button, .q-modal button, [role=alertdialog] button')) {
  const text = (b.textContent || '').trim();
  if (!visible(b) || !/^(确认)?(删除|移除|丢弃|放弃|取消录音|确定删除)/.test(text)) continue;
  if (getComputedStyle(b).backgroundColor !== danger) out.push(`destructive action looks ordinary: ${label(b)}`);
}

// A native tooltip (GTK's own black box) where the tooltip component belongs.
for (const e of document.querySelectorAll('[title]')) {
  if (visible(e) && e.getAttribute('title') && !e.closest('svg, iframe') && e.tagName !== 'IFRAME') out.push(`engine tooltip: ${label(e)} ("${e.getAttribute('title').slice(0, 24)}")`);
}

// The interface's own words are Chinese, apart from the names it gives in
// Latin; data (answers, titles, file and product names) is left out.
const LATIN_OK = /^(Attention|Radar|Morvane|Plans|Speaker|Token|token|SKILL|Skill|Tool|ESC|QUOR|Quor|Tessivo|PMO|Lark|Obsidian|PDF|PPT|PPTX|Markdown|markdown|CSV|AI|ID|URL|S2M|TQ19|OK)$/;
const own = 'button, [role=tab], [role=menuitem], label, th, h1, h2, h3, h4, legend, summary, dt, figcaption';
const data = '.q-answer-body, .q-markdown, .q-message, .q-preview-body, [data-key], [data-testid*=title], .q-session, .q-rec-title, td, dd, input, textarea';
const words = (text) => (text.match(/[A-Za-z][A-Za-z'-]+/g) || []).filter((w) => !LATIN_OK.test(w));
const latin = new Set();
for (const e of document.querySelectorAll(own)) {
  if (!visible(e) || e.closest(data)) continue;
  const texts = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data);
  for (const a of ['aria-label', 'placeholder']) if (e.getAttribute(a)) texts.push(e.getAttribute(a));
  for (const t of texts) {
    if (/\.[a-z0-9]{2,5}\b/i.test(t)) continue; // a file name
    const w = words(t);
    if (w.length) latin.add(`Latin in the interface's text: ${label(e)} (${w.slice(0, 3).join(' ')})`);
  }
}
for (const e of document.querySelectorAll('input[placeholder], textarea[placeholder], [aria-label]')) {
  if (!visible(e) || e.matches(own) || e.closest(data)) continue; // a row's check box named by the row's title
  for (const t of [e.getAttribute('placeholder'), e.getAttribute('aria-label')].filter(Boolean)) {
    const w = words(t);
    if (w.length) latin.add(`Latin in the interface's text: ${label(e)} (${w.slice(0, 3).join(' ')})`);
  }
}
out.push(...latin);

// A dialog keeps its head (title, search field) and its actions in view while
// its body scrolls, and keeps a margin from the window's edge.
for (const d of document.querySelectorAll('[role=dialog], .q-modal')) {
  if (!visible(d) || d.closest('[role=dialog], .q-modal') !== d) continue;
  const s = getComputedStyle(d);
  const fixedParts = d.querySelector(':scope > header, :scope > footer, :scope > * > input[type=search], :scope > header input');
  if (/(auto|scroll)/.test(s.overflowY) && d.scrollHeight > d.clientHeight + 1 && fixedParts) out.push(`dialog scrolls as one box: ${label(d)}`);
  const r = d.getBoundingClientRect();
  if (d.classList.contains('q-modal') && Math.min(r.left, r.top, innerWidth - r.right, innerHeight - r.bottom) < 12) {
    out.push(`dialog ${Math.round(Math.min(r.left, r.top, innerWidth - r.right, innerHeight - r.bottom))} px from the window's edge: ${label(d)}`);
  }
}

// A time shown as the machine writes it.
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (!/\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(n.data)) continue;
  const e = n.parentElement;
  if (!e || !visible(e) || e.closest('input, textarea')) continue;
  out.push(`raw time: ${label(e)}`);
}
return out;
"""

# Dialog checks: every open dialog, sheet or drawer has one close control, drawn
# by the shared frame as the last control of its head, at its top right, and no
# close control of its own (an × in a corner, a 关闭 at the foot).
DIALOG_CHECKS = r"""
const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
// Frames that close by Esc or a click beside them only: the search palette, pop-overs, the "@" picker.
const CLOSED_BY_KEY = '.q-popover, [data-testid=search-dialog], [data-testid=material-picker]';
const FRAME = '[role=dialog], [role=alertdialog], .q-drawer, .q-preview-sheet, [data-testid=template-manager]';
const frames = [...document.querySelectorAll(FRAME)]
  .filter(visible).filter((f) => !f.matches(CLOSED_BY_KEY));
const label = (b) => (b.getAttribute('aria-label') || b.textContent || '').trim();
const out = [];
for (const f of frames) {
  const name = f.getAttribute('aria-label') || f.querySelector('h2, h3, strong')?.textContent?.trim() || f.className;
  // The required update (and a running install) cannot be put off: no close control.
  if (f.closest('[data-testid=update-gate]') || (f.closest('[data-testid=update-prompt]') && !f.querySelector('[data-frame-close]'))) continue;
  const closers = [...f.querySelectorAll('[data-frame-close]')].filter(visible);
  if (closers.length !== 1) { out.push(`dialog "${name}": ${closers.length} close controls from the frame (want 1)`); continue; }
  const c = closers[0];
  const head = f.firstElementChild;
  if (!head || head.tagName !== 'HEADER' || head.lastElementChild !== c) out.push(`dialog "${name}": its close control "${label(c)}" is not the last control of its head`);
  const fr = f.getBoundingClientRect(), cr = c.getBoundingClientRect();
  if (cr.top - fr.top > 40 || fr.right - cr.right > 40) out.push(`dialog "${name}": its close control "${label(c)}" is not at the top right (${Math.round(fr.right - cr.right)} px from the right, ${Math.round(cr.top - fr.top)} px from the top)`);
  const own = [...f.querySelectorAll('button')].filter(visible)
    .filter((b) => b !== c && b.closest(FRAME) === f && /^(关闭|×|✕|✖|x)$/i.test(label(b)));
  for (const b of own) out.push(`dialog "${name}": a close control of its own ("${label(b)}")`);
}
return out;
"""

# Room checks: what a user sees cut, squeezed or pushed aside. The state's main
# region (a CSS selector) and the share of the window's height it keeps come
# as the script's arguments. Each returns a list of findings, like CHECKS.
ROOM_CHECKS = SHOWN + r"""
const [main, share, seen] = arguments;
const out = [];
const px = (v) => Math.round(v);
// The boxes that clip an element: its ancestors whose overflow is not visible, along its
// containing blocks (a box placed absolutely is clipped only from the block it is placed in
// outwards, a fixed one only by the window).
const clippers = (el) => {
  const found = [];
  let scheme = getComputedStyle(el).position;
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const s = getComputedStyle(p);
    const holds = scheme === 'fixed' ? s.transform !== 'none' || s.filter !== 'none' || /paint|strict|content/.test(s.contain)
      : scheme === 'absolute' ? s.position !== 'static' || s.transform !== 'none' : true;
    if (!holds) continue;
    if (s.overflowX !== 'visible' || s.overflowY !== 'visible') found.push(p);
    scheme = ['absolute', 'fixed'].includes(s.position) ? s.position : 'static';
  }
  return found;
};
// A box's visible inside (its padding box), in the window's coordinates.
const inside = (p) => {
  const r = p.getBoundingClientRect();
  const left = r.left + p.clientLeft, top = r.top + p.clientTop;
  return { left, top, right: left + p.clientWidth, bottom: top + p.clientHeight };
};

// 1. Every visible control lies inside the window and inside the boxes that clip it,
// or a box that scrolls can bring it into view.
const CONTROLS = 'button, a[href], input:not([type=hidden]), select, textarea, summary, [role=button], [role=tab], [role=menuitem], [role=checkbox], [role=radio], [role=switch], [role=option]';
for (const c of document.querySelectorAll(CONTROLS)) {
  if (!visible(c) || c.closest('[inert], [aria-hidden=true]')) continue;
  const at = c.getBoundingClientRect();
  if (at.width <= 2 || at.height <= 2) continue; // read by screen readers only
  // Where the control would be once each box that scrolls has brought it into view.
  const r = { left: at.left, right: at.right, top: at.top, bottom: at.bottom };
  const bring = (b, lo, hi) => {
    const shift = r[lo] < b[lo] ? b[lo] - r[lo] : r[hi] > b[hi] ? Math.max(b[hi] - r[hi], b[lo] - r[lo]) : 0;
    r[lo] += shift;
    r[hi] += shift;
  };
  let cut = null;
  for (const p of clippers(c)) {
    const s = getComputedStyle(p), b = inside(p);
    // Content past a box's start (left or top) is out of reach of its scrolling.
    const before = (r.left < b.left - 1 && p.scrollLeft <= 0) || (r.top < b.top - 1 && p.scrollTop <= 0);
    const outX = r.left < b.left - 1 || r.right > b.right + 1, outY = r.top < b.top - 1 || r.bottom > b.bottom + 1;
    // A scroller of the page held still under an open layer (its bar hidden) scrolls again once the layer goes.
    const held = p.hasAttribute('data-under-layer');
    const scrollsX = (held || /(auto|scroll)/.test(s.overflowX)) && p.scrollWidth > p.clientWidth + 1;
    const scrollsY = (held || /(auto|scroll)/.test(s.overflowY)) && p.scrollHeight > p.clientHeight + 1;
    if (before || (outX && !scrollsX) || (outY && !scrollsY)) { cut = p; break; }
    if (outX) bring(b, 'left', 'right');
    if (outY) bring(b, 'top', 'bottom');
  }
  if (cut) { out.push(`control outside its box: ${label(c)} (${px(at.left)}-${px(at.right)} × ${px(at.top)}-${px(at.bottom)} in ${label(cut)})`); continue; }
  if (r.left < -1 || r.top < -1 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1) {
    const doc = document.scrollingElement;
    const held = (axis) => [document.documentElement, document.body].some((e) => /(hidden|clip)/.test(getComputedStyle(e)[`overflow${axis}`]));
    const reachX = doc.scrollWidth > innerWidth + 1 && !held('X'), reachY = doc.scrollHeight > innerHeight + 1 && !held('Y');
    const outX = r.left < -1 || r.right > innerWidth + 1, outY = r.top < -1 || r.bottom > innerHeight + 1;
    if ((outX && !reachX) || (outY && !reachY)) out.push(`control outside the window: ${label(c)} (${px(at.left)}-${px(at.right)} × ${px(at.top)}-${px(at.bottom)} in ${innerWidth}×${innerHeight})`);
  }
}

// 2. No text laid out at one or two characters a line (a word of under four characters:
// at one a line).
const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
const range = document.createRange();
for (let n = texts.nextNode(); n; n = texts.nextNode()) {
  const count = [...n.data.replace(/\s+/g, '')].length;
  if (count < 2) continue;
  const el = n.parentElement;
  if (!el || el.closest('[inert], svg, textarea, [aria-hidden=true]') || !visible(el)) continue;
  range.selectNodeContents(n);
  const lines = new Set([...range.getClientRects()].filter((q) => q.width > 0).map((q) => px(q.top)));
  if (lines.size < 2 || count / lines.size > 3) continue;
  const per = new Map();
  let at = 0;
  for (const ch of n.data) {
    if (ch.trim()) {
      range.setStart(n, at);
      range.setEnd(n, at + ch.length);
      const q = [...range.getClientRects()].filter((k) => k.width > 0).pop(); // a character at a break also gives an empty box at the line's end
      if (q) per.set(px(q.top), (per.get(px(q.top)) || 0) + 1);
    }
    at += ch.length;
  }
  const most = Math.max(...per.values());
  if (per.size > 1 && most <= (count >= 4 ? 2 : 1)) out.push(`text at ${most} character${most > 1 ? 's' : ''} a line: ${label(el)} ("${n.data.trim().slice(0, 16)}", ${per.size} lines)`);
}

// 3. No column scrolls sideways: only a table, code and a row of chips may.
const SIDEWAYS = 'table, pre, code, [role=tablist]';
const chipRow = (e) => e.children.length > 1 && [...e.children].every((c) => c.matches('button, [role=button], .q-chip') || (c.children.length === 1 && c.firstElementChild.matches('button, [role=button]')));
for (const e of document.querySelectorAll('body *')) {
  if (e.scrollWidth <= e.clientWidth + 1 || !/(auto|scroll)/.test(getComputedStyle(e).overflowX) || !visible(e)) continue;
  if (e.matches(SIDEWAYS) || chipRow(e)) continue;
  const b = inside(e);
  // What reaches past its sides, innermost first; a box that scrolls or clips by itself answers for its own content.
  const sticking = [...e.querySelectorAll('*')].filter((d) => {
    const r = d.getBoundingClientRect();
    if (r.width <= 0 || (r.right <= b.right + 1 && r.left >= b.left - 1)) return false;
    for (let p = d.parentElement; p && p !== e; p = p.parentElement) if (getComputedStyle(p).overflowX !== 'visible') return false;
    return true;
  });
  const leaves = sticking.filter((d) => !sticking.some((o) => o !== d && d.contains(o)));
  const wrong = leaves.filter((d) => !d.closest(SIDEWAYS) && !(d.parentElement && chipRow(d.parentElement)));
  if (wrong.length || !leaves.length) out.push(`scrolls sideways: ${label(e)} (${e.scrollWidth} in ${e.clientWidth} px${wrong.length ? `; ${label(wrong[0])}` : ''})`);
}
if (document.scrollingElement.scrollWidth > innerWidth + 1 && !/(hidden|clip)/.test(getComputedStyle(document.documentElement).overflowX + getComputedStyle(document.body).overflowX)) {
  out.push(`the page scrolls sideways (${document.scrollingElement.scrollWidth} in ${innerWidth} px)`);
}

// 4. A head that folds a part shows whether it is open (an icon, or a mark drawn before or after its words).
for (const h of document.querySelectorAll('button[aria-expanded], summary, [role=button][aria-expanded]')) {
  if (!visible(h) || h.hasAttribute('aria-haspopup') || h.closest('[inert]')) continue;
  if ([...(h.textContent || '').trim()].length < 2) continue; // an icon's button opening a menu or a pop-over
  const drawn = ['::before', '::after'].some((part) => !['none', 'normal'].includes(getComputedStyle(h, part).content));
  if (!h.querySelector('svg') && !drawn) out.push(`no open or closed mark: ${label(h)}`);
}

// 5. A round mark (a spinner, a dot) stays round, and a pill or tag stays as wide as its words.
for (const e of document.querySelectorAll('body *')) {
  const s = getComputedStyle(e);
  if (s.borderTopLeftRadius === '0px' || e.matches('button, input, select, textarea, [role=button], svg *') || !visible(e)) continue;
  // The laid-out size: a turning mark (a spinner) has a box that turns with it.
  const r = { width: e.offsetWidth ?? e.getBoundingClientRect().width, height: e.offsetHeight ?? e.getBoundingClientRect().height };
  const radius = parseFloat(s.borderTopLeftRadius);
  const text = (e.textContent || '').trim();
  if (s.borderTopLeftRadius.endsWith('%') && radius >= 50 && !text && Math.min(r.width, r.height) < 48 && Math.abs(r.width - r.height) > 1.5) {
    out.push(`round mark drawn as an oval: ${label(e)} (${px(r.width)}×${px(r.height)})`);
  } else if (!s.borderTopLeftRadius.endsWith('%') && radius >= r.height / 2 - 0.5 && text && [...text].length <= 12 && r.height < 40) {
    range.selectNodeContents(e);
    const words = range.getBoundingClientRect().width;
    const room = r.width - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth);
    if (room - words > 24 && room > 2 * words) out.push(`pill stretched past its words: ${label(e)} (${px(r.width)} px for ${px(words)} px of words)`);
  }
}

// 6. A cut-off title or name keeps about six characters: cut to three or four it names nothing.
for (const e of document.querySelectorAll('h1, h2, h3, h4, strong, [class*=title], [class*=name]')) {
  if (e.scrollWidth <= e.clientWidth + 1 || [...(e.textContent || '').trim()].length < 8) continue;
  const s = getComputedStyle(e);
  if (s.textOverflow !== 'ellipsis' || !visible(e)) continue;
  if (e.clientWidth < parseFloat(s.fontSize) * 6) out.push(`title cut to under six characters: ${label(e)} (${e.clientWidth} px)`);
}

// 7. A toolbar that wraps breaks between its groups, never between two lone controls (or a control and its
// text) that stand side by side.
for (const bar of document.querySelectorAll('[role=toolbar], [class*=toolbar]')) {
  if (!visible(bar)) continue;
  const items = [...bar.children].filter(visible);
  const lone = (k) => k.matches('button, input, select, textarea, a') || !k.querySelector('button, input, select, textarea, a');
  for (let i = 1; i < items.length; i++) {
    const a = items[i - 1], b = items[i];
    if (lone(a) && lone(b) && b.getBoundingClientRect().top >= a.getBoundingClientRect().bottom - 1) {
      out.push(`toolbar broken between two of its controls: ${label(bar)} (${label(a)} | ${label(b)})`);
      break;
    }
  }
}

// 8. The screen's main region keeps its share of the window's height, unless it shows all it holds.
if (main) {
  const el = [...document.querySelectorAll(main)].find(visible);
  if (!el) out.push(`main region not shown: ${main}`);
  else {
    const r = el.getBoundingClientRect();
    let top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
    for (const p of clippers(el)) {
      const b = inside(p);
      top = Math.max(top, b.top);
      bottom = Math.min(bottom, b.bottom);
    }
    const shown = Math.max(0, bottom - top);
    const whole = shown >= r.height - 1 && el.scrollHeight <= el.clientHeight + 1;
    if (!whole && shown < share * innerHeight - 0.5) out.push(`main region ${px(shown)} of ${innerHeight} px (under ${px(share * 100)} %): ${label(el)}`);
  }
}

// 9. What answers the click that reached the state (a notice, an opened part's action) shows where the user looks:
// inside the window and the boxes that clip it, without scrolling.
for (const css of seen || []) {
  const el = [...document.querySelectorAll(css)].find(visible);
  if (!el) { out.push(`not shown: ${css}`); continue; }
  const r = el.getBoundingClientRect();
  let top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight), left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth);
  for (const p of clippers(el)) {
    const b = inside(p);
    top = Math.max(top, b.top); bottom = Math.min(bottom, b.bottom); left = Math.max(left, b.left); right = Math.min(right, b.right);
  }
  if (bottom - top < Math.min(r.height, 16) - 1 || right - left < Math.min(r.width, 16) - 1) out.push(`out of view: ${label(el)} (${px(r.left)}-${px(r.right)} × ${px(r.top)}-${px(r.bottom)})`);
}
return out;
"""

# All the checks in one call.
ALL_CHECKS = "return [" + ", ".join(f"...(() => {{ {c} }})()" for c in (CHECKS, ENGINE_CHECKS, LAYOUT_CHECKS, DIALOG_CHECKS, ROOM_CHECKS)) + "];"

# How long a step's wait may take before it counts as not reached: a deck or
# a long document drawn beside other full suite runs at load 55 took over 45 s.
WAIT_CEILING_S = 120

# Steps taken otherwise in the hostile world. A title that starts with a pronoun yields to its intent's title in a
# list, but behind the world's tag it no longer starts with one, so the conversation keeps its own title; and its
# sessions' groups come without ids, so more conversations are ungrouped and this one is on the list's next page.
HOSTILE_STEPS = {
    "判断产品 / 方案机会": ["more:.c-sidebar .c-more|我想评估青禾新院区"],
    "title:判断产品 / 方案机会": ["title:我想评估青禾新院区"],
    # In the upgrade rail too, and beside a new recording's conversation this one is on the next page.
    "远航物流采购会议纪要": ["more:[data-testid=rail] .u-more|远航物流采购会议纪要"],
    # The outputs' last two come without ids: the linked deck is found by its name.
    "wait:[data-key=art_linked_pptx] .q-output-main": ["wait:.q-output-row .q-output-main"],
    "css:[data-key=art_linked_pptx] .q-output-main": ["外链图片演示稿"],
}

# Faults seen and not mended yet: (state, start of the finding), the state as
# "ui/*/width name" where * stands for any theme (and, in the width and name,
# for any of them). They are printed as known and do not fail the tour; a row
# goes when its fault is fixed.
KNOWN = []

# The same for the tour in the hostile world (--hostile), where every finding counts, the ordinary checks' too:
# (state, start of the finding, the fault); a finding's start may hold "⟦t*⟧" for any tag (see known()).
KNOWN_HOSTILE = []


def known(state, finding, rows=None):
    """The row of `rows` (KNOWN by default) that takes the finding in this state, or None. A row names a state
    pattern and a finding's start, or a tuple of each; a finding's start may hold "⟦t*⟧" for any tag of the hostile
    world (they are numbered in the order the replies come)."""
    ui, _theme, rest = state.split("/", 2)
    rows = KNOWN if rows is None else rows
    several = lambda v: v if isinstance(v, tuple) else (v,)  # noqa: E731
    return next((row for row in rows if any(fnmatch.fnmatchcase(f"{ui}/*/{rest}", p) for p in several(row[0]))
                 and any(starts(finding, start) for start in several(row[1]))), None)


def starts(finding, start):
    if "⟦t*⟧" not in start:
        return finding.startswith(start)
    return re.match(r"⟦t\d+⟧".join(re.escape(part) for part in start.split("⟦t*⟧")), finding) is not None


# Resolves once the page has stopped changing: nothing in the DOM changed for
# `quiet` ms and no transition or animation that ends is running; then, when
# `painted`, two frames later, so that the display shows what the DOM holds.
# Gives up after `cap` ms (a clock ticking, a reply streaming in) and resolves false.
QUIET = r"""
const [quiet, cap, painted, done] = arguments;
const start = performance.now();
let last = start, finished = false;
const changes = new MutationObserver(() => { last = performance.now(); });
changes.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
const moving = () => (document.getAnimations?.() ?? []).some((a) => a.playState === 'running' && Number.isFinite(a.effect?.getComputedTiming().endTime));
const finish = (still) => { if (!finished) { finished = true; done(still); } };
const look = () => {
  const now = performance.now();
  const still = now - last >= quiet && !moving();
  if (!still && now - start < cap) { setTimeout(look, 20); return; }
  changes.disconnect();
  if (!painted) { finish(still); return; }
  requestAnimationFrame(() => requestAnimationFrame(() => finish(still)));
  setTimeout(() => finish(still), 500); // no frames come while the window is hidden
};
setTimeout(look, 20);
"""


class Tour:
    def __init__(self, app, out, ui, theme, screen, hostile=False, axe=None):
        self.app, self.out, self.ui, self.theme, self.screen = app, out, ui, theme, screen
        # With an engine (axe_engine.AxeEngine) it runs in every state in place of the page checks.
        self.axe = axe
        self.size = SIZES[0]
        self.hostile = hostile
        self.known = KNOWN_HOSTILE if hostile else KNOWN

    def act(self, step, settle=True, as_written=False):
        """Takes one step and, unless told not to, waits for the page to settle after it; false when the step found
        nothing to act on."""
        still_ms = 80
        if self.hostile and not as_written and step in HOSTILE_STEPS:
            return all(self.act(s, settle, as_written=True) for s in HOSTILE_STEPS[step])
        if self.hostile and hostile_checks.strict():
            # The strict hostile world bends the ids it sends (hostile_checks.STRICT_SCENARIO): a row is found by the start of its key.
            step = re.sub(r"\[data-key=([\w-]+)\]", r'[data-key^="\1"]', step)
        if step == "ESC":
            # From the focused element, as a key press would: a dialog's own handler sees it, and so does the document.
            self.app.execute("(document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true, cancelable: true})); return true;")
        elif step.startswith("opt-css:"):
            self.app.execute(OPEN_FIRST, step[8:])
        elif step.startswith("open:"):
            # Clicks the first match until what it opens is there: on a loaded machine the list a row sits in may be
            # drawn again as the click lands (an entry's outputs arriving), and the click opens nothing.
            css, _, opened = step[5:].partition("|")
            deadline = time.monotonic() + WAIT_CEILING_S
            while not self.has(opened):
                if time.monotonic() > deadline:
                    return False
                if self.retry(lambda: self.app.execute(OPEN_FIRST, css)):
                    self.retry(lambda: self.has(opened), timeout=15.0)
        elif step.startswith("css:"):
            if not self.retry(lambda: self.app.execute(OPEN_FIRST, step[4:])):
                return False
        elif step.startswith("type:"):
            # Typed into the focused field, key by key, as a user would; a field that looks up what was typed
            # waits a moment for the typing to stop (a search, the "@" picker) before it shows anything.
            active = self.app.d.s("GET", "/element/active")
            self.app.d.s("POST", f"/element/{active[ELEMENT]}/value", {"text": step[5:]})
            still_ms = 400
        elif step.startswith("dblclick:"):
            if not self.app.execute("const e = document.querySelector(arguments[0]);"
                                    " e?.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return !!e;", step[9:]):
                return False
        elif step.startswith("wait:"):
            # Generous: a slide deck or an answer renders slowly on a loaded machine, and the state is only checked once it is there.
            return self.retry(lambda: self.has(step[5:]), timeout=WAIT_CEILING_S)
        elif step.startswith("until:"):
            # "until:<css>|<pattern>": waits for the element's text to match, e.g. a clock that has started.
            css, pattern = step[6:].split("|", 1)
            return self.retry(lambda: re.search(pattern, self.app.execute(
                "return document.querySelector(arguments[0])?.textContent ?? '';", css) or "") is not None,
                timeout=WAIT_CEILING_S)
        elif step.startswith("clear:"):
            # Empties a field as the user would (the page hears an input event), so a draft left by a state before goes.
            self.app.execute("const e = document.querySelector(arguments[0]); if (!e) return true;"
                             " const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e), 'value').set;"
                             " set.call(e, ''); e.dispatchEvent(new Event('input', { bubbles: true })); return true;", step[6:])
        elif step.startswith("title:"):
            # A conversation switch has settled: its header names the conversation asked for (a click on another
            # conversation's answer before that lands on the one being left).
            return self.retry(lambda: self.app.execute(
                "const t = document.querySelector('[data-testid=conversation-title]');"
                " return !!t && (arguments[1] ? t.textContent.includes(arguments[0]) : t.textContent.trim().startsWith(arguments[0]));",
                step[6:], self.hostile), timeout=WAIT_CEILING_S)
        elif step.startswith("expect:") or step.startswith("gone:"):
            # What one step left on the page: a layer still open, or closed.
            want = step.startswith("expect:")
            css = step.split(":", 1)[1]
            return self.retry(lambda: self.has(css) == want)
        elif step.startswith("opt:"):
            self.app.execute(CLICK, step[4:], self.hostile)
        elif step.startswith("more:"):
            # A row on a list's later page: each list's 展开 is pressed until the row is there (a page that is still
            # loading on a busy machine comes a moment later), and the row is pressed.
            css, _, want = step[5:].partition("|")
            deadline = time.monotonic() + WAIT_CEILING_S / 4
            while not self.app.execute(CLICK, want, self.hostile):
                if time.monotonic() > deadline:
                    return False
                self.app.execute("document.querySelectorAll(arguments[0]).forEach((e) => e.click());", css)
                self.quiet(still_ms, 3000, painted=False)
        elif step.startswith("scroll:"):
            css, _, top = step[7:].rpartition(":")
            if not self.app.execute("const e = document.querySelector(arguments[0]); if (e) e.scrollTop = Number(arguments[1]); return !!e;", css, top):
                return False
        elif step.startswith("show:"):
            if not self.app.execute("const e = document.querySelector(arguments[0]); e?.scrollIntoView({ block: 'center' }); return !!e;", step[5:]):
                return False
        elif not self.retry(lambda: self.app.execute(CLICK, step, self.hostile)):
            return False
        if settle:
            # Between steps nothing is looked at or grabbed: no need to wait for the frame.
            self.quiet(still_ms, 3000, painted=False)
        return True

    def has(self, css):
        """Whether the page holds an element matching `css` now."""
        return bool(self.app.execute("return !!document.querySelector(arguments[0]);", css))

    def quiet(self, quiet_ms, cap_ms, painted=True):
        """Waits until the page has stopped changing (see QUIET); false when it gave up."""
        with spent("settle"):
            still = self.app.execute_async(QUIET, quiet_ms, cap_ms, painted)
        if not still:
            SPENT["settle gave up (count)"] += 1
        return still

    def retry(self, fn, timeout=10.0):
        # A control may appear a moment after the step before it (a panel sliding in).
        deadline = time.monotonic() + timeout
        with spent("waits"):
            while not fn():
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.1)
        return True

    def visit(self, name, steps, room):
        began = time.monotonic()
        # The last step's settling is the longer look below. A step that finds nothing to act on ends the state's
        # steps: those after it wait for what it was to open.
        missing = next((steps[i:] for i, s in enumerate(steps) if not self.act(s, settle=i < len(steps) - 1)), [])
        state = f"{self.ui}/{self.theme}/{self.size[0]} {name}"
        if missing and known(state, "not reached", self.known):
            print(f"     known: not reached ({missing})", flush=True)
        else:
            self.app.check(not missing, f"{state}: reached ({missing or 'all steps'})")
        # A last, longer look for changes: what a step set off may come a moment later (a reply, a panel),
        # and a field that looks up what was typed waits for the typing to stop.
        self.quiet(400 if steps and steps[-1].startswith("type:") else 250, 4000)
        self.keep_focus()
        if self.axe:
            self.engine_pass(state)
            return
        checked = time.monotonic()
        allows = [*room.allow, *(hostile_checks.ALLOWED if self.hostile else ())]
        allowed = lambda f: next((why for start, why in allows if f.startswith(start)), None)  # noqa: E731
        # Only a finding that would fail the state is worth reading again.
        findings = self.settled(lambda: self.findings(room), counts=lambda f: not known(state, f, self.known) and not allowed(f))
        checked = time.monotonic() - checked
        w, h = self.size
        with spent("grab"):
            prefix = "hostile-" if self.hostile else ""
            self.screen.grab(os.path.join(self.out, f"{prefix}{self.ui}-{self.theme}-{w}x{h}-{name}.png"), w, h)
        for f in findings:
            why = allowed(f)
            row = known(state, f, self.known)
            print(f"     {(f'known ({row[2]}): ' if len(row) > 2 else 'known: ') if row else f'allowed ({why}): ' if why else ''}{f}", flush=True)
        new = [f for f in findings if not known(state, f, self.known) and not allowed(f)]
        self.app.check(not new, f"{state}: page checks ({len(new)} finding(s), {checked:.1f} s; state {time.monotonic() - began:.1f} s)")

    def engine_pass(self, state):
        """The accessibility engine over the state instead of the page checks and the picture: its serious and
        critical findings fail the state."""
        began = time.monotonic()
        with spent("engine"):
            findings = self.axe.findings()
            if findings:
                # A rule broken while the page still moved (a panel sliding in, a reply arriving) must stay broken
                # once it is still: the second look's findings of the rules the first one saw.
                self.quiet(250, 4000)
                first = {f.split(" ", 1)[0] for f in findings}
                findings = [f for f in self.axe.findings() if f.split(" ", 1)[0] in first]
        for f in findings:
            print(f"     {state}: {f}", flush=True)
        self.app.check(not findings, f"{state}: accessibility engine ({len(findings)} serious or critical finding(s), {time.monotonic() - began:.1f} s)")

    def keep_focus(self):
        # The focus checks need the window to have the keyboard focus, which
        # another app's window on the same display (a test beside the tour)
        # can take away: give it back as a click would.
        if self.app.execute("return document.hasFocus();"):
            return
        for pid in self.app.app_pids:
            for window in app_windows(self.app.env, pid):
                if viewable(self.app.env, window):
                    give_focus(self.app.env, window)
        wait_until("the window's keyboard focus", lambda: self.app.execute("return document.hasFocus();"), timeout=10)

    def findings(self, room):
        with spent("checks"):
            found = self.app.execute(ALL_CHECKS, room.main, room.share, list(room.seen)) or []
            if self.hostile:
                found += self.app.execute(hostile_checks.checks()) or []
            return found

    def settled(self, look, tries=3, counts=lambda f: True):
        # A page still settling (a panel sliding in, a reply arriving, a busy
        # machine) shows a finding for a moment: only what stays is reported.
        # Findings that do not `count` (known ones) are not read again for.
        found = look()
        for _ in range(tries - 1):
            if not any(counts(f) for f in found):
                break
            with spent("re-reads"):
                time.sleep(1)
            again = set(look())
            found = [f for f in found if f in again]
        return found

    def resize(self, size):
        self.size = size
        w, h = size
        with spent("resize"):
            self.app.d.s("POST", "/window/rect", {"x": 0, "y": 0, "width": w, "height": h})
            wait_until(f"the page at {w}x{h}", lambda: self.app.execute("return innerWidth === arguments[0] && innerHeight === arguments[1];", w, h), timeout=20, step=0.05)
        self.quiet(250, 4000)


Room = collections.namedtuple("Room", "main share seen allow", defaults=(0.3, (), ()))
Room.__doc__ = """What a state's room checks expect: its main region `main` (a selector: the radar, a list, a
conversation, minutes, a preview body) keeps `share` of the window's height; each selector in `seen` (what answers
the click that reached the state) lies in view; `allow` lists (start of a finding, reason) for what the state shows
on purpose."""

# Marks the open answer bad when it is not marked yet (the panel may be open already).
MARK_BAD = ["opt-css:.q-feedback-buttons button:nth-child(2):not([aria-pressed=true])",
            "opt-css:.q-feedback-options [role=radio]", "opt-css:.q-feedback-submit:not(:disabled)"]

# Main regions the states name (see Room).
CONVERSATION = ".q-conversation-scroll"
PREVIEW = ".q-preview-body"
DIALOG = ":is([role=dialog], .q-modal) :is(.q-modal-body, .q-dialog-body, .q-sheet-body)"
MINUTES = "[data-testid=minutes-body]"
SETTINGS = "[role=dialog] .q-modal-body"
# The classic 会议纪要 page scrolls as one: its recording controls and their help come first.
RECORDINGS_PAGE = Room(".c-rec-list")

# The states, in the order a user reaches them: (name, steps, Room). Each step is a control's name,
# "css:<selector>" (the first match is clicked; "opt-css:" when it may be
# absent), "show:<selector>" (scrolled into view), "scroll:<selector>:<px>"
# (the scroller's position), "dblclick:<selector>", "type:<text>" (typed into
# the focused field), "clear:<selector>" (a field emptied), "wait:<selector>"
# (until it is there), "title:<text>" (until the open conversation's title
# starts with it), "expect:<selector>" / "gone:<selector>" (until it is
# there / gone: what the step before left open or closed), "open:<selector>|<selector>"
# (the first clicked until the second is there), "opt:<name>"
# (clicked when it is there) or "ESC". Every state is visited at both sizes
# in both themes.
STATES = {
    "classic": [
        # The panels come back first when a round before collapsed them. The sidebar shows a folded group beside
        # an unfolded one.
        ("home", ["opt-css:.c-float-left", "opt-css:.c-float-right", "新对话"], Room(".c-radar")),
        # A solution suggestion from the home's cockpit, in its sheet.
        ("cockpit-s2m", ["opt-css:[data-testid=s2m-section] .q-wp-section-head[aria-expanded=false]",
                         "css:[data-testid=s2m-section] .q-wp-row button", "wait:[data-testid=s2m-sheet]"], Room(DIALOG)),
        ("conversation", ["ESC", "gone:[data-testid=s2m-sheet]", "css:.c-session-open"], Room(CONVERSATION)),
        ("title-menu", ["会话标题操作"], Room(CONVERSATION)),
        # A bad answer's error attribution: the answer is marked once, its attribution comes a few polls later.
        ("feedback-bad", ["ESC", "判断产品 / 方案机会", "title:判断产品 / 方案机会", "wait:.q-feedback-buttons", "辣鸡回答", "事实陈述错误"], Room(CONVERSATION)),
        ("attribution", ["ESC", "判断产品 / 方案机会", "title:判断产品 / 方案机会", "wait:.q-feedback-buttons", *MARK_BAD, "wait:.q-feedback-attribution-open", "回答错误归因"], Room(DIALOG)),
        # A conversation with plans, unfolded in the cockpit: a running one and a finished one.
        ("plans", ["ESC", "星河零售试点验收", "title:星河零售试点验收", "opt-css:.c-float-right",
                   "Morvane Plans", "wait:[data-testid=plans] .q-wp-row"], Room(CONVERSATION)),
        ("settings", ["ESC", "设置"], Room(SETTINGS)),
        ("settings-lark", ["show:[data-section=lark]"], Room(SETTINGS)),
        ("settings-obsidian", ["show:[data-section=obsidian]"], Room(SETTINGS)),
        ("settings-updates", ["show:[data-section=updates]"], Room(SETTINGS)),
        ("settings-usage", ["show:[data-section=usage]"], Room(SETTINGS)),
        ("settings-preferences", ["show:[data-section=preferences]"], Room(SETTINGS)),
        ("settings-appearance", ["show:.q-choices"], Room(SETTINGS)),
        ("recordings", ["ESC", "会议纪要"], RECORDINGS_PAGE),
        # A running recording takes room in the sidebar's footer.
        ("recording", ["开始录音", "wait:[data-testid=recording-elapsed]"], RECORDINGS_PAGE),
        ("recording-ended", ["结束录音", "wait:[data-testid=recordings-page] [role=tablist]"], RECORDINGS_PAGE),
        ("recordings-done", ["已完成"], RECORDINGS_PAGE),
        # Found by its title: the hostile world's extra recordings push it past the first page of the list.
        ("minutes", ["已完成", "css:[data-testid=recordings-page] input[type=search]", "type:远航物流续约复盘会", "远航物流续约复盘会"], Room(MINUTES)),
        ("minutes-share", ["分享"], Room(MINUTES)),
        ("templates", ["ESC", "返回列表", "管理纪要模板"], Room(".q-rec-templates-body")),
        ("search", ["ESC", "css:.c-search input", "type:远航"], Room(".c-search-list")),
        ("workbench", ["查看「远航」的全部聚合"], Room("[data-testid=workbench]")),
        ("workbench-object", ["css:.q-object-choices button"], Room(".c-centre")),
        ("cockpit-inbox", ["材料收件箱"], Room(".c-centre")),
        ("cockpit-preview", ["css:.c-inbox-open"], Room(PREVIEW)),
        ("cockpit-menu", ["返回文件列表", "华东区第50周周报", "产物操作"], Room(CONVERSATION)),
        # One Esc closes the share dialog only: the preview under it stays.
        ("cockpit-share-esc", ["ESC", "css:.q-output-row .q-output-main", "wait:[data-testid=preview-sheet]", "创建分享链接", "wait:.q-modal", "ESC", "gone:.q-modal", "expect:[data-testid=preview-sheet]"], Room(PREVIEW)),
        # An entry's cockpit with its history unfolded: closed to-dos with their state.
        ("history", ["ESC", "ESC", "css:[data-testid=overview-panel] .c-entry", "opt-css:.c-float-right",
                     "css:[data-testid=entry-history] .q-collapsible-head[aria-expanded=false]", "wait:[data-testid=entry-history] .q-wp-row"], Room(".c-centre")),
        ("preview-enlarged", ["css:[data-testid=entry-history] .q-collapsible-head", "wait:[data-key=art_review_pptx] .q-output-main",
                              "open:[data-key=art_review_pptx] .q-output-main|[data-testid=preview-sheet]", "wait:[data-testid=pptx-stage] svg", "放大到中间和右侧",
                              "wait:[data-testid=pptx-rail] [data-testid=pptx-slide]"], Room(PREVIEW)),
        ("preview-refused", ["缩小到右栏", "返回文件列表", "wait:[data-key=art_linked_pptx] .q-output-main", "css:[data-key=art_linked_pptx] .q-output-main", "wait:[data-testid=preview-error]"], Room(PREVIEW)),
        ("panels-collapsed", ["ESC", "ESC", "css:.c-session-open", "收起侧栏", "收起驾驶舱"], Room(CONVERSATION)),
    ],
    "upgrade": [
        # The start page without the work panel, then a radar row unfolded: its go button shows without scrolling.
        ("start", ["css:.u-brand", "opt:收起驾驶舱"], Room(".q-radar")),
        ("start-radar-open", ["css:.q-radar-row:not([data-open]) .q-radar-head"], Room(".q-radar", seen=[".q-radar-row[data-open] .q-radar-body > button"])),
        # The start page beside the work panel.
        ("start-panel", ["css:.q-radar-row[data-open] .q-radar-head", "展开驾驶舱", "wait:[data-testid=work-panel]"], Room(".q-radar")),
        # A solution suggestion from the start page's cockpit, in its sheet.
        ("s2m", ["opt-css:[data-testid=s2m-section] .q-wp-section-head[aria-expanded=false]",
                 "css:[data-testid=s2m-section] .q-wp-row button", "wait:[data-testid=s2m-sheet]"], Room(DIALOG)),
        ("account-menu", ["ESC", "gone:[data-testid=s2m-sheet]", "收起驾驶舱", "账户"], Room(".q-radar")),
        ("conversation", ["ESC", "opt-css:.u-group-toggle[aria-expanded=false]", "css:.u-group .u-row-main"], Room(CONVERSATION)),
        ("title-menu", ["会话标题操作"], Room(CONVERSATION)),
        # The "@" picker's list scrolls; its search field and add button stay in view.
        ("picker", ["ESC", "clear:.q-compose textarea", "css:.q-compose textarea", "type:@", "wait:[data-testid=material-picker]",
                    "css:[data-testid=material-picker] [data-key=output]", "wait:.u-picker-items li",
                    "opt-css:.u-picker-items input[type=checkbox]"], Room(CONVERSATION)),
        ("meeting", ["ESC", "ESC", "clear:.q-compose textarea", "opt-css:.u-group-toggle[aria-expanded=false]", "opt-css:.u-group-toggle[aria-expanded=false]",
                     "远航物流采购会议纪要", "wait:[data-testid=meeting-card]"], Room(CONVERSATION)),
        # The meeting card beside the open work panel, with its minutes and then its transcript.
        ("meeting-panel", ["展开驾驶舱", "wait:[data-testid=work-panel]", "scroll:.q-conversation-scroll:0"], Room(CONVERSATION)),
        ("meeting-transcript", ["原文", "wait:.q-rec-transcript"], Room(CONVERSATION)),
        ("regenerate", ["纪要", "重新生成纪要"], Room(CONVERSATION)),
        # A conversation with plans, unfolded in the work panel: a running one and a finished one.
        ("plans", ["ESC", "星河零售试点验收", "title:星河零售试点验收", "opt:展开驾驶舱",
                   "Morvane Plans", "wait:[data-testid=plans] .q-wp-row"], Room(CONVERSATION)),
        # A recording runs while another conversation shows: the recording dock over it. It is then ended from the dock.
        ("recording-dock", ["收起驾驶舱", "css:.u-brand", "录音", "现场录音", "wait:[data-testid=recording-card]",
                            "远航物流采购会议纪要", "title:远航物流采购会议纪要", "wait:.u-rec-dock",
                            # Ended only once it has recorded something: a recording ended before its first
                            # sound (the sound server is slow to start on a loaded machine) is not saved, and
                            # its notice would stand under every later state.
                            r"until:.u-rec-dock .u-rec-clock|[1-9]"], Room(CONVERSATION)),
        ("feedback-bad", ["结束录音", "css:[role=dialog] [data-testid=recording-confirm]", "gone:[role=dialog]", "gone:.u-rec-dock",
                          "远航物流续约报价策略", "title:远航物流续约报价策略", "wait:.q-feedback-buttons", "辣鸡回答", "事实陈述错误"], Room(CONVERSATION)),
        ("attribution", ["ESC", "远航物流续约报价策略", "title:远航物流续约报价策略", "wait:.q-feedback-buttons", *MARK_BAD, "wait:.q-feedback-attribution-open", "回答错误归因"], Room(DIALOG)),
        ("materials", ["ESC", "经营材料"], Room(".u-materials-list")),
        # A material's body beside its detail title; then archived shared items, their tags beside short titles.
        ("material-detail", ["css:.u-material[data-key=out_01] .u-material-main", "wait:.u-material-body h1"], Room(".u-material-body")),
        ("materials-archived", ["返回材料列表", "css:.u-materials-categories [data-key=shared]", "wait:.u-read-filter",
                                "css:.u-materials-toolbar label:not(.u-read-filter) input", "wait:.u-material-tags .q-tag"], Room(".u-materials-list")),
        # The recordings library in the materials panel: its list, its 管理 mode and a job's minutes.
        ("materials-recordings", ["css:.u-materials-categories [data-key=recording]", "wait:[data-testid=library-row]"], Room("[data-testid=library-rows]")),
        ("materials-manage", ["管理"], Room("[data-testid=library-rows]", allow=[
            ("main region", "管理 puts its selection bar over the list; the library scrolls as one and its list has the panel once scrolled to")])),
        ("materials-minutes", ["完成", "远航物流续约复盘会", "wait:[data-testid=minutes-view]"], Room(MINUTES)),
        # The minutes templates in the narrow panel: a template open in its editor.
        ("materials-templates", ["返回列表", "opt-css:.u-rec-library-fold[aria-expanded=false]", "纪要模板", "css:.q-rec-template-list [data-key] button", "wait:.q-rec-template-editor textarea"],
         # The chosen template's editor is brought into view: it is what the state shows.
         Room(".q-rec-template-editor")),
        # The start page beside the open materials panel: its to-do rows at their narrowest.
        ("start-materials", ["css:.u-brand", "opt-css:[data-testid=materials-entry]:not(.u-active)", "wait:.q-todo-row"], Room(".q-radar")),
        ("objects", ["经营本体", "scroll:.u-objects-centre:300"], Room(".u-objects-centre")),
        ("project-plans", ["opt:展开经营本体栏", "远航物流仓储调度二期", "概览", "wait:.q-project-table", "show:.q-project-table td[data-tone]"], Room(".u-objects-centre")),
        ("object-diagnosis", ["智能诊断"], Room(".u-objects-centre")),
        ("object-relations", ["关联情况"], Room(".u-objects-centre")),
        # The cockpit opened beside the object page.
        ("object-workpanel", ["展开驾驶舱", "wait:[data-testid=work-panel]"], Room(".u-objects-centre")),
        ("todo", ["opt:收起驾驶舱", "待办"], Room(".q-todo-rows")),
        ("settings", ["账户", "设置"], Room(SETTINGS)),
        ("settings-lark", ["show:[data-section=lark]"], Room(SETTINGS)),
        ("settings-obsidian", ["show:[data-section=obsidian]"], Room(SETTINGS)),
        ("settings-updates", ["show:[data-section=updates]"], Room(SETTINGS)),
        ("settings-preferences", ["show:[data-section=preferences]"], Room(SETTINGS)),
        ("settings-appearance", ["show:.q-choices"], Room(SETTINGS)),
        ("settings-ui", ["show:[data-section=ui]"], Room(SETTINGS)),
        ("usage", ["近 7 天"], Room(SETTINGS)),
        # Twelve hourly points: the axis labels are thinned to what fits.
        ("usage-today", ["今天"], Room(SETTINGS)),
        ("search", ["ESC", "搜索", "type:远航"], Room(".u-search-rows")),
        ("entry-panel", ["ESC", "远航物流续约", "wait:[data-testid='entry-card']", "展开驾驶舱",
                         "wait:[data-testid='work-panel'] [data-testid='output-rows']"], Room(CONVERSATION)),
        ("provenance", ["css:.q-output-row details:not([open]) summary"], Room(CONVERSATION)),
        ("output-menu", ["产物操作"], Room(CONVERSATION)),
        ("preview-markdown", ["opt:产物操作", "远航物流续约报价方案"], Room(PREVIEW)),
        ("preview-table", ["返回文件列表", "回款对照表"], Room(PREVIEW)),
        # Checked once the document has loaded: its toolbar then holds the page count as well.
        ("preview-pdf", ["返回文件列表", "续约合同草案", "wait:[data-testid=pdf-canvas]"], Room(PREVIEW)),
        ("notifications", ["opt:返回文件列表", "收起驾驶舱", "待办", "通知"], Room(".q-todo-rows")),
        ("flow-task", ["ESC", "待办", "业务流程", "订单业绩拆分"], Room(".u-flow-centre")),
        # A flow task beside the work panel, refused without a reason: the notice shows under the buttons that were pressed.
        ("flow-refused", ["关闭业务流程任务", "待办", "业务流程", "处理中", "css:.u-centre .q-todo-rows .q-link", "wait:.q-flow-actions",
                          "opt:展开驾驶舱", "wait:[data-testid=work-panel]", "退回"],
         Room(".u-flow-centre", seen=["[data-testid=flow-notice]"])),
        ("objects-filter", ["关闭业务流程任务", "opt:收起驾驶舱", "经营本体", "opt:展开经营本体栏", "筛选经营本体目录"], Room(".u-objects-centre")),
        ("row-menu", ["ESC", "opt-css:.u-group-toggle[aria-expanded=false]", "会话操作"], Room(".u-objects-centre")),
        ("rename", ["重命名"], Room(".u-objects-centre")),
        ("delete", ["ESC", "会话操作", "删除会话"], Room(".u-objects-centre")),
        ("share", ["opt:取消", "opt:关闭业务流程任务", "opt-css:.u-group-toggle[aria-expanded=false]", "华东区第50周周报", "分享链接"], Room(CONVERSATION)),
        ("full-answer", ["关闭", "dblclick:.q-answer-body"], Room(CONVERSATION)),
        ("preview-enlarged", ["ESC", "ESC", "opt:关闭业务流程任务", "css:[data-testid=operating-group] li button", "wait:[data-testid='entry-card']", "opt:展开驾驶舱",
                              "wait:[data-key=art_review_pptx] .q-output-main", "open:[data-key=art_review_pptx] .q-output-main|[data-testid=preview-sheet]", "wait:[data-testid=pptx-stage] svg", "放大到中间和右侧",
                              "wait:[data-testid=pptx-rail] [data-testid=pptx-slide]"], Room(PREVIEW)),
        ("preview-refused", ["缩小到右栏", "返回文件列表", "wait:[data-key=art_linked_pptx] .q-output-main", "css:[data-key=art_linked_pptx] .q-output-main", "wait:[data-testid=preview-error]"], Room(PREVIEW)),
    ],
}
# States the tour adds in the hostile world, after the others: what a reply to an action replaces or adds on the
# screen (an opened notification, a created share), and the places that show a runtime's text whole (a returned
# flow's reason and values, what a run looked at, an attention item's detail, every pending to-do).
HOSTILE_STATES = {
    "classic": [
        ("attention-detail", ["ESC", "ESC", "opt-css:.c-float-left", "opt-css:.c-float-right", "新对话",
                              "css:.c-radar-row[data-key=att_xinghe_acceptance] > button", "wait:[data-testid=attention-detail]"],
         Room("[data-testid=attention-detail]")),
        ("all-todos", ["css:[data-testid=overview-panel] .c-entry", "wait:[data-testid=right-panel][data-mode=entry]", "全部待办", "wait:[role=dialog] li"],
         Room(DIALOG)),
        # A conversation whose run read and ran tools: the cockpit lists them.
        ("looked-at", ["ESC", "gone:[role=dialog]", "opt-css:.c-group-title[aria-expanded=false]", "css:.c-session[data-key=sess_sample_01] .c-session-open",
                       "wait:[data-testid=conversation-title]", "wait:[data-testid=looked-at] li", "show:[data-testid=looked-at]"], Room(".c-centre")),
    ],
    "upgrade": [
        ("looked-at", ["ESC", "ESC", "opt:返回文件列表", "opt:关闭业务流程任务", "opt-css:.u-group-toggle[aria-expanded=false]",
                       "css:[data-testid=session-row][data-key=sess_sample_01] .u-row-main", "wait:[data-testid=conversation-title]", "opt:展开驾驶舱",
                       "wait:[data-testid=work-panel] [data-testid=looked-at] li", "show:[data-testid=looked-at]"], Room(CONVERSATION)),
        ("notification-open", ["收起驾驶舱", "待办", "通知", "css:.q-todo-note .q-link[aria-expanded=false]",
                               "wait:.q-todo-note[data-unread=false] .q-link[aria-expanded=true]"], Room(".q-todo-rows")),
        ("flow-returned", ["业务流程", "失败", "open:[data-key=flow_107] .q-link|[data-testid=flow-task] .q-flow-fields"], Room(".u-flow-centre")),
        ("share-created", ["关闭业务流程任务", "opt-css:.u-group-toggle[aria-expanded=false]", "华东区第50周周报", "title:华东区第50周周报", "wait:.q-answer-body",
                           "分享链接", "创建链接", "wait:[data-testid=share-result]"], Room(DIALOG)),
    ],
}
ACCOUNTS = {"classic": "someone@glimhaven.test", "upgrade": "quor-preview@glimhaven.test"}


def sign_in(app, ui, theme, at_login=None):
    """Sets the theme, the UI and the panels' sizes, reloads, and signs in; waits for the signed-in page.
    `at_login` is called on the reloaded login screen, before signing in."""
    wait_until("the login screen", lambda: app.find("[data-testid='login-screen']"), timeout=60)
    # The classic sidebar at its narrowest, where its titles and footer are tightest. The mark on the
    # window goes with the page: the login screen seen without it is the reloaded one.
    app.execute("localStorage.setItem('quor.theme', arguments[0]); localStorage.setItem('quor.ui-version', arguments[1]);"
                " localStorage.setItem('quor.panel-layout.v1', JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false }));"
                " window.__quorTourOld = true; location.reload(); return true;", theme, ui)
    wait_until("the reloaded login screen", lambda: app.execute(
        "return !window.__quorTourOld && !!document.querySelector(\"[data-testid='login-screen']\");"), timeout=60, step=0.1)
    if at_login:
        at_login()
    app.sign_in(account=ACCOUNTS[ui])
    wait_until("the signed-in page", lambda: app.find(".classic-frame, .upgrade-frame"), timeout=60, step=0.1)


# Where a UI's states are split into parts, each visited in an app of its
# own (so that a part runs as its own test): the first state of each later part.
PARTS = {"upgrade": ["objects", "entry-panel"]}


def parts(ui):
    """The UI's states in parts (see PARTS)."""
    states = STATES[ui]
    starts = [0] + [next(i for i, (name, *_) in enumerate(states) if name == first) for first in PARTS.get(ui, [])]
    return [states[a:b] for a, b in zip(starts, starts[1:] + [len(states)])]


def sessions(picked, hostile=False):
    """The app sessions to run, each (ui, theme, size, part number, states): all, or those picked as "ui/theme",
    "ui/theme/width" or "ui/theme/width/part". In the hostile world: each UI's states in one app, light theme."""
    out = []
    if hostile:
        for ui in ("classic", "upgrade"):
            for size in SIZES:
                names = (f"{ui}/light", f"{ui}/light/{size[0]}")
                if not picked or any(name in picked for name in names):
                    out.append((ui, "light", size, 0, STATES[ui] + HOSTILE_STATES[ui]))
        return out
    for ui in ("classic", "upgrade"):
        for theme in ("light", "dark"):
            for size in SIZES:
                for n, states in enumerate(parts(ui), 1):
                    names = (f"{ui}/{theme}", f"{ui}/{theme}/{size[0]}", f"{ui}/{theme}/{size[0]}/{n}")
                    if not picked or any(name in picked for name in names):
                        out.append((ui, theme, size, n, states))
    return out


def main():
    quor, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    # Further arguments ("classic/dark/820", "upgrade/light/1440/2") or QUOR_TOUR_ONLY ("upgrade/dark classic/light")
    # pick the sessions.
    args = sys.argv[3:]
    hostile = "--hostile" in args
    # With --axe the accessibility engine runs in every state in place of the page checks and the pictures.
    engine = "--axe" in args
    if "--strict" in args:
        # The strict hostile world and checks (hostile_checks.strict()).
        os.environ["QUOR_HOSTILE_STRICT"] = "1"
    args = [a for a in args if a not in ("--hostile", "--strict", "--axe")]
    picked = args or os.environ.get("QUOR_TOUR_ONLY", "").split()
    failures = []
    started = time.monotonic()
    screen = Screen()
    try:
        for ui, theme, size, n, states in sessions(picked, hostile):
            began = time.monotonic()
            failures += tour_session(quor, out, screen, ui, theme, size, states, hostile, engine)
            print(f"{ui}/{theme}/{size[0]} part {n} took {time.monotonic() - began:.0f} s", flush=True)
    finally:
        screen.close()
    print(f"tour took {time.monotonic() - started:.0f} s; " + ", ".join(
        f"{kind} {value:.0f}" + ("" if "count" in kind else " s") for kind, value in SPENT.most_common()), flush=True)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("e2e visual tour passed", flush=True)
    return 0


def tour_session(quor, out, screen, ui, theme, size, states, hostile=False, engine=False):
    """Visits some of one UI's states in one theme at one size, in a fresh app; the failed checks. With `engine`
    the accessibility engine checks each state instead of the page checks."""
    with spent("app start and stop"):
        app = AppSession(quor, f"quor-e2e-tour-{ui}-{theme}-", {"PULSE_SERVER": pulse_server()}).__enter__()
    try:
        tour = Tour(app, out, ui, theme, screen, hostile, axe_engine.AxeEngine(app) if engine else None)
        with spent("sign-in"):
            # The engine looks at the login screen too, in the session's theme, at the default size.
            sign_in(app, ui, theme, (lambda: tour.engine_pass(f"{ui}/{theme} login")) if engine else None)
            if hostile:
                hostile_checks.write_hostile_scenario(app, workspace_of, ACCOUNTS[ui])
        # The signed-in page fills in from the runtime (lists, the radar) a moment after it shows.
        tour.quiet(500, 10000)
        app.check(app.execute("return document.documentElement.dataset.theme;") == theme, f"{ui}: the {theme} theme is on")
        tour.resize(size)
        for name, steps, room in states:
            tour.visit(name, steps, room)
        return app.failures
    finally:
        with spent("app start and stop"):
            app.__exit__(None, None, None)


if __name__ == "__main__":
    sys.exit(main())
