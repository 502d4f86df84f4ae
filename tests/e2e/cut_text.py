#!/usr/bin/python3
"""A conversation whose answer was cut inside an emoji still opens, in the real app.

    cut_text.py QUOR_EXECUTABLE

The sample world (scenario `cut_text_session`) sends one conversation's last
answer with a closing paragraph that ends in the first half of a surrogate pair (a lone `\\ud83d` escape
on the reply line, as a runtime writes a text cut short). The conversation
opens with the answer shown and U+FFFD in place of the half, and no toast
appears. Runs inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402

CUT_SESSION = "sess_sample_04"
ACTIVE = "return document.querySelector('.q-session.q-active')?.dataset.key ?? null;"
LAST_ANSWER = ("const a = [...document.querySelectorAll('[data-testid=\"message-assistant\"]')].pop();"
               "return a ? (a.querySelector('.markdown-body')?.textContent ?? '') : null;")
TOAST = "[data-testid='toast']"


def main():
    with AppSession(sys.argv[1], "quor-e2e-cut-") as app:
        app.sign_in()
        wait_until("the listed conversations", lambda: len(app.find_all("nav .q-session")) >= 5, timeout=60)
        write_scenario(app, {"cut_text_session": CUT_SESSION})
        app.record_texts(TOAST)
        app.click(f"nav .q-session[data-key='{CUT_SESSION}'] .c-session-open")
        opened = wait_until("the conversation", lambda: app.execute(ACTIVE) == CUT_SESSION or None, timeout=30)
        app.check(opened is True, "the conversation with the cut answer opens")
        answer = wait_until("its answer", lambda: app.execute(LAST_ANSWER) or None, timeout=30)
        app.check("好的，就这样\ufffd" in answer, f"the cut half reads as U+FFFD: …{answer[-40:]!r}")
        toasts = app.recorded_texts(TOAST)
        app.check(not toasts, f"no toast: {toasts}")
    return app.report("e2e cut text passed")


if __name__ == "__main__":
    sys.exit(main())
