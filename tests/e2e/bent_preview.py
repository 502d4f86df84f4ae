#!/usr/bin/python3
"""Bent file answers stay inside the preview in the real app, through WebKitWebDriver.

    bent_preview.py QUOR_EXECUTABLE [SHOTS_DIR]

A preview account of the sample world, with the upgrade UI chosen, opens the
entry 远航物流续约, its work panel and its output 远航物流续约报价方案 while the
sample runtime (scenario rule for `artifact-content`) answers the read with
a bent answer: a table headed by a null sheet shows its one good sheet; a
Markdown body that is an object shows the refusal with 使用系统应用打开 inside
the sheet. Neither blanks the right region, and the row reports what the
preview did. With a folder given, the X screen is grabbed in each state.
Runs inside tests/harness/desktop-run.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Screen  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402
from workpanel import click_by_text, expand_work_panel  # noqa: E402

ENTRY = "远航物流续约"
OUTPUT = "art_quote_md"
ROW = f"[data-testid='work-panel'][data-mode='entry'] [data-testid='output-rows'] [data-key='{OUTPUT}']"
SHEET = "[data-testid='preview-sheet']"
CASES = [
    ("table", {"kind": "table", "sheets": [None, {"name": "b", "rows": [["a"]]}]}, "table", "a", "已打开"),
    ("object-body", {"kind": "markdown", "body": {"zh": "# 报价"}}, "[data-testid='preview-error'] p", "打开失败：暂时无法读取此文件", "打开失败，请重试"),
]


def main():
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with AppSession(sys.argv[1], "quor-e2e-bent-preview-") as app:
        app.sign_in(ui="upgrade")
        group = "[data-testid='operating-group'] button"
        wait_until("the entry in the 正在经营 group", lambda: click_by_text(app, group, ENTRY) or None, timeout=60)
        expand_work_panel(app)
        wait_until("the entry's outputs", lambda: app.find(f"{ROW} .q-output-main"), timeout=30)
        for name, answer, shown_css, shown, flash in CASES:
            write_scenario(app, {"actions": {"artifact-content": {"result": answer}}})
            app.record_texts(f"{ROW} .q-flash")
            app.click(f"{ROW} .q-output-main")
            got = wait_until(f"{name}: the sheet's body", lambda: app.execute(
                "const e = document.querySelector(arguments[0] + ' .q-preview-body ' + arguments[1]); return e ? e.textContent : null;",
                SHEET, shown_css), timeout=30)
            app.check(got == shown, f"{name}: the sheet shows {shown!r}: {got!r}")
            if flash != "已打开":
                app.check(bool(app.execute(
                    "return [...document.querySelectorAll(arguments[0] + ' .q-preview-body button')].some((b) => b.textContent.trim() === '使用系统应用打开');",
                    SHEET)), f"{name}: 使用系统应用打开 inside the sheet")
            blank = app.execute("return document.querySelectorAll(\"[data-testid='slot-error']\").length;")
            app.check(blank == 0, f"{name}: no part of the window falls back to its error line ({blank})")
            flashes = wait_until(f"{name}: the row's report", lambda: (lambda r: r if flash in r else None)(
                app.recorded_texts(f"{ROW} .q-flash")), timeout=20)
            app.check("已打开" not in flashes or flash == "已打开", f"{name}: the row reports {flash!r} and nothing else: {flashes}")
            if shots:
                os.makedirs(shots, exist_ok=True)
                time.sleep(0.5)
                screen = Screen()
                try:
                    screen.grab(os.path.join(shots, f"bent-{name}.png"), 1440, 960)
                finally:
                    screen.close()
            app.click(f"{SHEET} button[aria-label='返回文件列表']")
            wait_until("the sheet closed", lambda: app.find(SHEET) is None or None, timeout=20)
            # The row's note of this case goes before the next case records its own.
            wait_until("the row's note gone", lambda: app.find(f"{ROW} .q-flash") is None or None, timeout=20)

    return app.report("e2e bent preview passed")


if __name__ == "__main__":
    sys.exit(main())
