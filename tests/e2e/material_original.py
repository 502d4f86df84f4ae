#!/usr/bin/python3
"""An answer's 打开原件 in the real app, through WebKitWebDriver.

    material_original.py QUOR_EXECUTABLE

A preview account of the sample world (upgrade UI) sends a message; its
answer links the original file of a project material. 打开原件 goes through
the core: the stand-in runtime downloads the file into the user's material
cache, the core checks where it lies and hands it to the default application
for PDF files, here a small program registered in the private XDG folders
that writes down what it was given. Runs inside tests/harness/desktop-run.
"""

import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

SESSION = "sess_sample_10"
QUESTION = "远航物流续约合同原件在哪里"
CACHED = os.path.join(".state", "quillmart-project-material-downloads", "pj-yuanhang-renewal", "mat-contract-2027",
                      "远航物流续约合同（2027 版草案）.pdf")
LAST_ANSWER = "[...document.querySelectorAll('[data-testid=\"message-assistant\"]')].pop()"


def install_viewer(env, log):
    """A program registered as the default application for PDF files in the session's own XDG folders."""
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    viewer = os.path.join(env["HOME"], "pdf-viewer.sh")
    with open(viewer, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{log}'; done\n")
    os.chmod(viewer, stat.S_IRWXU)
    with open(os.path.join(apps, "quor-test-pdf-viewer.desktop"), "w", encoding="utf-8") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test PDF viewer\n"
                f"Exec={viewer} %f\nMimeType=application/pdf;\nNoDisplay=true\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as f:
        f.write("[Default Applications]\napplication/pdf=quor-test-pdf-viewer.desktop\n")


def main():
    with AppSession(sys.argv[1], "quor-e2e-material-original-") as app:
        log = os.path.join(app.home, "opened.txt")
        install_viewer(app.env, log)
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
        wait_until("the completed answer", lambda: app.execute(
            f"const a = {LAST_ANSWER}; return a && a.dataset.completed === 'true' ? true : null;"), timeout=90)

        # A real click on the answer's own button.
        button = app.execute(
            f"const a = {LAST_ANSWER};"
            "return [...a.querySelectorAll('button')].find((b) => b.textContent.trim() === '打开原件') ?? null;")
        app.check(button is not None, "the answer offers 打开原件")
        if button is None:
            return app.report("")
        app.execute("arguments[0].scrollIntoView({ block: 'center' }); return true;", button)
        app.d.s("POST", f"/element/{button[ELEMENT]}/click", {})

        def opened():
            try:
                with open(log, encoding="utf-8") as f:
                    return f.read().strip() or None
            except FileNotFoundError:
                return None

        try:
            given = wait_until("the PDF handed to its application", opened, timeout=60)
        except AssertionError:
            given = None
        app.check(given is not None and given.endswith(CACHED), f"the cached original opens with the PDF application: {given!r}")
        if given:
            with open(given, "rb") as f:
                app.check(f.read(5) == b"%PDF-", "the opened file is the material's PDF")
        failure = app.execute(f"const a = {LAST_ANSWER}; return a.textContent.includes('操作失败');")
        app.check(not failure, "the answer shows no failure for the material")
        return app.report("e2e material_original passed")


if __name__ == "__main__":
    sys.exit(main())
