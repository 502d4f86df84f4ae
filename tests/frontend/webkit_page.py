#!/usr/bin/python3
"""The real page in the real webview: drives Quor through WebKitWebDriver.

    webkit_page.py QUOR_EXECUTABLE DIST_DIR

Checks what only WebKitGTK with the C++ core can show: the embedded page boots
to the login screen, a test can call a command through window.__QUOR_IPC__,
pdf.js's module worker loads from quor:// and answers, signing in through the
login screen commits the deployment binding (stand-in runtime), and an
authorised recording plays through the asset: -> blob: path. Runs inside
tests/harness/desktop-run; gives the app private HOME/XDG folders of its own.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from app_session import AppSession  # noqa: E402
from smoke import ELEMENT, wait_until  # noqa: E402

ENTER = "\ue007"


def write_wav(path, seconds=1, rate=16000):
    """A mono 16-bit PCM WAV of a quiet square wave."""
    frames = b"".join(struct.pack("<h", 800 if (i // 40) % 2 else -800) for i in range(seconds * rate))
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(frames))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + frames)


def main():
    dist = os.path.abspath(sys.argv[2])
    workers = [n for n in os.listdir(os.path.join(dist, "assets")) if n.startswith("pdf.worker.min-")]

    with AppSession(sys.argv[1], "quor-page-") as app:
        check = app.check
        wait_until("the login screen", lambda: app.find("[data-testid='login-screen']"), timeout=45)
        check(True, "the page boots to the login screen")
        theme = app.execute("return document.documentElement.getAttribute('data-theme');")
        check(theme == "light", f"the theme attribute is set before the UI: {theme!r}")

        count = app.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__QUOR_IPC__.invoke('quor_list_intents').then((l) => done(l.length), (e) => done('err ' + e));
        """)
        check(count == 6, f"quor_list_intents answers through the bridge: {count!r}")

        check(len(workers) == 1, f"the build carries one pdf.js worker: {workers}")
        reply = app.execute_async("""
            const done = arguments[arguments.length - 1];
            try {
              const worker = new Worker('./assets/' + arguments[0], { type: 'module' });
              const timer = setTimeout(() => done('no message'), 15000);
              worker.onmessage = (m) => { clearTimeout(timer); done(m.data && m.data.action); };
              worker.onerror = (e) => { clearTimeout(timer); done('error ' + (e.message || 'load failed')); };
            } catch (e) { done('throw ' + e); }
        """, workers[0] if workers else "missing.mjs")
        check(reply == "ready", f"pdf.js's module worker loads from quor:// and reports ready: {reply!r}")

        # Sign in through the login screen: the identifier's domain picks the
        # catalogue's loopback development deployment; the stand-in runtime
        # answers the login, and the page leaves the login screen.
        fields = app.find_all(".q-login input")
        check(len(fields) >= 2, f"the login screen has its two fields: {len(fields)}")
        app.d.s("POST", f"/element/{fields[0][ELEMENT]}/value", {"text": "webkit.page@glimhaven.test"})
        app.d.s("POST", f"/element/{fields[1][ELEMENT]}/value", {"text": "secret" + ENTER})
        wait_until("the main screen after signing in", lambda: not app.find_all("[data-testid='login-screen']"), timeout=60)
        binding = app.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__QUOR_IPC__.invoke('quor_get_deployment_binding', {}).then(done, (e) => done('err ' + e));
        """)
        check(isinstance(binding, dict) and binding.get("deployment_id") == "dep_glimhaven_local"
              and binding.get("status") == "bound", f"the login committed the deployment binding: {binding!r}")

        # A recording of the signed-in user, authorised for playback, plays
        # through the asset: -> blob: path; its neighbour stays refused.
        raw = os.path.join(app.env["XDG_DATA_HOME"], "ai.tobrimax.quor", "deployments", "dep_glimhaven_local",
                           "quor", "users", "webkit.page", "sources", "raw")
        recording, neighbour = os.path.join(raw, "take.wav"), os.path.join(raw, "other.wav")
        write_wav(recording)
        write_wav(neighbour)
        # Started here and read back below: on a loaded machine the media pipeline can take longer to
        # read a header than one WebDriver script may run.
        app.execute("""
            const [path, other] = arguments;
            window.__played = null;
            const done = (v) => { window.__played = v; };
            (async () => {
              await window.__QUOR_IPC__.invoke('quor_authorize_local_media', { path });
              const response = await fetch(window.__QUOR_IPC__.convertFileSrc(path));
              const blob = await response.blob();
              const refused = (await fetch(window.__QUOR_IPC__.convertFileSrc(other))).status;
              const audio = new Audio(URL.createObjectURL(blob));
              const duration = await new Promise((resolve) => {
                const timer = setTimeout(() => resolve('no metadata'), 60000);
                audio.onloadedmetadata = () => { clearTimeout(timer); resolve(audio.duration); };
                audio.onerror = () => { clearTimeout(timer); resolve('media error ' + (audio.error && audio.error.code)); };
              });
              return { status: response.status, size: blob.size, refused, duration };
            })().then(done, (e) => done({ error: String(e) }));
            return true;
        """, recording, neighbour)
        played = wait_until("the recording's metadata", lambda: app.execute("return window.__played;"), timeout=90)
        size = os.path.getsize(recording)
        check(isinstance(played, dict) and played.get("status") == 200 and played.get("size") == size,
              f"the authorised recording is served whole: {played!r}")
        check(isinstance(played, dict) and played.get("refused") == 403, f"its neighbour is refused: {played!r}")
        check(isinstance(played, dict) and isinstance(played.get("duration"), (int, float))
              and abs(played["duration"] - 1.0) < 0.1, f"the blob: URL plays as audio: {played!r}")

    if app.failures:
        print(f"{len(app.failures)} check(s) failed", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
