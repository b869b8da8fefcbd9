"""End to end: the window's first frames, recorded from the X screen as they appear, from the
moment the window is mapped until the page has painted and taken over.

The program starts with a stored session while the service never answers, so the page stays on
its first view ("Loading your desktop session…") and every frame, the host's and the page's,
should show the same thing in the same place.

Besides the harness's programs it needs CORVANE_E2E_FRAME_WATCH (ctest sets it). With
CORVANE_E2E_KEEP_FRAMES=DIR it writes the pictures of each start there as PNG files named by their
time from the window's first frame and by who drew them (the host or the page), for the start-up
results.
"""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest
import zlib

import harness
from harness import Desktop, ServiceTestCase, SilentServer, UserHome
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)
from web_process_test import descendants_named

FRAME_WATCH = harness._program("CORVANE_E2E_FRAME_WATCH")
KEEP_FRAMES = harness._program("CORVANE_E2E_KEEP_FRAMES") or None

THEME = os.path.join(harness.ROOT, "page", "theme", "index.css")


def theme_color(token):
    with open(THEME, encoding="utf-8") as f:
        match = re.search(r"\n\s*--%s:\s*#([0-9a-fA-F]{6});" % re.escape(token), f.read())
    assert match, f"--{token} is not a #rrggbb colour in {THEME}"
    return tuple(int(match.group(1)[i:i + 2], 16) for i in (0, 2, 4))


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


class Frame:
    """One picture of the window as the screen showed it."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header = re.match(rb"P6\n# t=(\d+) x=(-?\d+) y=(-?\d+)\n(\d+) (\d+)\n255\n", data)
        self.path = path
        self.time = int(header.group(1))
        self.width, self.height = int(header.group(4)), int(header.group(5))
        self.pixels = data[header.end():]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def points(self, box, step):
        x0, y0, x1, y1 = box
        for y in range(max(0, y0), min(self.height, y1), step):
            for x in range(max(0, x0), min(self.width, x1), step):
                yield x, y


class FrameRecording:
    """frame_watch, writing every new picture of the program's window into a folder."""

    def __init__(self, home):
        self.folder = os.path.join(home.root, f"frames-{time.monotonic_ns()}")
        os.makedirs(self.folder)
        self.process = subprocess.Popen([FRAME_WATCH, "corvane-desktop", self.folder, "4"],
                                        env={**os.environ, "DISPLAY": harness.DISPLAY},
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "frame_watch ready":
            raise RuntimeError("frame_watch did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(10)
        return [Frame(os.path.join(self.folder, name)) for name in sorted(os.listdir(self.folder))]


def start_silent_service(port):
    """Takes the page's requests on the test service's port and never answers them: the page
    stays on "Loading your desktop session…". The port is the one the test build's page is built
    with; a service test that has just ended may still hold it for a moment."""
    deadline = time.monotonic() + 60
    while True:
        try:
            return SilentServer(port)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)


def write_png(path, frame):
    import struct
    rows = b"".join(b"\0" + frame.pixels[y * frame.width * 3:(y + 1) * frame.width * 3] for y in range(frame.height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", frame.width, frame.height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def park_pointer():
    """Out of the window: no hover look on the page's card or buttons."""
    subprocess.run([harness.OPTS.pointer, "drag", "1590", "1190", "1590", "1190"],
                   env={**os.environ, "DISPLAY": harness.DISPLAY}, check=True)


class FirstFrameTestCase(unittest.TestCase):
    BG = theme_color("bg")
    PAGE_TOP = theme_color("page-top")
    TITLEBAR = 56
    CARD = (560, 220)
    # The lightest the page's background gets (its gradient's top), and what a frame may add to
    # it where only the background shows.
    TOLERANCE = 6

    def setUp(self):
        self.home = UserHome()
        self.addCleanup(self.home.remove)
        self.home.env["CORVANE_TRACE_READY"] = "1"
        # A stored session whose account the page cannot check by itself: it asks "/me".
        os.makedirs(os.path.dirname(self.home.vault))
        with open(self.home.vault, "w") as f:
            f.write('{"token": "tok_first_frame", "device_id": "dev_0123456789abcdef0123456789abcdef", '
                    '"entitlement_jwt": "", "public_key_pem": "", "account_snapshot": null}')
        park_pointer()
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.end()

    def start(self, silent_service=True):
        if silent_service:
            self.service = start_silent_service(ServiceTestCase.SERVICE_PORT)
            self.addCleanup(self.service.close)
        self.recording = FrameRecording(self.home)
        self.app = Desktop(self.home)

    def log(self):
        with open(os.path.join(self.home.root, "webdriver.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def took_over(self, count, timeout=20):
        """When the page had painted and the host's frame gave way, each time so far."""
        deadline = time.monotonic() + timeout
        while len(re.findall(r"corvane-page-painted (\d+)", self.log())) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        times = [int(t) for t in re.findall(r"corvane-page-painted (\d+)", self.log())]
        self.assertEqual(len(times), count, self.log())
        return times

    def still_loading(self):
        """The page has not left its first view: the session check is still waiting for the service.
        A build whose page talks to another service may get an answer, and then there is nothing to
        compare with."""
        if "Loading your desktop session…" not in self.app.script("return document.body.innerText"):
            self.skipTest("this build's page does not talk to the test service; build it through host/test.sh")

    def background_points(self, frame):
        """Where only the page's background shows: below the title bar's shadow, clear of the card's."""
        w, h = frame.width, frame.height
        card_x, card_y = (w - self.CARD[0]) // 2, self.TITLEBAR + (h - self.TITLEBAR - self.CARD[1]) // 2
        margin = 100
        for x, y in frame.points((0, self.TITLEBAR + 70, w, h), 12):
            if card_x - margin <= x < card_x + self.CARD[0] + margin and card_y - margin <= y < card_y + self.CARD[1] + margin:
                continue
            yield x, y

    def assert_never_light(self, frames):
        limit = luminance(self.PAGE_TOP) + self.TOLERANCE
        for frame in frames:
            light = [(x, y, frame.at(x, y)) for x, y in self.background_points(frame)
                     if luminance(frame.at(x, y)) > limit]
            self.assertFalse(light, f"{frame.path}: lighter than the page's background at {light[:5]}")

    def text_zones(self, frame):
        """Where text is: the title bar's two lines, the window buttons' glyphs, the card's line."""
        w, h = frame.width, frame.height
        card_x, card_y = (w - self.CARD[0]) // 2, self.TITLEBAR + (h - self.TITLEBAR - self.CARD[1]) // 2
        zones = {"title": (36, 6, 320, 50),
                 "loading text": (card_x + 40, card_y + 90, card_x + self.CARD[0] - 40, card_y + self.CARD[1] - 90)}
        right = w - 15
        for name in ("close", "maximize", "minimize"):
            zones[name] = (right - 32, 16, right - 6, 42)
            right -= 46
        return zones

    def assert_same_picture(self, frame, reference):
        """The same picture but for the odd pixel: text may be set a little differently (its ink
        stays within a pixel or two), everything else alike to a few levels. A box that moved by
        a pixel, or a colour that changed, fails."""
        self.assertEqual((frame.width, frame.height), (reference.width, reference.height), frame.path)
        zones = self.text_zones(reference)
        for name, box in zones.items():
            got, want = self.ink(frame, box), self.ink(reference, box)
            self.assertTrue(want, f"no {name} in {reference.path}")
            self.assertTrue(got and all(abs(a - b) <= 2 for a, b in zip(got, want)),
                            f"the {name} of {frame.path} is at {got}, in {reference.path} at {want}")
        outside = lambda x, y: not any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in zones.values())
        far, count = [], 0
        for x, y in frame.points((0, 0, frame.width, frame.height), 2):
            if not outside(x, y):
                continue
            a, b = frame.at(x, y), reference.at(x, y)
            count += 1
            if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > 16:
                far.append((x, y, a, b))
        self.assertLess(len(far) / count, 0.0002, f"{frame.path} differs from {reference.path} at {far[:8]}")

    @staticmethod
    def ink(frame, box):
        """The bounding box of what is drawn light within `box`."""
        found = [(x, y) for x, y in frame.points(box, 1) if luminance(frame.at(x, y)) > 80]
        if not found:
            return None
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        return min(xs), min(ys), max(xs), max(ys)

    def keep(self, name, frames, took_over):
        if not KEEP_FRAMES or not frames:
            return
        folder = os.path.join(KEEP_FRAMES, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for frame in frames:
            by = "page" if frame.time >= took_over else "host"
            write_png(os.path.join(folder, f"{frame.time - frames[0].time:05d}ms-{by}.png"), frame)


class ColdStartTest(FirstFrameTestCase):
    def test_the_window_shows_the_program_from_its_first_frame_and_the_page_takes_over_in_place(self):
        self.start()
        took_over = self.took_over(1)[0]
        time.sleep(1)
        frames = self.recording.stop()
        self.still_loading()
        self.keep("cold-start", frames, took_over)
        self.assertGreaterEqual(len(frames), 2, "no frame before the page's")
        native = [f for f in frames if f.time < took_over]
        page = [f for f in frames if f.time >= took_over]
        self.assertTrue(native, "the host's first frame was never on the screen")
        self.assertTrue(page, "the page's frame was never on the screen")

        self.assert_never_light(frames)
        # The first frame on the screen already shows the page's first view, and nothing moves or
        # changes colour from one frame to the next while the page takes over.
        final = frames[-1]
        for frame in frames:
            self.assert_same_picture(frame, final)


    def test_a_document_without_a_background_of_its_own_shows_the_theme_s(self):
        # What the web view shows where a document paints nothing: never the engine's white.
        self.start(silent_service=False)
        self.took_over(1)
        self.recording.stop()
        self.app.script("location.href = '/e2e-fixtures/frame.html'")
        self.app.wait_for("return location.pathname === '/e2e-fixtures/frame.html' && document.readyState === 'complete'")
        time.sleep(0.5)
        self.recording = FrameRecording(self.home)
        time.sleep(0.5)
        frame = self.recording.stop()[-1]
        for x, y in ((600, 400), (1300, 900), (10, 600)):
            self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(frame.at(x, y), self.BG)),
                            f"{frame.at(x, y)} at {x},{y}, not the theme's background {self.BG}")


class ResizedRestartTest(FirstFrameTestCase):
    def test_at_the_smallest_size_and_after_the_web_process_died(self):
        self.start()
        self.took_over(1)
        self.still_loading()
        self.recording.stop()
        rect = self.app.request("POST", self.app.s("/window/rect"), {"width": 1024, "height": 760})
        self.assertEqual((rect["width"], rect["height"]), (1024, 760))
        self.app.wait_for("return innerWidth === 1024 && innerHeight === 760")
        time.sleep(0.5)

        # The page's web process dies: the host's frame covers the window until the page, loaded
        # again, has painted.
        self.recording = FrameRecording(self.home)
        processes = descendants_named(self.app.driver.pid, "WebKitWebProcess")
        self.assertEqual(len(processes), 1, processes)
        os.kill(processes[0], signal.SIGKILL)
        took_over = self.took_over(2)[1]
        time.sleep(1)
        frames = self.recording.stop()
        self.keep("web-process-restart-1024x760", frames, took_over)
        self.assertTrue(frames)
        self.assert_never_light(frames)
        final = frames[-1]
        self.assertEqual((final.width, final.height), (1024, 760))
        for frame in frames:
            self.assert_same_picture(frame, final)


class FirstFrameControlsTest(FirstFrameTestCase):
    """The host's frame stays (a test-build switch) so its buttons and drag region can be used."""

    def setUp(self):
        super().setUp()
        self.home.env["CORVANE_TEST_KEEP_FIRST_FRAME"] = "1"

    def pointer_drag(self, x1, y1, x2, y2):
        subprocess.run([harness.OPTS.pointer, "drag", *(str(int(v)) for v in (x1, y1, x2, y2))],
                       env={**os.environ, "DISPLAY": harness.DISPLAY}, check=True)
        time.sleep(0.5)

    def test_drag_moves_the_window_and_close_ends_the_program(self):
        self.start()
        rect = lambda: self.app.request("GET", self.app.s("/window/rect"))
        start = rect()
        # The name in the title bar is part of the host's drag region.
        self.pointer_drag(start["x"] + 300, start["y"] + 28, start["x"] + 420, start["y"] + 118)
        moved = rect()
        self.assertEqual((moved["x"] - start["x"], moved["y"] - start["y"]), (120, 90))
        # A press on the maximize button that ends outside it does nothing; a click maximizes.
        maximize = (moved["x"] + 1320 - 15 - 38 - 8 - 19, moved["y"] + 28)
        self.pointer_drag(*maximize, maximize[0], maximize[1] + 200)
        self.assertEqual(self.app.invoke("toggle_maximize_window_state_probe")["value"], False)
        self.pointer_drag(*maximize, *maximize)
        deadline = time.monotonic() + 5
        while self.app.invoke("toggle_maximize_window_state_probe")["value"] is not True and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.app.invoke("toggle_maximize_window_state_probe")["value"], True)
        # Maximized, the close button is at the screen's right edge.
        self.app.wait_for("return innerWidth === 1600")
        self.pointer_drag(1600 - 15 - 19, 28, 1600 - 15 - 19, 28)
        self.assertEqual(self.app.exit_status(20), 0)
        self.recording.stop()

