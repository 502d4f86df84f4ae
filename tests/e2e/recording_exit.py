#!/usr/bin/python3
"""A recording that is running when the app is told to end, through WebKitWebDriver.

    recording_exit.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, records
from the start page's 录音 button through the harness's PulseAudio source for
some seconds; then the app gets SIGTERM, as a session logout sends it. The
recording must be published as a playable M4A before the process ends
(ffprobe reads its duration: about the time recorded) with no temporary file
left, and once the app runs again the file reaches the runtime as a job of its
conversation and the page says the recording was interrupted and saved.
Before the SIGTERM, the window is closed (the window manager's close message)
while recording: the exit dialog shows, and the card's clock keeps counting
while the dialog stays open (the runtime refuses requests meanwhile; the
core's recording status still reaches the page) and after the dialog is
closed, which keeps the app running.
The same with SIGKILL (a crash): the next start recovers the temporary file
the recording left into the published M4A.
Runs inside tests/harness/desktop-run.
"""

import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from recordings import CARD, pulse_server  # noqa: E402
from smoke import Driver, app_children, free_port, report, stop_driver, wait_until  # noqa: E402
from x11_windows import app_windows, send_close  # noqa: E402

RECORD_SECONDS = 8
CLOCK = "[data-testid='recording-clock']"

# Where the interruption notice sits: inside the window, its own close button
# reachable, and no other button under it. Lists what is wrong.
NOTICE_PLACEMENT = """
const n = document.querySelector("[data-testid='interruption-notice']");
const r = n.getBoundingClientRect();
const out = [];
if (r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5) out.push(`outside the window: ${JSON.stringify(r)}`);
for (const b of document.querySelectorAll('button')) {
  const br = b.getBoundingClientRect();
  if (br.width <= 0 || br.height <= 0 || b.disabled) continue;
  const x = br.left + br.width / 2, y = br.top + br.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
  const hit = document.elementFromPoint(x, y);
  if (n.contains(b) ? hit !== b && !b.contains(hit) : n.contains(hit)) out.push(`covered: ${(b.getAttribute('aria-label') || b.textContent).trim()}`);
}
return out;
"""


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ", 1)[1].startswith("Z")
    except OSError:
        return True


def audio_seconds(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=30)
    try:
        return float(out.stdout.strip())
    except ValueError:
        return None


def files_under(home, match):
    """Every file below `home` (hidden folders too) whose name passes `match`."""
    return [os.path.join(root, name) for root, _dirs, names in os.walk(home) for name in names if match(name)]


def runtime_job_for(home, audio):
    """The stand-in runtime's job whose input is `audio`, from its saved state."""
    for name in files_under(home, lambda n: n.endswith(".json")):
        try:
            if os.path.getsize(name) > 8 << 20:
                continue
            with open(name, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError):
            continue
        if audio not in text or "inputPath" not in text:
            continue
        try:
            doc = json.loads(text)
        except ValueError:
            continue
        stack = [doc]
        while stack:
            node = stack.pop()
            if isinstance(node, dict):
                if node.get("inputPath") == audio:
                    return node
                stack.extend(node.values())
            elif isinstance(node, list):
                stack.extend(node)
    return None


def clock_seconds(app, clock=CLOCK):
    """The recording clock matching `clock` (hh:mm:ss) in seconds; None when there is none."""
    text = (app.texts_of(clock) or [""])[0].strip()
    try:
        h, m, s = (int(x) for x in text.split(":"))
    except ValueError:
        return None
    return h * 3600 + m * 60 + s


def clock_reaching(app, clock, seconds, timeout):
    """Waits until the clock shows `seconds` or more; the last reading either way."""
    last = [clock_seconds(app, clock)]

    def reached():
        last[0] = clock_seconds(app, clock)
        return last[0] is not None and last[0] >= seconds
    try:
        wait_until(f"the clock at {seconds} s", reached, timeout=timeout)
    except AssertionError:
        pass
    return last[0]


def clock_through_exit_dialog(app, pid, clock=CLOCK):
    """Closes the window while recording: the exit dialog shows, the recording clock matching `clock`
    counts on while it is open and after the dialog is closed (which keeps the app running)."""
    windows = app_windows(app.env, pid)
    app.check(len(windows) >= 1, f"the app's window: {windows}")
    for w in windows:
        send_close(app.env, w)
    try:
        dialog = wait_until("the exit dialog", lambda: next(
            (w for w in app_windows(app.env, pid) if w not in windows), None), timeout=20)
    except AssertionError:
        dialog = None
    app.check(dialog is not None, "closing the window while recording asks whether to exit")
    if dialog is None:
        return
    # A read the page began before the dialog showed may still land: only a clock that went
    # on for several seconds tells that statuses keep arriving while the dialog is open.
    first = clock_seconds(app, clock)
    later = clock_reaching(app, clock, (first or 0) + 3, timeout=20)
    open_still = dialog in app_windows(app.env, pid)
    app.check(first is not None and later is not None and later >= first + 3 and open_still,
              f"the clock counts on while the exit dialog is open: {first} then {later} s (dialog open: {open_still})")
    send_close(app.env, dialog)
    try:
        wait_until("the exit dialog to close", lambda: dialog not in app_windows(app.env, pid), timeout=20)
        closed = True
    except AssertionError:
        closed = False
    app.check(closed and not process_gone(pid), "closing the exit dialog keeps the app running")
    first = clock_seconds(app, clock)
    later = clock_reaching(app, clock, (first or 0) + 2, timeout=20)
    app.check(first is not None and later is not None and later >= first + 2,
              f"the clock counts on after the exit dialog: {first} then {later} s")


class RestartableSession(AppSession):
    def restart(self):
        """A new app process (and WebDriver server) on the same private folders."""
        stop_driver(self.d, [], self.driver_proc)
        port = free_port()
        self.driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.d = Driver(port)
        wait_until("the WebDriver server", lambda: self.d.call("GET", "/status", timeout=2) is not None, timeout=20)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.quor, "args": ["--automation"]}}}}
        self.d.session = self.d.call("POST", "/session", caps, timeout=90)["sessionId"]
        self.app_pids = app_children(self.driver_proc.pid)


def record_and_end(quor, signo, failures):
    with RestartableSession(quor, "quor-e2e-recording-exit-", {"PULSE_SERVER": pulse_server()}) as app:
        app.sign_in(ui="upgrade")
        wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='session-group']"), timeout=60)
        app.click("[data-testid='record-button']")
        asked = time.monotonic()
        app.click("[data-testid='record-live']")
        wait_until("the recording card", lambda: app.find(CARD), timeout=30)
        wait_until("the recording state", lambda: "正在录音" in ((app.text_of("[data-testid='recording-pill']") or [""])[0]),
                   timeout=20)
        began = time.monotonic()
        quor = [pid for pid in app.app_pids if not process_gone(pid)]
        app.check(len(quor) == 1, f"one app process: {quor}")
        if signo == signal.SIGTERM:
            clock_through_exit_dialog(app, quor[0])
        time.sleep(max(0.0, RECORD_SECONDS - (time.monotonic() - began)))

        home = app.home
        ended = time.monotonic()
        os.kill(quor[0], signo)
        wait_until("the app to end", lambda: process_gone(quor[0]), timeout=30)
        gone = time.monotonic()
        # The recording began after the start was asked for and before the page showed it,
        # and ran until the signal at least and until the process ended at most.
        recorded = ended - began
        at_most = gone - asked
        print(f"note: recorded {recorded:.1f} to {at_most:.1f} s; the app ended {gone - ended:.1f} s after the signal",
              flush=True)

        def published():
            return files_under(home, lambda n: n.startswith("local ") and n.endswith(".m4a"))

        def leftovers():
            return files_under(home, lambda n: n.startswith(".recording-") and n.endswith(".m4a.tmp"))
        if signo == signal.SIGTERM:
            app.check(len(published()) == 1, f"the recording is published before the process ends: {published()}")
            app.check(not leftovers(), f"no temporary recording is left: {leftovers()}")
        else:
            app.check(len(leftovers()) == 1, f"the crash leaves the temporary recording: {leftovers()}")

        app.restart()

        def signed_in_or_login():
            if app.find(".upgrade-frame [data-testid='session-group']"):
                return "in"
            return "login" if app.find("[data-testid='login-screen']") else None
        if wait_until("the app after the restart", signed_in_or_login, timeout=60) == "login":
            app.sign_in(ui="upgrade")
            wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='session-group']"), timeout=60)

        try:
            audio = wait_until("the published recording", lambda: published()[0] if len(published()) == 1 else None,
                               timeout=30)
        except AssertionError:
            audio = None
        app.check(audio is not None and not leftovers(),
                  f"after the restart one published M4A and no temporary file: {published()} {leftovers()}")
        if audio:
            seconds = audio_seconds(audio)
            app.check(seconds is not None and recorded - 2.5 <= seconds <= at_most + 0.5,
                      f"the M4A plays {seconds} s for the {recorded:.1f} to {at_most:.1f} s recorded")
            job = None
            try:
                job = wait_until("the recording's job", lambda: runtime_job_for(home, audio), timeout=60)
            except AssertionError as e:
                print(f"note: {e}", flush=True)
            app.check(job is not None, "the published recording became a job of the runtime")
            if job:
                app.check(bool(job.get("originSessionId")),
                          f"the job belongs to the recording's conversation: {job.get('originSessionId')!r}")
                app.check(job.get("templateId") == "meeting-notes", f"with the template chosen: {job.get('templateId')!r}")
            store = app.execute("return window.localStorage.getItem('quor.recording-handovers.v1');") or ""
            app.check(audio in store, "the page remembers the file as handed over")
        try:
            notice = wait_until("the interruption notice", lambda: app.texts_of("[data-testid='interruption-notice']")[0]
                                if app.texts_of("[data-testid='interruption-notice']") else None, timeout=30)
        except AssertionError:
            notice = None
        app.check(bool(notice) and "录音已中断" in notice and "已保存前" in notice,
                  f"the page tells the recording was saved: {notice!r}")
        if notice:
            placement = app.execute(NOTICE_PLACEMENT)
            app.check(placement == [], f"the notice is in the window and covers no control: {placement}")
        failures += app.failures


def main():
    failures = []
    for signo in (signal.SIGTERM, signal.SIGKILL):
        print(f"--- {signal.Signals(signo).name}", flush=True)
        record_and_end(sys.argv[1], signo, failures)
    return report(failures, "e2e recording exit passed")


if __name__ == "__main__":
    sys.exit(main())
