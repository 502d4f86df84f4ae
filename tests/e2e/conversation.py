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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

QUESTION = "帮我整理本周经营重点"
SECOND = "再列一下风险"


def main():
    # Runs at a quarter of the sample world's speed (about 15 s each): the
    # second run must still be going when the stop reaches the runtime, and
    # on a loaded machine that takes longer than a run at full speed.
    with AppSession(sys.argv[1], "quor-e2e-conv-", {"QUOR_STAND_IN_TIME_SCALE": "4"}) as app:
        def active_key():
            return app.execute("return document.querySelector('.q-session.q-active')?.dataset.key ?? null;")

        app.sign_in()
        # The first group with conversations is open, and the ungrouped ones are listed.
        sessions = wait_until("the listed conversations",
                              lambda: (lambda n: n if n >= 5 else None)(len(app.find_all("nav .q-session"))), timeout=60)
        app.check(sessions >= 5, f"the sample world's conversations are listed: {sessions}")
        groups = app.texts_of(".c-group .c-group-title")
        app.check(groups == ["季度经营复盘", "远航物流续约"], f"the world's groups show, newest first: {groups}")

        # 复制标题 from a conversation's menu reaches the system clipboard.
        title = app.texts_of("nav .q-session .c-session-title")[0]
        app.click("nav .q-session button[aria-label='会话操作']")
        wait_until("the menu", lambda: app.find("[role='menu'] button"), timeout=30)
        app.record_texts("[role='menu'] button")
        app.click("[role='menu'] button")
        copied = wait_until("the copied title", lambda: (lambda t: t if t == title else None)(app.clipboard_text()), timeout=30)
        app.check(copied == title, f"the title reaches the clipboard: {copied!r}")
        labels = wait_until("the menu item's feedback", lambda: (lambda t: t if len(t) > 1 else None)(
            app.recorded_texts("[role='menu'] button")), timeout=30)
        app.check(labels[:2] == ["复制标题", "已复制标题"], f"the menu item says the title was copied: {labels}")
        app.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "k", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})

        app.type_into("[data-testid='composer']", QUESTION)
        app.click("[data-testid='send']")
        wait_until("the conversation", lambda: app.find("[data-testid='conversation']"), timeout=30)
        wait_until("the run's steps", lambda: app.find(".q-steps-running"), timeout=20)
        answer_text = "[data-testid='message-assistant'][data-completed='true'] .markdown-body"
        answered = wait_until("the answer",
                              lambda: (lambda t: t[-1] if t and t[-1].strip() else None)(app.text_of(answer_text)),
                              timeout=60, step=0.2)
        app.check(bool(answered), f"the answer arrives: {answered[:40]!r}")
        app.check(app.text_of("[data-testid='message-user'] .q-bubble")[-1:] == [QUESTION], "the question is shown")

        app.type_into("[data-testid='composer']", SECOND)
        app.click("[data-testid='send']")
        app.click("[data-testid='stop']")
        stopped = wait_until("the stopped run", lambda: (lambda t: t if t and "用户已停止本轮" in t[-1] else None)(
            app.text_of("[data-testid='answer-failure']")), timeout=30)
        app.check(bool(stopped), "the stopped run says so")

        open_id = active_key()
        app.check(bool(open_id), f"the new conversation is listed and active: {open_id}")
        app.click("nav .q-session:not(.q-active) .c-session-open")
        wait_until("another conversation", lambda: active_key() not in (None, open_id), timeout=20)
        app.click(f"nav .q-session[data-key='{open_id}'] .c-session-open")
        wait_until("the conversation again",
                   lambda: app.text_of("[data-testid='message-user'] .q-bubble") == [QUESTION, SECOND], timeout=20)
        answers = app.text_of(answer_text)
        app.check(answers == [answered], f"the answer is shown once: {answers!r}")

    return app.report("e2e conversation passed")


if __name__ == "__main__":
    sys.exit(main())
