#!/usr/bin/python3
"""Memory of the signed-in app against the floor: PSS summed over every
process of each (UI, web, network, runtime), read from /proc/<pid>/smaps_rollup.

    tests/harness/desktop-run -- /usr/bin/python3 bench/memory.py \
        <build>/quor <build>/bench/quor_bench_floor

Phases: the login screen; the start page after sign-in; a conversation
after a long answer streamed into it (scenario `long_stream_bytes`); a
conversation of 200 messages (a sample conversation the script fills in the
runtime's stored sessions) opened after it; and after that one is closed (a
short conversation opened in its place). Opening and closing the long
conversation is repeated, so growth that never comes back shows as a rise
from one close to the next. Prints one line per phase.
"""

import glob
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


LONG_TITLE = "下周团队安排"  # the sample conversation that gets 200 messages
SHORT_TITLE = "渠道伙伴激励方案"  # a short one, opened in its place
MESSAGES = 200


def answer_text(k):
    return "\n".join([
        f"### 第 {k} 轮：本周安排", "",
        f"第 {k} 轮讨论了区域经营、回款与续约，数据截至本周五，详见 workspace/week-{k}.md。", "",
        "| 事项 | 负责人 | 截止 | 状态 |", "| --- | --- | --- | --- |",
        *[f"| 事项{k}-{r} | 同事{r} | 周{r + 1} | 进行中 |" for r in range(4)], "",
        "1. 续约风险：**中**", "2. 回款：本月到账 `320 万`", "   - 其中 _两笔_ 逾期", "",
        "```text", f"week-{k}: ok", "```",
    ])


def fill_long_conversation(workspace):
    """Gives the sample conversation LONG_TITLE 200 finished messages in the runtime's stored sessions."""
    path = wait_until("the stored sessions", lambda: next(iter(glob.glob(
        os.path.join(workspace, "**", "stand-in-world", "sessions.json"), recursive=True)), None), timeout=20)
    with open(path, encoding="utf-8") as f:
        state = json.load(f)
    session = next(s for s in state["sessions"].values() if s["record"]["title"] == LONG_TITLE)
    created = session["snapshot"]["conversation"][0]["created_at"]
    conversation = []
    for k in range(MESSAGES // 2):
        trace = f"trace_mem_{k}"
        conversation.append({"id": f"user-{trace}", "role": "user", "text": f"第 {k} 个问题：这周的重点是什么？",
                             "created_at": created, "sources": [], "trace_id": trace})
        conversation.append({"id": f"assistant-run_mem_{k}", "role": "assistant", "text": answer_text(k), "tools": [],
                             "completed": True, "trace_id": trace, "created_at": created})
    session["snapshot"]["conversation"] = conversation
    with open(path, "w", encoding="utf-8") as f:
        json.dump(state, f, ensure_ascii=False)


def open_listed(app, title):
    """Opens the listed conversation of that title (a click on its row)."""
    return app.execute(
        "const row = [...document.querySelectorAll('nav .q-session')].find((e) => e.textContent.includes(arguments[0]));"
        "const open = row && row.querySelector('.c-session-open'); if (open) open.click(); return !!open;", title)


def shown_messages(app):
    return app.execute("return document.querySelectorAll('[data-testid^=\"message-\"]').length;")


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
        fill_long_conversation(workspace)
        for round_ in (1, 2, 3):
            wait_until(f"the row of {LONG_TITLE}", lambda: open_listed(app, LONG_TITLE), timeout=20)
            wait_until("the 200-message conversation", lambda: shown_messages(app) >= MESSAGES // 2, timeout=120, step=0.5)
            time.sleep(8)
            report(f"quor, 200-message conversation open ({round_})", pids())
            wait_until(f"the row of {SHORT_TITLE}", lambda: open_listed(app, SHORT_TITLE), timeout=20)
            wait_until("the short conversation", lambda: 0 < shown_messages(app) < MESSAGES // 2, timeout=60, step=0.5)
            time.sleep(8)
            report(f"quor, after closing it ({round_})", pids())


if __name__ == "__main__":
    main()
