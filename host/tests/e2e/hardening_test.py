"""End to end: hostile input and a failing web engine against the real program in its real
WebKitGTK window under Xvfb. Reuses the desktop harness of desktop_test.py.

Usage: hardening_test.py --exe EXE --wm TINY_WM --pointer POINTER --page-dir DIR [unittest args]
"""
import argparse
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_test  # noqa: E402
from desktop_test import Desktop, DesktopTestCase  # noqa: E402

setUpModule = desktop_test.setUpModule
tearDownModule = desktop_test.tearDownModule

DEEP_REJECTION = "nested more than 128 levels deep"


def nested(depth):
    value = 1
    for _ in range(depth):
        value = [value]
    return value


def descendants_named(root_pid, name):
    """Processes called `name` started, directly or not, by `root_pid`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        parents[int(entry)] = (ppid, comm)
    found = []
    for pid, (_, comm) in parents.items():
        if not comm.startswith(name[:15]):
            continue
        ancestor = pid
        while ancestor in parents and ancestor != root_pid:
            ancestor = parents[ancestor][0]
        if ancestor == root_pid:
            found.append(pid)
    return found


class HostileInputTest(DesktopTestCase):
    def test_deeply_nested_calls_and_vault_files_are_refused_without_a_crash(self):
        app = self.app
        # Through the bridge: refused before anything copies it.
        outcome = app.invoke("save_session_vault", {"payload": {"account_snapshot": nested(200)}})
        self.assertRejects(outcome, f"The host bridge received a call that is {DEEP_REJECTION}.")
        self.assertTrue(app.invoke("load_session_vault")["ok"])

        # A vault file nested 60,000 levels deep: loading rejects, clearing still signs out.
        self.write_vault('{"device_id":"dev_1","account_snapshot":' + "[" * 60000 + "]" * 60000 + "}")
        loaded = app.invoke("load_session_vault")
        self.assertFalse(loaded["ok"], loaded)
        self.assertTrue(loaded["error"].startswith(DEEP_REJECTION + " at line 1 column "), loaded)
        cleared = app.invoke("clear_session_vault", {"preserveDeviceId": True})
        self.assertTrue(cleared["ok"], cleared)
        self.assertEqual(cleared["value"]["device_id"], "")
        self.assertTrue(app.invoke("load_session_vault")["ok"])


class WebviewTest(DesktopTestCase):
    def test_frames_never_load_and_every_document_gets_the_policy(self):
        app = self.app
        frames = app.async_script("""
            const done = arguments[0];
            const sources = ['/e2e-fixtures/frame.html', '/index.html',
                             'data:text/html,<p>frame</p>', 'https://example.com/'];
            const frames = sources.map((src) => {
              const frame = document.createElement('iframe');
              frame.src = src;
              document.body.appendChild(frame);
              return frame;
            });
            setTimeout(() => done(frames.map((frame) => {
              let text = null, host = null;
              try {
                text = frame.contentDocument && frame.contentDocument.body ? frame.contentDocument.body.textContent : null;
                host = !!frame.contentWindow.__CORVANE_HOST__;
              } catch (e) {
                text = 'cross-origin';
              }
              return {text, host};
            })), 1500);
        """)
        for frame in frames:
            self.assertIn(frame["text"], ("", None, "cross-origin"), frames)
            self.assertFalse(frame["host"], frames)
        self.assertTrue(app.invoke("load_session_vault")["ok"], "the page itself keeps its bridge")

        # An SVG of the page's own origin comes with the policy, so its inline script never runs.
        served = app.async_script("""
            const done = arguments[0];
            fetch('/e2e-fixtures/inline-script.svg').then(
              (r) => done({status: r.status, type: r.headers.get('Content-Type'),
                           csp: r.headers.get('Content-Security-Policy')}),
              (e) => done({error: String(e)}));
        """)
        self.assertEqual(served["type"], "image/svg+xml", served)
        self.assertTrue((served["csp"] or "").startswith("default-src 'self'"), served)
        app.script("location.href = '/e2e-fixtures/inline-script.svg'")
        app.wait_for("return location.pathname === '/e2e-fixtures/inline-script.svg' && "
                     "document.readyState === 'complete'")
        time.sleep(0.5)
        self.assertIsNone(app.script("return document.documentElement.getAttribute('data-script-ran')"))

    def test_the_page_can_write_the_clipboard_but_not_read_it(self):
        app = self.app
        app.script("""
            const button = document.createElement('button');
            button.id = 'copy';
            button.textContent = 'Copy';
            button.style.cssText = 'position:fixed;left:10px;top:300px;z-index:99999';
            button.onclick = () => navigator.clipboard.writeText('corvane-copied').then(
              () => { window.__copied = 'written'; }, (e) => { window.__copied = String(e); });
            document.body.appendChild(button);
        """)
        button = app.request("POST", app.s("/element"), {"using": "css selector", "value": "#copy"})
        app.request("POST", app.s(f"/element/{list(button.values())[0]}/click"), {})
        app.wait_for("return window.__copied !== undefined")
        self.assertEqual(app.script("return window.__copied"), "written")

        read = app.async_script("""
            const done = arguments[0];
            const field = document.createElement('textarea');
            document.body.appendChild(field);
            field.focus();
            const pasted = document.execCommand('paste');
            navigator.clipboard.readText().then((text) => done({pasted, field: field.value, text}),
                                                 (e) => done({pasted, field: field.value, error: String(e)}));
            setTimeout(() => done({pasted, field: field.value, pending: true}), 3000);
        """)
        self.assertFalse(read["pasted"], read)
        self.assertEqual(read["field"], "", read)
        self.assertNotIn("text", read, read)


class WebProcessTest(DesktopTestCase):
    """A dead web process ends the WebDriver session, so the page's first call into the host
    after each load (printed by test builds with CORVANE_TRACE_READY) tells that it runs."""

    def setUp(self):
        self.home = desktop_test.UserHome()
        self.addCleanup(self.home.remove)
        self.home.env["CORVANE_TRACE_READY"] = "1"
        self.app = Desktop(self.home)

    def log(self):
        with open(os.path.join(self.home.root, "webdriver.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_page_loads(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while self.log().count("corvane-ready ") < count and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.log().count("corvane-ready "), count, self.log())

    def kill_web_process(self):
        processes = descendants_named(self.app.driver.pid, "WebKitWebProcess")
        self.assertEqual(len(processes), 1, processes)
        os.kill(processes[0], signal.SIGKILL)
        return processes[0]

    def test_a_dead_web_process_reloads_the_page_once_then_the_program_ends(self):
        self.wait_for_page_loads(1)
        first = self.kill_web_process()
        # The page comes back by itself in a new web process and calls the host again.
        self.wait_for_page_loads(2)
        self.assertNotIn(first, descendants_named(self.app.driver.pid, "WebKitWebProcess"))
        self.assertIsNone(self.app.exit_status(0.5), "the program is still running")

        # Dying again right away: no reload loop, no blank window, the fixed failure text.
        self.kill_web_process()
        self.assertEqual(self.app.exit_status(30), 1)
        self.assertIn("error while running Corvane Desktop: the page's web process stopped again right after it "
                      "was reloaded\n", self.log())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--pointer", required=True)
    OPTS, rest = parser.parse_known_args()
    desktop_test.OPTS = argparse.Namespace(**{k: os.path.abspath(v) for k, v in vars(OPTS).items()})
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
