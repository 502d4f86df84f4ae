#!/usr/bin/python3
"""A recording that crashed before its first sound is reported by the recordings library once.

    recording_warning.py QUOR_EXECUTABLE [SHOTS_DIR]

The harness's sound source is suspended, so the recording the preview account
starts from the upgrade start page gets no audio; the app is killed (SIGKILL)
while it records and started again on the same folders. The core then finds
a temporary file with no sound, removes it and keeps its reason until the
next recording. The library (经营材料 → 录音) says "录音没有录到声音，未能保存";
closed and opened again it no longer does, while the page's other watchers
of the recordings (the start page's 录音 button, the dock) stay, and the
status has been read twice more since (the runtime's log of requests
counts the snapshots read with it). With a folder given, the X screen is
grabbed with the warning shown. Runs inside tests/harness/desktop-run.
"""

import glob
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import Screen  # noqa: E402
from recording_exit import RestartableSession, process_gone  # noqa: E402
from recordings import CARD, pulse_server  # noqa: E402
from smoke import wait_until  # noqa: E402

WARNING = "录音没有录到声音，未能保存"
FRAME = ".upgrade-frame [data-testid='session-group']"
PANEL = "[data-testid='materials-panel']"
IN_LIBRARY = "return document.querySelector(arguments[0])?.innerText.includes(arguments[1]) ?? false;"


def snapshot_reads(home):
    """The recordings snapshots the runtime was asked for so far: the page reads the recording status with each."""
    count = 0
    for path in glob.glob(os.path.join(home, "**", "stand-in-received.log"), recursive=True):
        with open(path, "rb") as f:
            count += sum(1 for line in f if b'"recordings-snapshot"' in line)
    return count


def suspend_source(on):
    subprocess.run(["pactl", "suspend-source", "@DEFAULT_SOURCE@", "1" if on else "0"], check=True, timeout=10,
                   env={**os.environ, "PULSE_SERVER": pulse_server()})


def open_library(app):
    app.click("[data-testid='materials-entry']", timeout=60)
    app.click(".u-materials-categories [data-key='recording']", timeout=30)
    wait_until("the library's rows", lambda: app.find("[data-testid='library-rows']"), timeout=60)


def main():
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with RestartableSession(sys.argv[1], "quor-e2e-recording-warning-", {"PULSE_SERVER": pulse_server(), "QUOR_STAND_IN_LOG": "1"}) as app:
        app.sign_in(ui="upgrade")
        wait_until("the upgrade workbench", lambda: app.find(FRAME), timeout=60)
        suspend_source(True)
        try:
            app.click("[data-testid='record-button']")
            app.click("[data-testid='record-live']")
            wait_until("the recording card", lambda: app.find(CARD), timeout=30)
            wait_until("the recording state", lambda: "正在录音" in ((app.text_of("[data-testid='recording-pill']") or [""])[0]), timeout=20)
            quor = [pid for pid in app.app_pids if not process_gone(pid)]
            os.kill(quor[0], signal.SIGKILL)
            wait_until("the app to end", lambda: process_gone(quor[0]), timeout=30)
        finally:
            suspend_source(False)
        app.restart()

        def signed_in_or_login():
            if app.find(FRAME):
                return "in"
            return "login" if app.find("[data-testid='login-screen']") else None
        if wait_until("the app after the restart", signed_in_or_login, timeout=60) == "login":
            app.sign_in(ui="upgrade")
            wait_until("the upgrade workbench", lambda: app.find(FRAME), timeout=60)

        open_library(app)
        shown = wait_until("the warning in the library", lambda: app.execute(IN_LIBRARY, PANEL, WARNING) or None, timeout=60)
        app.check(bool(shown), f"the library says {WARNING}")
        if shots:
            os.makedirs(shots, exist_ok=True)
            screen = Screen()
            try:
                screen.grab(os.path.join(shots, "recording-warning.png"), 1440, 960)
            finally:
                screen.close()

        app.click(".u-materials-head button")
        wait_until("the library closed", lambda: not app.find(PANEL) or None, timeout=30)
        app.check(bool(app.find("[data-testid='record-button']")), "the start page's 录音 button still follows the recordings")
        reads = snapshot_reads(app.home)
        open_library(app)
        wait_until("two more reads of the recordings", lambda: snapshot_reads(app.home) >= reads + 2 or None, timeout=90)
        again = app.execute(IN_LIBRARY, PANEL, WARNING)
        app.check(not again, f"opened again, the library no longer says {WARNING}")
    return app.report("e2e recording warning passed")


if __name__ == "__main__":
    sys.exit(main())
