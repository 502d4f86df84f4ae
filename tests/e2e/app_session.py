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

import ctypes
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import zlib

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

    def set_value(self, element, text):
        """Puts `text` into an input in one input event, as a paste (a page's controlled field sees one change)."""
        self.execute("const [i, text] = arguments; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, text);"
                     "i.dispatchEvent(new Event('input', { bubbles: true })); return true;", {ELEMENT: element}, text)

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


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Grabs the top left of the X display (where the app's window sits) into PNG files.

    The pixels are read in this process (one XGetImage, a few milliseconds) and
    encoded by a worker thread, so a grab costs the caller no process start and
    no encoding; `close` waits for the files. Starting ffmpeg for each grab took
    about a second on a busy machine.
    """

    def __init__(self, display=None):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay((display or os.environ["DISPLAY"]).encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.x11.XDisplayWidth.argtypes = self.x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A grab past the screen's edge is an X error, which ends the process: grabs keep inside it.
        self.screen_size = (self.x11.XDisplayWidth(self.display, 0), self.x11.XDisplayHeight(self.display, 0))
        self.writers = []

    def grab(self, path, width, height):
        width, height = min(width, self.screen_size[0]), min(height, self.screen_size[1])
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self.x11.XGetImage(self.display, self.root, 0, 0, width, height, all_planes, z_pixmap)
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError(f"unexpected X image format ({im.bits_per_pixel} bits a pixel)")
            pixels = ctypes.string_at(im.data, im.bytes_per_line * height)
            stride = im.bytes_per_line
        finally:
            self.x11.XDestroyImage(image)
        writer = threading.Thread(target=_write_png, args=(path, pixels, stride, width, height))
        writer.start()
        self.writers.append(writer)
        self.writers = [w for w in self.writers if w.is_alive()]

    def close(self):
        for w in self.writers:
            w.join()
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


def _write_png(path, bgrx, stride, width, height):
    """An RGB PNG from 32-bit little-endian pixels (blue, green, red, unused)."""
    rows = []
    for y in range(height):
        row = bgrx[y * stride:y * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    with open(path + ".part", "wb") as f:
        f.write(png)
    os.replace(path + ".part", path)
