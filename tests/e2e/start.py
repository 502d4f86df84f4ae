#!/usr/bin/python3
"""The upgrade start page's materials and settings in the real app, through WebKitWebDriver.

    start.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, signs in.
From the 经营材料 panel it copies the body of a shared item that has no local
file (fetched from its source, then copied), read back from the system
clipboard with xclip. In settings it connects the Obsidian vault that an
Obsidian registry under the test's $XDG_CONFIG_HOME lists; the vault has no
folders, so it connects whole. Runs inside tests/harness/desktop-run.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

SHARED = "sh_01"
VAULT_ID = "a1b2c3d4e5f60718"
VAULT_NAME = "经营笔记"


def click_in_page(app, css, text=None):
    """Clicks an element from the page itself (the workbench's layers may sit over its edge)."""
    return app.execute(
        "const [css, text] = arguments;"
        "const el = [...document.querySelectorAll(css)].find((e) => text === null || e.textContent.trim() === text);"
        "if (!el) return false; el.click(); return true;", css, text)


def wait_click(app, what, css, text=None, timeout=20):
    wait_until(what, lambda: click_in_page(app, css, text) or None, timeout=timeout)


def page_text(app, css):
    return app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", css)


def write_registry(config_home, vault):
    """Obsidian's registry as Obsidian writes it: vault ids to their folders."""
    folder = os.path.join(config_home, "obsidian")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "obsidian.json"), "w", encoding="utf-8") as f:
        json.dump({"vaults": {VAULT_ID: {"path": vault, "ts": 1765700000000, "open": True}}, "frame": "hidden"}, f,
                  ensure_ascii=False)


def copy_shared_body(app):
    wait_click(app, "the materials entry", "[data-testid='materials-entry']", timeout=45)
    wait_click(app, "the 分享 category", ".u-materials-categories [data-key='shared']")
    row = f".u-material[data-key='{SHARED}']"
    wait_click(app, "the shared item's menu", f"{row} button[aria-label='材料操作']", timeout=30)
    app.record_texts("[data-testid='toast']")
    # A real click: page script may write the clipboard only inside a user gesture.
    app.click_menu_item("[role='menuitem']", "复制正文", timeout=20)
    copied = wait_until("the copied body", lambda: (lambda t: t if t and "本期重点" in t else None)(app.clipboard_text()),
                        timeout=20)
    app.check("# 远航物流历史合同摘要" in copied, "the clipboard holds the fetched body (its heading)")
    app.check("远航物流续约报价周三前发出" in copied, "the clipboard holds the fetched body (its text)")
    toasts = wait_until("the toast", lambda: (lambda t: t if t and "正文已复制" in t else None)(
        app.recorded_texts("[data-testid='toast']")), timeout=30)
    # Another note may come and go meanwhile (the app's own, after signing in); none may say the copy failed.
    app.check("正文已复制" in toasts and not any("失败" in t for t in toasts), f"the toast confirms the copy: {toasts!r}")
    click_in_page(app, "[aria-label='收回经营材料']")


def connect_obsidian(app, vault):
    wait_click(app, "the account menu", "button.u-account")
    wait_click(app, "设置", "[role='menuitem']", "设置")
    section = "[role='dialog'] section[data-section='obsidian']"
    wait_click(app, "连接 Obsidian", f"{section} button", "连接 Obsidian", timeout=30)
    wait_click(app, "the listed vault", f"{section} .q-obsidian-vaults li[data-key='{VAULT_ID}'] button", VAULT_NAME)
    wait_until("the whole-vault choice", lambda: "Quor 将使用整个知识库。" in (page_text(app, section) or "") or None)
    app.record_texts("[data-testid='settings-note']")
    wait_click(app, "完成", f"{section} button", "完成")
    summary = wait_until("the connected vault", lambda: (lambda t: t if t and "已授权整个知识库" in t else None)(
        page_text(app, f"{section} .q-settings-row")), timeout=20)
    app.check(VAULT_NAME in summary, f"the summary names the vault: {summary!r}")
    notes = wait_until("the header note", lambda: app.recorded_texts("[data-testid='settings-note']") or None, timeout=30)
    app.check(notes == ["Obsidian 知识库已连接"], f"the header note confirms it: {notes!r}")
    # The runtime was asked to connect the vault's folder, whole (no folder list).
    stored = None
    for root, _dirs, files in os.walk(app.home):
        if "settings.json" in files and os.path.basename(root) == "stand-in-world":
            with open(os.path.join(root, "settings.json"), encoding="utf-8") as f:
                stored = json.load(f).get("folder")
    app.check(stored == {"connected": True, "root_path": vault, "allow_relative_dirs": []},
              f"the runtime holds the whole vault as the knowledge folder: {stored!r}")


def main():
    with AppSession(sys.argv[1], "quor-e2e-start-") as app:
        vault = os.path.join(app.home, "vaults", VAULT_NAME)
        os.makedirs(os.path.join(vault, ".obsidian"))
        write_registry(app.env["XDG_CONFIG_HOME"], vault)

        app.sign_in(ui="upgrade")
        wait_until("the start page", lambda: app.find("[data-testid='start-page']"), timeout=60)

        copy_shared_body(app)
        connect_obsidian(app, vault)

    return app.report("e2e start page materials and settings passed")


if __name__ == "__main__":
    sys.exit(main())
