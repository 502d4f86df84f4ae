#!/usr/bin/python3
"""Runs the shell benchmark against its floor and prints the ratios.

    run_bench.py [--timeline] BENCH_APP BENCH_FLOOR [RUNS]

Each program is started RUNS times (default 6; an even number gives both
orders the same weight) as a fresh process with fresh HOME/XDG folders, in
pairs of one app start and one floor start, so a change in the machine's load
falls on both sides alike. The pairs alternate which of the two starts first
(app, floor, then floor, app ...): on a busy machine the first start of a
pair is the slower one (the same program against itself: about 5 to 20 %
slower first), which would otherwise count against the app every time. Each
measure is reported as the two medians, their ratio, and the median of the
ratios of the pairs (one app start against the floor start of the same pair),
which drift in load between pairs does not move. Cold start is measured from
spawning the process to the first screen having painted: the app's login
screen (the floor's heading) present and two animation frames more. Two more
rows come from each start's steps: the CPU time all its processes had used by
then, and the page phase (from the page's time origin to that paint), which
leaves out how long the processes took to come up, the part of a start that a
loaded machine moves most. Needs a display (run it inside
tests/harness/desktop-run when there is none).

With --timeline it also prints where the time to the first paint goes: the
median, over the runs, of each step's time since the process was spawned:
the UI process's steps (marks it prints as they happen), the page's time
origin, its document, every resource it fetched (by base name, the content
hash dropped: when it arrived), the page's own marks, and when the first
screen's element appeared and was painted.
"""

import json
import os
import re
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
    spawned = time.time() * 1000.0
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    painted = None
    result = None
    marks, page, cpu = {}, None, {}
    try:
        for line in proc.stdout:
            if line.startswith("painted") and painted is None:
                painted = (time.monotonic() - start) * 1000.0
                cpu = cpu_ms_by_process(proc.pid)
            elif line.startswith("mark "):
                _, name, at = line.split()
                marks.setdefault(name, float(at) - spawned)
            elif line.startswith("timeline "):
                page = json.loads(line[len("timeline "):])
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
    steps = timeline_steps(marks, page, spawned)
    steps.update({f"cpu {name}": ms for name, ms in cpu.items()})
    return painted, result["seq_ms"], result["concurrent_1000_ms"], steps


def cpu_ms_by_process(pid):
    """CPU time (user and system, ms) each process of the tree has used so far, by name; "all" sums them.

    Unlike the wall-clock times, this hardly moves with the machine's load."""
    out, todo, tick = {}, [pid], os.sysconf("SC_CLK_TCK")
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            ms = (int(fields[11]) + int(fields[12])) * 1000.0 / tick
            out[name] = out.get(name, 0.0) + ms
            out["all"] = out.get("all", 0.0) + ms
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except (OSError, ValueError):
            pass
    return out


HASHED = re.compile(r"^(.+)-[\w-]{8}(\.\w+)$")


def timeline_steps(marks, page, spawned):
    """One start's steps, in ms since the spawn, in the order they happened."""
    steps = dict(marks)
    if page:
        origin = page["origin"] - spawned
        steps["page: time origin"] = origin
        for key, label in (("response", "document arrived"), ("interactive", "document parsed"),
                           ("loaded", "load event done")):
            if page["nav"].get(key):
                steps[f"page: {label}"] = origin + page["nav"][key]
        for entry in page.get("resources", []):
            m = HASHED.match(entry["name"])
            name = m.group(1) + m.group(2) if m else entry["name"]
            steps.setdefault(f"fetched {name}", origin + entry["end"])
        for entry in page.get("marks", []) + page.get("paints", []):
            steps.setdefault(f"page mark {entry['name']}", origin + entry["start"])
        if page.get("appeared"):
            steps["first screen in the DOM"] = origin + page["appeared"]
        steps["first screen painted"] = origin + page["painted"]
    return steps


def median_timeline(samples):
    """Each step seen in every sample, with its median time, in time order."""
    timelines = [s[3] for s in samples if len(s) > 3 and s[3]]
    if not timelines:
        return []
    common = [k for k in timelines[0] if all(k in t for t in timelines)]
    return sorted(((k, statistics.median(t[k] for t in timelines)) for k in common), key=lambda kv: kv[1])


def measure_pairs(app, floor, runs, run=one_run):
    """Starts app and floor once per pair, `runs` pairs, the app first in every other
    pair and the floor first in the rest; their samples, in pair order."""
    app_samples, floor_samples = [], []
    for i in range(runs):
        if i % 2 == 0:
            app_samples.append(run(app))
            floor_samples.append(run(floor))
        else:
            floor_samples.append(run(floor))
            app_samples.append(run(app))
    return app_samples, floor_samples


MEASURES = ("cold start to login painted (ms)", "sequential round trip (ms)", "1,000 concurrent round trips (ms)")


def summarise(app_samples, floor_samples):
    """Per measure: both medians, the ratio of the medians and the median of the per-pair ratios."""
    rows = []
    for i, name in enumerate(MEASURES):
        rows.append(compare(name, [s[i] for s in app_samples], [s[i] for s in floor_samples]))
    return rows


def compare(name, a, f):
    """One row: both medians, the ratio of the medians and the median of the per-pair ratios."""
    return {
        "measure": name,
        "quor": statistics.median(a),
        "floor": statistics.median(f),
        "ratio_of_medians": statistics.median(a) / statistics.median(f),
        "median_pair_ratio": statistics.median(x / y for x, y in zip(a, f)),
    }


def page_phase(steps):
    """From the page's time origin to the first screen painted (ms): the part of the cold start
    after the process and its web process are up, which the load of the machine moves much less."""
    if "page: time origin" in steps and "first screen painted" in steps:
        return steps["first screen painted"] - steps["page: time origin"]
    return None


STEP_MEASURES = (("CPU time to login painted (ms)", lambda steps: steps.get("cpu all")),
                 ("page origin to login painted (ms)", page_phase))


def step_rows(app_samples, floor_samples):
    """Rows like summarise's for the measures read from each start's steps; a measure some
    start lacks is left out."""
    rows = []
    for name, read in STEP_MEASURES:
        a = [read(s[3]) if len(s) > 3 else None for s in app_samples]
        f = [read(s[3]) if len(s) > 3 else None for s in floor_samples]
        if not a or any(x is None for x in a + f):
            continue
        rows.append(compare(name, a, f))
    return rows


def main():
    args = sys.argv[1:]
    timeline = "--timeline" in args
    args = [a for a in args if a != "--timeline"]
    app, floor = args[0], args[1]
    runs = int(args[2]) if len(args) > 2 else 6
    app_samples, floor_samples = measure_pairs(app, floor, runs)
    rows = summarise(app_samples, floor_samples)
    print(f"{'measure':<34}{'quor':>12}{'floor':>12}{'ratio':>9}{'pair ratio':>12}")
    for r in rows:
        print(f"{r['measure']:<34}{r['quor']:>12.3f}{r['floor']:>12.3f}{r['ratio_of_medians']:>9.2f}{r['median_pair_ratio']:>12.2f}")
    for r in step_rows(app_samples, floor_samples):
        print(f"{r['measure']:<34}{r['quor']:>12.3f}{r['floor']:>12.3f}{r['ratio_of_medians']:>9.2f}{r['median_pair_ratio']:>12.2f}")
    if timeline:
        for name, samples in (("quor", app_samples), ("floor", floor_samples)):
            print(f"\n{name}: median ms since spawn (cpu: ms of CPU time used by then)")
            for step, at in median_timeline(samples):
                print(f"  {at:>9.1f}  {step}")


if __name__ == "__main__":
    main()
