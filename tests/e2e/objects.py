#!/usr/bin/python3
"""The object workbench (经营本体) in the real app, through WebKitWebDriver.

    objects.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, signs in
and opens 经营本体: the first customer opens by itself. Two projects are
chosen one after the other while the first one's read is held back by the
stand-in runtime; its late reply must not replace the second. Then a search
in the column opens a project on its diagnosis, and a quick question starts
a conversation whose first message carries the project's facts. Runs inside
tests/harness/desktop-run.
"""

import glob
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

PAGE = ".q-object-page"
SLOW = "P-3002"
LATE_MS = 2500


# The dates in the matching elements' texts whose characters lie on more than one line (each element
# scrolled into view first).
BROKEN_DATES = r"""
const out = [];
for (const el of document.querySelectorAll(arguments[0])) {
  el.scrollIntoView({ block: 'center' });
  const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let text = '';
  const tops = [];
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    for (let i = 0; i < n.data.length; i++) {
      const range = document.createRange();
      range.setStart(n, i);
      range.setEnd(n, i + 1);
      const r = range.getClientRects()[0];
      text += n.data[i];
      tops.push(r ? Math.round(r.top) : null);
    }
  }
  for (const m of text.matchAll(/\d{4}-\d{2}-\d{2}/g)) {
    if (new Set(tops.slice(m.index, m.index + m[0].length)).size > 1) out.push(text);
  }
}
return out;
"""


def shown_object(app):
    return app.execute(f"return document.querySelector('{PAGE}')?.dataset.object ?? null;")


def click_js(app, css, text=None):
    """Clicks in the page: the first element matching css (and containing text)."""
    return app.execute(
        "const [css, text] = arguments;"
        "const el = [...document.querySelectorAll(css)].find((e) => text === null || e.textContent.includes(text));"
        "if (!el) return false; el.click(); return true;", css, text)


def write_scenario(app, scenario):
    """Writes the stand-in runtime's scenario file into its workspace, once there is one; the file's path."""
    workspace = wait_until("the runtime's workspace", lambda: workspace_of(app.home), timeout=60)
    path = os.path.join(workspace, "stand-in-scenario.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)
    return path


def workspace_of(home):
    """The stand-in runtime's workspace: the folder whose quor/settings.json names the signed-in user."""
    for settings in glob.glob(os.path.join(home, "**", "quor", "settings.json"), recursive=True):
        try:
            with open(settings, encoding="utf-8") as f:
                if json.load(f).get("current_user_id"):
                    return os.path.dirname(os.path.dirname(settings))
        except (OSError, ValueError):
            continue
    return None


def main():
    with AppSession(sys.argv[1], "quor-e2e-objects-") as app:
        app.sign_in(ui="upgrade")
        wait_until("the upgrade workbench", lambda: app.find(".upgrade-frame [data-testid='rail']"), timeout=60)

        wait_until("the 经营本体 entry", lambda: click_js(app, ".u-menu-item", "经营本体"), timeout=20)
        first = wait_until("the first customer", lambda: shown_object(app), timeout=30)
        app.check(first == "customer:C-1001", f"the first customer opens by itself: {first!r}")

        # One project's read is held back; the project chosen after it stays on the page.
        scenario = write_scenario(app, {"object_read_delay_ms": {SLOW: LATE_MS}})
        try:
            wait_until("the project rows", lambda: app.find(f".u-objects-row[data-key='project:{SLOW}']"), timeout=20)
            app.execute(
                "document.querySelector(\".u-objects-row[data-key='project:P-3002'] .u-objects-name\").click();"
                "document.querySelector(\".u-objects-row[data-key='project:P-3003'] .u-objects-name\").click(); return true;")
            second = wait_until("the second project", lambda: shown_object(app) == "project:P-3003", timeout=20)
            app.check(bool(second), "the project chosen last is shown")
            time.sleep(LATE_MS / 1000 + 1.5)
            late = shown_object(app)
            app.check(late == "project:P-3003", f"the held-back read of {SLOW} does not replace it: {late!r}")
        finally:
            os.remove(scenario)

        # A search in the column opens the project on its diagnosis.
        app.type_into("input[aria-label='搜索经营本体']", "远航物流仓储调度二")
        wait_until("the candidate", lambda: click_js(app, ".u-objects-type[data-type='project'] .u-objects-name", "远航物流仓储调度二期"), timeout=20)
        wait_until("the project page", lambda: shown_object(app) == "project:P-3001", timeout=30)
        tab = wait_until("the selected tab", lambda: app.execute(
            "return document.querySelector(\"[role='tab'][aria-selected='true']\")?.textContent ?? null;"), timeout=20)
        app.check(tab.startswith("智能诊断"), f"a project opens on 智能诊断: {tab!r}")
        diagnosis = wait_until("the diagnosis", lambda: app.execute(
            "return document.querySelector('.q-object-diagnosis')?.innerText ?? null;"), timeout=20)
        app.check("终验排期未定" in diagnosis and "下一步建议：本周约客户确定终验时间" in diagnosis,
                  "the diagnosis shows its risk with the action that addresses it")

        # 概览's facts: a date in a value ("2026-03-01 至 2027-02-28") keeps to one line; WebKit would break one after its hyphen.
        app.d.s("POST", "/window/rect", {"x": 0, "y": 0, "width": 1440, "height": 960})
        wait_until("the 概览 tab", lambda: click_js(app, "[role='tab']", "概览"), timeout=20)
        wait_until("the project's facts", lambda: app.find(".q-project-detail .q-object-block dd"), timeout=30)
        broken = app.execute(BROKEN_DATES, ".q-project-detail .q-object-block dd")
        app.check(broken == [], f"every date in the project's facts keeps to one line: {broken!r}")

        # A quick question starts a conversation whose first message carries the facts.
        wait_until("the quick question", lambda: click_js(app, ".q-object-quick button", "项目现在到哪一步"), timeout=20)
        sent = wait_until("the question in 当前对话", lambda: app.execute(
            "return document.querySelector(\"[data-testid='objects-conversation'] [data-testid='message-user']\")?.innerText ?? null;"),
            timeout=30)
        app.check("关于项目「远航物流仓储调度二期」（P-3001）：项目现在到哪一步" in sent, "the composed question names the project")
        app.check("我正在看这个对象的经营工作台" in sent and "- 建议：本周约客户确定终验时间" in sent,
                  f"the question carries the project's facts and recommendations: {sent!r}")
        placeholder = wait_until("the continuing question box", lambda: app.execute(
            "const i = document.querySelector('.q-object-question input');"
            "return i && i.placeholder === '继续这段对话' ? i.placeholder : null;"), timeout=20)
        app.check(bool(placeholder), "the question box continues that conversation")

    return app.report("e2e object workbench passed")


if __name__ == "__main__":
    sys.exit(main())
