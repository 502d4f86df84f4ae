#!/usr/bin/python3
"""What the engines say stays out of the preview in the real app, through WebKitWebDriver.

    preview_engine_texts.py QUOR_EXECUTABLE [SHOTS_DIR]

A preview account of the sample world, with the upgrade UI chosen, opens the
entry 远航物流续约, its work panel and its output 远航物流续约报价方案 while the
sample runtime (scenario rule for `artifact-content`) answers the read with:
an HTML document holding an <embed> and an <object> (the sandboxed frame gets
a document without them, the object's fallback kept, so WebKit draws no
blocked plug-in box), and bytes that are no PDF (the sheet says why in zh-CN,
not pdf.js's English). With a folder given, the X screen is grabbed in each
state. Runs inside tests/harness/desktop-run.
"""

import base64
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Screen  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402
from workpanel import click_by_text, expand_work_panel  # noqa: E402

ENTRY = "远航物流续约"
OUTPUT = "art_quote_md"
ROW = f"[data-testid='work-panel'][data-mode='entry'] [data-testid='output-rows'] [data-key='{OUTPUT}']"
SHEET = "[data-testid='preview-sheet']"
HTML = ("<h1>外链演示</h1><embed src='clip.swf' type='application/x-shockwave-flash' width='320' height='160'>"
        "<object data='deck.swf' type='application/x-shockwave-flash' width='320' height='160'>"
        "<param name='q' value='1'><p>这里原本是一个插件</p></object><p>正文结束</p>")


def grab(shots, name):
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    time.sleep(1.0)
    screen = Screen()
    try:
        screen.grab(os.path.join(shots, f"{name}.png"), 1440, 960)
    finally:
        screen.close()


def open_preview(app):
    app.click(f"{ROW} .q-output-main")
    wait_until("the preview sheet", lambda: app.find(SHEET), timeout=30)


def close_preview(app):
    app.click(f"{SHEET} button[aria-label='返回文件列表']")
    wait_until("the sheet closed", lambda: app.find(SHEET) is None or None, timeout=20)


def main():
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with AppSession(sys.argv[1], "quor-e2e-preview-engine-texts-") as app:
        app.sign_in(ui="upgrade")
        group = "[data-testid='operating-group'] button"
        wait_until("the entry in the 正在经营 group", lambda: click_by_text(app, group, ENTRY) or None, timeout=60)
        expand_work_panel(app)
        wait_until("the entry's outputs", lambda: app.find(f"{ROW} .q-output-main"), timeout=30)

        write_scenario(app, {"actions": {"artifact-content": {"result": {"kind": "html", "body": HTML, "file_name": "演示.html"}}}})
        open_preview(app)
        doc = wait_until("the HTML frame", lambda: app.execute(
            "const f = document.querySelector(arguments[0] + ' iframe'); return f ? f.getAttribute('srcdoc') : null;", SHEET), timeout=30)
        app.check("<embed" not in doc.lower() and "<object" not in doc.lower(), f"html: no plug-in element reaches the frame: {doc!r}")
        app.check("这里原本是一个插件" in doc and "正文结束" in doc, "html: the object's fallback and the text around it stay")
        grab(shots, "html-plugins")
        close_preview(app)

        junk = base64.b64encode("这不是一个 PDF 文件".encode()).decode()
        write_scenario(app, {"actions": {"artifact-content": {"result": {"kind": "pdf", "data_base64": junk, "file_name": "损坏.pdf"}}}})
        open_preview(app)
        got = wait_until("the PDF failure", lambda: app.execute(
            "const e = document.querySelector(arguments[0] + \" [data-testid='pdf-error'] p\"); return e ? e.textContent : null;",
            SHEET), timeout=60)
        app.check(got == "PDF 打开失败：文件不是有效的 PDF，或内容已损坏", f"pdf: the sheet says why in zh-CN: {got!r}")
        grab(shots, "pdf-broken")
        close_preview(app)

    return app.report("e2e preview engine texts passed")


if __name__ == "__main__":
    sys.exit(main())
