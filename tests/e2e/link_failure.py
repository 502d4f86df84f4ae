#!/usr/bin/python3
"""A link in an answer that the system cannot open tells the user so, in both UIs of the real app.

    link_failure.py QUOR_EXECUTABLE

The sample runtime (scenario rule for `session`) answers a conversation with
an answer holding a phone link. Clicking it hands the link to the opener,
which finds no program for tel: links here; the page shows a toast saying the
link could not be opened, in the classic UI and, after switching, in the
upgrade UI. Runs inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402

SESSION = "sess_sample_04"
LINK_TEXT = "值班电话"
SNAPSHOT = {
    "session": {"session_id": SESSION, "title": "值班安排", "status": "waiting_user", "session_kind": "adhoc",
                "intent": {"id": "question", "title": "提问"}},
    # Past every event the sample conversation has, so its poll adds nothing.
    "eventCursor": 100000,
    "conversation": [
        {"id": "u-1", "role": "user", "text": "今晚谁值班？"},
        {"id": "a-1", "role": "assistant", "text": f"请拨打[{LINK_TEXT}](tel:10086)确认。", "completed": True},
    ],
    "artifacts": [], "agentStream": {"output": "", "tools": [], "completed": True}, "progressSteps": [],
    "runDiagnostics": {}, "plans": [],
}
TOAST = "[data-testid='toast']"
LINK = f"[data-testid='message-assistant'] a[href^='tel:']"
EXPECTED = "无法打开链接：系统里没有可以打开这个链接的程序"


def click_link(app):
    """A real click on the answer's phone link, once it is drawn."""
    wait_until("the answer's link", lambda: app.find(LINK), timeout=30)
    app.click(LINK)


def main():
    with AppSession(sys.argv[1], "quor-e2e-link-") as app:
        app.sign_in()
        wait_until("the listed conversations", lambda: len(app.find_all("nav .q-session")) >= 5, timeout=60)
        write_scenario(app, {"actions": {"session": {"result": SNAPSHOT}}})

        # Classic.
        app.record_texts(TOAST)
        app.click(f"nav .q-session[data-key='{SESSION}'] .c-session-open")
        click_link(app)
        toasts = wait_until("the classic toast", lambda: app.recorded_texts(TOAST) or None, timeout=30)
        app.check(EXPECTED in toasts, f"classic: a link the system cannot open is reported: {toasts}")
        app.check(app.d.s("GET", "/url").startswith("quor://localhost/"), "classic: the window still shows the app")

        # Upgrade: the stored choice, read when the page loads again.
        app.execute("window.localStorage.setItem('quor.ui-version', 'upgrade'); window.location.reload(); return true;")
        row = f"[data-testid='session-row'][data-key='{SESSION}'] .u-row-main"
        closed = ".u-group-toggle[aria-expanded='false']"

        def row_shown():
            if app.find(row):
                return True
            toggle = app.find(closed)
            if toggle:
                app.d.s("POST", f"/element/{toggle}/click", {})
            return None

        wait_until("the upgrade rail's row", row_shown, timeout=60)
        app.record_texts(TOAST)
        app.click(row)
        click_link(app)
        toasts = wait_until("the upgrade toast", lambda: app.recorded_texts(TOAST) or None, timeout=30)
        app.check(EXPECTED in toasts, f"upgrade: a link the system cannot open is reported: {toasts}")
    return app.report("e2e link failure passed")


if __name__ == "__main__":
    sys.exit(main())
