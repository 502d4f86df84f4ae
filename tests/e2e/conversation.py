#!/usr/bin/python3
"""End-to-end conversation in the real app, through WebKitWebDriver.

    conversation.py QUOR_EXECUTABLE

A preview account of the sample world signs in through the login screen;
its groups and conversations are listed; a conversation's title is copied
to the system clipboard (read back with xclip); a sent message opens a conversation whose
run shows its steps and then the answer from the stand-in runtime; a second
run is stopped; opening another conversation and coming back shows each
answer once. Runs inside tests/harness/desktop-run (Xvfb, session bus, keyring).
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clipboard import clipboard_text  # noqa: E402
from smoke import ELEMENT, app_children, start_driver, stop_driver, wait_until  # noqa: E402

ACCOUNT = "quor-preview@glimhaven.test"
QUESTION = "帮我整理本周经营重点"
SECOND = "再列一下风险"


def main():
    quor = os.path.abspath(sys.argv[1])
    failures = []

    def check(cond, text):
        print(("ok   " if cond else "FAIL ") + text, flush=True)
        if not cond:
            failures.append(text)

    home = tempfile.mkdtemp(prefix="quor-e2e-conv-")
    os.environ["QUOR_STAND_IN_TIME_SCALE"] = "1"
    env, driver_proc, d = start_driver(home)
    app_pids = []

    def find_all(css):
        return d.s("POST", "/elements", {"using": "css selector", "value": css})

    def find(css):
        found = find_all(css)
        return found[0][ELEMENT] if found else None

    def text_of(css):
        return [d.s("GET", f"/element/{e[ELEMENT]}/text") for e in find_all(css)]

    def texts_of(css):
        """The elements' text content (WebDriver's visible text leaves out clipped, ellipsised labels)."""
        return d.s("POST", "/execute/sync", {"script": "return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent);", "args": [css]})

    def click(css):
        el = wait_until(css, lambda: find(css), timeout=20)
        d.s("POST", f"/element/{el}/click", {})

    def type_into(css, text):
        el = wait_until(css, lambda: find(css), timeout=20)
        d.s("POST", f"/element/{el}/value", {"text": text})

    try:
        wait_until("the WebDriver server", lambda: d.call("GET", "/status", timeout=2) is not None, timeout=20)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": quor, "args": ["--automation"]}}}}
        d.session = d.call("POST", "/session", caps, timeout=90)["sessionId"]
        app_pids = app_children(driver_proc.pid)

        wait_until("the login screen", lambda: find("[data-testid='login-screen']"), timeout=45)
        type_into("input[placeholder='输入你的账号']", ACCOUNT)
        type_into("input[placeholder='输入密码']", "preview")
        click("[data-testid='login-screen'] button.q-primary")
        # The first group with conversations is open, and the ungrouped ones are listed.
        sessions = wait_until("the listed conversations",
                              lambda: (lambda n: n if n >= 5 else None)(len(find_all("nav .q-session"))), timeout=60)
        check(sessions >= 5, f"the sample world's conversations are listed: {sessions}")
        groups = texts_of(".c-group .c-group-title")
        check(groups == ["季度经营复盘", "远航物流续约"], f"the world's groups show, newest first: {groups}")

        # 复制标题 from a conversation's menu reaches the system clipboard.
        title = texts_of("nav .q-session .c-session-title")[0]
        click("nav .q-session .c-menu > button")
        click("[role='menu'] button")
        copied = wait_until("the copied title", lambda: (lambda t: t if t == title else None)(clipboard_text(env)), timeout=10)
        check(copied == title, f"the title reaches the clipboard: {copied!r}")
        check(texts_of("[role='menu'] button")[:1] == ["已复制标题"], "the menu item says the title was copied")
        d.s("POST", "/actions", {"actions": [{"type": "key", "id": "k", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})

        type_into("[data-testid='composer']", QUESTION)
        click("[data-testid='send']")
        wait_until("the conversation", lambda: find("[data-testid='conversation']"), timeout=30)
        wait_until("the run's steps", lambda: find(".q-steps-running"), timeout=20)
        answer_text = "[data-testid='message-assistant'][data-completed='true'] .markdown-body"
        answered = wait_until("the answer",
                              lambda: (lambda t: t[-1] if t and t[-1].strip() else None)(text_of(answer_text)),
                              timeout=40, step=0.2)
        check(bool(answered), f"the answer arrives: {answered[:40]!r}")
        check(text_of("[data-testid='message-user'] .q-bubble")[-1:] == [QUESTION], "the question is shown")

        type_into("[data-testid='composer']", SECOND)
        click("[data-testid='send']")
        click("[data-testid='stop']")
        stopped = wait_until("the stopped run", lambda: (lambda t: t if t and "用户已停止本轮" in t[-1] else None)(
            text_of("[data-testid='answer-failure']")), timeout=30)
        check(bool(stopped), "the stopped run says so")

        open_id = d.s("POST", "/execute/sync", {"script": "return document.querySelector('.q-session.q-active')?.dataset.key ?? null;", "args": []})
        check(bool(open_id), f"the new conversation is listed and active: {open_id}")
        click("nav .q-session:not(.q-active) .c-session-open")
        wait_until("another conversation", lambda: d.s("POST", "/execute/sync", {
            "script": "return document.querySelector('.q-session.q-active')?.dataset.key ?? null;", "args": []}) not in (None, open_id), timeout=20)
        click(f"nav .q-session[data-key='{open_id}'] .c-session-open")
        wait_until("the conversation again",
                   lambda: text_of("[data-testid='message-user'] .q-bubble") == [QUESTION, SECOND], timeout=20)
        answers = text_of(answer_text)
        check(answers == [answered], f"the answer is shown once: {answers!r}")
    finally:
        stop_driver(d, app_pids, driver_proc)
        shutil.rmtree(home, ignore_errors=True)

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("e2e conversation passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
