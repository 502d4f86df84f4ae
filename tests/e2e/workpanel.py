#!/usr/bin/python3
"""Operating-overview entries and the work panel in the real app, through WebKitWebDriver.

    workpanel.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, signs in
and opens a conversation from the rail; opening an entry then leaves that
conversation alone (no mapping in entry-sessions.json, no entry in the
runtime's record, still in the rail). The entry's first message: the page
writes entry-registry.json and entry-sessions.json through the core, whose
bytes are checked on disk (2-space JSON with a final line break, keys in
order, no temporary file left). Then another entry's output is copied with
复制正文 and read back from the system clipboard with xclip; 复制文件 puts the
output's file on the clipboard as a file URI (text/uri-list), and 在 文件管理器
中显示 asks the file manager (a stand-in on the session bus) to show that
file: both through the core's artifact references. Runs inside
tests/harness/desktop-run.
"""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

# How long a state may take to come: waits end when it does; a machine running other suites beside this one
# took over 30 s to show a row's note after a copy.
WAIT_S = 120

OPEN_FIRST = "sess_sample_10"  # 下周团队安排, a conversation of the rail
NEW_ENTRY = "青禾医疗新院区"
OUTPUT_ENTRY = "远航物流续约"
OUTPUT = "art_quote_md"
QUESTION = "新院区先看什么？"
QUOTE_BODY = "---\ntitle: 远航物流续约报价方案\nowner: 林晓岚\n---\n# 远航物流续约报价方案\n\n- 续约折扣 8%\n- 周三前发出\n"

RECORD_KEYS = ["stable_id", "current", "aliases", "context_files", "updated_at"]
IDENTITY_KEYS = ["id", "slug", "group", "title"]


def click_by_text(app, css, text):
    """Clicks the first element matching css whose trimmed text is text; false when there is none."""
    return app.execute(
        "const [css, text] = arguments;"
        "const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);"
        "if (!el) return false; el.click(); return true;", css, text)


def expand_work_panel(app):
    """Opens the right region (展开驾驶舱) once its button is there."""
    wait_until("the right region's expand button", lambda: app.execute(
        "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === '展开驾驶舱'"
        " || e.getAttribute('aria-label') === '展开驾驶舱');"
        "if (!b) return false; b.click(); return true;") or None, timeout=20)


def entry_files(home):
    """The user's quor folder that holds the entry files, once the page wrote one."""
    found = glob.glob(os.path.join(home, "**", "quor", "users", "*", "quor", "entry-sessions.json"), recursive=True)
    return os.path.dirname(found[0]) if found else None


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def runtime_entry(home, session_id):
    """The entry the sample runtime records on a conversation (None when it records none)."""
    for path in glob.glob(os.path.join(home, "**", "stand-in-world", "sessions.json"), recursive=True):
        with open(path, encoding="utf-8") as f:
            record = json.load(f).get("sessions", {}).get(session_id, {}).get("record", {})
        if record:
            return record.get("entry")
    return None


def entry_sessions_bytes(home):
    found = glob.glob(os.path.join(home, "**", "quor", "users", "*", "quor", "entry-sessions.json"), recursive=True)
    return read_bytes(found[0]) if found else None


def open_rail_conversation(app, session_id):
    row = f"[data-testid='session-row'][data-key='{session_id}']"
    wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='session-group']"), timeout=60)
    for _ in range(3):
        if app.find(row):
            break
        for toggle in app.find_all(".u-group-toggle[aria-expanded='false']"):
            app.d.s("POST", f"/element/{toggle[ELEMENT]}/click", {})
    app.click(f"{row} .u-row-main")
    wait_until("the conversation", lambda: app.execute(
        "return document.querySelectorAll(\"[data-testid='conversation'] [data-testid='message-user']\").length > 0;") or None, timeout=WAIT_S)
    return row


def check_registry(app, raw):
    text = raw.decode("utf-8")
    doc = json.loads(text)
    app.check(text == json.dumps(doc, indent=2, ensure_ascii=False) + "\n",
              "entry-registry.json is 2-space JSON with a final line break")
    app.check(list(doc) == ["version", "entries"] and doc["version"] == 1, f"registry top level in order: {list(doc)}")
    records = doc.get("entries", [])
    app.check(all(list(r) == RECORD_KEYS for r in records), "every record's keys in order")
    app.check(all(list(r["current"]) == IDENTITY_KEYS and all(list(a) == IDENTITY_KEYS for a in r["aliases"]) for r in records),
              "current and aliases keep id, slug, group, title in order")
    app.check(NEW_ENTRY in [r["stable_id"] for r in records], "the entry has its stable id in the registry")


class FileManager:
    """A stand-in org.freedesktop.FileManager1 on the session bus that logs every ShowItems call."""

    def __enter__(self):
        self.log = tempfile.NamedTemporaryFile(prefix="quor-file-manager-", suffix=".log", delete=False).name
        self.proc = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.FileManager1",
                                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "-l", self.log],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("the file manager on the bus", lambda: subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1",
             "--method", "org.freedesktop.DBus.Mock.AddMethod", "org.freedesktop.FileManager1", "ShowItems", "ass", "", ""],
            capture_output=True, timeout=10).returncode == 0 or None, timeout=WAIT_S)
        return self

    def shown(self):
        """The file URIs of the ShowItems calls so far."""
        try:
            with open(self.log, encoding="utf-8") as f:
                return re.findall(r"ShowItems \[?[\"']?([^\"' \],]+)", f.read())
        except OSError:
            return []

    def __exit__(self, *_exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        os.unlink(self.log)
        return False


def uri_list(app):
    """The file URIs the clipboard offers as text/uri-list, or None."""
    out = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"], env=app.env, capture_output=True, timeout=10)
    return [u for u in out.stdout.decode("utf-8", "replace").split("\r\n") if u] if out.returncode == 0 else None


def output_menu(app, row, item):
    """Opens the output row's menu and clicks one of its items for real."""
    app.execute(f"document.querySelector(\"{row} [aria-label='产物操作']\").click(); return true;")
    items = "[role='menu'][aria-label='产物操作'] [role='menuitem']"
    wait_until("the output's menu", lambda: app.find(items), timeout=WAIT_S)
    app.click_menu_item(items, item)


def main():
    with FileManager() as files, AppSession(sys.argv[1], "quor-e2e-workpanel-") as app:
        app.sign_in(ui="upgrade")
        # A conversation is open when the entry is chosen: it must stay the rail's own.
        rail_row = open_rail_conversation(app, OPEN_FIRST)
        map_before = entry_sessions_bytes(app.home)
        group = "[data-testid='operating-group'] button"
        wait_until("the 正在经营 group", lambda: click_by_text(app, group, NEW_ENTRY) or None, timeout=60)
        wait_until("the entry's state card", lambda: app.find("[data-testid='entry-card'][data-collapsed='false']"), timeout=WAIT_S)
        time.sleep(3)
        app.check(entry_sessions_bytes(app.home) == map_before,
                  f"opening the entry leaves entry-sessions.json as it was: {entry_sessions_bytes(app.home)!r}")
        app.check(runtime_entry(app.home, OPEN_FIRST) is None,
                  f"the runtime records no entry on the open conversation: {runtime_entry(app.home, OPEN_FIRST)!r}")
        app.check(app.find(rail_row) is not None, "the conversation stays in the rail")
        wait_until("the entry's new conversation", lambda: app.execute(
            "return document.querySelectorAll(\"[data-testid='message-user']\").length === 0;") or None, timeout=WAIT_S)

        app.type_into("[data-testid='composer']", QUESTION)
        app.click("[data-testid='send']")
        folder = wait_until("entry-sessions.json on disk", lambda: entry_files(app.home), timeout=WAIT_S)
        sessions = wait_until("the entry's conversation in the map", lambda: (
            lambda raw: raw if raw and NEW_ENTRY.encode() in raw else None)(read_bytes(os.path.join(folder, "entry-sessions.json"))), timeout=WAIT_S)
        app.check(re.fullmatch(rb'\{\n  "' + NEW_ENTRY.encode() + rb'": "[^"\n]+"\n\}\n', sessions) is not None,
                  f"entry-sessions.json maps the stable id to the new conversation, exact bytes: {sessions!r}")
        app.check(OPEN_FIRST.encode() not in sessions, "the conversation open before is not the entry's")
        registry = wait_until("entry-registry.json on disk", lambda: read_bytes(os.path.join(folder, "entry-registry.json")), timeout=WAIT_S)
        check_registry(app, registry)
        leftovers = [n for n in os.listdir(folder) if n.endswith(".tmp")]
        app.check(leftovers == [], f"no temporary file is left beside them: {leftovers}")

        # Another entry's output, copied as text through the row's menu.
        click_by_text(app, group, OUTPUT_ENTRY)
        # Its new conversation is prepared (which folds the right region) before the region is opened.
        wait_until("the other entry's new conversation", lambda: app.execute(
            "const card = document.querySelector(\"[data-testid='entry-card'] h3\");"
            "return card?.textContent === arguments[0]"
            " && document.querySelectorAll(\"[data-testid='message-user']\").length === 0;", OUTPUT_ENTRY) or None, timeout=WAIT_S)
        expand_work_panel(app)
        row = f"[data-testid='work-panel'][data-mode='entry'] [data-testid='output-rows'] [data-key='{OUTPUT}']"
        wait_until("the entry's outputs", lambda: app.find(row), timeout=WAIT_S)
        app.execute(f"document.querySelector(\"{row} [aria-label='产物操作']\").click(); return true;")
        # The menu opens in a layer of its own, outside the row.
        items = "[role='menu'][aria-label='产物操作'] [role='menuitem']"
        wait_until("the output's menu", lambda: app.find(items), timeout=WAIT_S)
        note = f"{row} [role='status']"
        app.record_texts(note)
        # A real click: page script may write the clipboard only inside a user gesture.
        app.click_menu_item(items, "复制正文")
        copied = wait_until("the copied text", lambda: (lambda t: t if t and "远航物流续约报价方案" in t else None)(app.clipboard_text()), timeout=WAIT_S)
        app.check(copied == QUOTE_BODY, f"the clipboard holds the output's text: {copied!r}")
        notes = wait_until("the row's note after 复制中…", lambda: (lambda n: n if n and n[-1] != "复制中…" else None)(
            app.recorded_texts(note)), timeout=WAIT_S)
        app.check(notes == ["复制中…", "已复制正文"], f"the row says it was copied: {notes}")

        # The output's file: on the clipboard, and shown in the file manager.
        quote = glob.glob(os.path.join(app.home, "**", "quor", "users", "*", "workspace", "outputs", "远航物流续约报价方案.md"), recursive=True)
        app.check(len(quote) == 1, f"the output's file is in the user's workspace folder: {quote}")
        expected = os.path.realpath(quote[0]) if quote else None
        app.record_texts(note)
        output_menu(app, row, "复制文件")
        uris = wait_until("the copied file", lambda: (lambda u: u if u and u[0].startswith("file://") else None)(uri_list(app)), timeout=WAIT_S)
        paths = [urllib.parse.unquote(urllib.parse.urlparse(u).path) for u in uris]
        app.check(paths == [expected], f"the clipboard holds the output's file: {uris!r}")
        notes = wait_until("the row's note after 复制中…", lambda: (lambda n: n if n and n[-1] != "复制中…" else None)(
            app.recorded_texts(note)), timeout=WAIT_S)
        app.check(notes[-1] == "已复制文件", f"the row says the file was copied: {notes}")

        output_menu(app, row, "在 文件管理器 中显示")
        shown = wait_until("the file manager showing the file", lambda: files.shown() or None, timeout=WAIT_S)
        app.check([urllib.parse.unquote(urllib.parse.urlparse(u).path) for u in shown] == [expected],
                  f"the file manager is asked to show the output's file: {shown!r}")

    return app.report("e2e work panel passed")


if __name__ == "__main__":
    sys.exit(main())
