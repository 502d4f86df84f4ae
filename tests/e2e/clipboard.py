#!/usr/bin/python3
"""The page's clipboard in the real window, through WebKitWebDriver.

    clipboard.py QUOR_EXECUTABLE

A copy button usually awaits a command before it writes (the text comes from
the core), which puts the write outside the click's user gesture; WebKitGTK
refuses such writes unless the view lets scripts use the clipboard. Checks
that a text written after an awaited command lands on the system clipboard
(read back with xclip). Runs inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

TEXT = "季度复盘：客户 A 续约 ✓ — copied after a command"


def main():
    with AppSession(sys.argv[1], "quor-clip-") as app:
        wait_until("the bridge", lambda: app.execute_async(
            "arguments[arguments.length - 1](!!window.__QUOR_IPC__);"), timeout=45)

        written = app.execute_async("""
            const done = arguments[arguments.length - 1];
            const text = arguments[0];
            (async () => {
              await window.__QUOR_IPC__.invoke('quor_list_intents', {});
              // A slow command: WebKit forwards a gesture through promises for about a second only.
              await new Promise((r) => setTimeout(r, 1500));
              await navigator.clipboard.writeText(text);
              return 'written';
            })().then(done, (e) => done('refused: ' + (e && e.name) + ' ' + (e && e.message)));
        """, TEXT)
        app.check(written == "written", f"the page writes the clipboard after an awaited command: {written!r}")
        got = wait_until("the system clipboard", lambda: app.clipboard_text() or None, timeout=10) \
            if written == "written" else app.clipboard_text()
        app.check(got == TEXT, f"xclip reads the copied text back: {got!r}")

    return app.report("e2e clipboard passed")


if __name__ == "__main__":
    sys.exit(main())
