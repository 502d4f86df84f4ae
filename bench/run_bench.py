#!/usr/bin/python3
"""Runs the shell benchmark against its floor and prints the ratios.

    run_bench.py BENCH_APP BENCH_FLOOR [RUNS]

Each program is started RUNS times (default 5) as a fresh process with fresh
HOME/XDG folders, app and floor in turn (app, floor, app, floor ...), so a
change in the machine's load falls on both sides alike. Each measure is
reported as the two medians, their ratio, and the median of the ratios of
the pairs (one app start against the floor start right after it), which
drift in load between pairs does not move. Cold start is measured from
spawning the process to the first screen having painted: the app's login
screen (the floor's heading) present and two animation frames more. Needs a display (run it inside tests/harness/desktop-run
when there is none).
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(program):
    home = tempfile.mkdtemp(prefix="quor-bench-")
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_RUNTIME_DIR", "run"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(home, sub), mode=0o700)
        env[key] = os.path.join(home, sub)
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    painted = None
    result = None
    try:
        for line in proc.stdout:
            if line.startswith("painted") and painted is None:
                painted = (time.monotonic() - start) * 1000.0
            elif line.startswith("result "):
                result = json.loads(line[len("result "):])
            elif line.startswith("error "):
                raise RuntimeError(f"{program}: {line.strip()}")
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
        shutil.rmtree(home, ignore_errors=True)
    if painted is None or result is None:
        raise RuntimeError(f"{program} did not report")
    return painted, result["seq_ms"], result["concurrent_1000_ms"]


def measure_pairs(app, floor, runs, run=one_run):
    """Starts app and floor in turn, `runs` times each; their samples, in pair order."""
    app_samples, floor_samples = [], []
    for _ in range(runs):
        app_samples.append(run(app))
        floor_samples.append(run(floor))
    return app_samples, floor_samples


MEASURES = ("cold start to login painted (ms)", "sequential round trip (ms)", "1,000 concurrent round trips (ms)")


def summarise(app_samples, floor_samples):
    """Per measure: both medians, the ratio of the medians and the median of the per-pair ratios."""
    rows = []
    for i, name in enumerate(MEASURES):
        a = [s[i] for s in app_samples]
        f = [s[i] for s in floor_samples]
        rows.append({
            "measure": name,
            "quor": statistics.median(a),
            "floor": statistics.median(f),
            "ratio_of_medians": statistics.median(a) / statistics.median(f),
            "median_pair_ratio": statistics.median(x / y for x, y in zip(a, f)),
        })
    return rows


def main():
    app, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rows = summarise(*measure_pairs(app, floor, runs))
    print(f"{'measure':<34}{'quor':>12}{'floor':>12}{'ratio':>9}{'pair ratio':>12}")
    for r in rows:
        print(f"{r['measure']:<34}{r['quor']:>12.3f}{r['floor']:>12.3f}{r['ratio_of_medians']:>9.2f}{r['median_pair_ratio']:>12.2f}")


if __name__ == "__main__":
    main()
