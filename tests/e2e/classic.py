#!/usr/bin/python3
"""The classic UI in the real app, through WebKitWebDriver.

    classic.py QUOR_EXECUTABLE

A preview account of the sample world signs in to the classic UI (the
default): its conversation groups show, a conversation streams an answer;
choosing an operating-overview entry while it is open leaves that conversation
alone, and sending a first message writes the entry registry and the
entry-to-conversation map (the new conversation) in the user's folder; the
sidebar's 复制标题 reaches the system clipboard (read back with xclip).
Runs inside tests/harness/desktop-run.
"""

import glob
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

USER = "quor-preview"
SESSION = "sess_sample_10"
ENTRY = "青禾医疗新院区"


def user_file(home, name):
    found = glob.glob(os.path.join(home, "**", "users", USER, "quor", name), recursive=True)
    if not found:
        return None
    with open(found[0], encoding="utf-8") as f:
        return f.read()


def texts(app, css):
    return app.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", css)


def completed_answers(app):
    return app.execute(
        "return [...document.querySelectorAll('[data-testid=\"message-assistant\"]')]"
        ".filter((a) => a.dataset.completed === 'true').map((a) => a.querySelector('.markdown-body')?.innerText ?? '');")


def main():
    with AppSession(sys.argv[1], "quor-e2e-classic-") as app:
        app.open_classic(".c-group")
        groups = wait_until("the world's groups", lambda: (lambda t: t if len(t) >= 2 else None)(texts(app, ".c-group-title")), timeout=20)
        app.check(sorted(groups) == ["季度经营复盘", "远航物流续约"], f"the world's groups show: {groups!r}")

        # A conversation streams its answer.
        app.click(f".c-session[data-key='{SESSION}'] .c-session-open")
        wait_until("the conversation", lambda: app.find("[data-testid='conversation'] [data-testid='composer']"), timeout=30)
        before = len(completed_answers(app))
        app.type_into("[data-testid='composer']", "帮我整理本周经营重点")
        app.click("[data-testid='send']")
        answers = wait_until("the streamed answer", lambda: (lambda a: a if len(a) > before else None)(completed_answers(app)), timeout=60)
        app.check("远航物流" in answers[-1], "the answer completes and renders")

        # An entry without a conversation: the registry is written, and the first message maps its conversation.
        app.click(f"[data-testid='overview-panel'] .c-entry[data-key='{ENTRY}']")
        wait_until("the entry's card", lambda: app.find("[data-testid='entry-card'][data-collapsed='false']"), timeout=30)
        # The conversation open when the entry was chosen stays its own.
        time.sleep(2)
        app.check(user_file(app.home, "entry-sessions.json") is None, "choosing the entry maps no conversation before its first message")
        registry = wait_until("entry-registry.json", lambda: user_file(app.home, "entry-registry.json"), timeout=20)
        stable = [e.get("stable_id") for e in json.loads(registry).get("entries", [])]
        app.check(ENTRY in stable, f"the registry holds the entry's stable id: {stable!r}")
        app.check(registry.endswith("}\n") and registry.startswith("{\n  \""), "the registry is JSON with 2-space indentation and a final line break")
        app.type_into("[data-testid='composer']", "新院区先看什么？")
        app.click("[data-testid='send']")
        mapped = wait_until("entry-sessions.json", lambda: (lambda t: t if t and ENTRY in t else None)(user_file(app.home, "entry-sessions.json")), timeout=30)
        session_id = json.loads(mapped).get(ENTRY, "")
        app.check(session_id.startswith("sess_") and session_id != SESSION, f"the entry's new conversation is mapped, not the one open before: {mapped!r}")
        app.check(mapped == json.dumps({ENTRY: session_id}, ensure_ascii=False, indent=2) + "\n", "the map is written whole, 2-space JSON with a final line break")

        # 复制标题 from the session's menu.
        title = texts(app, f".c-session[data-key='{SESSION}'] .c-session-title")[0]
        app.execute(f"document.querySelector(\".c-session[data-key='{SESSION}'] button[aria-label='会话操作']\").click(); return true;")
        # The menu opens in a layer of its own, outside the row.
        item = "[role='menu'][aria-label='会话操作'] [role='menuitem']"
        wait_until("the session menu", lambda: app.find(item), timeout=30)
        app.record_texts(item)  # the first item is 复制标题
        # A real click: page script may write the clipboard only inside a user gesture.
        app.click_menu_item(item, "复制标题")
        copied = wait_until("the copied title", lambda: (lambda t: t if t == title else None)(app.clipboard_text()), timeout=30)
        app.check(copied == title, f"the clipboard holds the title: {copied!r}")
        labels = wait_until("the copy feedback", lambda: (lambda t: t if len(t) > 1 else None)(app.recorded_texts(item)), timeout=30)
        app.check(labels[:2] == ["复制标题", "已复制标题"], f"the menu item reads 已复制标题: {labels}")

    return app.report("e2e classic passed")


if __name__ == "__main__":
    sys.exit(main())
