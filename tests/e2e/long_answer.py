#!/usr/bin/python3
"""Long answers in the real app, through WebKitWebDriver.

    long_answer.py QUOR_EXECUTABLE

The sample world (scenario `long_stream_bytes`) streams a 60 KB answer of
headings, tables and lists in 1 KB pieces, one every 50 ms, while the page
records the gaps between its animation frames and how long its main thread
was held; the whole answer must show, and the page may not be held past a
coarse bound. Then the weekly-report sample conversation, whose answer the
scenario (`long_answer_bytes`) makes 5 MB of ordinary Markdown, is opened
and text is typed into the composer three times, right away and then a few
seconds apart: the best of them must show within a second of its first key
press (one round may meet a machine busy with other work). The answer is
taken in a few screens at a time; an opened conversation keeps its end in
view, so more of it comes in while the list stays at its end. The page may
not be held past the same coarse bound meanwhile. The
figures (the holds while opening: the longest, how many passed 100 ms, the
first one, before the beginning showed) are printed for the record (run
ctest with -V to see them).

Then the reader goes to the 5 MB answer's top (the place holds while the
answer is laid out) and asks for its end three ways, the conversation opened
afresh each time: End, Ctrl+End, and the scrollbar's thumb dragged to the
bottom with the X server's pointer. Each waits for the answer's last section
heading to show in the list, the page never held past the coarse bound; the
time it took is printed (bench/e2e/long_answer_end.py holds the figures for
1.5 MB and 5 MB). Runs inside tests/harness/desktop-run.
"""

import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402
from x11_windows import _open, _x11, app_windows  # noqa: E402

LONG_SESSION = "sess_sample_04"
STREAM_BYTES = 60_000
# The page's main thread may not be held longer than this while streaming or
# opening the long answer. The page's own budget is far lower (a frame while
# streaming, a few slices while opening); this coarse bound only catches a
# stream or an opening that holds the page (parsing 5 MB whole takes minutes),
# on a machine under any load.
STALL_BOUND_MS = 8_000

# The gaps between animation frames (what the user sees move) and between
# turns of a short timer (how long the page's main thread was held).
FRAME_RECORDER = """
const gaps = [];
const stalls = [];
const ends = [];
let last = performance.now();
let beat = last;
window.__quorFrames = { gaps, stalls, ends, stop: false };
const tick = (now) => {
  gaps.push(now - last);
  last = now;
  if (!window.__quorFrames.stop) requestAnimationFrame(tick);
};
const pulse = () => {
  const now = performance.now();
  stalls.push(now - beat);
  ends.push(now);
  beat = now;
  if (!window.__quorFrames.stop) setTimeout(pulse, 5);
};
requestAnimationFrame(tick);
setTimeout(pulse, 5);
return true;
"""

STOP_FRAMES = ("window.__quorFrames.stop = true;"
               "return { gaps: window.__quorFrames.gaps.slice(1), stalls: window.__quorFrames.stalls.slice(1),"
               " ends: window.__quorFrames.ends.slice(1) };")

NOW = "return performance.now();"

# How far the conversation list is from its end, in CSS pixels (null without a list).
GAP = ("const s = document.querySelector('.q-conversation-scroll');"
       "return s ? s.scrollHeight - s.scrollTop - s.clientHeight : null;")
# The list's own slack for "at the end".
END_SLACK_PX = 24

LAST_ANSWER = ("const a = [...document.querySelectorAll('[data-testid=\"message-assistant\"]')].pop();"
               "return a ? { done: a.dataset.completed === 'true', key: a.dataset.key ?? null,"
               " chars: (a.querySelector('.markdown-body')?.textContent ?? '').length } : null;")

# From the first key press the page receives to the frame that shows the
# typed text in the composer (a key press waits there while the page is busy).
TYPING_RECORDER = """
const [css, added] = arguments;
const area = document.querySelector(css);
if (!area) return false;
const want = area.value + added;
const typing = { pressed: null, handled: null, shown: null };
window.__quorTyping = typing;
area.addEventListener('keydown', (e) => {
  typing.pressed ??= e.timeStamp;
  typing.handled ??= performance.now();
}, true);
area.addEventListener('input', () => {
  if (area.value === want && typing.shown === null) requestAnimationFrame(() => { typing.shown = performance.now(); });
});
return true;
"""

# Typing rounds after opening the long answer, and the pause before each later one.
TYPING_ROUNDS = 3
TYPING_PAUSE_S = 2

ACTIVE = "return document.querySelector('.q-session.q-active')?.dataset.key ?? null;"


def figures(recorded):
    gaps = sorted(recorded["gaps"])
    stalls = sorted(recorded["stalls"])
    if not gaps or not stalls:
        return "nothing recorded"
    return (f"{len(gaps)} frames, median {gaps[len(gaps) // 2]:.0f} ms, p90 {gaps[int(len(gaps) * 0.9)]:.0f} ms, "
            f"worst {gaps[-1]:.0f} ms; main thread held {sum(1 for s in stalls if s > 50)} times over 50 ms, "
            f"longest {stalls[-1]:.0f} ms")


def holds(recorded, opened_at, shown_at):
    """The page's holds while opening: the longest, how many passed 100 ms, and the longest before the beginning showed."""
    stalls = recorded["stalls"]
    first = max((s for s, end in zip(stalls, recorded["ends"]) if opened_at <= end <= shown_at), default=0)
    return (f"holds while opening: longest {max(stalls, default=0):.0f} ms, {sum(1 for s in stalls if s > 100)} over 100 ms, "
            f"first (until the beginning showed) {first:.0f} ms")


def check_timing(app, recorded, typed_best_s, what, hold_ms, typed_s):
    """Checks the page's longest hold and the best typing round against the given bounds."""
    worst = max(recorded["stalls"], default=0)
    app.check(typed_best_s <= typed_s,
              f"typing into the composer shows within {typed_s * 1000:.0f} ms while {what} ({typed_best_s * 1000:.0f} ms at best)")
    app.check(worst <= hold_ms, f"{what} never holds the page past {hold_ms} ms: longest {worst:.0f} ms, "
              f"{sum(1 for s in recorded['stalls'] if s > hold_ms)} over")


def type_text(app, text):
    """Types into the composer; one the screen swapped out meanwhile is found again."""
    wait_until("the composer", lambda: app.type_into("[data-testid='composer']", text) or True, timeout=20)


def type_timed(app, text):
    """Types text into the composer; seconds from the first key press to the frame showing it,
    milliseconds the key press waited, and seconds through WebDriver."""
    wait_until("the composer", lambda: app.execute(TYPING_RECORDER, "[data-testid='composer']", text), timeout=20)
    typed_at = time.monotonic()
    type_text(app, text)
    typing = wait_until("the typed text", lambda: (lambda t: t if t and t["shown"] is not None else None)(
        app.execute("return window.__quorTyping;")), timeout=30, step=0.02)
    round_trip = time.monotonic() - typed_at
    if typing["pressed"] is None:
        return round_trip, 0.0, round_trip
    return (typing["shown"] - typing["pressed"]) / 1000, typing["handled"] - typing["pressed"], round_trip


def typing_rounds(app):
    """Types into the composer TYPING_ROUNDS times, a pause apart: each round's times (see type_timed),
    the best time shown, and the rounds written out."""
    rounds = []
    for n in range(TYPING_ROUNDS):
        if n:
            time.sleep(TYPING_PAUSE_S)
        rounds.append(type_timed(app, "还在"))
    written = ", ".join(f"{typed * 1000:.0f} ms (key waited {waited:.0f} ms; {trip * 1000:.0f} ms through WebDriver)"
                        for typed, waited, trip in rounds)
    return rounds, min(typed for typed, _, _ in rounds), written


def steady(app, what, timeout):
    """The last answer once it is complete and its shown text stopped growing."""
    seen = {"chars": -1}

    def probe():
        a = app.execute(LAST_ANSWER)
        if not a or not a["done"]:
            return None
        if a["chars"] == seen["chars"]:
            return a
        seen["chars"] = a["chars"]
        return None
    return wait_until(what, probe, timeout=timeout, step=0.5)


# ------------------------------------------------------------ the end asked for

STAND_IN_SESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "runtime", "stand_in", "world", "sessions.mjs")
END_KEY, CONTROL_KEY = "\ue010", "\ue009"
WAYS = ("End", "Ctrl+End", "the scrollbar dragged to the bottom")


def last_heading(answer_bytes):
    """The last section heading of the stand-in's long answer of that size."""
    script = (f"import {{ longAnswer }} from {STAND_IN_SESSIONS!r};"
              f"const t = longAnswer({int(answer_bytes)}); console.log(t.slice(t.lastIndexOf('## ') + 3, t.indexOf('\\n', t.lastIndexOf('## '))));")
    return subprocess.run(["node", "--input-type=module", "-e", script], capture_output=True, text=True, check=True, timeout=120).stdout.strip()


# Each frame from the ask on, whether the answer's last heading is shown in the list: when it first was.
END_WATCH = """
const want = arguments[0];
const list = document.querySelector('.q-conversation-scroll');
const watch = { asked: performance.now(), shown: null };
window.__quorEnd = watch;
const look = () => {
  const answer = [...list.querySelectorAll('[data-testid="message-assistant"]')].pop();
  const heads = answer ? answer.querySelectorAll('.markdown-body h2') : [];
  const last = heads[heads.length - 1];
  const view = list.getBoundingClientRect();
  const at = last ? last.getBoundingClientRect() : null;
  if (last && last.textContent === want && at.top >= view.top && at.bottom <= view.bottom) {
    watch.shown = performance.now();
    return;
  }
  requestAnimationFrame(look);
};
requestAnimationFrame(look);
return true;
"""

LIST_PLACE = ("const l = document.querySelector('.q-conversation-scroll');"
              "return l ? { top: l.scrollTop, gap: l.scrollHeight - l.scrollTop - l.clientHeight } : null;")


def open_long_at_top(app):
    """Opens the long conversation afresh (another one first) and takes the list to its top while the answer
    is being laid out: one scroll of the reader's holds."""
    other = app.execute(f"return [...document.querySelectorAll('nav .q-session')].map((e) => e.dataset.key)"
                        f".find((k) => k !== '{LONG_SESSION}') ?? null;")
    app.click(f"nav .q-session[data-key='{other}'] .c-session-open")
    wait_until("another conversation", lambda: app.execute(ACTIVE) == other, timeout=60, step=0.05)
    app.click(f"nav .q-session[data-key='{LONG_SESSION}'] .c-session-open")
    wait_until("the long conversation", lambda: app.execute(ACTIVE) == LONG_SESSION, timeout=60, step=0.05)
    wait_until("the long answer's beginning", lambda: (lambda a: a if a and a["chars"] > 1_000 else None)(app.execute(LAST_ANSWER)),
               timeout=60, step=0.05)
    app.execute("document.activeElement?.blur?.(); document.querySelector('.q-conversation-scroll').scrollTop = 0; return true;")
    return wait_until("the list at its top", lambda: (lambda p: p if p and p["top"] == 0 else None)(app.execute(LIST_PLACE)),
                      timeout=60, step=0.1)


def press_keys(app, *keys):
    app.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        *({"type": "keyDown", "value": k} for k in keys), *({"type": "keyUp", "value": k} for k in reversed(keys))]}]})


def drag_scrollbar_to_bottom(app):
    """Presses the X server's pointer on the list's scrollbar thumb (at its top) and drags it past the list's bottom."""
    geo = app.execute("const l = document.querySelector('.q-conversation-scroll'); const r = l.getBoundingClientRect();"
                      "return { right: r.right, top: r.top, bottom: r.bottom, bar: l.offsetWidth - l.clientWidth,"
                      " width: window.innerWidth, height: window.innerHeight };")
    windows = [w for pid in app.app_pids for w in app_windows(app.env, pid)]
    info = subprocess.run(["xwininfo", "-id", hex(windows[0])], env=app.env, capture_output=True, text=True, timeout=10).stdout
    field = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in info.splitlines()) if v}
    # The page fills the window's bottom right (whatever the window keeps above or beside it).
    left = int(field["Absolute upper-left X"]) + int(field["Width"]) - geo["width"]
    top = int(field["Absolute upper-left Y"]) + int(field["Height"]) - geo["height"]
    x = int(left + geo["right"] - max(geo["bar"], 2) / 2)
    x11 = _x11()
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = _open(x11, app.env)
    try:
        xtst.XTestFakeMotionEvent(display, -1, x, int(top + geo["top"] + 4), 0)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        x11.XFlush(display)
        for step in range(1, 11):
            xtst.XTestFakeMotionEvent(display, -1, x, int(top + geo["top"] + 4 + (geo["bottom"] - geo["top"] + 40) * step / 10), 0)
            x11.XFlush(display)
        reached = wait_until("the list dragged to its bottom", lambda: (lambda p: p if p and p["gap"] <= END_SLACK_PX else None)(
            app.execute(LIST_PLACE)), timeout=60, step=0.1)
    finally:
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        x11.XFlush(display)
        x11.XCloseDisplay(display)
    return reached


def end_of_answer(app, way, want, timeout=300):
    """Asks for the long answer's end from its top `way` (one of WAYS) and waits for its last heading to show:
    the seconds that took, as the page counts them, and the page's holds meanwhile."""
    open_long_at_top(app)
    app.execute(FRAME_RECORDER)
    app.execute(END_WATCH, want)
    if way == "End":
        press_keys(app, END_KEY)
    elif way == "Ctrl+End":
        press_keys(app, CONTROL_KEY, END_KEY)
    else:
        drag_scrollbar_to_bottom(app)
    watch = wait_until(f"the answer's last section shown after {way}", lambda: (lambda w: w if w and w["shown"] is not None else None)(
        app.execute("return window.__quorEnd;")), timeout=timeout, step=0.2)
    return (watch["shown"] - watch["asked"]) / 1000, app.execute(STOP_FRAMES)



def main():
    with AppSession(sys.argv[1], "quor-e2e-long-") as app:
        app.sign_in()
        wait_until("the listed conversations", lambda: len(app.find_all("nav .q-session")) >= 5, timeout=60)
        write_scenario(app, {"long_stream_bytes": STREAM_BYTES, "long_stream_piece_bytes": 1024, "long_stream_piece_ms": 50,
                             "long_answer_bytes": 5_200_000})

        # Streaming at frame rate.
        app.execute(FRAME_RECORDER)
        time.sleep(2)
        idle = app.execute(STOP_FRAMES)
        print(f"idle: {figures(idle)}", flush=True)
        before = len(app.find_all("[data-testid='message-assistant']"))
        type_text(app, "把全年的区域经营整理一下")
        app.click("[data-testid='send']")
        wait_until("the new answer", lambda: len(app.find_all("[data-testid='message-assistant']")) > before, timeout=60)
        app.execute(FRAME_RECORDER)
        started = time.monotonic()
        wait_until("the stream's end", lambda: (lambda a: a and a["done"])(app.execute(LAST_ANSWER)), timeout=120, step=0.2)
        streamed = time.monotonic() - started
        recorded = app.execute(STOP_FRAMES)
        done = steady(app, "the whole streamed answer", timeout=60)
        print(f"frames while streaming {STREAM_BYTES // 1000} KB in 1 KB pieces over {streamed:.1f} s: {figures(recorded)}; "
              f"{done['chars']} characters shown", flush=True)
        # 60 KB of this Markdown is about 22,000 characters of text.
        app.check(done["chars"] > 20_000, f"the whole streamed answer is shown: {done['chars']} characters")
        worst = max(recorded["stalls"], default=0)
        app.check(worst < STALL_BOUND_MS, f"streaming never holds the page for {STALL_BOUND_MS} ms: longest {worst:.0f} ms")

        # A 5 MB answer opens without holding the page: typing reaches the composer within a second.
        app.execute(FRAME_RECORDER)
        opened_at = app.execute(NOW)
        start = time.monotonic()
        app.click(f"nav .q-session[data-key='{LONG_SESSION}'] .c-session-open")
        wait_until("the long conversation", lambda: app.execute(ACTIVE) == LONG_SESSION, timeout=60, step=0.05)
        first = wait_until("the long answer's beginning",
                           lambda: (lambda a: a if a and a["chars"] > 1_000 else None)(app.execute(LAST_ANSWER)),
                           timeout=60, step=0.05)
        opened = time.monotonic() - start
        shown_at = app.execute(NOW)
        _, best, shown = typing_rounds(app)
        after_typing = app.execute(LAST_ANSWER)
        # The list stays at its end while the answer comes in below what was shown.
        grown = wait_until("more of the answer, with the list at its end", lambda: (lambda a, gap: a if (
            a and a["chars"] > 2 * after_typing["chars"] and gap is not None and gap <= END_SLACK_PX) else None)(
            app.execute(LAST_ANSWER), app.execute(GAP)), timeout=120, step=0.5)
        recorded = app.execute(STOP_FRAMES)
        print(f"opening the 5 MB answer: first {first['chars']} characters after {opened * 1000:.0f} ms; "
              f"typed text shown after the first key press: {shown}; "
              f"{after_typing['chars']} characters after typing, then {grown['chars']} with the list at its end; "
              f"{figures(recorded)}; {holds(recorded, opened_at, shown_at)}", flush=True)
        app.check(best <= 1.0, f"typing into the composer shows within a second ({best * 1000:.0f} ms at best)")
        worst = max(recorded["stalls"], default=0)
        app.check(worst < STALL_BOUND_MS, f"opening never holds the page for {STALL_BOUND_MS} ms: longest {worst:.0f} ms")

        # The end asked for from the top, three ways.
        want = last_heading(5_200_000)
        for way in WAYS:
            took, recorded = end_of_answer(app, way, want)
            print(f"{way}: the last section ({want}) shown after {took:.1f} s; {figures(recorded)}", flush=True)
            worst = max(recorded["stalls"], default=0)
            app.check(worst < STALL_BOUND_MS, f"{way} never holds the page for {STALL_BOUND_MS} ms: longest {worst:.0f} ms")

    return app.report("e2e long answers passed")


if __name__ == "__main__":
    sys.exit(main())
