#!/usr/bin/python3
"""A recording reaches only the account that made it, through WebKitWebDriver.

    recording_owner.py QUOR_EXECUTABLE

User A (the sample world's preview account, upgrade UI) records from the
start page through the harness's PulseAudio; the app gets SIGTERM, which
publishes the recording. A's sign-in does not outlive that run (the runtime's
settings lose their current user, as its own sign-out leaves them), so the
next start shows the login screen. User B signs in and lands in the classic UI
(B may not choose the upgrade one) and opens 会议纪要: B gets no job for A's
file and no notice. B signs out through 设置; A signs in again, still in the
classic UI, and without opening 会议纪要 gets the job of the recording (in A's
own folder of the runtime) and the notice that the recording was interrupted.
Runs inside tests/harness/desktop-run.
"""

import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_exit import RestartableSession, files_under, process_gone  # noqa: E402
from recordings import CARD, pulse_server  # noqa: E402
from smoke import wait_until  # noqa: E402

OTHER_ACCOUNT = "someone@glimhaven.test"
RECORD_SECONDS = 4
NOTICE = "[data-testid='interruption-notice']"
HANDOVERS = "return window.localStorage.getItem('quor.recording-handovers.v1');"


def job_files(home, audio):
    """The saved runtime state files that hold a job whose input is `audio`."""
    def holds_job(node):
        if isinstance(node, dict):
            return node.get("inputPath") == audio or any(holds_job(v) for v in node.values())
        return isinstance(node, list) and any(holds_job(v) for v in node)
    found = []
    for name in files_under(home, lambda n: n.endswith(".json")):
        try:
            with open(name, encoding="utf-8") as f:
                text = f.read()
            if audio in text and holds_job(json.loads(text)):
                found.append(name)
        except (OSError, UnicodeDecodeError, ValueError):
            continue
    return found


def forget_signed_in_user(home):
    """Drops the runtime's current user from its settings, as its sign-out does."""
    changed = 0
    for name in files_under(home, lambda n: n == "settings.json"):
        try:
            with open(name, encoding="utf-8") as f:
                settings = json.load(f)
        except (OSError, ValueError):
            continue
        if isinstance(settings, dict) and "current_user_id" in settings:
            del settings["current_user_id"]
            with open(name, "w", encoding="utf-8") as f:
                json.dump(settings, f)
            changed += 1
    return changed


def classic_frame(app):
    return app.find(".classic-frame [data-testid='open-recordings']")


def main():
    quor = sys.argv[1]
    with RestartableSession(quor, "quor-e2e-recording-owner-", {"PULSE_SERVER": pulse_server()}) as app:
        home = app.home
        app.sign_in(ui="upgrade")
        wait_until("A's upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='session-group']"), timeout=60)
        app.click("[data-testid='record-button']")
        app.click("[data-testid='record-live']")
        wait_until("the recording card", lambda: app.find(CARD), timeout=30)
        wait_until("the recording state", lambda: "正在录音" in ((app.text_of("[data-testid='recording-pill']") or [""])[0]),
                   timeout=20)
        time.sleep(RECORD_SECONDS)
        pids = [pid for pid in app.app_pids if not process_gone(pid)]
        app.check(len(pids) == 1, f"one app process: {pids}")
        os.kill(pids[0], signal.SIGTERM)
        wait_until("the app to end", lambda: process_gone(pids[0]), timeout=30)
        published = files_under(home, lambda n: n.startswith("local ") and n.endswith(".m4a"))
        app.check(len(published) == 1, f"A's recording is published: {published}")
        if len(published) != 1:
            return app.report("")
        audio = published[0]
        app.check(forget_signed_in_user(home) > 0, "A's sign-in is dropped from the runtime's settings")

        # B signs in after the restart and looks at the recordings.
        app.restart()
        app.sign_in(account=OTHER_ACCOUNT)
        wait_until("B's classic frame", lambda: classic_frame(app), timeout=90)
        app.click(".classic-frame [data-testid='open-recordings']")
        wait_until("B's 会议纪要 page", lambda: app.find(".classic-frame [data-testid='recordings-page']"), timeout=30)
        # The page reads the recorder's status as it opens, and again a second later.
        time.sleep(6)
        app.check(not job_files(home, audio), f"B got no job of A's recording: {job_files(home, audio)}")
        app.check(not app.texts_of(NOTICE), f"B sees no notice of A's recording: {app.texts_of(NOTICE)}")
        app.check(audio not in (app.execute(HANDOVERS) or ""), "B's page keeps no hand-over of A's file")

        # B goes back home and signs out; A signs in again (the classic UI stays chosen).
        app.click(".classic-frame .c-mark-button")
        wait_until("B's home", lambda: not app.find(".classic-frame [data-testid='recordings-page']"), timeout=20)
        app.click(".classic-frame [data-testid='open-settings']")
        wait_until("the account section", lambda: app.click_text("button", "退出登录", within="section[data-section=account]"),
                   timeout=20)
        app.sign_in()
        wait_until("A's classic frame", lambda: classic_frame(app), timeout=90)
        try:
            job = wait_until("A's job", lambda: job_files(home, audio), timeout=60)
        except AssertionError:
            job = []
        app.check(len(job) == 1, f"A's recording became a job once A signed in: {job}")
        try:
            notice = wait_until("the interruption notice", lambda: (app.texts_of(NOTICE) or [None])[0], timeout=30)
        except AssertionError:
            notice = None
        app.check(bool(notice) and "录音已中断" in notice and "已保存前" in notice,
                  f"A is told the recording was interrupted and saved: {notice!r}")
        app.check(not app.find(".classic-frame [data-testid='recordings-page']"), "without opening 会议纪要")
        return app.report("e2e recording owner passed")


if __name__ == "__main__":
    sys.exit(main())
