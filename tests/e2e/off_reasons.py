#!/usr/bin/python3
"""A control turned off for a reason tells the reason in the real app, through WebKitWebDriver.

    off_reasons.py QUOR_EXECUTABLE [SHOTS_DIR]

WebKitGTK sends no pointer or focus events to a disabled <button>, so a tip
on one never shows. A preview account of the sample world, with the upgrade
UI chosen, opens 经营材料 and the menu of the output whose file is gone
(团队季度目标拆解): its 引用到对话（不可用） looks disabled, and the page's
tooltip shows its reason when the pointer rests on it and when the arrow keys
reach it. Enter and a click on it reference nothing: the menu stays open and
no draft picks up the material. With a folder given, the X screen is grabbed
with the tip showing. Runs inside tests/harness/desktop-run.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Screen  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

TITLE = "团队季度目标拆解"
ITEM = "引用到对话（不可用）"
REASON = "本地文件不存在，也没有可按源拉取的服务端正文，无法引用"
ROW = "[data-testid='materials-panel'] li.u-material[data-key='out_24']"
MENU_ITEM = "[role='menu'] [role='menuitem']"
SEARCH = "[data-testid='materials-panel'] input[type='search']"
# The panel's list once read: nothing loading and rows shown.
LIST = ("const list = document.querySelector(\"[data-testid='materials-panel'] .u-materials-list\");"
        "const read = !!list && !list.querySelector('[aria-busy=true]') && !!list.querySelector('li.u-material');")
LISTED = LIST + "return read;"
# The list shows the search's result: the row there, and every row's title the title's.
SEARCHED = LIST + ("return read && !!list.querySelector(\"li.u-material[data-key='out_24']\")"
                   " && [...list.querySelectorAll('li.u-material .u-material-title')].every((t) => t.textContent.includes(arguments[0]));")
TIP = "const t = document.querySelector('.q-tooltip'); return t && !t.hidden ? t.textContent : null;"
KEYS = {"down": "\ue015", "enter": "\ue007", "escape": "\ue00c", "tab": "\ue004", "shift": "\ue008"}


def press(app, key):
    app.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": KEYS[key]}, {"type": "keyUp", "value": KEYS[key]}]}]})


def shift_tab_tab(app):
    """Leaves the focused control backwards and comes back with Tab: the focus is the keyboard's."""
    app.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": KEYS["shift"]}, {"type": "keyDown", "value": KEYS["tab"]}, {"type": "keyUp", "value": KEYS["tab"]},
        {"type": "keyUp", "value": KEYS["shift"]}, {"type": "keyDown", "value": KEYS["tab"]}, {"type": "keyUp", "value": KEYS["tab"]}]}]})


def hover(app, element):
    app.d.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "duration": 0, "x": 0, "y": 0, "origin": {ELEMENT: element}}]}]})


def item(app):
    found = app.execute("return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null;",
                        MENU_ITEM, ITEM)
    return found[ELEMENT] if found else None


def open_menu(app):
    app.click(f"{ROW} button[aria-label='材料操作']")
    wait_until("the row's menu", lambda: item(app), timeout=20)


def main():
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with AppSession(sys.argv[1], "quor-e2e-off-reasons-") as app:
        app.sign_in(ui="upgrade")
        app.click("[data-testid='materials-entry']", timeout=60)
        # The panel's first list is read before the search: the panel's opening sets its category, which
        # would clear a search typed before it.
        wait_until("the first list", lambda: app.execute(LISTED), timeout=60)
        # The whole title in one input, as a paste. Typed key by key on a busy machine, a pause between
        # keys searches for the first characters, whose list already shows the row; the search for the
        # whole title then reloads the list and takes the row, with a menu opened on it, away.
        app.set_value(wait_until("the search field", lambda: app.find(SEARCH), timeout=20), TITLE)
        wait_until("the list found for the title", lambda: app.execute(SEARCHED, TITLE), timeout=30)

        open_menu(app)
        looks = app.execute("const e = arguments[0]; return [e.disabled, e.getAttribute('aria-disabled'), getComputedStyle(e).opacity];",
                            {ELEMENT: item(app)})
        app.check(looks[0] is False and looks[1] == "true" and float(looks[2]) < 1,
                  f"{ITEM} is turned off and looks it, yet reachable (disabled, aria-disabled, opacity): {looks}")

        # The pointer resting on it.
        hover(app, item(app))
        shown = wait_until("the tip under the pointer", lambda: app.execute(TIP), timeout=10)
        app.check(shown == REASON, f"resting the pointer on {ITEM} shows its reason: {shown!r}")
        if shots:
            os.makedirs(shots, exist_ok=True)
            time.sleep(0.5)
            screen = Screen()
            try:
                screen.grab(os.path.join(shots, "reason-hover.png"), 1440, 960)
            finally:
                screen.close()

        # The keyboard reaching it; Enter then does nothing.
        press(app, "escape")
        wait_until("the menu closed", lambda: item(app) is None or None, timeout=10)
        trigger = f"{ROW} button[aria-label='材料操作']"
        app.execute("document.querySelector(arguments[0]).focus(); return true;", trigger)
        shift_tab_tab(app)
        app.check(app.execute("return document.activeElement === document.querySelector(arguments[0]);", trigger),
                  "Shift+Tab, Tab comes back to the row's menu button")
        press(app, "enter")
        wait_until("the menu opened from the keyboard", lambda: item(app), timeout=10)
        reached = None
        for _ in range(12):
            focused = app.execute("return document.activeElement?.textContent?.trim() ?? null;")
            if focused == ITEM:
                reached = True
                break
            press(app, "down")
            time.sleep(0.2)
        app.check(bool(reached), f"the arrow keys reach {ITEM}")
        shown = wait_until("the tip on keyboard focus", lambda: app.execute(TIP), timeout=10)
        app.check(shown == REASON, f"keyboard focus on {ITEM} shows its reason: {shown!r}")
        if shots:
            time.sleep(0.5)
            screen = Screen()
            try:
                screen.grab(os.path.join(shots, "reason-focus.png"), 1440, 960)
            finally:
                screen.close()
        press(app, "enter")
        app.d.s("POST", f"/element/{item(app)}/click", {})
        time.sleep(1)
        still = item(app) is not None
        chips = app.execute("return [...document.querySelectorAll('.q-chip, [data-testid=composer-chip]')].map((c) => c.textContent).filter((t) => t.includes(arguments[0]));", TITLE)
        app.check(still and not chips, f"Enter and a click on {ITEM} do nothing: menu still open {still}, referenced {chips}")

    return app.report("e2e off reasons passed")


if __name__ == "__main__":
    sys.exit(main())
