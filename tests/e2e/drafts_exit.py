#!/usr/bin/python3
"""What was typed survives closing the app at once, through WebKitWebDriver.

    drafts_exit.py QUOR_EXECUTABLE

The preview account (classic UI) types into a conversation's composer and the
app is closed right away, well within the composer's save delay: once by
closing the window (the window manager's close message, as the title bar's
close button sends it) and once with SIGTERM, as a session logout sends it.
After the restart the same conversation's composer holds everything typed.
How fast the exit is depends on the runtime; so that the close always comes
before the save delay runs out, the page's 400 ms timers are made to wait a
minute before typing (the exit itself must make the page save).
Runs inside tests/harness/desktop-run.
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_exit import RestartableSession, process_gone  # noqa: E402
from smoke import wait_until  # noqa: E402
from x11_windows import app_windows, send_close  # noqa: E402

SESSION = "sess_sample_10"
COMPOSER = "[data-testid='conversation'] [data-testid='composer']"
SLOW_SAVE = """
const later = window.setTimeout;
window.setTimeout = (fn, ms, ...rest) => later(fn, ms === 400 ? 60000 : ms, ...rest);
return true;
"""


def open_conversation(app):
    app.click(f".c-session[data-key='{SESSION}'] .c-session-open", timeout=120)
    return wait_until("the conversation's composer", lambda: app.find(COMPOSER), timeout=30)


def composer_text(app):
    return app.execute("return document.querySelector(arguments[0])?.value ?? null;", COMPOSER)


def close_at_once(app, how, typed):
    pids = [pid for pid in app.app_pids if not process_gone(pid)]
    app.check(len(pids) == 1, f"one app process: {pids}")
    windows = app_windows(app.env, pids[0]) if how == "window" else []
    app.execute(SLOW_SAVE)
    app.type_into(COMPOSER, typed)
    if how == "window":
        app.check(len(windows) >= 1, f"the app's window: {windows}")
        close_window(app, pids[0], windows)
    else:
        os.kill(pids[0], signal.SIGTERM)
    wait_until("the app to end", lambda: process_gone(pids[0]), timeout=30)


def close_window(app, pid, windows, attempts=5):
    """Closes the app's window. A close that finds a request of the page still waiting for the
    runtime (a poll, on a busy machine) asks whether to exit; the dialog is closed, which keeps
    the app, and the window closed again."""
    for _ in range(attempts):
        for w in windows:
            send_close(app.env, w)
        def ended_or_asked():
            if process_gone(pid):
                return "ended"
            return next((w for w in app_windows(app.env, pid) if w not in windows), None)
        outcome = wait_until("the app to end or ask", ended_or_asked, timeout=30)
        if outcome == "ended":
            return
        print("    the exit asked while a request was pending; closing the dialog and the window again", flush=True)
        send_close(app.env, outcome)
        wait_until("the exit dialog to close", lambda: process_gone(pid) or outcome not in app_windows(app.env, pid), timeout=20)


def main():
    failures = []
    for how in ("window", "sigterm"):
        print(f"--- {how}", flush=True)
        with RestartableSession(sys.argv[1], "quor-e2e-drafts-exit-") as app:
            app.open_classic(".c-group")
            open_conversation(app)
            typed = f"周三前把远航物流的续约报价发出去，{how}"
            close_at_once(app, how, typed)
            app.restart()

            def signed_in_or_login():
                if app.find(".classic-frame .c-group"):
                    return "in"
                return "login" if app.find("[data-testid='login-screen']") else None
            if wait_until("the app after the restart", signed_in_or_login, timeout=120) == "login":
                app.open_classic(".c-group")
            open_conversation(app)
            try:
                text = wait_until("the draft", lambda: composer_text(app) or None, timeout=10)
            except AssertionError:
                text = composer_text(app)
            app.check(text == typed, f"the draft typed before the {how} close is back: {text!r}")
            failures += app.failures
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("e2e drafts exit passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
