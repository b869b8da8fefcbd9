"""Web-process recovery: a web process that dies is replaced and the page reloads once; one that
dies again right away ends the program with the fixed failure text, never a reload loop or a
blank window."""
import os
import signal
import time

from harness import Desktop, DesktopTestCase, UserHome
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)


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


class WebProcessTest(DesktopTestCase):
    """A dead web process ends the WebDriver session, so the page's first call into the host
    after each load (printed by test builds with CORVANE_TRACE_READY) tells that it runs."""

    def setUp(self):
        self.home = UserHome()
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
