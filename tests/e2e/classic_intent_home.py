#!/usr/bin/python3
"""The classic intent home's cards in the real app, through WebKitWebDriver.

    classic_intent_home.py QUOR_EXECUTABLE

With no radar for the day the classic home offers its intents as cards. At
820 x 560 and 1440 x 960 each card's icon, title and helper line start at
the card's own padding, as in every other card: WebKit centres a button's
content as a block, which left each card with an inset of its own.
Runs inside tests/harness/desktop-run.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession  # noqa: E402
from objects import write_scenario  # noqa: E402
from smoke import wait_until  # noqa: E402

SIZES = ((820, 560), (1440, 960))

# Each card's parts whose left edge is off the card's content edge, as "<title>: <part> +<px>".
INSETS = """
const out = [];
for (const card of document.querySelectorAll('[data-testid=intent-home] .c-intent-card')) {
  const s = getComputedStyle(card);
  const edge = card.getBoundingClientRect().left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);
  const title = card.querySelector('strong');
  for (const part of [card.querySelector('svg'), title, title?.nextElementSibling]) {
    if (!part) { out.push(`${card.textContent}: a part is missing`); continue; }
    const off = part.getBoundingClientRect().left - edge;
    if (Math.abs(off) > 1) out.push(`${title?.textContent}: ${part.tagName.toLowerCase()} +${Math.round(off)}`);
  }
}
return out;
"""


def main():
    with AppSession(sys.argv[1], "quor-e2e-intent-home-") as app:
        app.open_classic(".c-session")
        # No radar for the day: the home reads the feed again when the window gets the focus.
        write_scenario(app, {"home_radar": "absent"})

        def intent_home():
            if app.find("[data-testid='intent-home'] .c-intent-card"):
                return True
            app.execute("window.dispatchEvent(new Event('focus')); return true;")
            return False
        wait_until("the intent home", intent_home, timeout=60, step=0.5)

        for width, height in SIZES:
            app.d.s("POST", "/window/rect", {"x": 0, "y": 0, "width": width, "height": height})
            wait_until(f"the window at {width}x{height}", lambda: app.execute(
                "return innerWidth === arguments[0] && innerHeight === arguments[1];", width, height), timeout=30, step=0.1)
            # The layout follows the size by the next frame.
            app.execute_async("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            count = app.execute("return document.querySelectorAll('[data-testid=intent-home] .c-intent-card').length;")
            app.check(count > 1, f"{width}x{height}: the intents show as cards ({count})")
            off = app.execute(INSETS)
            app.check(off == [], f"{width}x{height}: every card's icon, title and helper start at its padding: {off!r}")
        return app.report("e2e classic intent home passed")


if __name__ == "__main__":
    sys.exit(main())
