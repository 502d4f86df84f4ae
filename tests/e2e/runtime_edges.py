#!/usr/bin/python3
"""A runtime that is not there, and a logout the runtime did only in part, in the real app.

    runtime_edges.py QUOR_EXECUTABLE

1. Started without its runtime (QUOR_RESOURCES_DIR names an empty folder):
   signing in says that Quor is not installed completely and should be
   installed again, without the core's English or a machine path, and
   quor.log keeps why the runtime could not start.
2. Signed in, the runtime's logout clears its user and then fails (the
   stand-in's scenario rule): the service check that follows finds no one
   signed in, so the page ends on the login screen and says what went wrong.
Runs inside tests/harness/desktop-run.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from recording_exit import files_under  # noqa: E402
from smoke import wait_until  # noqa: E402

ERROR = "[data-testid='login-error']"
NOTICE = "[data-testid='login-notice']"
INSTALL = "Quor 没有安装完整，请重新安装 Quor 后再试。"
LOGOUT_FAILED = "注销请求失败（测试）"


def log_text(home):
    text = ""
    for name in files_under(home, lambda n: n.startswith("quor.log")):
        with open(name, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


def missing_runtime(quor):
    empty = tempfile.mkdtemp(prefix="quor-e2e-no-resources-")
    previous = os.environ.get("QUOR_RESOURCES_DIR")
    try:
        with AppSession(quor, "quor-e2e-no-runtime-", {"QUOR_RESOURCES_DIR": empty}) as app:
            app.sign_in()
            shown = wait_until("the login error", lambda: " ".join(app.texts_of(ERROR)) or None, timeout=60)
            app.check(shown == INSTALL, f"without its runtime, signing in says the install is incomplete: {shown!r}")
            app.check("Node.js" not in shown and empty not in shown, "the core's English and its path are not shown")
            logged = wait_until("the log line", lambda: "the agent runtime could not start" in log_text(app.home) or None, timeout=30)
            text = log_text(app.home)
            app.check(bool(logged) and "Bundled Quor runtime Node.js is missing: " + empty in text,
                      "quor.log says why the runtime could not start, with the path it looked at")
            return app.failures
    finally:
        if previous is None:
            os.environ.pop("QUOR_RESOURCES_DIR", None)
        else:
            os.environ["QUOR_RESOURCES_DIR"] = previous
        os.rmdir(empty)


def half_done_logout(quor):
    with AppSession(quor, "quor-e2e-half-logout-") as app:
        app.sign_in()
        wait_until("the classic frame", lambda: app.find(".classic-frame [data-testid='open-settings']"), timeout=90)
        write_scenario(app, {"actions": {"logout": {"clear_current_user": True,
                                                    "error": {"code": "logout_failed", "message": LOGOUT_FAILED}}}})
        app.click(".classic-frame [data-testid='open-settings']")
        wait_until("退出登录", lambda: app.click_text("button", "退出登录", within="section[data-section=account]"), timeout=20)
        notice = wait_until("the login screen's notice", lambda: " ".join(app.texts_of(NOTICE)) or None, timeout=60)
        app.check(notice == f"已退出登录，但退出时出了问题：{LOGOUT_FAILED}。",
                  f"a logout the runtime did in part ends on the login screen, saying so: {notice!r}")
        app.check(not app.find(".classic-frame"), "the frame is gone")
        app.check("not authenticated" not in (app.execute("return document.body.innerText;") or ""),
                  "no runtime English shows")
        return app.failures


def main():
    failures = missing_runtime(sys.argv[1]) + half_done_logout(sys.argv[1])
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("e2e runtime edges passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
