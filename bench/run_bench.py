#!/usr/bin/python3
"""Runs the shell benchmark against its floor and prints the ratios.

    run_bench.py BENCH_APP BENCH_FLOOR [RUNS]

Each program is started RUNS times (default 5) as a fresh process with fresh
HOME/XDG folders; the medians are compared. Cold start is measured from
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


def measure(program, runs):
    samples = [one_run(program) for _ in range(runs)]
    return [statistics.median(s[i] for s in samples) for i in range(3)]


def main():
    app, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    a = measure(app, runs)
    f = measure(floor, runs)
    print(f"{'measure':<34}{'quor':>12}{'floor':>12}{'ratio':>9}")
    for name, x, y in (("cold start to login painted (ms)", a[0], f[0]),
                       ("sequential round trip (ms)", a[1], f[1]),
                       ("1,000 concurrent round trips (ms)", a[2], f[2])):
        print(f"{name:<34}{x:>12.3f}{y:>12.3f}{x / y:>9.2f}")


if __name__ == "__main__":
    main()
