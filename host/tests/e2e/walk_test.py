"""The real-window walk: every sidebar section, every tab of an app in Apps and every Settings
segment, in WebKitGTK at the window's opening size (1320 × 920) and its smallest (1024 × 760).
In each view nothing scrolls sideways, and Tab reaches every focus stop in sight (not under the
sticky header nor past a scrolling box's edge) and marked. The measurements are the browser layout
tests' own probes (e2e/layoutProbes.ts), so WebKit-only layout faults are caught as Chromium's are.
"""
import os
import subprocess

from harness import ROOT, ServiceTestCase, setUpModule, tearDownModule  # noqa: F401

TAB = "\ue004"
# Enough stops for the longest view; a view with more only has its first ones checked.
MOST_STOPS = 80

_probes = None


def probes_source():
    """e2e/layoutProbes.ts as a script that installs window.layoutProbes."""
    global _probes
    if _probes is None:
        _probes = subprocess.run([os.path.join(ROOT, "node_modules", ".bin", "esbuild"),
                                  os.path.join(ROOT, "e2e", "layoutProbes.ts"), "--format=iife",
                                  "--global-name=corvaneProbes"],
                                 check=True, capture_output=True, text=True).stdout
        _probes += "\ncorvaneProbes.installProbes();"
    return _probes


# Opens a view through its control (found by the control's kind and text) and answers once it has
# loaded and whatever fades in has come to rest.
OPEN = """
const [kind, name, done] = arguments;
const pick = {
  section: () => [...document.querySelectorAll('.nav-button')].find((b) => b.querySelector('.nav-label')?.textContent.trim() === name),
  tab: () => [...document.querySelectorAll('[role=tablist][aria-label="Workspace tabs"] [role=tab]')].find((b) => b.textContent.trim() === name),
  segment: () => [...document.querySelectorAll('[role=group][aria-label="Settings"] button')].find((b) => b.textContent.trim() === name),
}[kind];
pick()?.click();
const rested = () => !document.querySelector('.loading-card') && (kind !== 'section' ||
  document.querySelector('.content-header h1')?.textContent.trim() === name);
const started = performance.now();
const late = () => performance.now() - started > 20000;
const report = () => done(rested() || {
  heading: document.querySelector('.content-header h1')?.textContent,
  loading: [...document.querySelectorAll('.loading-card')].map((c) => c.textContent.trim())});
// A lazily loaded view may show its own loading card only after a frame or two: the view has
// rested when nothing loads both before and after whatever moves has finished.
(function wait() {
  if (!rested()) return late() ? report() : setTimeout(wait, 50);
  Promise.all(document.getAnimations()
      .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {})))
    .then(() => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() =>
      rested() || late() ? report() : wait())), 100));
})();
"""

LIST = {
    "section": "return [...document.querySelectorAll('nav[aria-label=Sections] .nav-label')].map((l) => l.textContent.trim())",
    "tab": "return [...document.querySelectorAll('[role=tablist][aria-label=\"Workspace tabs\"] [role=tab]')].map((b) => b.textContent.trim())",
    "segment": "return [...document.querySelectorAll('[role=group][aria-label=Settings] button')].map((b) => b.textContent.trim())",
}

# After a Tab: the focused control's check, and how often it has been focused in this round.
# The focus mark fades in (a transition): it is measured once it has come to rest.
FOCUSED = """
const done = arguments[0];
Promise.all(document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
    .map((a) => a.finished.catch(() => {}))).then(() => {
  const mark = document.activeElement;
  const check = window.layoutProbes.focused();
  if (!check || !mark) return done(null);
  mark.dataset.focusSeen = String(Number(mark.dataset.focusSeen ?? 0) + 1);
  done({...check, seen: Number(mark.dataset.focusSeen)});
});
"""


class WalkTestCase(ServiceTestCase):
    """Signs in with the probes installed and visits every view, calling `visit` in each."""

    maxDiff = None

    def open(self, kind, name):
        opened = self.app.async_script(OPEN, kind, name)
        self.assertIs(opened, True, f"{kind} {name} did not open")

    def names(self, kind):
        return self.app.script(LIST[kind])

    def walk(self, visit):
        self.sign_in_as_demo()
        self.app.script(probes_source())
        # The "Signed in." notice goes, so it covers nothing that is measured.
        self.app.script("document.querySelector('[aria-label=\"Dismiss notification\"]')?.click()")
        sections = self.names("section")
        self.assertGreaterEqual(len(sections), 7, sections)
        seen = []
        for section in sections:
            self.open("section", section)
            if section == "Apps":
                # The workspace of the first app shows once the list has come.
                self.app.wait_for("return document.querySelector('[role=tablist][aria-label=\"Workspace tabs\"] [role=tab]')")
            tabs, segments = self.names("tab"), self.names("segment")
            if tabs:
                for tab in tabs:
                    self.open("tab", tab)
                    seen.append(f"{section} › {tab}")
                    visit(seen[-1])
            elif segments:
                for segment in segments:
                    self.open("segment", segment)
                    seen.append(f"{section} › {segment}")
                    visit(seen[-1])
            else:
                seen.append(section)
                visit(section)
        self.assertTrue(any(view.startswith("Apps › ") for view in seen), seen)
        self.assertTrue(any(view.startswith("Settings › ") for view in seen), seen)
        return seen


class LayoutWalkTest(WalkTestCase):
    def press_tab(self):
        self.app.request("POST", self.app.s("/actions"), {"actions": [{
            "type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": TAB},
                                                         {"type": "keyUp", "value": TAB}]}]})

    def focus_round(self, view, problems):
        """Tabs from the top of the view until the focus leaves the page or comes round again."""
        self.app.script("document.activeElement?.blur()")
        stops = 0
        for _ in range(MOST_STOPS):
            self.press_tab()
            found = self.app.async_script(FOCUSED)
            if not found or found["seen"] > 1:
                break
            stops += 1
            problems.extend(f"{view}: focus on {found['what']}: {problem}" for problem in found["problems"])
        self.app.script("document.querySelectorAll('[data-focus-seen]').forEach((e) => delete e.dataset.focusSeen)")
        return stops

    def check_walk(self, width, height):
        self.app.request("POST", self.app.s("/window/rect"), {"width": width, "height": height})
        self.app.wait_for(f"return innerWidth === {width} && innerHeight === {height}")
        problems, stops = [], {}

        def visit(view):
            for found in self.app.script("return window.layoutProbes.sidewaysOverflow()"):
                problems.append(f"{view}: {found['what']} {found['detail']}")
            stops[view] = self.focus_round(view, problems)

        self.walk(visit)
        # Each view has its sidebar and title bar controls at least.
        self.assertTrue(all(count >= 5 for count in stops.values()), stops)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_at_the_opening_size(self):
        self.check_walk(1320, 920)

    def test_at_the_smallest_size(self):
        self.check_walk(1024, 760)
