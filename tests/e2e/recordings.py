#!/usr/bin/python3
"""Recording a meeting in the real app, through WebKitWebDriver.

    recordings.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, records
from the start page's 录音 button through the harness's PulseAudio source:
the live transcript shows a line (the core feeds the recorded audio to the
stand-in runtime), the recording is stopped, the M4A is handed over and the
conversation's meeting card appears. 播放录音, pressed with a WebDriver
element click (a scripted click or play() would be refused by the autoplay
policy), plays the M4A in WebKitGTK: the position advances or the audio ends.
Runs inside tests/harness/desktop-run.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

CARD = "[data-testid='recording-card']"
MEETING = "[data-testid='meeting-card']"


def pulse_server():
    """The harness's sound server: the app's private XDG_RUNTIME_DIR would hide its socket."""
    out = subprocess.run(["pactl", "info"], capture_output=True, text=True, timeout=10)
    for line in out.stdout.splitlines():
        if line.startswith("Server String:"):
            server = line.split(":", 1)[1].strip()
            return server if server.startswith(("unix:", "tcp:")) else f"unix:{server}"
    raise SystemExit("no PulseAudio server: run inside tests/harness/desktop-run")


def main():
    with AppSession(sys.argv[1], "quor-e2e-recordings-", {"PULSE_SERVER": pulse_server()}) as app:
        app.sign_in(ui="upgrade")
        wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='session-group']"), timeout=60)

        app.click("[data-testid='record-button']")
        app.click("[data-testid='record-live']")
        def card_or_toast():
            if app.find(CARD):
                return "card"
            toast = app.text_of("[data-testid='toast']")
            return f"toast: {toast[0]}" if toast else None
        started = wait_until("the recording card", card_or_toast, timeout=30)
        app.check(started == "card", f"the recording starts: {started}")
        if started != "card":
            raise AssertionError(started)
        pill = wait_until("the recording state", lambda: (app.text_of("[data-testid='recording-pill']") or [None])[0], timeout=20)
        app.check("正在录音" in pill, f"the card says it records: {pill!r}")

        # The stand-in runtime makes one live line of every five seconds of audio it receives.
        line = wait_until("a live transcript line", lambda: next(
            (t for t in app.text_of("[data-testid='recording-log'] .u-rec-line") if "Speaker" in t), None), timeout=40)
        app.check(line.startswith("[00:00:0"), f"the live line carries its start time: {line!r}")
        composer_locked = app.execute("return document.querySelector(\"[data-testid='composer']\")?.disabled ?? null;")
        app.check(composer_locked is True, "the recording conversation's composer is locked")

        app.click(f"{CARD} .u-rec-actions button.q-primary")
        app.click("[data-testid='recording-confirm-stop'] [data-testid='recording-confirm']")
        wait_until("the card to go", lambda: app.find(CARD) is None, timeout=30)

        # The hand-over makes a job in this conversation; it is processed into minutes.
        wait_until("the meeting card", lambda: app.find(f"{MEETING} [data-testid='recording-play']"), timeout=90)
        source = app.execute("return window.localStorage.getItem('quor.recording-handovers.v1');") or ""
        app.check(".m4a" in source, "the finished M4A is remembered as handed over")

        app.click(f"{MEETING} [data-testid='recording-play']")

        def playing():
            state = app.execute(
                "const a = document.querySelector(\"[data-testid='recording-audio']\");"
                "return a ? { t: a.currentTime, ended: a.ended, src: a.src, error: a.error && a.error.code } : null;")
            if state and state.get("error"):
                return state
            return state if state and (state["t"] > 0 or state["ended"]) else None
        try:
            state = wait_until("the M4A to play", playing, timeout=30)
        except AssertionError:
            state = app.execute(
                "const a = document.querySelector(\"[data-testid='recording-audio']\");"
                "return a ? { t: a.currentTime, ended: a.ended, src: a.src, error: a.error && a.error.code, reason: document.querySelector("
                "\"[data-testid='meeting-card'] .q-rec-player .q-rec-line\")?.textContent } : null;")
        app.check(bool(state) and not state.get("error") and (state["t"] > 0 or state["ended"]),
                  f"the recording plays in the page: {state!r}")
        app.check(bool(state) and str(state.get("src", "")).startswith("blob:"), "it plays from a blob: URL")

    return app.report("e2e recordings passed")


if __name__ == "__main__":
    sys.exit(main())
