#!/usr/bin/python3
"""Registered materials revealed from the object workbench in the real app, through WebKitWebDriver.

    material_reveal.py QUOR_EXECUTABLE

A preview account of the sample world searches 远航物流 in the classic UI's
sidebar; the workbench lists the shared 远航物流历史合同摘要 under 已登记材料,
and choosing it asks the file manager (a stand-in on the session bus) to
show its processed file in the user's folder, through the core's artifact
reference. Then the same account, with the upgrade UI chosen, opens the
customer 远航物流 (the first, which opens by itself) in 经营本体 and chooses the same material among the page's
traces: the file manager is asked again. No failure toast shows either time.
Runs inside tests/harness/desktop-run.
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402
from workpanel import WAIT_S, FileManager  # noqa: E402

QUERY = "远航物流"
MATERIAL = "远航物流历史合同摘要"
FILE_TAIL = "/sources/processed/shared/远航物流历史合同摘要.md"
ENTER = "\ue007"

TOASTS = "return [...document.querySelectorAll(\"[data-testid='toast']\")].map((t) => t.textContent);"


def click_js(app, css, text):
    """Clicks the first element matching css whose trimmed text is text; false when there is none."""
    return app.execute(
        "const [css, text] = arguments;"
        "const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);"
        "if (!el) return false; el.click(); return true;", css, text)


def check_shown(app, files, count, where):
    """Waits for the file manager's count-th ShowItems call; checks it names the material's file, which exists."""
    shown = wait_until(f"the file manager showing the material ({where})",
                       lambda: (lambda s: s if len(s) >= count else None)(files.shown()), timeout=WAIT_S)
    uri = shown[count - 1]
    path = urllib.parse.unquote(urllib.parse.urlparse(uri).path)
    app.check(uri.startswith("file://") and path.endswith(FILE_TAIL) and os.path.isfile(path),
              f"{where}: the file manager is asked to show the material's file: {uri!r}")
    toasts = [t for t in app.execute(TOASTS) or [] if MATERIAL in t]
    app.check(not toasts, f"{where}: no failure is shown: {toasts!r}")


def classic(app, files):
    app.open_classic("[data-testid='sidebar-search']")
    app.type_into("[data-testid='sidebar-search']", QUERY + ENTER)
    wait_until("the workbench's registered materials", lambda: click_js(
        app, "[data-testid='workbench'] [data-list='materials'] button", MATERIAL), timeout=WAIT_S)
    check_shown(app, files, 1, "classic workbench")


def upgrade(app, files):
    app.sign_in(ui="upgrade")
    wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='rail']"), timeout=60)
    wait_until("the 经营本体 entry", lambda: click_js(app, ".u-menu-item", "经营本体"), timeout=WAIT_S)
    # The first customer, 远航物流, opens by itself.
    wait_until("the customer's page", lambda: app.execute(
        "return document.querySelector('.q-object-page')?.dataset.object === 'customer:C-1001';"), timeout=WAIT_S)
    wait_until("the page's traces", lambda: click_js(
        app, ".q-object-page .q-object-traces li[data-list='materials'] button", MATERIAL), timeout=WAIT_S)
    check_shown(app, files, 2, "upgrade object page")


def main():
    with FileManager() as files:
        with AppSession(sys.argv[1], "quor-e2e-reveal-classic-") as app:
            classic(app, files)
        with AppSession(sys.argv[1], "quor-e2e-reveal-upgrade-") as second:
            upgrade(second, files)
            second.failures = app.failures + second.failures
    return second.report("e2e material reveal passed")


if __name__ == "__main__":
    sys.exit(main())
