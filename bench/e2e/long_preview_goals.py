#!/usr/bin/python3
"""The long Markdown preview against its goals, in the real app.

    long_preview_goals.py QUOR_EXECUTABLE

The same walk as tests/e2e/long_preview.py (a 1.5 MB document with quotes
nested 3,000 deep and a list nested 1,000 deep, opened from an entry's
output, typed into, scrolled to its deepest item), held to the goals: no
hold of the page's script over 100 ms while opening and reading, typed text
shown within 100 ms (the best of three rounds). The figures and the load
average are printed; on a machine busy with other work they say more about
the machine than about the page, so read them with the load. Runs inside
tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from long_preview import run  # noqa: E402

HOLD_GOAL_MS = 100
TYPED_GOAL_S = 0.1

if __name__ == "__main__":
    sys.exit(run(sys.argv[1], HOLD_GOAL_MS, TYPED_GOAL_S, "long preview within its goals"))
