#!/usr/bin/python3
"""Recording a meeting from the classic UI's 会议纪要 page, through WebKitWebDriver.

    classic_recordings.py QUOR_EXECUTABLE

A preview account of the sample world (classic UI, the default) opens 会议纪要
from the sidebar and records through the harness's PulseAudio source: the
sidebar shows the running time, the recording is paused, resumed and ended
from the page's bar. Before the pause the window is closed: the sidebar's
time counts on while the exit dialog is open and after it is closed. The
stand-in runtime receives the published M4A as a microphone job and never a
live-transcription request (the classic page has none); the job completes and
its minutes open on the page.
Runs inside tests/harness/desktop-run.
"""

import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from recording_exit import clock_through_exit_dialog, process_gone  # noqa: E402
from recordings import pulse_server  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

PAGE = "[data-testid='recordings-page']"
BAR = "[data-testid='recording-bar']"
ELAPSED = "[data-testid='recording-elapsed']"


def button(app, scope, label):
    """The enabled button under `scope` whose text is `label`."""
    found = app.d.s("POST", "/elements", {
        "using": "xpath",
        "value": f"//*[@data-testid='{scope}']//button[normalize-space(.)='{label}' and not(@disabled)]",
    })
    return found[0][ELEMENT] if found else None


def press(app, scope, label, timeout=20):
    el = wait_until(f"{label} in {scope}", lambda: button(app, scope, label), timeout=timeout)
    # What the click lands on, for the log when the step after it times out.
    hit = app.execute(
        "const b = arguments[0].getBoundingClientRect();"
        "const e = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
        "return e ? `${e.tagName.toLowerCase()}.${e.className} ${(e.textContent || '').trim().slice(0, 20)}` : 'nothing';",
        {ELEMENT: el})
    print(f"press {label}: the click lands on {hit}", flush=True)
    app.d.s("POST", f"/element/{el}/click", {})


def wait_bar(app, what, text, timeout=20):
    """Waits for the recording bar to say `text`; on a time-out the log shows what it said instead."""
    try:
        wait_until(what, lambda: text in " ".join(app.text_of(f"{BAR} .c-rec-state")), timeout=timeout)
    except AssertionError:
        print(f"the bar says {app.texts_of(BAR)!r}", flush=True)
        raise


def world_state(home, name):
    """The stand-in world's document `name` of the signed-in user, under the app's private HOME."""
    for path in glob.glob(os.path.join(home, "**", "stand-in-world", f"{name}.json"), recursive=True):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    return None


def seconds(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


def main():
    with AppSession(sys.argv[1], "quor-e2e-classic-rec-", {"PULSE_SERVER": pulse_server()}) as app:
        app.open_classic("[data-testid='open-recordings']")
        app.click("[data-testid='open-recordings']")
        wait_until("the recordings page", lambda: app.find(f"{PAGE} .c-rec-head"), timeout=30)

        press(app, "recordings-page", "开始录音")
        wait_until("the recording bar", lambda: app.find(BAR), timeout=30)
        shown = wait_until("the sidebar's time past two seconds", lambda: next(
            (t for t in app.text_of(ELAPSED) if t and seconds(t) >= 2), None), timeout=30)
        app.check(len(shown) == 8, f"the sidebar shows hh:mm:ss: {shown!r}")
        # The page shows its tooltips itself: a control's title is kept as its tip.
        title = app.execute("const e = document.querySelector(\"[data-testid='open-recordings']\"); return e.dataset.tip || e.title;")
        app.check(title == "正在录音，打开会议纪要", f"the sidebar button's title while recording: {title!r}")
        pids = [pid for pid in app.app_pids if not process_gone(pid)]
        app.check(len(pids) == 1, f"one app process: {pids}")
        clock_through_exit_dialog(app, pids[0], ELAPSED)

        press(app, "recording-bar", "暂停录音")
        wait_bar(app, "the paused state", "录音已暂停")
        press(app, "recording-bar", "继续录音")
        wait_bar(app, "the running state", "正在录音")
        wait_until("more recorded time", lambda: next(
            (t for t in app.text_of(ELAPSED) if t and seconds(t) >= 4), None), timeout=30)
        press(app, "recording-bar", "结束录音")
        wait_until("the bar to go", lambda: app.find(BAR) is None, timeout=30)
        app.check(app.find(ELAPSED) is None, "the sidebar's time goes with the recording")

        # The core publishes the M4A; the page hands it to the runtime as a microphone job.
        def handed_over():
            state = world_state(app.home, "recordings") or {}
            return next((j for j in state.get("jobs", []) if str(j.get("inputPath", "")).endswith(".m4a")), None)
        job = wait_until("the M4A handed to the stand-in", handed_over, timeout=60)
        app.check(job.get("sourceLabel") == "麦克风", f"the job is a microphone recording: {job.get('sourceLabel')!r}")
        app.check(job.get("originSessionId") is None, "the classic recording belongs to no conversation")
        live = (world_state(app.home, "recordings") or {}).get("live", {})
        app.check(live.get("session_id") is None and live.get("state") == "idle",
                  f"no live transcription was asked for: {live!r}")

        # Processing finishes while the page polls; the job's minutes open in place.
        row = f"{PAGE} .c-rec-list > li[data-key='{job['id']}'] .c-rec-open"
        wait_until("the completed job", lambda: app.find(row), timeout=120)
        app.click(row)
        body = wait_until("the minutes", lambda: next(
            (t for t in app.texts_of("[data-testid='minutes-body']") if t and "正在读取" not in t), None), timeout=30)
        app.check(len(body.strip()) > 0, f"the minutes read: {body[:60]!r}")

    return app.report("e2e classic recordings passed")


if __name__ == "__main__":
    sys.exit(main())
