#!/usr/bin/python3
"""A tour of both UIs in the real webview, checking what Chromium cannot see.

    visual_tour.py QUOR_EXECUTABLE OUTPUT_FOLDER

Signs in to each UI in each theme, visits a table of states at the default
window size and at the minimum one, saves a PNG of each into OUTPUT_FOLDER
(grabbed from the X display) and checks each page from computed styles and
geometry, never from pixels:
- no visible button, select or text area keeps the engine's own grey,
  bevelled look (it also stays light in the dark theme);
- every open menu or pop-over is inside the window, under 480 px wide and
  within 8 px of the control that opened it;
- no visible label, tab, heading or button text is narrower than one
  character or wraps one character per line, and no cut-off title keeps
  fewer than about three characters; no date or amount breaks across lines;
- the centre of every visible enabled button in the top layer hits that
  button (nothing covers it);
- no floating control or notice (fixed, absolute, or a sticky button) lies on
  the page's text or fields;
- cards in a conversation (recording, meeting) keep to the message column.
Runs inside tests/harness/desktop-run.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

SIZES = ((1440, 960), (820, 560))

# Clicks a control by its accessible name or text; states are reached this way
# so that the tour reads like what a user does.
CLICK = """
const [want] = arguments;
const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
const all = [...document.querySelectorAll('button, [role=button], [role=menuitem], [role=tab]')].filter(visible);
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim();
const el = all.find((e) => name(e) === want) || all.find((e) => name(e).startsWith(want));
if (!el) return false;
el.scrollIntoView({ block: 'nearest' });
el.click();
return true;
"""

OPEN_FIRST = "const e = document.querySelector(arguments[0]); if (e) e.click(); return !!e;"

# Page checks; each returns a list of findings.
CHECKS = r"""
const out = [];
const visible = (e) => {
  const r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return false;
  const s = getComputedStyle(e);
  return s.visibility !== 'hidden' && s.display !== 'none' && Number(s.opacity) > 0;
};
const label = (e) => `${e.tagName.toLowerCase()}${e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : ''} "${((e.getAttribute('aria-label') || e.textContent || '').trim()).slice(0, 24)}"`;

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
  const trigger = expanded.find((t) => name && t.getAttribute('aria-label') === name) ?? (expanded.length === 1 ? expanded[0] : null);
  const r = m.getBoundingClientRect();
  if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) out.push(`menu outside the window: ${label(m)}`);
  if (r.width >= 480) out.push(`menu ${Math.round(r.width)} px wide: ${label(m)}`);
  if (trigger && !m.contains(trigger)) {
    const t = trigger.getBoundingClientRect();
    const dx = Math.max(t.left - r.right, r.left - t.right, 0);
    const dy = Math.max(t.top - r.bottom, r.top - t.bottom, 0);
    if (dx > 8 || dy > 8) out.push(`menu ${Math.round(Math.max(dx, dy))} px from its trigger: ${label(m)}`);
  }
}

// 3. Labels and titles squeezed to nothing or to one character per line.
for (const e of document.querySelectorAll('button, [role=tab], label, h1, h2, h3, h4, th')) {
  if (!visible(e)) continue;
  const text = (e.textContent || '').trim();
  if ([...text].length < 2) continue;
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
  if (!/^[\d][\d,.:/\-]{3,}$/.test(text) || !visible(e)) continue;
  const range = document.createRange();
  range.selectNodeContents(e);
  const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
  if (tops.size > 1) out.push(`broken across lines: ${label(e)}`);
}

// A cut-off title (ellipsis) that keeps fewer than about three characters.
for (const e of document.querySelectorAll('body *')) {
  if (e.scrollWidth <= e.clientWidth + 1 || [...(e.textContent || '').trim()].length < 4) continue;
  const s = getComputedStyle(e);
  if (s.textOverflow !== 'ellipsis' || !visible(e)) continue;
  if (e.clientWidth < parseFloat(s.fontSize) * 3.5) out.push(`cut to under three characters: ${label(e)} (${e.clientWidth} px)`);
}

// 4. Buttons nothing covers, in the top layer (a modal dialog when one is open).
const dialogs = [...document.querySelectorAll('[role=dialog][aria-modal=true], .q-modal')].filter(visible);
const layer = dialogs.length ? dialogs[dialogs.length - 1] : document;
const overlays = [...document.querySelectorAll('[role=menu], .q-popover, .q-toast')].filter(visible);
for (const b of layer.querySelectorAll('button')) {
  if (!visible(b) || b.disabled) continue;
  if (overlays.some((o) => !o.contains(b))) continue; // an open menu may cover the page under it
  const r = b.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
  // Scrolled out of its own scroller: not on screen, nothing to hit.
  let clipped = false;
  for (let p = b.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (/(auto|scroll|hidden|clip)/.test(s.overflow + s.overflowX + s.overflowY)) {
      const pr = p.getBoundingClientRect();
      if (x < pr.left || x > pr.right || y < pr.top || y > pr.bottom) { clipped = true; break; }
    }
  }
  if (clipped) continue;
  const hit = document.elementFromPoint(x, y);
  // Rows scrolled under a sticky bar (the question box) are not covered by a fault.
  let sticky = false;
  for (let p = hit; p; p = p.parentElement) if (getComputedStyle(p).position === 'sticky') { sticky = true; break; }
  if (hit && hit !== b && !b.contains(hit) && !sticky) out.push(`covered: ${label(b)} by ${label(hit)}`);
}

// 5. Floating controls and notices (fixed or absolute, or a button kept in view
// by sticky) lying on the page's text or fields.
const floating = [...document.querySelectorAll('body *')].filter((e) => {
  const p = getComputedStyle(e).position;
  return (p === 'fixed' || p === 'absolute' || (p === 'sticky' && e.tagName === 'BUTTON')) && visible(e) && !e.querySelector('[role=dialog]')
    && !e.closest('[role=menu], [role=dialog], [role=tooltip], .q-popover, .q-toast, [data-radix-popper-content-wrapper]');
}).filter((e, _i, all) => !all.some((o) => o !== e && o.contains(e)));
const lines = [];
for (const e of document.querySelectorAll('body *')) {
  for (const n of e.childNodes) {
    if (n.nodeType !== 3 || !n.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) if (r.width > 0 && r.height > 0) lines.push([e, r]);
  }
  if (['INPUT', 'TEXTAREA', 'SELECT'].includes(e.tagName) && visible(e)) lines.push([e, e.getBoundingClientRect()]);
}
for (const f of floating) {
  const fr = f.getBoundingClientRect();
  for (const [t, tr] of lines) {
    if (f.contains(t)) continue;
    const x0 = Math.max(fr.left, tr.left), x1 = Math.min(fr.right, tr.right), y0 = Math.max(fr.top, tr.top), y1 = Math.min(fr.bottom, tr.bottom);
    if (x1 - x0 < 4 || y1 - y0 < 4) continue;
    const on = document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2);
    if (on && f.contains(on)) { out.push(`covers text: ${label(f)} over ${label(t)}`); break; }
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
return out;
"""


# Faults seen and not mended yet: (state, start of the finding). They are
# printed as known and do not fail the tour; a row goes when its fault is fixed.
KNOWN = []


def known(state, finding):
    ui, _theme, rest = state.split("/", 2)
    return any(k_state == f"{ui}/*/{rest}" and finding.startswith(k_finding) for k_state, k_finding in KNOWN)


class Tour:
    def __init__(self, app, out, ui, theme):
        self.app, self.out, self.ui, self.theme = app, out, ui, theme
        self.size = SIZES[0]

    def act(self, step):
        if step == "ESC":
            # From the focused element, as a key press would: a dialog's own handler sees it, and so does the document.
            self.app.execute("(document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;")
        elif step.startswith("opt-css:"):
            self.app.execute(OPEN_FIRST, step[8:])
        elif step.startswith("css:"):
            if not self.app.execute(OPEN_FIRST, step[4:]):
                return False
        elif step.startswith("scroll:"):
            css, _, top = step[7:].rpartition(":")
            if not self.app.execute("const e = document.querySelector(arguments[0]); if (e) e.scrollTop = Number(arguments[1]); return !!e;", css, top):
                return False
        elif step.startswith("show:"):
            if not self.app.execute("const e = document.querySelector(arguments[0]); e?.scrollIntoView({ block: 'center' }); return !!e;", step[5:]):
                return False
        elif not self.app.execute(CLICK, step):
            return False
        time.sleep(0.6)
        return True

    def visit(self, name, steps):
        missing = [s for s in steps if not self.act(s)]
        self.app.check(not missing, f"{self.ui}/{self.theme}/{self.size[0]} {name}: reached ({missing or 'all steps'})")
        time.sleep(1.2)  # the display shows the change a moment after the DOM has it
        w, h = self.size
        path = os.path.join(self.out, f"{self.ui}-{self.theme}-{w}x{h}-{name}.png")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", f"{w}x{h}",
                        "-i", os.environ["DISPLAY"], "-frames:v", "1", path], check=False, timeout=60)
        state = f"{self.ui}/{self.theme}/{w} {name}"
        findings = self.app.execute(CHECKS) or []
        for f in findings:
            print(f"     {'known: ' if known(state, f) else ''}{f}", flush=True)
        new = [f for f in findings if not known(state, f)]
        self.app.check(not new, f"{state}: page checks ({len(new)} finding(s))")

    def resize(self, size):
        self.size = size
        self.app.d.s("POST", "/window/rect", {"x": 0, "y": 0, "width": size[0], "height": size[1]})
        time.sleep(1)


# The states, in the order a user reaches them; each step is a control's name,
# "css:<selector>" (the first match is clicked; "opt-css:" when it may be
# absent), "show:<selector>" (scrolled into view), "scroll:<selector>:<px>"
# (the scroller's position) or "ESC".
STATES = {
    "classic": [
        # The panels come back first when a round before collapsed them.
        ("home", ["opt-css:.c-float-left", "opt-css:.c-float-right", "新对话"]),
        ("conversation", ["css:.c-session-open"]),
        ("title-menu", ["会话标题操作"]),
        ("settings", ["ESC", "设置"]),
        ("settings-appearance", ["show:.q-choices"]),
        ("recordings", ["ESC", "会议纪要"]),
        ("panels-collapsed", ["css:.c-session-open", "收起侧栏", "收起驾驶舱"]),
    ],
    "upgrade": [
        ("start", ["css:.u-brand"]),
        ("account-menu", ["账户"]),
        ("conversation", ["ESC", "opt-css:.u-group-toggle[aria-expanded=false]", "css:.u-group .u-row-main"]),
        ("title-menu", ["会话标题操作"]),
        ("meeting", ["ESC", "opt-css:.u-group-toggle[aria-expanded=false]", "远航物流采购会议纪要"]),
        ("materials", ["ESC", "经营材料"]),
        ("objects", ["经营本体", "scroll:.u-objects-centre:300"]),
        ("todo", ["待办"]),
        ("flow-task", ["业务流程", "css:.q-todo-row .q-link"]),
        ("settings", ["账户", "设置"]),
        ("settings-appearance", ["show:.q-choices"]),
    ],
}
ACCOUNTS = {"classic": "someone@glimhaven.test", "upgrade": "quor-preview@glimhaven.test"}


def main():
    quor, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    failures = []
    started = time.monotonic()
    for ui in ("classic", "upgrade"):
        for theme in ("light", "dark"):
            with AppSession(quor, f"quor-e2e-tour-{ui}-{theme}-") as app:
                wait_until("the login screen", lambda: app.find("[data-testid='login-screen']"), timeout=60)
                # The classic sidebar at its narrowest, where its titles and footer are tightest.
                app.execute("localStorage.setItem('quor.theme', arguments[0]); localStorage.setItem('quor.ui-version', arguments[1]);"
                            " localStorage.setItem('quor.panel-layout.v1', JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false }));"
                            " location.reload(); return true;", theme, ui)
                time.sleep(1)
                app.sign_in(account=ACCOUNTS[ui])
                wait_until("the signed-in page", lambda: app.find(".classic-frame, .upgrade-frame"), timeout=60)
                time.sleep(3)
                tour = Tour(app, out, ui, theme)
                app.check(app.execute("return document.documentElement.dataset.theme;") == theme, f"{ui}: the {theme} theme is on")
                for size in SIZES:
                    tour.resize(size)
                    for name, steps in STATES[ui]:
                        tour.visit(name, steps)
                    tour.act("ESC")
                    tour.act("ESC")
                failures += app.failures
    print(f"tour took {time.monotonic() - started:.0f} s", flush=True)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("e2e visual tour passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
