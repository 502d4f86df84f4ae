#!/usr/bin/python3
"""Commands answered long after they were asked, in the real app, through WebKitWebDriver.

    late_answers.py QUOR_EXECUTABLE [ROUNDS]

Each round the page asks many commands at once that the sample world answers
only after DELAY_MS, longer than WebKit keeps its idle shared script context,
mixed with commands answered at once; the page asks nothing meanwhile. Every
command must settle (answered or rejected) and the app must stay up through
all rounds. Prints per round how many settled and how long it took, and the
machine's load. Meant to be run several times side by side on a busy machine
(crashes there depend on timing, so this is a stress tool, not a test).
Runs inside tests/harness/desktop-run.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402

DELAY_MS = 12_000
LATE = 40   # commands answered after DELAY_MS, per round
QUICK = 20  # commands answered at once, per round

ASK = """
const [late, quick] = arguments;
const s = { asked: late + quick, settled: 0, failed: [] };
window.__quorLate = s;
const ipc = window.__QUOR_IPC__;
const settle = (p) => p.then(() => { s.settled++; }, (e) => { s.settled++; s.failed.push(String(e)); });
for (let i = 0; i < late; i++) settle(ipc.invoke('quor_list_session_groups'));
for (let i = 0; i < quick; i++) settle(ipc.invoke('quor_list_sessions'));
return true;
"""

STATE = "const s = window.__quorLate; return s ? { settled: s.settled, asked: s.asked, failed: s.failed.slice(0, 3) } : null;"


def alive(pids):
    return all(os.path.exists(f"/proc/{pid}") and "zombie" not in open(f"/proc/{pid}/status").read()
               for pid in pids)


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    with AppSession(sys.argv[1], "quor-late-answers-") as app:
        app.sign_in()
        wait_until("the listed conversations", lambda: len(app.find_all("nav .q-session")) >= 5, timeout=90)
        write_scenario(app, {"actions": {"list-session-groups": {"delay_ms": DELAY_MS}}})
        for n in range(rounds):
            load = os.getloadavg()[0]
            started = time.monotonic()
            try:
                app.execute(ASK, LATE, QUICK)
                state = wait_until("every command settled",
                                   lambda: (lambda s: s if s and s["settled"] == s["asked"] else None)(app.execute(STATE)),
                                   timeout=180, step=1)
            except Exception as e:  # noqa: BLE001 - the app went away under the session
                app.check(False, f"round {n + 1}: the app answered (load {load:.0f}): {e}; app up: {alive(app.app_pids)}")
                break
            app.check(not state["failed"], f"round {n + 1}: {state['asked']} commands answered in "
                      f"{time.monotonic() - started:.1f} s at load {load:.0f} (rejected: {state['failed']})")
        app.check(alive(app.app_pids), "the app is still up")
        return app.report("late answers passed")


if __name__ == "__main__":
    sys.exit(main())
