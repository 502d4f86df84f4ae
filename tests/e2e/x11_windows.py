"""The app's top-level X windows, and the close message a window manager sends them.

The harness's display has no window manager: a script finds the windows by
_NET_WM_PID and sends WM_DELETE_WINDOW itself (through libX11, via ctypes),
as the title bar's close button would.
"""

import ctypes
import subprocess


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def app_windows(env, pid):
    """The top-level X windows that the process `pid` owns, by _NET_WM_PID."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True, timeout=10).stdout
    found = []
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        prop = subprocess.run(["xprop", "-id", parts[0], "_NET_WM_PID", "WM_PROTOCOLS"], env=env,
                              capture_output=True, text=True, timeout=10).stdout
        if f"= {pid}" in prop and "WM_DELETE_WINDOW" in prop:
            found.append(int(parts[0], 16))
    return found


def _x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def _open(x11, env):
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise RuntimeError("no X display")
    return display


def viewable(env, window):
    """Whether `window` is mapped and shown (only such a window can take the focus)."""
    info = subprocess.run(["xwininfo", "-id", hex(window)], env=env, capture_output=True, text=True, timeout=10).stdout
    return "IsViewable" in info


def give_focus(env, window):
    """Raises `window` and gives it the keyboard focus, as a window manager does when it is clicked.
    With none, the focus left behind by another window that came and went (another app on the
    same display) follows the pointer, which a small window may not be under."""
    x11 = _x11()
    display = _open(x11, env)
    revert_to_parent, current_time = 2, 0
    x11.XRaiseWindow(display, window)
    x11.XSetInputFocus(display, window, revert_to_parent, current_time)
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def send_close(env, window):
    """WM_DELETE_WINDOW to `window`: what a window manager sends for the close button."""
    x11 = _x11()
    display = _open(x11, env)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
