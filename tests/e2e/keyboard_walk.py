"""The explorer's keyboard walk: the real app driven by real key presses (WebDriver's actions; a dispatched
KeyboardEvent moves no focus).

    explorer.py QUOR_EXECUTABLE OUTPUT_FOLDER keyboard_<ui>_<width>_<part> --keyboard

From each starting state of the entry (a screen of the explorer under one arrangement of the panels, at the
entry's window size):
- Tab, then Shift+Tab, through every focusable control. Each control, once focused, is shown (no transparent or
  hidden control takes the focus), lies inside the window and inside every scroller around it (scrolled into view
  is fine, clipped is not), and shows a focus ring: an outline or a box shadow on it, its ::before/::after or one
  of its two nearest ancestors that it does not show unfocused. Both walks come back to the control they began on
  within a bound of presses (no trap), and Shift+Tab reaches what Tab reached. A long list's first ROW_BOUND + 1
  rows and its last are walked: the focus is put past the rows between, both ways.
- Each menu (role=menu behind a trigger with aria-haspopup) opens with Enter, and again with ↓, on its first item;
  ↓ moves to the next item; Esc closes it with the focus back on its trigger. An item that opens a dialog
  (DIALOG_ITEMS) is chosen with Enter, and the dialog closed with Esc.
- Each dialog (a dialog screen, or one a menu item opened) closes with Esc and leaves the focus on a control that
  exists and is shown, never the page's body.
QUOR_KEYBOARD_STATES (screen names, comma-separated) walks those of the entry only.
Findings go through the explorer's report (EXCEPTIONS and KNOWN apply, state names "ui/screen/frame@width[ > ...]").
"""

import json
import os
import time

from smoke import wait_until
from visual_tour import SHOWN

KEYS = {"tab": "\ue004", "shift": "\ue008", "enter": "\ue007", "down": "\ue015", "escape": "\ue00c"}

# The starting states of each entry: (screen of the explorer, arrangement of the panels, or one for each width;
# a width it names none for skips the state). Each screen once, under the arrangement that shows the most of its
# controls, and at 820 px the start page once more with the side panels folded (their folded controls); each UI's
# screens in three parts that take about as long.
STATES = {
    # The objects' directory is unfolded at 1440 px already; at 820 px it is unfolded by hand.
    "upgrade": [[("start", "work"), ("todo", "plain"), ("materials", "materials")],
                [("conversation", "plain"), ("customer", {"1440": "plain", "820": "directory"}), ("settings", "plain"), ("share", "plain")],
                [("templates", "materials"), ("hotwords", "materials"), ("start", {"820": "rail-folded"})]],
    "classic": [[("home", "both"), ("conversation", "both"), ("all-todos", "both")],
                [("workbench", "both"), ("recordings", "both"), ("settings", "both")],
                [("templates", "both"), ("hotwords", "both"), ("home", {"820": "both-folded"})]],
}
ENTRIES = {f"keyboard_{ui}_{w}_{part}": (ui, states) for ui, parts in STATES.items() for w in (1440, 820)
           for part, states in enumerate(parts, 1)}
SIZES = {"1440": (1440, 960), "820": (820, 560)}

# Rows of one list walked before the walk skips to the list's end.
ROW_BOUND = 4
# Presses beyond the count of focusable controls before a walk is called a trap.
SLACK = 12
# Menu items that open a dialog: chosen from the keyboard, the dialog then closed with Esc.
DIALOG_ITEMS = ("重命名标题", "重命名", "重命名会话", "重命名分组", "移动到分组", "新建分组")

# The explorer reaches a starting state by clicks from script, which move no focus; a user's click on the
# platform focuses the control it presses, and a dialog gives the focus back to what opened it: the walk's clicks
# focus what they press first.
CLICKS_FOCUS = """
if (!window.__walkClicksFocus) {
  window.__walkClicksFocus = true;
  document.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target.closest('button, [role=button], [role=menuitem], [role=tab], a[href]') : null;
    if (el && el !== document.activeElement && !el.closest('[role=menu]')) el.focus({ preventScroll: true });
  }, true);
}
return true;
"""

# How a control's focus ring is read (shared with the browser tests).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "focus_ring.js"), encoding="utf-8") as _f:
    RING = _f.read()

# What the walk's scripts share: the focusable controls, the focus ring and where a focused control lies.
COMMON = SHOWN + r"""
const FOCUSABLE = 'a[href], button, input:not([type=hidden]), select, textarea, summary, [tabindex], [contenteditable=true]';
const shownChain = (e) => {
  if (!visible(e)) return false;
  for (let p = e; p && p !== document.documentElement; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (Number(s.opacity) === 0 || s.visibility === 'hidden') return false;
  }
  return true;
};
const tabbable = () => [...document.querySelectorAll(FOCUSABLE)].filter((e) => e.tabIndex >= 0 && !e.disabled
  && !e.closest('[inert], [aria-hidden=true]') && visible(e));
const { look, ringShows } = (() => {
""" + RING + r"""
})();
const kw = window.__kw ??= { ids: new WeakMap(), next: 1, base: new WeakMap(), pending: null };
const idOf = (e) => { if (!kw.ids.has(e)) kw.ids.set(e, kw.next++); return kw.ids.get(e); };
// Where the focused control lies: outside the window, or clipped by a scroller around it.
const placeOf = (e) => {
  const out = [];
  const r = e.getBoundingClientRect();
  const inside = (lo, hi, a, b) => (b - a > hi - lo + 1 ? Math.min(b, hi) - Math.max(a, lo) > 4 : a >= lo - 1 && b <= hi + 1);
  if (!inside(0, innerWidth, r.left, r.right) || !inside(0, innerHeight, r.top, r.bottom)) {
    out.push(`focused outside the window: ${label(e)} (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)} in ${innerWidth}×${innerHeight})`);
  }
  for (let p = e.parentElement; p && p !== document.body && p !== document.documentElement; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (s.position === 'fixed') break;
    const cx = s.overflowX !== 'visible', cy = s.overflowY !== 'visible';
    if (!cx && !cy) continue;
    const q = p.getBoundingClientRect();
    const left = q.left + p.clientLeft, top = q.top + p.clientTop;
    if ((cx && !inside(left, left + p.clientWidth, r.left, r.right)) || (cy && !inside(top, top + p.clientHeight, r.top, r.bottom))) {
      out.push(`focused control clipped by its region: ${label(e)} in ${label(p)} (${cx && !inside(left, left + p.clientWidth, r.left, r.right) ? `x ${Math.round(r.left)}–${Math.round(r.right)} in ${Math.round(left)}–${Math.round(left + p.clientWidth)}` : `y ${Math.round(r.top)}–${Math.round(r.bottom)} in ${Math.round(top)}–${Math.round(top + p.clientHeight)}`})`);
      break;
    }
  }
  return out;
};
"""

# The unfocused look of every focusable control, read before a walk.
BASELINE = COMMON + r"""
kw.base = new WeakMap();
kw.pending = null;
const list = tabbable();
for (const e of list) if (e !== document.activeElement) kw.base.set(e, look(e));
return list.length;
"""

# The control holding the focus after a press: its id, name, its list row and what is wrong with it.
STEP = COMMON + r"""
const [bound, back] = arguments;
const findings = [];
// The control left last: its ring is judged against how it looks now, unfocused.
if (kw.pending && kw.pending[0] !== document.activeElement && kw.pending[0].isConnected) {
  const [el, seen] = kw.pending;
  if (!ringShows(seen, look(el))) findings.push(`no focus ring: ${label(el)}`);
}
kw.pending = null;
const e = document.activeElement;
if (!e || e === document.body || e === document.documentElement || !document.hasFocus()) return { id: 0, name: 'the page itself', findings };
const name = label(e);
if (!shownChain(e)) findings.push(`focus on a control not shown: ${name}`);
else {
  findings.push(...placeOf(e));
  const now = look(e);
  if (kw.base.has(e)) {
    if (!ringShows(now, kw.base.get(e))) findings.push(`no focus ring: ${name}`);
  } else kw.pending = [e, now];
}
// A long list's rows: past the bound the focus goes on to the list's last row; going back, from the row before the
// last to the bound's row, so that both ways reach the same rows.
const row = e.closest('li, [role=row], [role=listitem], [role=option]');
const list = row?.parentElement;
let skip = null;
if (row && list) {
  const rows = [...list.children].filter((c) => c.matches('li, [role=row], [role=listitem], [role=option]') && visible(c));
  const at = rows.indexOf(row);
  if (rows.length > bound + 2 && at === (back ? rows.length - 2 : bound)) {
    const target = rows[back ? bound : rows.length - 1];
    const inRow = [...target.querySelectorAll(FOCUSABLE)].filter((x) => x.tabIndex >= 0 && !x.disabled && visible(x));
    const to = back ? inRow[inRow.length - 1] : inRow[0];
    if (to) { to.focus(); skip = rows.length - bound - 2; }
  }
}
const now = document.activeElement;
return { id: idOf(now), name: label(now), findings, skipped: skip };
"""

# The page's focusable controls, by name in their order: what the walks went over.
CONTROLS = COMMON + "return tabbable().map(label).join('\\n');"

# Where the focused control lies, read again while a scroll into view settles.
PLACE = COMMON + "const e = document.activeElement; return e && e !== document.body ? placeOf(e) : [];"

# The controls that open a menu, in the open top layer (a modal dialog) or the page: [id, name] of each, first of
# its name.
TRIGGERS = COMMON + r"""
const layer = [...document.querySelectorAll('[role=dialog][aria-modal=true], .q-modal')].filter(visible).pop() || document.body;
const seen = new Set();
const out = [];
for (const e of layer.querySelectorAll('[aria-haspopup]:not([aria-haspopup=false])')) {
  if (!shownChain(e) || e.disabled || e.getAttribute('aria-disabled') === 'true' || e.closest('[inert], [role=menu]')) continue;
  const n = (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
  if (!n || seen.has(n)) continue;
  seen.add(n);
  out.push([idOf(e), n]);
}
return out;
"""

# Focuses the control of that id (found again among the focusable controls and the menus' triggers).
FOCUS_ID = COMMON + r"""
const [id] = arguments;
const e = [...document.querySelectorAll(FOCUSABLE + ', [aria-haspopup]')].find((x) => kw.ids.get(x) === id);
if (!e) return false;
e.focus();
return document.activeElement === e;
"""

# The open menu (the last shown), its enabled items' names and the focused item's index (-1: none, -2: the
# focus is not in the menu).
MENU = COMMON + r"""
const menu = [...document.querySelectorAll('[role=menu]')].filter(visible).pop();
if (!menu) return null;
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
const items = [...menu.querySelectorAll('[role=menuitem], [role=menuitemradio], [role=menuitemcheckbox]')]
  .filter((e) => visible(e) && !e.disabled && !e.hasAttribute('data-disabled'));
const a = document.activeElement;
return { items: items.map(name), focused: menu.contains(a) ? items.indexOf(a) : -2 };
"""

# The focus: the control's id and whether it is shown, or 0 for the page's body.
FOCUS = COMMON + r"""
const e = document.activeElement;
if (!e || e === document.body || e === document.documentElement) return { id: 0, name: 'the page itself', shown: false };
return { id: idOf(e), name: label(e), shown: shownChain(e) };
"""

DIALOGS = SHOWN + "return [...document.querySelectorAll('[role=dialog], [role=alertdialog]')].filter(visible).length;"
MENUS = SHOWN + "return [...document.querySelectorAll('[role=menu]')].filter(visible).length;"


def press(app, key, shift=False):
    """One real key press (held with Shift when asked)."""
    down = [{"type": "keyDown", "value": KEYS["shift"]}] if shift else []
    up = [{"type": "keyUp", "value": KEYS["shift"]}] if shift else []
    app.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        *down, {"type": "keyDown", "value": KEYS[key]}, {"type": "keyUp", "value": KEYS[key]}, *up]}]})


class KeyboardWalk:
    def __init__(self, explorer, screens, size):
        self.x, self.app, self.tour = explorer, explorer.app, explorer.tour
        self.screens = {s[0]: s for s in screens}
        self.size = size
        self.menus_walked = set()

    def settle(self):
        self.tour.quiet(60, 2000, painted=False)

    def until(self, fn, timeout=5.0):
        """Waits for a state of the page; its value, or None when it did not come."""
        try:
            return wait_until("the page", fn, timeout=timeout, step=0.05)
        except AssertionError:
            return None

    def walk_state(self, name, frame):
        screen = self.screens[name]
        state = f"{self.x.ui}/{name}/{frame}@{self.size[0]}"
        began = time.monotonic()
        self.app.execute(CLICKS_FOCUS)
        path = self.x.start(screen, frame)
        missing = self.x.run(path)
        self.app.check(not missing, f"{state}: reached ({missing or 'all steps'})")
        if missing:
            return
        self.tour.quiet(250, 4000)
        self.tour.keep_focus()
        self.x.count += 1
        print(f"state {state}\n     path: {json.dumps(path, ensure_ascii=False)}", flush=True)
        findings = self.tab_walk()
        self.x.report(f"{state} tab", findings)
        findings = self.menus(state)
        self.x.report(f"{state} menus", findings)
        if screen[4] and self.app.execute(DIALOGS):
            self.x.report(f"{state} esc", self.close_dialog("the screen's dialog"))
        print(f"     walked {state} in {time.monotonic() - began:.1f} s", flush=True)

    # --- Tab and Shift+Tab

    def tab_walk(self):
        # Shift+Tab is held against Tab only over a page that stayed the same: a list that gained a row while the
        # walks went (a recording synced in) walks again.
        for attempt in range(3):
            before = self.app.execute(CONTROLS)
            findings, forward, backward = self.tab_walk_once()
            if forward is None or self.app.execute(CONTROLS) == before:
                break
            print("     the page's controls changed while walking: walked again", flush=True)
        else:
            return findings + ["the page's controls kept changing while walking"]
        missed = [n for i, n in forward.items() if i not in backward]
        if missed and not any(f.startswith("trap") for f in findings):
            findings.append(f"Shift+Tab never reached: {', '.join(missed[:5])}")
        return findings

    def tab_walk_once(self):
        count = self.app.execute(BASELINE)
        start = self.app.execute(FOCUS)
        if not start["id"] or not start["shown"] or self.app.execute("return document.activeElement.tabIndex < 0;"):
            # Nothing focused yet, or what holds the focus is no stop of Tab's (a dialog that keeps the focus when the
            # control that had it went): the first press gives the walk its start.
            press(self.app, "tab")
            start = self.app.execute(STEP, ROW_BOUND, False)
        findings = list(start.get("findings", []))
        if not start["id"]:
            return findings + ["Tab from the page's body focuses nothing"], None, None
        bound = count + SLACK
        print(f"     Tab from {start['name']} ({count} focusable)", flush=True)
        forward, f_found = self.cycle(start, bound, back=False)
        backward, b_found = self.cycle(start, bound, back=True)
        return findings + f_found + b_found, forward, backward

    def cycle(self, start, bound, back):
        """Presses Tab (Shift+Tab when `back`) until the focus is on `start` again; the controls reached by id, and
        the findings."""
        findings, reached, order = [], {}, []
        presses, off_page = 0, 0
        began = time.monotonic()
        key = "Shift+Tab" if back else "Tab"
        while True:
            if presses >= bound:
                findings.append(f"trap: {key} did not come back to {start['name']} in {bound} presses (last on {order[-1] if order else 'nothing'})")
                break
            press(self.app, "tab", shift=back)
            presses += 1
            step = self.app.execute(STEP, ROW_BOUND, back)
            if step["findings"]:
                found = step["findings"]
                if any(f.startswith("focused") for f in found):
                    # A scroll into view may still be moving: the place read again once it has settled.
                    self.until(lambda: not self.app.execute(PLACE), timeout=1.5)
                    place = self.app.execute(PLACE) or []
                    found = [f for f in found if not f.startswith("focused")] + place
                findings += found
            if step["id"] == start["id"]:
                break
            if not step["id"]:
                # Past the last control the focus leaves the page for the window and comes back.
                off_page += 1
                if off_page > 3:
                    findings.append(f"trap: {key} left the focus on the page's body {off_page} times")
                    break
                continue
            if step["id"] in reached and step["skipped"] is None:
                findings.append(f"trap: {key} came back to {step['name']} before {start['name']}")
                break
            reached[step["id"]] = step["name"]
            order.append(step["name"])
        print(f"     {key}: {presses} presses in {time.monotonic() - began:.1f} s, {len(reached)} controls{' (left the page ' + str(off_page) + ' time(s))' if off_page else ''}", flush=True)
        return reached, findings

    # --- menus

    def menus(self, state):
        findings = []
        for tid, name in self.app.execute(TRIGGERS) or []:
            if name in self.menus_walked:
                continue
            self.menus_walked.add(name)
            findings += [f"{name}: {f}" for f in self.menu(tid, name)]
        return findings

    def open_with(self, tid, key):
        """The trigger focused and `key` pressed: the open menu (MENU), or None."""
        if not self.app.execute(FOCUS_ID, tid):
            return None
        press(self.app, key)
        return self.until(lambda: self.app.execute(MENU))

    def menu(self, tid, name):
        out, items = [], []
        for key in ("enter", "down"):
            opened = self.open_with(tid, key)
            if opened is None:
                if self.app.execute(DIALOGS):
                    # A trigger of a dialog: it closes with Esc like any other.
                    out += self.close_dialog(name)
                else:
                    out.append(f"{key} opens no menu")
                self.back_out()
                return out
            print(f"     {name} opened with {key}: {opened['items']}", flush=True)
            items = opened["items"]
            at = self.until(lambda: (self.app.execute(MENU) or {}).get("focused", -2) >= 0 or None, timeout=2)
            opened = self.app.execute(MENU) or opened
            if not at and opened["items"]:
                out.append(f"{key} opens it with the focus {'outside it' if opened['focused'] == -2 else 'on no item'}")
            elif opened["focused"] != 0 and opened["items"]:
                out.append(f"{key} opens it on item {opened['focused'] + 1}, not the first")
            if key == "enter" and len(opened["items"]) > 1:
                press(self.app, "down")
                moved = self.until(lambda: (self.app.execute(MENU) or {}).get("focused") == 1, timeout=2)
                if not moved:
                    out.append(f"↓ does not move to the second item (on {(self.app.execute(MENU) or {}).get('focused')})")
            press(self.app, "escape")
            if not self.until(lambda: not self.app.execute(MENUS)):
                out.append("Esc leaves it open")
                self.back_out()
                return out
            back = self.until(lambda: self.app.execute(FOCUS)["id"] == tid, timeout=2)
            if not back:
                out.append(f"Esc leaves the focus on {self.app.execute(FOCUS)['name']}, not the trigger")
        # Its items that open a dialog: chosen from the keyboard, the dialog closed with Esc.
        for item in [i for i in DIALOG_ITEMS if i in items]:
            opened = self.open_with(tid, "enter")
            if opened is None or item not in opened["items"]:
                self.back_out()
                continue
            for _ in range(opened["items"].index(item)):
                press(self.app, "down")
            if (self.app.execute(MENU) or {}).get("focused") != opened["items"].index(item):
                out.append(f"↓ does not reach {item}")
                self.back_out()
                continue
            press(self.app, "enter")
            if not self.until(lambda: self.app.execute(DIALOGS)):
                out.append(f"{item} opens no dialog")
                self.back_out()
                continue
            out += [f"{item}: {f}" for f in self.close_dialog(item)]
            break
        self.back_out()
        return out

    # --- dialogs

    def close_dialog(self, name):
        """Esc on the open dialog: it closes and the focus is on a shown control, not the body."""
        before = self.app.execute(DIALOGS)
        press(self.app, "escape")
        if not self.until(lambda: self.app.execute(DIALOGS) < before):
            return [f"Esc leaves {name} open"]
        self.settle()
        focus = self.app.execute(FOCUS)
        print(f"     {name} closed with Esc, focus on {focus['name']}", flush=True)
        if not focus["id"]:
            return [f"Esc on {name}: the focus falls to the page's body"]
        if not focus["shown"]:
            return [f"Esc on {name}: the focus is on a control not shown: {focus['name']}"]
        return []

    def back_out(self):
        """Esc until no menu or dialog the walk opened is left (three at most)."""
        for _ in range(3):
            if not self.app.execute(MENUS) and not self.app.execute(DIALOGS):
                return
            press(self.app, "escape")
            self.settle()


def walk(explorer, states, screens, entry):
    """The keyboard walk over the entry's starting states, at the entry's window size."""
    size = SIZES[entry.split("_")[2]]
    explorer.tour.resize(size)
    kw = KeyboardWalk(explorer, screens, size)
    picked = os.environ.get("QUOR_KEYBOARD_STATES")
    for name, frame in states:
        if picked and name not in picked.split(","):
            continue
        if isinstance(frame, dict):
            frame = frame.get(str(size[0]))
            if frame is None:
                continue
        kw.walk_state(name, frame)
