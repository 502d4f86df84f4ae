"""The accessibility engine (axe-core) in the real app's webview, through WebDriver.

The engine's own script is read from the front end's installed npm package
(frontend/node_modules/axe-core/axe.min.js, the version frontend/package.json
pins) and put into the page the first time a page is checked; a page that was
loaded again gets it again. The rules the product's own texts or layouts break
are the ones the Chromium suite turns off, read from the list both share
(frontend/e2e/axe-rules.json), each with its reason.

    engine = AxeEngine(app)          # app: an AppSession
    for f in engine.findings():      # serious and critical only
        print(f)                     # rule id, impact, targets
"""

import json
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "frontend", "node_modules", "axe-core", "axe.min.js")
RULES = os.path.join(ROOT, "frontend", "e2e", "axe-rules.json")

# What fails a state: the engine's two worst impacts.
FAILING = ("serious", "critical")

# How long one run may take before it counts as hung.
RUN_CEILING_S = 180

# Runs the engine over the whole document and reports through the WebDriver callback: the violations, each with
# its rule, impact and the targets of its first few elements, or the error the engine threw. Frames are left out
# (the engine would wait for a copy of itself in each); results other than violations are not gathered.
RUN = r"""
const [disabled, done] = arguments;
const rules = Object.fromEntries(disabled.map((id) => [id, { enabled: false }]));
window.axe.run(document, { rules, iframes: false, resultTypes: ['violations'] }).then(
  (r) => done({ violations: r.violations.map((v) => ({
    id: v.id, impact: v.impact, help: v.help, count: v.nodes.length,
    targets: v.nodes.slice(0, 4).map((n) => n.target.map((t) => Array.isArray(t) ? t.join(' >>> ') : t).join(' ')),
  })) }),
  (e) => done({ error: String(e && e.stack || e) }));
"""


# Proves the engine judges this page: a button with no name, put in for the one run and taken out again, must come
# back as the engine's critical `button-name`.
PROOF = r"""
const done = arguments[0];
const planted = document.createElement('button');
planted.id = 'axe-engine-proof';
document.body.append(planted);
window.axe.run('#axe-engine-proof', { runOnly: ['button-name'], iframes: false, resultTypes: ['violations'] }).then(
  (r) => { planted.remove(); done(r.violations.map((v) => `${v.id} ${v.impact}`)); },
  (e) => { planted.remove(); done([String(e)]); });
"""


def disabled_rules():
    """The rules turned off, by id, with their reasons."""
    with open(RULES, encoding="utf-8") as f:
        return json.load(f)["disabled"]


class AxeEngine:
    def __init__(self, app):
        self.app = app
        self.disabled = sorted(disabled_rules())
        with open(SCRIPT, encoding="utf-8") as f:
            self.source = f.read()
        self.version = None
        self.proven = False
        # A run over a long page on a loaded machine takes well over WebDriver's default 30 s for a script: the
        # bound guards only against a hang.
        self.app.d.s("POST", "/timeouts", {"script": RUN_CEILING_S * 1000})

    def inject(self):
        """Puts the engine into the page unless it is there already; its version."""
        if not self.app.execute("return typeof window.axe === 'object' && typeof window.axe.run === 'function';"):
            # The script sets window.axe when run as a function's body, as WebDriver runs it.
            self.app.execute(self.source + "\n;return true;")
        self.version = self.app.execute("return window.axe && window.axe.version;")
        if not self.version:
            raise RuntimeError("the accessibility engine did not load in the page")
        return self.version

    def prove(self):
        """Raises unless the engine finds a nameless button planted in the page: a run that finds nothing has then
        judged the page, not failed to look at it."""
        self.inject()
        found = self.app.d.s("POST", "/execute/async", {"script": PROOF, "args": []}, timeout=RUN_CEILING_S + 30)
        if found != ["button-name critical"]:
            raise RuntimeError(f"the accessibility engine missed a button with no name: {found}")

    def violations(self):
        """Every violation the engine finds in the page as it stands (all impacts)."""
        self.inject()
        result = self.app.d.s("POST", "/execute/async", {"script": RUN, "args": [self.disabled]}, timeout=RUN_CEILING_S + 30)
        if not isinstance(result, dict) or "error" in result:
            raise RuntimeError(f"the accessibility engine failed: {result.get('error') if isinstance(result, dict) else result}")
        return result["violations"]

    def findings(self):
        """The serious and critical violations, one line each: rule id, impact, element count and targets. The
        first call proves the engine first (see prove)."""
        if not self.proven:
            self.prove()
            self.proven = True
        return [format_violation(v) for v in self.violations() if v["impact"] in FAILING]


def format_violation(v):
    more = f" (+{v['count'] - len(v['targets'])} more)" if v["count"] > len(v["targets"]) else ""
    return f"{v['id']} [{v['impact']}] {v['help']}: {' | '.join(v['targets'])}{more}"
