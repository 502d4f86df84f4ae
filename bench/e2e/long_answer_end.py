#!/usr/bin/python3
"""How long the end of a very long answer takes to show, in the real app.

    long_answer_end.py QUOR_EXECUTABLE

For a 1.5 MB and a 5 MB answer (the weekly-report sample conversation, its
answer made that long by the stand-in's scenario `long_answer_bytes`), each
in an app of its own: the conversation is opened, the reader goes to the
answer's top, presses End (then Ctrl+End, then drags the scrollbar's thumb to
the bottom, each on the conversation opened afresh), and the time from the
ask to the frame showing the answer's last section heading is printed, with
the page's longest hold meanwhile and the load average. The walk is
tests/e2e/long_answer.py's; on a machine busy with other work the figures say
more about the machine than about the page, so read them with the load. Runs
inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from app_session import AppSession  # noqa: E402
from long_answer import WAYS, end_of_answer, last_heading  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402

SIZES = (1_500_000, 5_200_000)


def main():
    failures = 0
    for size in SIZES:
        want = last_heading(size)
        with AppSession(sys.argv[1], "quor-bench-long-end-") as app:
            app.sign_in()
            wait_until("the listed conversations", lambda: len(app.find_all("nav .q-session")) >= 5, timeout=60)
            write_scenario(app, {"long_answer_bytes": size})
            for way in WAYS:
                took, recorded = end_of_answer(app, way, want)
                load = os.getloadavg()[0]
                print(f"{size / 1e6:.1f} MB, {way}: last section shown after {took:.1f} s; "
                      f"longest hold {max(recorded['stalls'], default=0):.0f} ms; load {load:.1f}", flush=True)
            failures += len(app.failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
