#!/usr/bin/python3
"""End-to-end smoke test: drives the real Quor window through WebKitWebDriver.

    smoke.py QUOR_EXECUTABLE

Checks that the page boots and shows the six intent titles fetched through
the command bridge, that an unknown command rejects with its name, that the
grants refuse a plugin command outside the table, and that a second start
exits 0 and leaves one window. Runs inside tests/harness/desktop-run (Xvfb and
a session bus); gives the app private HOME/XDG folders of its own.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

TITLES = [
    "我有一份周报",
    "我刚开完一个会",
    "我刚访谈了客户",
    "分析客户 / 商机",
    "判断产品 / 方案机会",
    "经营分析 / 项目进展",
]
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def s(self, method, path, body=None, timeout=60):
        return self.call(method, f"/session/{self.session}{path}", body, timeout)

    def script(self, source, *args):
        return self.s("POST", "/execute/async", {"script": source, "args": list(args)})


def wait_until(what, fn, timeout=30.0, step=0.2):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            value = fn()
            if value:
                return value
        except Exception as e:  # noqa: BLE001 - retried until the deadline
            last = e
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}" + (f" (last error: {last})" if last else ""))


def app_children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return out


def start_driver(home):
    """Private HOME/XDG folders under `home`, the automation switch, and a
    WebKitWebDriver server started with that environment."""
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_RUNTIME_DIR", "run"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
        path = os.path.join(home, sub)
        os.makedirs(path, mode=0o700)
        env[key] = path
    env["QUOR_ENABLE_AUTOMATION"] = "1"
    port = free_port()
    driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env, driver_proc, Driver(port)


def stop_driver(d, app_pids, driver_proc):
    """Ends the session, the app processes and the WebDriver server."""
    if d.session:
        try:
            d.s("DELETE", "", timeout=20)
        except Exception as e:  # noqa: BLE001
            print(f"note: session delete failed: {e}")
    for pid in app_pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    driver_proc.terminate()
    try:
        driver_proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        driver_proc.kill()


def report(failures, passed):
    """Prints the outcome of a script's checks and returns its exit status."""
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print(passed, flush=True)
    return 0


def main():
    quor = os.path.abspath(sys.argv[1])
    failures = []

    def check(cond, text):
        print(("ok   " if cond else "FAIL ") + text, flush=True)
        if not cond:
            failures.append(text)

    home = tempfile.mkdtemp(prefix="quor-e2e-")
    env, driver_proc, d = start_driver(home)
    app_pids = []
    try:
        wait_until("the WebDriver server", lambda: d.call("GET", "/status", timeout=2) is not None, timeout=20)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": quor, "args": ["--automation"]}}}}
        d.session = d.call("POST", "/session", caps, timeout=90)["sessionId"]
        app_pids = app_children(driver_proc.pid)

        # The page boots: the real front end reaches its login screen (a fresh
        # profile has nobody signed in); the stand-in page embedded when the
        # front end is not built lists the intents it fetched through the bridge.
        def booted():
            if d.s("POST", "/elements", {"using": "css selector", "value": "[data-testid='login-screen']"}):
                return "login"
            items = d.s("POST", "/elements", {"using": "css selector", "value": "[data-testid='intent-list'] li"})
            if len(items) < 6:
                return None
            return [d.s("GET", f"/element/{item[ELEMENT]}/text") for item in items]
        shown = wait_until("the booted page", booted, timeout=45)
        check(shown == "login" or shown == TITLES, f"the page boots to the login screen or the intent list: {shown}")
        check(d.s("GET", "/url").startswith("quor://localhost/"), "the window shows quor://localhost")
        check(d.s("GET", "/title") == "Quor", "the document title is Quor")
        fingerprint = os.path.join(env["XDG_DATA_HOME"], "ai.tobrimax.quor", "quor", "install-fingerprint.json")
        check(os.path.isfile(fingerprint), "the setup step ran before the page was served (install fingerprint)")
        rect = d.s("GET", "/window/rect")
        check((rect["width"], rect["height"]) == (1440, 960), f"the window opens at 1440 x 960: {rect}")
        try:
            d.s("POST", "/window/rect", {"width": 400, "height": 300})
        except RuntimeError as e:  # the driver may report the size it could not reach
            print(f"note: {e}")
        rect = wait_until("the window to settle", lambda: d.s("GET", "/window/rect"), timeout=5)
        check((rect["width"], rect["height"]) == (820, 560), f"the window cannot be made smaller than 820 x 560: {rect}")

        probe = """
            const done = arguments[arguments.length - 1];
            const [cmd, args] = arguments;
            window.__QUOR_IPC__.invoke(cmd, args).then(
              (value) => done({ ok: value }),
              (error) => done({ err: error, type: typeof error }));
        """
        r = d.script(probe, "quor_list_intents", {})
        check(isinstance(r.get("ok"), list) and [i["title"] for i in r["ok"]] == TITLES,
              "quor_list_intents answers the six intents")
        # The page's entry files round-trip through the real bridge and the workspace.
        r = d.script(probe, "quor_write_entry_sessions", {"content": " [\"s1\"]\n"})
        check(r.get("ok", {}).get("exists") is True and r["ok"].get("content") == " [\"s1\"]\n",
              f"quor_write_entry_sessions stores the text as sent: {r}")
        r = d.script(probe, "quor_read_user_quor_file", {"fileName": "entry-sessions.json"})
        check(r.get("ok", {}).get("content") == " [\"s1\"]\n" and isinstance(r["ok"].get("mtime_ms"), int),
              f"quor_read_user_quor_file reads it back: {r}")
        r = d.script(probe, "quor_write_entry_sessions", {"content": "{"})
        check(str(r.get("err", "")).startswith("entry-sessions.json must be valid JSON: "),
              f"invalid JSON is refused: {r}")
        r = d.script(probe, "quor_nope", {})
        check(r == {"err": "Command quor_nope not found", "type": "string"},
              f"an unknown command rejects with a plain string: {r}")
        r = d.script(probe, "plugin:window|set_title", {"title": "x"})
        check("err" in r and r["type"] == "string", f"a plugin command outside the grants is refused: {r}")
        r = d.script(probe, "plugin:log|log", {"level": 3, "message": "e2e smoke", "location": "smoke",
                                               "file": None, "line": None, "keyValues": None})
        check(r == {"ok": None}, f"plugin:log|log resolves with null: {r}")
        log_path = os.path.join(env["XDG_STATE_HOME"], "ai.tobrimax.quor", "logs", "quor.log")
        with open(log_path, encoding="utf-8") as f:
            check("e2e smoke" in f.read(), "the page's log record reaches quor.log")
        r = d.script("""
            const done = arguments[arguments.length - 1];
            done({ url: window.__QUOR_IPC__.convertFileSrc('/tmp/a b/c.wav'),
                   writable: Object.getOwnPropertyDescriptor(window, '__QUOR_IPC__').writable });
        """)
        check(r == {"url": "asset://localhost/%2Ftmp%2Fa%20b%2Fc.wav", "writable": False},
              f"convertFileSrc builds an asset address and the bridge object is fixed: {r}")

        r = d.script("""
            const done = arguments[arguments.length - 1];
            fetch(window.__QUOR_IPC__.convertFileSrc('/etc/hostname')).then(
              (resp) => done({ status: resp.status, ranges: resp.headers.get('accept-ranges') }),
              (error) => done({ err: String(error) }));
        """)
        check(r.get("status") == 403, f"the asset protocol refuses a path outside its scope: {r}")

        r = d.script("""
            const done = arguments[arguments.length - 1];
            const ipc = window.__QUOR_IPC__;
            const got = [];
            const handler = ipc.transformCallback((e) => got.push(e));
            ipc.invoke('plugin:event|listen', { event: 'e2e-ping', target: { kind: 'Any' }, handler })
              .then((id) => ipc.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } })
                .then(() => new Promise((r) => setTimeout(r, 300)))
                .then(() => ipc.invoke('plugin:event|unlisten', { event: 'e2e-ping', eventId: id }))
                .then(() => ipc.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 2 } }))
                .then(() => new Promise((r) => setTimeout(r, 300)))
                .then(() => done({ id, got })))
              .catch((error) => done({ err: String(error) }));
        """)
        check(r.get("got") == [{"event": "e2e-ping", "id": r.get("id"), "payload": {"n": 1}}],
              f"events reach a listener until it unlistens: {r}")

        # Link clicks: web, mail and phone links that open in a new window (target "_blank", or Ctrl/Shift held)
        # are taken from the page and handed to the opener; every other click is left to the page.
        clicks = d.s("POST", "/execute/sync", {"script": """
            return arguments[0].map(([href, target, mods]) => {
              const a = document.createElement('a');
              a.href = href;
              if (target) a.target = target;
              document.body.appendChild(a);
              const event = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, mods));
              const notCancelled = a.dispatchEvent(event);
              a.remove();
              return !notCancelled;
            });
        """, "args": [[
            ["https://example.invalid/plan", "_blank", {}],
            ["https://example.invalid/plan", "", {"ctrlKey": True}],
            ["mailto:a@example.invalid", "", {"shiftKey": True}],
            ["tel:123", "_blank", {}],
            ["https://example.invalid/plan", "", {}],
            ["https://example.invalid/plan", "_blank", {"altKey": True}],
            ["https://example.invalid/plan", "_blank", {"metaKey": True}],
            ["ftp://example.invalid/file", "_blank", {}],
        ]]})
        check(clicks == [True, True, True, True, False, False, False, False],
              f"the link-click handler takes exactly the new-window web/mail/phone links: {clicks}")
        time.sleep(0.5)
        check(d.s("GET", "/url").startswith("quor://localhost/"), "the window still shows the app after the clicks")

        # The main frame never leaves the app: a script-driven navigation elsewhere (refused when it starts, or
        # when its document arrives) leaves the page, its state and its bridge as they were.
        d.script("window.__e2eMark = 1; arguments[arguments.length - 1](true);")
        navigate = """
            const target = arguments[0] === 'blob'
              ? URL.createObjectURL(new Blob(['<title>foreign</title>'], { type: 'text/html' })) : arguments[0];
            location.href = target;
            return true;
        """
        for target in ("blob", "data:text/html,<title>foreign</title>", "quor://evil/index.html", "about:blank"):
            d.s("POST", "/execute/sync", {"script": navigate, "args": [target]})
            time.sleep(1.0)
            stayed = d.s("GET", "/url").startswith("quor://localhost/") and \
                d.s("POST", "/execute/sync", {"script": "return window.__e2eMark === 1;", "args": []})
            check(stayed, f"a navigation of the main frame to {target} is refused")
        r = d.script(probe, "quor_list_intents", {})
        check(isinstance(r.get("ok"), list), "the bridge still answers after the refused navigations")

        # A second start hands over and exits 0; still one window.
        second = subprocess.run([quor, "--second"], env=env, timeout=60,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(second.returncode == 0, f"a second start exits 0 (got {second.returncode})")
        handles = d.s("GET", "/window/handles")
        check(len(handles) == 1, f"one window after the second start: {handles}")
        check(d.s("GET", "/url").startswith("quor://localhost/"), "the window still shows the app")

        # Local storage lives in the persistent data folder and survives a restart.
        d.script("localStorage.setItem('quor.e2e', 'kept'); arguments[arguments.length - 1](true);")
        d.s("DELETE", "", timeout=30)
        d.session = None
        for pid in app_pids:
            wait_until("the first app to exit", lambda: not os.path.exists(f"/proc/{pid}") or
                       open(f"/proc/{pid}/stat").read().split()[2] == "Z", timeout=20)
        d.session = d.call("POST", "/session", caps, timeout=90)["sessionId"]
        app_pids += app_children(driver_proc.pid)
        wait_until("the page after the restart", booted, timeout=45)
        kept = d.script("arguments[arguments.length - 1](localStorage.getItem('quor.e2e'));")
        check(kept == "kept", f"localStorage survives a restart: {kept!r}")
        check(os.path.isdir(os.path.join(env["XDG_STATE_HOME"], "ai.tobrimax.quor", "webview", "data")),
              "the webview's data lives beside the logs")
    finally:
        stop_driver(d, app_pids, driver_proc)
        shutil.rmtree(home, ignore_errors=True)

    # A failing setup step ends the process with a non-zero code.
    broken = tempfile.mkdtemp(prefix="quor-e2e-broken-")
    try:
        benv = dict(os.environ)
        for key, sub in (("HOME", "home"), ("XDG_RUNTIME_DIR", "run"), ("XDG_STATE_HOME", "state")):
            os.makedirs(os.path.join(broken, sub), mode=0o700)
            benv[key] = os.path.join(broken, sub)
        open(os.path.join(broken, "file"), "w").close()
        benv["XDG_DATA_HOME"] = os.path.join(broken, "file")  # the data folder cannot be created
        benv.pop("QUOR_ENABLE_AUTOMATION", None)
        res = subprocess.run([quor], env=benv, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check(res.returncode != 0, f"a failing setup step ends start-up (exit {res.returncode})")
    finally:
        shutil.rmtree(broken, ignore_errors=True)

    return report(failures, "e2e smoke passed")


if __name__ == "__main__":
    sys.exit(main())
