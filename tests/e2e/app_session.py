"""One signed-in app under WebKitWebDriver, for the end-to-end scripts.

    def main():
        with AppSession(quor, "quor-e2e-x-") as app:
            app.sign_in()
            app.click("[data-testid='send']")
        return app.report("e2e x passed")

    sys.exit(main())

Private HOME/XDG folders, the WebDriver server, the session and the app's
processes are set up on entry and torn down on exit. Checks are collected
with `check`; `failures` lists the ones that failed, and `report` prints the
outcome and gives the script's exit status.
"""

import os
import shutil
import subprocess
import tempfile

from smoke import ELEMENT, app_children, report, start_driver, stop_driver, wait_until

# The sample world's preview account.
PREVIEW_ACCOUNT = "quor-preview@glimhaven.test"


class AppSession:
    def __init__(self, quor, prefix, env_extra=None):
        self.quor = os.path.abspath(quor)
        self.prefix = prefix
        self.env_extra = env_extra or {}
        self.failures = []
        self.app_pids = []

    def __enter__(self):
        self.home = tempfile.mkdtemp(prefix=self.prefix)
        os.environ.update(self.env_extra)
        self.env, self.driver_proc, self.d = start_driver(self.home)
        try:
            wait_until("the WebDriver server", lambda: self.d.call("GET", "/status", timeout=2) is not None, timeout=20)
            caps = {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": self.quor, "args": ["--automation"]}}}}
            self.d.session = self.d.call("POST", "/session", caps, timeout=90)["sessionId"]
            self.app_pids = app_children(self.driver_proc.pid)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_exc):
        stop_driver(self.d, self.app_pids, self.driver_proc)
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def check(self, cond, text):
        print(("ok   " if cond else "FAIL ") + text, flush=True)
        if not cond:
            self.failures.append(text)

    def report(self, passed):
        """Prints how the checks went; the script's exit status."""
        return report(self.failures, passed)

    def find_all(self, css):
        return self.d.s("POST", "/elements", {"using": "css selector", "value": css})

    def find(self, css):
        found = self.find_all(css)
        return found[0][ELEMENT] if found else None

    def text_of(self, css):
        return [self.d.s("GET", f"/element/{e[ELEMENT]}/text") for e in self.find_all(css)]

    def click(self, css, timeout=20):
        el = wait_until(css, lambda: self.find(css), timeout=timeout)
        self.d.s("POST", f"/element/{el}/click", {})

    def click_text(self, css, text, within=None):
        """A real click (a user gesture, as a copy button needs) on the first element matching `css` whose
        trimmed text is `text`, inside the last element matching `within` when given; false when there is none."""
        found = self.execute(
            "const [css, text, within] = arguments;"
            "const scope = within ? [...document.querySelectorAll(within)].pop() : document;"
            "return (scope && [...scope.querySelectorAll(css)].find((e) => e.textContent.trim() === text)) ?? null;",
            css, text, within)
        if not found:
            return False
        self.d.s("POST", f"/element/{found[ELEMENT]}/click", {})
        return True

    def click_menu_item(self, css, text, timeout=30):
        """A real click on the menu item matching `css` whose text is `text`, once its menu has settled: a
        menu is placed a frame after it mounts, and a click sent before that lands on whatever was there."""
        rect = ("const [css, text] = arguments;"
                "const e = [...document.querySelectorAll(css)].find((x) => x.textContent.trim() === text);"
                "if (!e) return null; const r = e.getBoundingClientRect();"
                "const inside = r.width > 0 && r.height > 0 && r.top >= 0 && r.left >= 0"
                " && r.bottom <= window.innerHeight && r.right <= window.innerWidth;"
                "return inside ? [r.left, r.top, r.width, r.height].map(Math.round).join(',') : null;")
        last = [None]

        def settled():
            now = self.execute(rect, css, text)
            same = now is not None and now == last[0]
            last[0] = now
            return same or None

        wait_until(f"the menu item {text}", settled, timeout=timeout, step=0.1)
        return self.click_text(css, text)

    def type_into(self, css, text):
        el = wait_until(css, lambda: self.find(css), timeout=20)
        self.d.s("POST", f"/element/{el}/value", {"text": text})

    def texts_of(self, css):
        """The elements' text content (WebDriver's visible text leaves out clipped, ellipsised labels)."""
        return self.execute("return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent);", css)

    def record_texts(self, css):
        """From now on keeps each text the first element matching `css` shows, in order, starting with the
        present one. A note on the page may come after the effect it reports (a copy already on the
        clipboard) and clear itself a moment later; `recorded_texts(css)` still has it."""
        self.execute("""
            const css = arguments[0];
            const seen = [];
            const note = () => {
              const t = document.querySelector(css)?.textContent;
              if (t && seen[seen.length - 1] !== t) seen.push(t);
            };
            note();
            (window.__quorRecorded ??= {})[css] = seen;
            new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
            return true;""", css)

    def recorded_texts(self, css):
        return self.execute("return window.__quorRecorded?.[arguments[0]] ?? [];", css)

    def execute(self, script, *args):
        return self.d.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs a script that reports through its last argument, the WebDriver callback."""
        return self.d.script(script, *args)

    def clipboard_text(self):
        out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True, timeout=10)
        return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None

    def sign_in(self, account=PREVIEW_ACCOUNT, password="preview", ui=None):
        """Signs in from the login screen; `ui` "upgrade" is made the stored choice first (the classic UI is the default)."""
        wait_until("the login screen", lambda: self.find("[data-testid='login-screen']"), timeout=45)
        if ui == "upgrade":
            # The page reads the choice when it loads.
            self.execute("window.localStorage.setItem('quor.ui-version', 'upgrade'); window.location.reload(); return true;")
            wait_until("the login screen", lambda: self.find("[data-testid='login-screen']"), timeout=45)
        self.type_into("input[placeholder='输入你的账号']", account)
        self.type_into("input[placeholder='输入密码']", password)
        self.click("[data-testid='login-screen'] button.q-primary")

    def open_classic(self, ready):
        """Signs the preview account in to the classic UI and waits for `ready` inside its frame."""
        self.sign_in()
        return wait_until("the classic frame", lambda: self.find(f".classic-frame {ready}"), timeout=60)
