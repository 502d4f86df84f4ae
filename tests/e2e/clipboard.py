#!/usr/bin/python3
"""The page's clipboard in the real window, through WebKitWebDriver.

    clipboard.py QUOR_EXECUTABLE

Page script reaches the system clipboard only inside a user gesture. With
another program's text on the clipboard (set with xclip), script without a
gesture can neither read it (execCommand('paste'), clipboard.readText) nor
overwrite it (execCommand('copy'), clipboard.writeText). A copy button
writes inside its click with a clipboard item whose data is a promise, so a
text that comes from an awaited command still lands on the clipboard (read
back with xclip). Runs inside tests/harness/desktop-run.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from smoke import wait_until  # noqa: E402

TEXT = "季度复盘：客户 A 续约 ✓ — copied after a command"
SECRET = "another program's text: 口令 4711"


def main():
    with AppSession(sys.argv[1], "quor-clip-") as app:
        wait_until("the bridge", lambda: app.execute_async(
            "arguments[arguments.length - 1](!!window.__QUOR_IPC__);"), timeout=45)

        # Another program owns the clipboard (xclip serves it until it is ended).
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=app.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            owner.stdin.write(SECRET.encode("utf-8"))
            owner.stdin.close()
            wait_until("xclip owning the clipboard", lambda: app.clipboard_text() == SECRET or None, timeout=30)

            pasted = app.execute("""
                const area = document.createElement('textarea');
                document.body.appendChild(area);
                area.focus();
                let ran;
                try { ran = document.execCommand('paste'); } catch (e) { ran = 'threw ' + e.name; }
                const value = area.value;
                area.remove();
                return { ran, value };""")
            app.check(SECRET not in str(pasted.get("value")), f"execCommand('paste') from page script does not read the clipboard: {pasted!r}")

            read = app.execute_async("""
                const done = arguments[arguments.length - 1];
                const late = setTimeout(() => done('no answer'), 3000);
                navigator.clipboard.readText().then((t) => { clearTimeout(late); done('read: ' + t); },
                  (e) => { clearTimeout(late); done('refused: ' + (e && e.name)); });""")
            app.check(SECRET not in str(read), f"clipboard.readText() from page script does not read it: {read!r}")

            overwrite = app.execute_async("""
                const done = arguments[arguments.length - 1];
                const area = document.createElement('textarea');
                area.value = 'overwritten by page script';
                document.body.appendChild(area);
                area.select();
                let copied;
                try { copied = document.execCommand('copy'); } catch (e) { copied = 'threw ' + e.name; }
                area.remove();
                navigator.clipboard.writeText('overwritten by page script').then(
                  () => done({ copied, write: 'written' }), (e) => done({ copied, write: 'refused: ' + (e && e.name) }));""")
            still = app.clipboard_text()
            app.check(still == SECRET, f"page script without a click cannot overwrite the clipboard: {overwrite!r} -> {still!r}")
        finally:
            owner.terminate()
            owner.wait(timeout=10)

        # A copy button: the write starts inside the click, with a clipboard
        # item whose data comes after an awaited command.
        app.execute("""
            const text = arguments[0];
            const button = document.createElement('button');
            button.id = 'quor-copy-probe';
            button.textContent = 'copy';
            button.style.cssText = 'position:fixed;top:8px;left:8px;z-index:99999';
            button.onclick = () => {
              const data = (async () => {
                await window.__QUOR_IPC__.invoke('quor_list_intents', {});
                // Longer than WebKit forwards a gesture through plain promises.
                await new Promise((r) => setTimeout(r, 1500));
                return new Blob([text], { type: 'text/plain' });
              })();
              window.__quorCopy = 'pending';
              navigator.clipboard.write([new ClipboardItem({ 'text/plain': data })]).then(
                () => { window.__quorCopy = 'written'; },
                (e) => { window.__quorCopy = 'refused: ' + (e && e.name) + ' ' + (e && e.message); });
            };
            document.body.appendChild(button);
            return true;""", TEXT)
        app.click("#quor-copy-probe")
        written = wait_until("the copy", lambda: (lambda r: r if r and r != "pending" else None)(
            app.execute("return window.__quorCopy;")), timeout=30)
        app.check(written == "written", f"a clipboard item written in a click resolves after an awaited command: {written!r}")
        got = wait_until("the system clipboard", lambda: app.clipboard_text() == TEXT or None, timeout=30) \
            if written == "written" else None
        got = app.clipboard_text()
        app.check(got == TEXT, f"xclip reads the copied text back: {got!r}")

    return app.report("e2e clipboard passed")


if __name__ == "__main__":
    sys.exit(main())
