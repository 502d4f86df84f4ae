#!/usr/bin/python3
"""A recording stopped while the runtime has lost its signed-in user, through WebKitWebDriver.

    recording_without_user.py QUOR_EXECUTABLE

The sample world's preview account (upgrade UI) records from the start page
through the harness's PulseAudio. While it records, the runtime drops its
signed-in user (a scenario rule clears it from the runtime's settings at the
next recordings snapshot, as a sign-out on the service side does), and the
rule is removed again. A pause then is refused by the core, which knows
nobody to pause for: the card keeps saying what the core's status says and no
line claims that nothing records. The user stops the recording (结束录音,
confirmed): the core saves the file in the user's own folder and keeps how it
ended for its owner, so the page neither says it was lost nor logs it as
unsaved, and it keeps the recording's conversation, which says the recording
is saved and goes on after the next sign-in, its composer held. The user signs
out and in again: the file becomes a job of that conversation with no word of
an interruption (the user ended it), and the conversation shows it as a
finished recording.
Runs inside tests/harness/desktop-run.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from recording_accounts import INVOKE, recordings, user_of  # noqa: E402
from recording_exit import files_under, runtime_job_for  # noqa: E402
from recording_owner import NOTICE  # noqa: E402
from recordings import CARD, MEETING, pulse_server  # noqa: E402
from smoke import wait_until  # noqa: E402

HANDOVERS = "return window.localStorage.getItem('quor.recording-handovers.v1');"
WORKBENCH = ".upgrade-frame [data-testid='record-button']"
PILL = "[data-testid='recording-pill']"
COMPOSER_LOCKED = "return document.querySelector(\"[data-testid='composer']\")?.disabled ?? null;"
KEPT_LINE = "录音已保存，重新登录后会继续整理"


def recording_context(app):
    """The signed-in owner's recording context the page keeps (its conversation, whether it waits for a kept outcome)."""
    try:
        entries = json.loads(app.execute(HANDOVERS) or "{}").get("entries") or []
    except ValueError:
        return None
    return next((e.get("context") for e in entries if e.get("context")), None)


def runtime_user(workspace):
    try:
        with open(os.path.join(workspace, "quor", "settings.json"), encoding="utf-8") as f:
            return json.load(f).get("current_user_id")
    except (OSError, ValueError):
        return None


def log_text(home):
    text = ""
    for name in files_under(home, lambda n: n.startswith("quor.log")):
        with open(name, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


def main():
    with AppSession(sys.argv[1], "quor-e2e-recording-without-user-", {"PULSE_SERVER": pulse_server()}) as app:
        home = app.home
        app.sign_in(ui="upgrade")
        wait_until("the workbench", lambda: app.find(WORKBENCH), timeout=60)
        app.click("[data-testid='record-button']")
        app.click("[data-testid='record-live']")
        wait_until("the recording card", lambda: app.find(CARD), timeout=30)
        wait_until("the recording state", lambda: "正在录音" in ((app.text_of("[data-testid='recording-pill']") or [""])[0]),
                   timeout=20)
        origin = (recording_context(app) or {}).get("originSessionId")
        app.check(bool(origin), f"the recording has its conversation: {origin!r}")

        # The runtime loses its signed-in user at its next recordings snapshot; then the rule goes.
        scenario = write_scenario(app, {"actions": {"recordings-snapshot": {"clear_current_user": True}}})
        workspace = os.path.dirname(scenario)
        wait_until("the runtime to lose its user", lambda: runtime_user(workspace) is None or None, timeout=90)
        os.unlink(scenario)

        # A pause the core refuses: the card and the core agree on whether a recording runs.
        app.click_text(f"{CARD} .u-rec-actions button", "暂停录音")
        wait_until("the pause's answer", lambda: app.find(f"{CARD} [role='alert']") or app.find(CARD) is None
                   or "录音已暂停" in "".join(app.texts_of(PILL)) or None, timeout=30)
        core = app.execute_async(INVOKE, "quor_recording_status", {}).get("ok") or {}
        card = "".join(app.texts_of(CARD))
        runs = "正在录音" in card or "录音已暂停" in card
        app.check(runs == bool(core.get("recording")), f"the card shows a recording exactly when the core runs one: {card!r}, core {core}")
        app.check(not (runs and "当前没有进行中的录音" in card), f"a card that shows a recording does not say none runs: {card!r}")
        if not core.get("recording"):
            app.check(False, f"the core still records for the user it lost: {core}")
            return app.report("")

        app.click(f"{CARD} .u-rec-actions button.q-primary")
        app.click("[data-testid='recording-confirm-stop'] [data-testid='recording-confirm']")
        wait_until("the card to go", lambda: app.find(CARD) is None, timeout=60)
        saved = recordings(home)
        app.check(len(saved) == 1 and user_of(saved[0]) == "quor-preview", f"the file is saved in the user's own folder: {saved}")
        # The stop's answer is in: the page has settled what it keeps of the recording.
        try:
            kept = wait_until("the kept recording context", lambda: (lambda c: c if c and c.get("outcomeKept") else None)(
                recording_context(app)), timeout=30)
        except AssertionError:
            kept = recording_context(app)
        app.check(bool(kept) and kept.get("originSessionId") == origin,
                  f"the page keeps the recording's conversation until the recording is handed over: {kept!r}"
                  + ("" if kept else f" (stored: {app.execute(HANDOVERS)!r}, core: {app.execute_async(INVOKE, 'quor_recording_status', {})!r})"))
        notices = app.texts_of(NOTICE)
        app.check(not any("录音未能保存" in t for t in notices), f"nothing says the recording was lost: {notices!r}")
        app.check("outcome=unsaved" not in log_text(home), "the log reports no unsaved recording")
        # Until it is handed over, its conversation says it is kept, and holds its composer.
        try:
            line = wait_until("the conversation's recording line", lambda: "".join(app.texts_of(".q-rec-conversation")) or None, timeout=30)
        except AssertionError:
            line = None
        app.check(bool(line) and KEPT_LINE in line and "暂时无法读取" not in line,
                  f"the conversation says the recording is saved and goes on after signing in again: {line!r}")
        app.check(app.execute(COMPOSER_LOCKED) is True, "the recording's conversation keeps its composer locked until the hand-over")
        if len(saved) != 1:
            return app.report("")
        audio = saved[0]

        # Signed out and in again: the recording becomes a job of its own conversation.
        app.click("button.u-account")
        wait_until("设置", lambda: app.click_text("[role='menuitem']", "设置") or None, timeout=20)
        wait_until("退出登录", lambda: app.click_text("button", "退出登录", within="[role='dialog'] section[data-section=account]")
                   or None, timeout=30)
        app.sign_in()
        wait_until("the workbench again", lambda: app.find(WORKBENCH), timeout=90)
        try:
            job = wait_until("the recording's job", lambda: runtime_job_for(home, audio), timeout=90)
        except AssertionError:
            job = None
        app.check(bool(job) and job.get("originSessionId") == origin,
                  f"the job belongs to the recording's conversation: {origin!r}, job {job and job.get('originSessionId')!r}")
        shown = app.execute_async(INVOKE, "quor_recordings_origin_session_job", {"sessionId": origin}).get("ok") or {}
        app.check(bool(shown.get("job")), f"the conversation has the recording's job: {shown}")
        # The hand-over and any notice of it come from one status read: the job is there, so a notice would be too.
        notices = app.texts_of(NOTICE)
        app.check(notices == [], f"no interruption is reported for a recording the user ended: {notices!r}")
        app.check(recording_context(app) is None, f"the context went with the file: {recording_context(app)!r}")
        row = f"[data-testid='session-row'][data-key='{origin}']"
        try:
            wait_until("the recording's conversation in the rail", lambda: app.find(row), timeout=30)
            app.click(row)
            meeting = wait_until("the finished recording in its conversation", lambda: app.find(f"{MEETING} [data-testid='recording-play']"),
                                 timeout=90)
        except AssertionError:
            meeting = None
        app.check(bool(meeting), f"the conversation shows the recording as finished: {''.join(app.texts_of('.q-rec-conversation'))!r}")
        notices = app.texts_of(NOTICE)
        app.check(notices == [], f"still no interruption notice once the job is finished: {notices!r}")
    return app.report("e2e recording without user passed")


if __name__ == "__main__":
    sys.exit(main())
