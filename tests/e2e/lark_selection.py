#!/usr/bin/python3
"""The Lark sign-in's link and code can be selected by hand in the real webview, the page around them cannot.

    lark_selection.py QUOR_EXECUTABLE [SHOTS_DIR]

With no browser to open (the harness registers none for https), Settings →
飞书/Lark → 连接 shows the pending link and 验证码 for the user to copy. The
page keeps its chrome unselectable (`user-select: none` on the body) and lets
marked texts be selected again; WebKit reads the prefixed property, so a rule
the engine drops shows here and not in Chromium. In each UI and theme the
preview account opens the section and connects; then, with the pointer, a
triple click on the link and on the code selects their whole text, a press
dragged across the link selects it, and a triple click on the section's
heading and intro selects nothing. With a folder given, the X screen is
grabbed with the link selected. Runs inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Screen  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

LARK = "[role=dialog] section[data-section=lark]"
CONNECT = "const s = document.querySelector(arguments[0]);" \
          " const b = s && [...s.querySelectorAll('button')].find((e) => e.textContent.trim() === '连接' && !e.disabled);" \
          " if (!b) return false; b.scrollIntoView({ block: 'center' }); b.click(); return true;"
PENDING = "return !!document.querySelector(arguments[0])?.querySelector('.q-lark-pending .q-mono');"
SETTLED = "const s = document.querySelector(arguments[0]);" \
          " return !!s && [...s.querySelectorAll('button')].some((b) => b.textContent.trim() === '刷新状态' && !b.disabled);"
# The line whose whole text is the given text, inside the section.
LINE = "const [css, text] = arguments; const s = document.querySelector(css);" \
       " return (s && [...s.querySelectorAll('p, h2, h3, h4')].find((e) => e.textContent.trim() === text)) ?? null;"
# The section's own heading and its first plain paragraph (the page's chrome: not to be selected).
CHROME = "const s = document.querySelector(arguments[0]); if (!s) return null;" \
         " const h = s.querySelector('h2, h3, h4'); const p = [...s.querySelectorAll('p')].find((e) => !e.closest('[data-selectable]') && !e.hasAttribute('data-selectable') && e.textContent.trim());" \
         " return h && p ? [h, p] : null;"
STYLE = "const e = arguments[0]; const s = getComputedStyle(e); return [s.webkitUserSelect ?? null, s.userSelect ?? null];"
SELECTED = "return (getSelection()?.toString() ?? '').trim();"


def settings(app, ui):
    """Opens 设置 from the UI's own place for it; the dialog's Lark section."""
    if ui == "upgrade":
        app.click_text("button", "账户") or app.click("button[aria-label='账户']")
        app.click_menu_item("[role='menu'] [role='menuitem']", "设置")
    else:
        app.click("[data-testid='open-settings']", timeout=60)
    wait_until("the Lark section", lambda: app.find(LARK), timeout=60)


def pointer(app, element, clicks=1):
    """Presses the pointer on the element's middle `clicks` times in a row, as a user does."""
    presses = []
    for _ in range(clicks):
        presses += [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    app.d.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "duration": 0, "x": 0, "y": 0, "origin": {ELEMENT: element}}, *presses]}]})
    app.d.s("DELETE", "/actions")


def drag_across(app, element):
    """Presses at the element's left edge and lets go at its right edge, on its first line."""
    box = app.execute("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", {ELEMENT: element})
    left, top, width, _height = box
    y = int(top + 8)
    app.d.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "duration": 0, "x": int(left + 1), "y": y},
        {"type": "pointerDown", "button": 0},
        {"type": "pointerMove", "duration": 100, "x": int(left + width / 2), "y": y},
        {"type": "pointerMove", "duration": 100, "x": int(left + width - 1), "y": y},
        {"type": "pointerUp", "button": 0}]}]})
    app.d.s("DELETE", "/actions")


def clear_selection(app):
    app.execute("getSelection()?.removeAllRanges(); return true;")


# Counts the pointer's releases the page has taken since the count was reset, and the last one's count of
# clicks in a row (3 for a triple click).
UPS = """
if (!window.__quorUps) { window.__quorUps = { n: 0, detail: 0 }; document.addEventListener('mouseup', (e) => { window.__quorUps.n += 1; window.__quorUps.detail = e.detail; }, true); }
if (arguments[0]) { window.__quorUps.n = 0; window.__quorUps.detail = 0; }
return [window.__quorUps.n, window.__quorUps.detail];
"""


def selected_after(app, act, ups):
    """The selection once the page has taken the `ups` releases of the pointer that `act` makes, a frame later.
    A busy display may part presses meant as one multiple click: those are made again (three times at most)."""
    for _ in range(3):
        clear_selection(app)
        app.execute(UPS, True)
        act()
        wait_until(f"{ups} pointer release(s)", lambda: app.execute(UPS, False)[0] >= ups or None, timeout=10, step=0.05)
        if app.execute(UPS, False)[1] >= ups:
            break
    app.execute_async("requestAnimationFrame(() => arguments[0](true));")
    return app.execute(SELECTED)


def check_session(app, ui, theme, shots):
    state = f"{ui}/{theme}"
    app.execute("localStorage.setItem('quor.theme', arguments[0]); localStorage.setItem('quor.ui-version', arguments[1]);"
                " window.__quorOld = true; location.reload(); return true;", theme, ui)
    wait_until("the reloaded page", lambda: app.execute(
        "return !window.__quorOld && !!document.querySelector('.classic-frame, .upgrade-frame');"), timeout=90, step=0.1)
    settings(app, ui)
    # A login left pending by the session before shows again with the dialog, 连接 then off.
    wait_until("the 连接 button or a pending login", lambda: app.execute(PENDING, LARK) or app.execute(CONNECT, LARK), timeout=60)
    link_text = wait_until("the pending link", lambda: app.execute(
        "const s = document.querySelector(arguments[0]); const e = s?.querySelector('.q-lark-pending .q-mono');"
        " return e ? e.textContent.trim() : null;", LARK), timeout=60)
    code_text = wait_until("the code", lambda: app.execute(
        "const s = document.querySelector(arguments[0]);"
        " const e = s && [...s.querySelectorAll('.q-lark-pending p')].find((p) => p.textContent.includes('验证码'));"
        " return e ? e.textContent.trim() : null;", LARK), timeout=30)
    # The connect has finished (刷新状态 is on again): a failed opener's line above the link no longer moves it.
    wait_until("the connect finished", lambda: app.execute(SETTLED, LARK), timeout=60)
    link = app.execute(LINE, LARK, link_text)[ELEMENT]
    code = app.execute(LINE, LARK, code_text)[ELEMENT]
    app.execute("arguments[0].scrollIntoView({ block: 'center' }); return true;", {ELEMENT: link})

    body = app.execute("const s = getComputedStyle(document.body); return [s.webkitUserSelect ?? null, s.userSelect ?? null];")
    app.check("none" in body, f"{state}: the page's chrome is not selectable (body {body})")
    for name, element in (("link", link), ("code", code)):
        style = app.execute(STYLE, {ELEMENT: element})
        app.check("text" in style, f"{state}: the {name} takes a selection (user-select {style})")

    got = selected_after(app, lambda: pointer(app, link, 3), 3)
    app.check(got == link_text, f"{state}: a triple click selects the whole link: {got!r}")
    if shots:
        os.makedirs(shots, exist_ok=True)
        # The selection painted: two frames after it was made.
        app.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)));")
        screen = Screen()
        try:
            screen.grab(os.path.join(shots, f"lark-selected-{ui}-{theme}.png"), 1440, 960)
        finally:
            screen.close()
    got = selected_after(app, lambda: drag_across(app, link), 1)
    app.check(len(got) >= 8 and link_text.startswith(got[:8]), f"{state}: a press dragged across the link selects it: {got!r}")
    got = selected_after(app, lambda: pointer(app, code, 3), 3)
    app.check(got == code_text, f"{state}: a triple click selects the whole code line: {got!r}")

    chrome = app.execute(CHROME, LARK)
    app.check(bool(chrome), f"{state}: the section has a heading and an intro")
    for element in chrome or []:
        got = selected_after(app, lambda: pointer(app, element[ELEMENT], 3), 3)
        app.check(got == "", f"{state}: a triple click on the section's chrome selects nothing: {got!r}")
    clear_selection(app)


def main():
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with AppSession(sys.argv[1], "quor-e2e-lark-") as app:
        app.sign_in()
        wait_until("the signed-in page", lambda: app.find(".classic-frame, .upgrade-frame"), timeout=60)
        for ui in ("classic", "upgrade"):
            for theme in ("light", "dark"):
                check_session(app, ui, theme, shots)
    return app.report("e2e lark selection passed")


if __name__ == "__main__":
    sys.exit(main())
