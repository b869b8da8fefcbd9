"""The window as a screen reader reads it: the test starts a session bus and the accessibility bus
(at-spi-bus-launcher), the program joins them, and in every view (the sign-in screen, every
sidebar section, every tab of an app in Apps, every Settings segment) the test reads the
accessible tree over AT-SPI. Every button, link, field, choice and tab there has a non-empty name,
and each field is named by its label alone.
"""
import importlib.util
import json
import os
import subprocess
import sys
import time

import harness
from harness import setUpModule as start_display, tearDownModule as stop_display
from walk_test import WalkTestCase

_bus = []
# pyatspi comes from Debian: the system's Python 3 has it where another one runs the tests.
READER_PYTHON = sys.executable if importlib.util.find_spec("pyatspi") else "/usr/bin/python3"


def setUpModule():
    start_display()
    env = {**os.environ, "DISPLAY": harness.DISPLAY}
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    _bus.append(daemon)
    address = daemon.stdout.readline().strip()
    if not address:
        raise RuntimeError("the session bus did not start")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    env.pop("NO_AT_BRIDGE", None)
    _bus.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    AccessibilityTest.program_env = {"DBUS_SESSION_BUS_ADDRESS": address}
    AccessibilityTest.bus_env = env


def tearDownModule():
    for process in reversed(_bus):
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
    stop_display()


# What the page shows of each field's label: aria-label, else the labelling elements' text, else
# the text of its <label>'s own caption (the first span) or the whole label.
FIELD_LABELS = """
const name = (field) => {
  if (field.getAttribute('aria-label')) return field.getAttribute('aria-label');
  const by = field.getAttribute('aria-labelledby');
  if (by) return by.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
  const label = field.labels?.[0];
  if (!label) return '';
  const own = label.cloneNode(true);
  own.querySelectorAll('input, select, textarea').forEach((e) => e.remove());
  return own.textContent;
};
return [...document.querySelectorAll("input:not([type=hidden]):not([type=checkbox]):not([type=radio]), select, textarea")]
  .filter((f) => f.getClientRects().length > 0)
  .map((f) => name(f).trim().replace(/\\s+/g, ' '));
"""


class AccessibilityTest(WalkTestCase):
    def tree(self):
        """The program's accessible nodes, [[role name, name]], once the page's document shows."""
        deadline = time.monotonic() + 20
        while True:
            read = subprocess.run([READER_PYTHON, os.path.join(harness.HERE, "atspi_tree.py")], env=self.bus_env,
                                  capture_output=True, text=True, timeout=60)
            nodes = json.loads(read.stdout) if read.returncode == 0 else []
            if any(role == "document web" for role, _ in nodes) or time.monotonic() > deadline:
                return nodes
            time.sleep(0.3)

    CONTROLS = {"push button": "button", "toggle button": "button", "link": "link", "entry": "field",
                "password text": "field", "spin button": "field", "combo box": "choice", "page tab": "tab"}
    # A date field shows a spin button for each of its parts; those are named after the part.
    FIELDS = {"entry", "password text", "combo box"}

    def check_view(self, view, problems, counts):
        nodes = self.tree()
        if not any(role == "document web" for role, _ in nodes):
            problems.append(f"{view}: no web document in the accessible tree ({len(nodes)} nodes)")
            return
        labels = self.app.script(FIELD_LABELS)
        for role, name in nodes:
            kind = self.CONTROLS.get(role)
            if not kind:
                continue
            counts[kind] = counts.get(kind, 0) + 1
            if not name:
                problems.append(f"{view}: a {role} has no name")
            elif role in self.FIELDS and name not in labels:
                problems.append(f"{view}: the {role} named {name!r} is not named by its label (labels: {labels})")

    def test_every_control_in_every_view_has_a_role_and_a_name(self):
        problems, counts = [], {}
        self.check_view("sign-in", problems, counts)
        self.walk(lambda view: self.check_view(view, problems, counts))
        for kind in ("button", "field", "tab"):
            self.assertGreater(counts.get(kind, 0), 0, counts)
        self.assertEqual(problems, [], "\n".join(problems))
