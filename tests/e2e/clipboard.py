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
import subprocess
import sys
import tempfile

from smoke import app_children, start_driver, stop_driver, wait_until

TEXT = "季度复盘：客户 A 续约 ✓ — copied after a command"


def clipboard_text(env):
    out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, capture_output=True, timeout=10)
    return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None


def main():
    quor = os.path.abspath(sys.argv[1])
    failures = []

    def check(cond, text):
        print(("ok   " if cond else "FAIL ") + text, flush=True)
        if not cond:
            failures.append(text)

    env, driver_proc, d = start_driver(tempfile.mkdtemp(prefix="quor-clip-"))
    app_pids = []
    try:
        wait_until("the WebDriver server", lambda: d.call("GET", "/status", timeout=2) is not None, timeout=20)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": quor, "args": ["--automation"]}}}}
        d.session = d.call("POST", "/session", caps, timeout=90)["sessionId"]
        app_pids = app_children(driver_proc.pid)
        wait_until("the bridge", lambda: d.script(
            "arguments[arguments.length - 1](!!window.__QUOR_IPC__);"), timeout=45)

        written = d.script("""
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
        check(written == "written", f"the page writes the clipboard after an awaited command: {written!r}")
        got = wait_until("the system clipboard", lambda: clipboard_text(env) or None, timeout=10) \
            if written == "written" else clipboard_text(env)
        check(got == TEXT, f"xclip reads the copied text back: {got!r}")

    finally:
        stop_driver(d, app_pids, driver_proc)

    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
