#!/usr/bin/python3
"""A long Markdown file preview in the real app, through WebKitWebDriver.

    long_preview.py QUOR_EXECUTABLE

A preview account of the sample world, with the upgrade UI chosen, opens an
entry's output from the work panel while the sample runtime (scenario rule
for `artifact-content`) answers every output read with a 1.5 MB Markdown
document: quotes nested 3,000 deep, a list nested 1,000 deep (one block of
about a megabyte), then sections of headings, lists and tables. The page
records how long its main thread was held (turns of a 5 ms timer) from the
click on and how soon text typed into the composer shows (the best of three
rounds). Only bounds that a frozen page fails on any machine are checked (no
hold of 8 s, typing shown within 3 s: at load 60 the page was held 2.9 s at
worst and typing showed in 0.5 s); the figures are printed for the
record (ctest -V), and the 100 ms goals are the benchmark's
(bench/e2e/long_preview_goals.py). The deeply quoted text must be shown,
within the sheet; scrolling the preview down brings in more of it, down to
the list's deepest item. Runs inside tests/harness/desktop-run.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from long_answer import FRAME_RECORDER, NOW, STOP_FRAMES, check_timing, figures, holds, typing_rounds  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402
from workpanel import click_by_text, expand_work_panel  # noqa: E402

ENTRY = "远航物流续约"
OUTPUT = "art_quote_md"
BODY_BYTES = 1_500_000
QUOTED = "三千层引用里的原话"
AFTER_QUOTE = "引用之后的段落"
LIST_DEPTH = 1_000
DEEPEST = f"第{LIST_DEPTH - 1}层"
HOLD_BOUND_MS = 8_000
TYPED_BOUND_S = 3.0
# Scrolling goes on until the list's deepest item shows, this many times at most.
SCROLL_ROUNDS = 60
SCROLL_PAUSE_S = 0.5

PREVIEW = ("const b = document.querySelector(\"[data-testid='preview-sheet'][data-kind='markdown'] .markdown-body\");"
           "return b ? b.textContent : null;")

# Scrolls the preview's scrolling box to its end, as a reader going down the document.
SCROLL_DOWN = """
const body = document.querySelector("[data-testid='preview-sheet'] .markdown-body");
for (let box = body?.parentElement; box; box = box.parentElement) {
  const overflow = getComputedStyle(box).overflowY;
  if (overflow === 'auto' || overflow === 'scroll') { box.scrollTop = box.scrollHeight; return box.scrollTop; }
}
return null;
"""


def long_document():
    """About BODY_BYTES of Markdown (UTF-8): deep quotes, a list nested 1,000 deep (about 1 MB), then sections of headings, lists and tables."""
    parts = [">" * 3000 + " " + QUOTED, "", AFTER_QUOTE, ""]
    parts += ["  " * i + f"- 第{i}层" for i in range(LIST_DEPTH)]
    parts.append("")
    size = len("\n".join(parts).encode("utf-8"))
    k = 0
    while size < BODY_BYTES:
        section = "\n".join([
            f"## 第{k}节 区域经营", "",
            f"本节整理第{k}个区域的续约进展、回款和风险，" * 6, "",
            "- 续约风险：**中**", "- 下一步：约采购负责人复盘", "  - 准备报价对比", "  - 确认预算口径", "",
            "| 客户 | 阶段 | 金额 | 负责人 |", "| --- | --- | --- | --- |",
            *[f"| 客户{k}-{r} | 谈判 | {100 + r} 万 | 林晓岚 |" for r in range(8)], "", ""])
        parts.append(section)
        size += len(section.encode("utf-8")) + 1
        k += 1
    return "\n".join(parts)


def main():
    return run(sys.argv[1], HOLD_BOUND_MS, TYPED_BOUND_S, "e2e long preview passed")


def run(quor, hold_ms, typed_s, passed):
    """Opens and reads the long preview, checking the holds and the typing against the given bounds; the exit status."""
    with AppSession(quor, "quor-e2e-long-preview-") as app:
        app.sign_in(ui="upgrade")
        body = long_document()
        write_scenario(app, {"actions": {"artifact-content": {"result": {
            "kind": "markdown", "body": body, "file_name": "远航物流续约报价方案.md"}}}})

        group = "[data-testid='operating-group'] button"
        wait_until("the entry in the 正在经营 group", lambda: click_by_text(app, group, ENTRY) or None, timeout=60)
        wait_until("the entry's card", lambda: app.execute(
            "return document.querySelector(\"[data-testid='entry-card'] h3\")?.textContent === arguments[0];", ENTRY) or None,
            timeout=30)
        expand_work_panel(app)
        row = f"[data-testid='work-panel'][data-mode='entry'] [data-testid='output-rows'] [data-key='{OUTPUT}'] .q-output-main"
        wait_until("the entry's outputs", lambda: app.find(row), timeout=30)

        # The machine's own holds, with nothing happening on the page, for the record.
        load = os.getloadavg()[0]
        app.execute(FRAME_RECORDER)
        time.sleep(2)
        idle = app.execute(STOP_FRAMES)
        print(f"idle: {figures(idle)}", flush=True)
        app.execute(FRAME_RECORDER)
        opened_at = app.execute(NOW)
        start = time.monotonic()
        app.click(row)
        try:
            first = wait_until("the preview's beginning", lambda: (lambda t: t if t and AFTER_QUOTE in t else None)(
                app.execute(PREVIEW)), timeout=60, step=0.05)
        except AssertionError:
            print("the preview sheet: " + str(app.execute(
                "const s = document.querySelector(\"[data-testid='preview-sheet'] .markdown-body\");"
                " return s ? [s.textContent.length, s.getBoundingClientRect().bottom, window.innerHeight, s.style.minHeight, s.innerHTML.slice(0, 1500)] : null;")), flush=True)
            raise
        opened = time.monotonic() - start
        shown_at = app.execute(NOW)
        app.check(QUOTED in first and AFTER_QUOTE in first,
                  f"quotes nested 3,000 deep keep their text: {QUOTED in first}, and the paragraph after them: {AFTER_QUOTE in first}")
        # Kept in the page is not enough: the quoted line must lie within the sheet, wide enough to read.
        placed = app.execute(
            "const sheet = document.querySelector(\"[data-testid='preview-sheet']\").getBoundingClientRect();"
            "const p = [...document.querySelectorAll(\"[data-testid='preview-sheet'] .markdown-body p\")].find((e) => e.textContent.includes(arguments[0]));"
            "if (!p) return null; const r = p.getBoundingClientRect();"
            "return { inside: r.left >= sheet.left && r.right <= sheet.right + 1, width: Math.round(r.width) };", QUOTED)
        app.check(bool(placed) and placed["inside"] and placed["width"] >= 100,
                  f"the deeply quoted line lies within the preview with room for its text: {placed}")
        _, best, shown = typing_rounds(app)
        time.sleep(1)
        before_scrolling = len(app.execute(PREVIEW) or "")
        scrolls = 0
        while scrolls < SCROLL_ROUNDS and DEEPEST not in (app.execute(PREVIEW) or ""):
            app.execute(SCROLL_DOWN)
            time.sleep(SCROLL_PAUSE_S)
            scrolls += 1
        recorded = app.execute(STOP_FRAMES)
        text = app.execute(PREVIEW) or ""
        after = len(text)
        print(f"opening a {len(body.encode('utf-8')) // 1000} KB Markdown preview: first {len(first)} characters after "
              f"{opened * 1000:.0f} ms; typed text shown after the first key press: {shown}; {before_scrolling} characters "
              f"before scrolling, {after} after scrolling down {scrolls} times; {figures(recorded)}; "
              f"{holds(recorded, opened_at, shown_at)}", flush=True)
        print(f"load average {load:.1f} before, {os.getloadavg()[0]:.1f} after; idle page: {figures(idle)}", flush=True)
        check_timing(app, recorded, best, "opening and reading the preview", hold_ms, typed_s)
        app.check(after > before_scrolling, f"scrolling down brings in more of the document: {before_scrolling}, then {after} characters")
        missing = [i for i in range(0, LIST_DEPTH, 37) if f"第{i}层" not in text]
        app.check(DEEPEST in text and not missing,
                  f"scrolling down reaches the list's deepest item, {DEEPEST}, with the levels before it: "
                  f"{DEEPEST in text} after {scrolls} scrolls, missing {missing[:5]}")

    return app.report(passed)


if __name__ == "__main__":
    sys.exit(main())
