#!/usr/bin/python3
"""The upgrade UI's conversation in the real app, through WebKitWebDriver.

    upgrade.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, signs in,
opens a conversation from the rail, sends a message and watches the answer
complete, renames the conversation, and copies the answer as Markdown, read
back from the system clipboard with xclip. Runs inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

SESSION = "sess_sample_10"
QUESTION = "帮我整理本周经营重点"
TITLE = "周会要点与待办"

LAST_ANSWER = "[data-testid='message-assistant']:last-of-type"


def main():
    with AppSession(sys.argv[1], "quor-e2e-upgrade-") as app:
        app.sign_in(ui="upgrade")
        wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='session-group']"), timeout=60)

        row = f"[data-testid='session-row'][data-key='{SESSION}']"
        for _ in range(3):
            if app.find(row):
                break
            for toggle in app.find_all(".u-group-toggle[aria-expanded='false']"):
                app.d.s("POST", f"/element/{toggle[ELEMENT]}/click", {})
        app.click(f"{row} .u-row-main")
        wait_until("the conversation", lambda: app.find("[data-testid='conversation'] [data-testid='composer']"), timeout=30)
        answers_before = len(app.find_all("[data-testid='message-assistant']"))

        app.type_into("[data-testid='composer']", QUESTION)
        app.click("[data-testid='send']")
        wait_until("the new answer", lambda: len(app.find_all("[data-testid='message-assistant']")) > answers_before, timeout=30)
        done = wait_until("the completed answer", lambda: app.execute(
            "const a = [...document.querySelectorAll('[data-testid=\"message-assistant\"]')].pop();"
            "return a && a.dataset.completed === 'true' ? a.querySelector('.markdown-body').innerText : null;"), timeout=60)
        app.check("| 客户 |" not in done and "远航物流" in done, "the answer completes and renders its table")
        app.check(":::action-card" not in done, "the action card is taken out of the text")
        app.check(app.text_of("[data-testid='message-user'] .q-bubble")[-1:] == [QUESTION], "the question is shown")

        # The header's menu, clicked in the page (the workbench's layers may sit over the header's edge).
        app.execute("document.querySelector(\"[aria-label='会话标题操作']\").click(); return true;")
        wait_until("the title menu", lambda: app.find(".q-popover button[role='menuitem']"), timeout=30)
        app.execute("[...document.querySelectorAll(\".q-popover button[role='menuitem']\")].find((b) => b.textContent === '重命名标题').click(); return true;")
        wait_until("the rename dialog", lambda: app.find("[role='dialog'][aria-label='重命名会话'] input"), timeout=30)
        field = app.find("[role='dialog'][aria-label='重命名会话'] input")
        # Clear the old title, then type the new one.
        app.set_value(field, "")
        app.d.s("POST", f"/element/{field}/value", {"text": TITLE})
        typed = app.execute("return arguments[0].value;", {ELEMENT: field})
        app.check(typed == TITLE, f"the new title is typed: {typed!r}")
        app.execute("document.querySelector(\"[role='dialog'][aria-label='重命名会话'] button.q-primary\").click(); return true;")
        def shown_title():
            return app.execute("return document.querySelector(\"[data-testid='conversation-title']\")?.textContent ?? null;")
        try:
            title = wait_until("the new title", lambda: (lambda t: t if t == TITLE else None)(shown_title()), timeout=20)
        except AssertionError:
            title = shown_title()
        app.check(title == TITLE, f"the conversation is renamed: {title!r}")
        row_text = wait_until("the renamed row", lambda: app.execute(
            f"return document.querySelector(\"{row}\")?.textContent ?? '';") or None, timeout=20)
        app.check(TITLE in row_text, f"the rail shows the new title: {row_text!r}")

        # A real click: page script may write the clipboard only inside a user gesture.
        app.click_text(".q-answer-actions button", "复制 Markdown", within="[data-testid='message-assistant']")
        copied = wait_until("the copied Markdown", lambda: (lambda t: t if t and "远航物流" in t else None)(app.clipboard_text()), timeout=30)
        app.check("| 客户 | 阶段 |" in copied, "the clipboard holds the answer's Markdown (its table source)")
        app.check(":::action-card" in copied, "the copied Markdown is the answer text as written")

    return app.report("e2e upgrade conversation passed")


if __name__ == "__main__":
    sys.exit(main())
