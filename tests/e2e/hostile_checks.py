"""Page checks for the hostile sample world, shared by the visual tour and the explorer.

In the hostile world (the stand-in's scenario `"hostile": true`) every string the
runtime hands over, but those its world declares read as they are (ids, codes,
times, paths, links), comes as a tag (⟦t17⟧), U+202E, its words, U+0007 U+0085
and `<b>x</b>`; one item of each list is padded to 3,000 characters, two lose
their ids, lists hold a null and counts come negative or fractional. What the
page shows of that must be clean.

Strict (QUOR_HOSTILE_STRICT=1 in the environment, or --strict to explorer.py and
visual_tour.py, which set it): the world's places read as they are turn hostile
as well (`"hostile_places": true`): the padded item holds a time no formatter
reads, an enum nobody knows and a path whose name carries U+202E, error
messages, bootstrap's profile, intents and overview and the operating overview
file come wrapped, and every id comes bent; the checks add the measures marked
(strict) below, and the explorer walks row menus and the dialogs behind them
(see explorer.py). The explorer's CTest entries of the upgrade UI run strict;
the classic UI's and the tours still find a few faults and run without it.

checks() (hostile_checks.js, a function body for execute(); it returns a list
of findings, each starting with "hostile ") finds:
- a visible text node holding U+0000-U+001F (line breaks and tabs only in
  preformatted text), U+007F-U+009F, U+200E/F, U+202A-E or U+2066-9;
- the same characters in a field that only shows a text (read-only or
  disabled), or the choice a closed list box shows;
- (strict) the same characters, "[object Object]", "undefined", "NaN" or raw
  JSON in any input's or textarea's value (an editor starts from the text as
  shown) or in a `title` or `aria-label`;
- a list row, toast, chip, tab or title showing over 300 characters (what a
  box that hides its overflow holds of a text) or three lines
  (a scrolling detail or preview body, and an unfolded row's detail text,
  are exempt);
- (strict) any element whose own text holds a runtime text (its tag or its padding)
  over six of its lines tall, outside the readers that scroll by themselves
  (READERS in hostile_checks.js: an answer's body, a preview, the minutes, a
  detail body, the live transcript);
- "[object Object]", "undefined", "NaN", raw JSON, a negative count, or
  (strict) an enum the page does not know shown as it came ("unheard_of_…");
- the runtime's markup made into the page's own (a plain text shows it as
  written), or left as text in a Markdown text (which drops it);
- a tag that shows in two rows of one list (a conversation's messages count
  as rows of one list; one item may show in two lists), or a row of a tagged
  list without a tag;
- a screen fallen to its error boundary, or (strict) its fallback
  ("这部分内容没能显示出来。") shown anywhere.
"""

import json
import os

from smoke import wait_until

HOSTILE_SCENARIO = {"hostile": True}
# Strict: its places read as they are hostile as well: ids bent (the page sends each back as it got it), odd times,
# enums and paths, wrapped error messages, bootstrap's shown parts and operating overview.
STRICT_SCENARIO = {**HOSTILE_SCENARIO, "hostile_places": True}

# The checks themselves, in the page's own language: hostile_checks.js (a function body; its first argument true
# adds the strict measures).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_checks.js"), encoding="utf-8") as _f:
    CHECKS_BODY = _f.read()


def strict():
    """Whether the strict hostile world and checks are asked for (QUOR_HOSTILE_STRICT=1; --strict sets it)."""
    return os.environ.get("QUOR_HOSTILE_STRICT") == "1"


def hostile_scenario():
    """The scenario that makes the stand-in's world hostile."""
    return dict(STRICT_SCENARIO if strict() else HOSTILE_SCENARIO)


def checks():
    """The checks as a script for execute(), strict or not."""
    return f"return (function () {{\n{CHECKS_BODY}\n}}).call(this, {'true' if strict() else 'false'});"


# The explorer's name for a module's extra page checks (a function: asked once the explorer's options are read).
PAGE_CHECKS = checks

# What the hostile world shows on purpose: (start of a finding, or a tuple of starts, reason).
ALLOWED = (
    ('hostile row without its tag: li "新建模板', "the template list ends in the page's own rows: 新建模板 and where templates are kept"),
    ('hostile row without its tag: li.q-rec-line "模板保存在', "the template list ends in the page's own rows: 新建模板 and where templates are kept"),
    # An object's flow names its stages in the page's own words: only a stage with a note of the runtime's holds a tag.
    ('hostile row without its tag: li.q-flow-node', "an object's flow stages are the page's own words, a runtime note beside some"),
)

# Faults the explorer finds in the hostile world, seen and not mended yet (rows as in the explorer's KNOWN:
# state pattern, the starts of the findings, the fault).
EXPLORER_KNOWN = []


def write_hostile_scenario(app, workspace_of, account):
    """Turns the signed-in app's stand-in world hostile (its scenario file, read at each request) and reloads the
    page so that everything it shows comes from the hostile world."""
    workspace = wait_until("the runtime's workspace", lambda: workspace_of(app.home), timeout=60)
    path = os.path.join(workspace, "stand-in-scenario.json")
    scenario = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            scenario = json.load(f)
    scenario.update(hostile_scenario())
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)
    app.execute("window.__quorHostileOld = true; location.reload(); return true;")
    # The reloaded page shows the signed-in frame, or the login screen when it signs in afresh (the login reply
    # itself hostile now); a page that falls to its error boundary shows neither.
    def landed():
        return app.execute("if (window.__quorHostileOld) return null;"
                           " if (document.querySelector('.classic-frame, .upgrade-frame')) return 'frame';"
                           " if (document.querySelector(\"[data-testid='login-screen']\")) return 'login';"
                           " return null;")
    try:
        where = wait_until("the reloaded page", landed, timeout=60, step=0.1)
    except AssertionError:
        body = app.execute("return (document.body && document.body.innerText || '').slice(0, 600);")
        raise AssertionError(f"hostile world: the reloaded page shows neither the frame nor the login screen: {body!r}")
    if where == "login":
        app.sign_in(account=account)
        wait_until("the signed-in page", lambda: app.find(".classic-frame, .upgrade-frame"), timeout=60, step=0.1)
