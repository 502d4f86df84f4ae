#!/usr/bin/python3
"""Memory of the signed-in app against the floor: PSS summed over every
process of each (UI, web, network, runtime), read from /proc/<pid>/smaps_rollup.

    tests/harness/desktop-run -- /usr/bin/python3 bench/memory.py \
        <build>/quor <build>/bench/quor_bench_floor

Phases: the login screen; the start page after sign-in; a conversation
after a long answer streamed into it (scenario `long_stream_bytes`); and
after another conversation is opened in its place. Prints one line per phase.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from app_session import AppSession  # noqa: E402
from objects import workspace_of  # noqa: E402
from smoke import wait_until  # noqa: E402


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def pss_kib(pids):
    total, names = 0, []
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        kib = int(line.split()[1])
                        total += kib
            with open(f"/proc/{p}/comm") as f:
                names.append(f"{f.read().strip()}={kib // 1024}M")
        except OSError:
            pass
    return total, names


def report(phase, pids):
    total, names = pss_kib(pids)
    print(f"{phase:<44}{total / 1024:>9.1f} MiB  {' '.join(names)}", flush=True)
    return total


def floor_idle(floor):
    home = tempfile.mkdtemp(prefix="quor-mem-floor-")
    env = dict(os.environ, HOME=home)
    proc = subprocess.Popen([floor], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        for line in proc.stdout:
            # The floor goes on to its round trips after painting: measured at once.
            if line.startswith("painted"):
                return report("floor, at its first paint", descendants(proc.pid))
    finally:
        proc.kill()
        proc.wait()
    return 0


def main():
    quor, floor = sys.argv[1], sys.argv[2]
    floor_idle(floor)
    with AppSession(quor, "quor-mem-") as app:
        pids = lambda: [d for p in app.app_pids for d in descendants(p)]  # noqa: E731
        wait_until("the login screen", lambda: app.find("[data-testid='login-screen']"), timeout=45)
        time.sleep(2)
        report("quor, login screen", pids())
        app.sign_in()
        wait_until("the listed conversations", lambda: len(app.find_all("nav .q-session")) >= 5, timeout=60)
        time.sleep(3)
        report("quor, start page after sign-in", pids())
        workspace = wait_until("the runtime's workspace", lambda: workspace_of(app.home), timeout=10)
        with open(os.path.join(workspace, "stand-in-scenario.json"), "w", encoding="utf-8") as f:
            json.dump({"long_stream_bytes": 400_000, "long_stream_piece_bytes": 8192, "long_stream_piece_ms": 20}, f)
        app.type_into("[data-testid='composer']", "把全年的区域经营整理一下")
        app.click("[data-testid='send']")
        wait_until("the streamed answer", lambda: app.execute(
            "const a = [...document.querySelectorAll('[data-testid=\"message-assistant\"]')].pop();"
            "return !!a && a.dataset.completed === 'true';"), timeout=180, step=0.5)
        time.sleep(5)
        report("quor, conversation after a 400 KB answer", pids())
        app.click("nav .q-session:not(.q-active) .c-session-open")
        time.sleep(8)
        report("quor, another conversation opened", pids())


if __name__ == "__main__":
    main()
