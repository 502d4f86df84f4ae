#!/usr/bin/python3
"""An interrupted recording waits for its own account while another account records, through WebKitWebDriver.

    recording_accounts.py QUOR_EXECUTABLE

User A (the sample world's preview account, upgrade UI) records from the
start page through the harness's PulseAudio; the app gets SIGTERM, which
publishes the recording into A's own folder. A's sign-in does not outlive that
run, so the next start shows the login screen. User B (the second preview
account) signs in, records and stops: B's recording lands in B's own folder
and becomes B's job, and B sees neither A's notice nor a job of A's file. The
app gets SIGTERM again and B's sign-in goes the same way; A signs in: A gets
the job of the interrupted recording and the notice that it was interrupted.
Runs inside tests/harness/desktop-run.
"""

import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_exit import RestartableSession, files_under, process_gone  # noqa: E402
from recording_owner import NOTICE, forget_signed_in_user, job_files  # noqa: E402
from recordings import CARD, pulse_server  # noqa: E402
from smoke import wait_until  # noqa: E402

SECOND_ACCOUNT = "quor-preview-new@glimhaven.test"
RECORD_SECONDS = 4
WORKBENCH = ".upgrade-frame [data-testid='record-button']"
INVOKE = """
const done = arguments[arguments.length - 1];
const [cmd, args] = arguments;
window.__QUOR_IPC__.invoke(cmd, args).then((value) => done({ ok: value }), (error) => done({ err: String(error) }));
"""


def user_of(path):
    """The user folder a recording lies in: .../quor/users/<user>/sources/raw/<file>."""
    parts = path.split(os.sep)
    return parts[-4] if len(parts) >= 5 and parts[-3:-1] == ["sources", "raw"] else None


def recordings(home):
    return sorted(files_under(home, lambda n: n.startswith("local ") and n.endswith(".m4a")))


def record(app):
    app.click("[data-testid='record-button']")
    app.click("[data-testid='record-live']")
    wait_until("the recording card", lambda: app.find(CARD), timeout=30)
    wait_until("the recording state", lambda: "正在录音" in ((app.text_of("[data-testid='recording-pill']") or [""])[0]),
               timeout=20)
    time.sleep(RECORD_SECONDS)


def check_owner(app, user):
    """The core names the recording's owner as the page names its identity: the deployment and the user id."""
    status = app.execute_async(INVOKE, "quor_recording_status", {}).get("ok") or {}
    binding = app.execute_async(INVOKE, "quor_get_deployment_binding", {}).get("ok") or {}
    want = json.dumps([binding.get("deployment_id"), user], separators=(",", ":"), ensure_ascii=False)
    app.check(status.get("recording") is True and status.get("owner") == want,
              f"the running recording is {user}'s, as the page names it: {status.get('owner')!r}, want {want!r}")
    app.check(user_of(os.path.join(status.get("dir") or "", "x")) == user, f"it records into {user}'s folder: {status.get('dir')!r}")


def end_app(app):
    pids = [pid for pid in app.app_pids if not process_gone(pid)]
    app.check(len(pids) == 1, f"one app process: {pids}")
    os.kill(pids[0], signal.SIGTERM)
    wait_until("the app to end", lambda: process_gone(pids[0]), timeout=30)


def main():
    quor = sys.argv[1]
    with RestartableSession(quor, "quor-e2e-recording-accounts-", {"PULSE_SERVER": pulse_server()}) as app:
        home = app.home
        app.sign_in(ui="upgrade")
        wait_until("A's workbench", lambda: app.find(WORKBENCH), timeout=60)
        record(app)
        check_owner(app, "quor-preview")
        end_app(app)
        published = recordings(home)
        app.check(len(published) == 1 and user_of(published[0]) == "quor-preview",
                  f"A's recording is published in A's folder: {published}")
        if len(published) != 1:
            return app.report("")
        a_audio = published[0]
        app.check(forget_signed_in_user(home) > 0, "A's sign-in is dropped from the runtime's settings")

        # B signs in after the restart, records and stops.
        app.restart()
        app.sign_in(account=SECOND_ACCOUNT)
        wait_until("B's workbench", lambda: app.find(WORKBENCH), timeout=90)
        shown = app.execute_async(INVOKE, "quor_recording_status", {}).get("ok") or {}
        app.check(shown.get("path") is None and shown.get("owner") is None,
                  f"the core shows B nothing of A's recording: {shown}")
        record(app)
        check_owner(app, "quor-preview-new")
        app.click(f"{CARD} .u-rec-actions button.q-primary")
        app.click("[data-testid='recording-confirm-stop'] [data-testid='recording-confirm']")
        wait_until("the card to go", lambda: app.find(CARD) is None, timeout=30)
        try:
            b_audio = wait_until("B's recording", lambda: next((p for p in recordings(home) if p != a_audio), None),
                                 timeout=30)
        except AssertionError:
            b_audio = None
        app.check(b_audio is not None and user_of(b_audio) == "quor-preview-new",
                  f"B's recording is published in B's folder: {b_audio}")
        if b_audio:
            try:
                b_job = wait_until("B's job", lambda: job_files(home, b_audio), timeout=60)
            except AssertionError:
                b_job = []
            app.check(len(b_job) == 1, f"B's recording became B's job: {b_job}")
        app.check(not job_files(home, a_audio), f"B got no job of A's recording: {job_files(home, a_audio)}")
        app.check(not app.texts_of(NOTICE), f"B sees no interruption notice: {app.texts_of(NOTICE)}")
        end_app(app)
        app.check(forget_signed_in_user(home) > 0, "B's sign-in is dropped from the runtime's settings")

        # A signs in again: A's interrupted recording is still A's.
        app.restart()
        app.sign_in()
        wait_until("A's workbench", lambda: app.find(WORKBENCH), timeout=90)
        shown = app.execute_async(INVOKE, "quor_recording_status", {}).get("ok") or {}
        app.check(shown.get("path") == a_audio and (shown.get("owner") or "").endswith(',"quor-preview"]'),
                  f"the core reports A's recording to A: {shown}")
        try:
            job = wait_until("A's job", lambda: job_files(home, a_audio), timeout=60)
        except AssertionError:
            job = []
        app.check(len(job) == 1, f"A's recording became a job once A signed in: {job}")
        try:
            notice = wait_until("the interruption notice", lambda: (app.texts_of(NOTICE) or [None])[0], timeout=30)
        except AssertionError:
            notice = None
        app.check(bool(notice) and "录音已中断" in notice and "已保存前" in notice,
                  f"A is told the recording was interrupted and saved: {notice!r}")
        if b_audio:
            app.check(len(job_files(home, b_audio)) == 1, "B's recording stays B's one job")
        return app.report("e2e recording accounts passed")


if __name__ == "__main__":
    sys.exit(main())
