"""End-to-end tests of the desktop program: the real executable with its real WebKitGTK
webview under Xvfb, driven through WebKitWebDriver (W3C WebDriver over HTTP).

Usage: desktop_test.py --exe EXE --wm TINY_WM --pointer POINTER --page-dir DIR [unittest args]
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
OPTS = None
DISPLAY = None
WINDOW_MANAGER = None
_processes = []


def display_taken(n):
    """A display whose lock names a running server. A run that was killed leaves its lock
    behind; the next X server takes such a display over."""
    try:
        with open(f"/tmp/.X{n}-lock") as f:
            os.kill(int(f.read().strip()), 0)
        return True
    except (FileNotFoundError, ValueError, ProcessLookupError):
        return False
    except OSError:
        return True


def free_display():
    for n in range(91, 96):
        if not display_taken(n):
            return f":{n}"
    raise RuntimeError("no free X display between :91 and :95")


def x_server_answers(display):
    """The server's socket takes connections (a socket left by a killed run does not)."""
    import socket
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(f"/tmp/.X11-unix/X{display[1:]}")
            return True
        except OSError:
            return False


def setUpModule():
    global DISPLAY, WINDOW_MANAGER
    DISPLAY = free_display()
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _processes.append(xvfb)
    for _ in range(200):
        if x_server_answers(DISPLAY):
            break
        time.sleep(0.05)
    wm = subprocess.Popen([OPTS.wm], env={**os.environ, "DISPLAY": DISPLAY}, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    _processes.append(wm)
    if wm.stdout.readline().strip() != "tiny_wm ready":
        raise RuntimeError("the test window manager did not start")
    WINDOW_MANAGER = wm


def tearDownModule():
    for process in reversed(_processes):
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()


def free_port():
    import socket
    for port in range(19040, 19099):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port in 19040-19098")


class UserHome:
    """A throw-away home with its own XDG folders, so nothing touches the real user's files."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="corvane-e2e-")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": DISPLAY,
            "HOME": self.root,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "LANG": "C.UTF-8",
        }
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.vault = os.path.join(self.env["XDG_DATA_HOME"], "CorvaneDesktop", "session_vault.json")

    def install_fake_browser(self):
        """Makes record_url.sh the default handler of http and https addresses."""
        log = os.path.join(self.root, "browser.log")
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                    f"Exec={HERE}/record_url.sh {log} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                    "x-scheme-handler/https=fake-browser.desktop\n")
        return log

    def remove(self):
        if os.environ.get("CORVANE_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
            return
        # A program that is still shutting down may write one last file; sweep twice.
        for _ in range(2):
            shutil.rmtree(self.root, ignore_errors=True)
            time.sleep(0.5)
        shutil.rmtree(self.root, ignore_errors=True)


class Desktop:
    """One run of the program, started and driven by WebKitWebDriver."""

    def __init__(self, home):
        self.home = home
        self.status_file = os.path.join(home.root, f"exit-status-{time.monotonic_ns()}")
        self.port = free_port()
        self.log = open(os.path.join(home.root, "webdriver.log"), "ab")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=home.env, cwd=home.root,
                                       stdout=self.log, stderr=self.log)
        self.base = f"http://127.0.0.1:{self.port}"
        for _ in range(100):
            try:
                urllib.request.urlopen(self.base + "/status", timeout=1)
                break
            except Exception:
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": os.path.join(HERE, "record_exit.sh"),
            "args": [self.status_file, OPTS.exe, "--automation"]}}}}
        try:
            session = self.request("POST", "/session", caps)
            self.session = session["sessionId"]
            self.wait_for("return document.readyState === 'complete' && !!window.__CORVANE_HOST__")
        except BaseException:
            self.driver.kill()
            self.driver.wait()
            self.log.close()
            raise

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"WebDriver {method} {path}: {error.read().decode()}") from None

    def s(self, path):
        return f"/session/{self.session}{path}"

    def script(self, source, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.request("POST", self.s("/execute/async"), {"script": source, "args": list(args)})

    def invoke(self, command, args=None):
        """The page's own view of a bridge call: {ok, value} or {ok: false, error, errorType}."""
        return self.async_script(
            "const [command, args, done] = arguments;"
            "window.__CORVANE_HOST__.invoke(command, args).then("
            "  (value) => done({ok: true, value: value === undefined ? '<undefined>' : value, json: JSON.stringify(value)}),"
            "  (error) => done({ok: false, error: typeof error === 'string' ? error : String(error), errorType: typeof error}))",
            command, {} if args is None else args)

    def wait_for(self, source, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.script(source):
                    return
            except AssertionError:
                pass
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for: {source}")

    def close_from_page(self):
        """Sends close_window from the page and answers the program's exit status."""
        try:
            self.async_script("const done = arguments[0];"
                              "window.__CORVANE_HOST__.invoke('close_window', {}).then(() => done(true))")
        except AssertionError:
            pass  # the window may go before the driver hears back
        return self.exit_status()

    def exit_status(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.1)
        return None

    def end(self):
        try:
            self.request("DELETE", self.s(""))
        except Exception:
            pass
        status = self.exit_status(10)
        self.driver.terminate()
        try:
            self.driver.wait(5)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()
        self.log.close()
        return status


def x_window_id():
    """The program's top-level window (not GDK's hidden leader window)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env={**os.environ, "DISPLAY": DISPLAY},
                          capture_output=True, text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "Corvane Desktop": \("corvane-desktop" "Corvane-desktop"\)\s+(\d+)x(\d+)',
                         line)
        if match and int(match.group(2)) > 10:
            return match.group(1)
    raise AssertionError("the program's window was not found:\n" + tree)


def xprop(window, *props):
    return subprocess.run(["xprop", "-id", window, *props], env={**os.environ, "DISPLAY": DISPLAY},
                          capture_output=True, text=True).stdout


class DesktopTestCase(unittest.TestCase):
    def setUp(self):
        self.home = UserHome()
        self.addCleanup(self.home.remove)
        self.app = Desktop(self.home)

    def tearDown(self):
        if self.app:
            self.app.end()

    def read_vault(self):
        with open(self.home.vault, encoding="utf-8") as f:
            return f.read()

    def write_vault(self, text):
        os.makedirs(os.path.dirname(self.home.vault), exist_ok=True)
        with open(self.home.vault, "w") as f:
            f.write(text)

    def assertRejects(self, outcome, text):
        self.assertFalse(outcome["ok"], outcome)
        self.assertEqual(outcome["errorType"], "string")
        self.assertEqual(outcome["error"], text)


class WindowTest(DesktopTestCase):
    def test_size_minimum_size_and_no_decorations(self):
        self.assertEqual(self.app.script("return [innerWidth, innerHeight]"), [1320, 920])
        window = x_window_id()
        hints = xprop(window, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "WM_CLASS", "_NET_WM_NAME")
        self.assertIn("program specified minimum size: 1024 by 760", hints)
        # Motif hints: flags, functions, decorations (0: none), …
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = ([^,\s]+), ([^,\s]+), ([^,\s]+)", hints)
        self.assertIsNotNone(motif, hints)
        self.assertEqual(int(motif.group(3), 0), 0, hints)
        self.assertIn('"Corvane Desktop"', hints)

        # Asking for less than the minimum gets the minimum.
        rect = self.app.request("POST", self.app.s("/window/rect"), {"width": 700, "height": 500})
        self.assertGreaterEqual(rect["width"], 1024)
        self.assertGreaterEqual(rect["height"], 760)
        self.app.wait_for("return innerWidth === 1024 && innerHeight === 760")

    def test_maximize_restore_minimize_and_close(self):
        app = self.app
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe"), {"ok": True, "value": False, "json": "false"})
        self.assertEqual(app.invoke("toggle_maximize_window")["value"], True)
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], True)
        app.wait_for("return innerWidth === 1600 && innerHeight === 1200")
        self.assertEqual(app.invoke("toggle_maximize_window")["value"], False)
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], False)
        app.wait_for("return innerWidth === 1320 && innerHeight === 920")

        window = x_window_id()
        self.assertEqual(app.invoke("minimize_window"), {"ok": True, "value": None, "json": "null"})
        deadline = time.monotonic() + 5
        while "Iconic" not in xprop(window, "WM_STATE") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("Iconic", xprop(window, "WM_STATE"))

        # close_window ends the program with status 0.
        self.assertEqual(app.close_from_page(), 0)

    def test_quick_toggles_act_in_order_without_blocking_other_calls(self):
        # Two toggles sent before the first is answered: the second restores what the first
        # maximized, each answers its own result, and a call sent behind them is not held up.
        # The window manager is held still meanwhile, so the toggles cannot be answered before
        # the probe whatever the load; it is let go well within the host's wait for it.
        os.kill(WINDOW_MANAGER.pid, signal.SIGSTOP)
        try:
            probe = self.app.async_script(
                "const done = arguments[0], host = window.__CORVANE_HOST__;"
                "const state = window.__toggles = {answers: [], order: []};"
                "const call = (name) => host.invoke(name, {}).then((value) => { state.order.push(name); return value; });"
                "Promise.all([call('toggle_maximize_window'), call('toggle_maximize_window')])"
                "  .then((answers) => { state.answers = answers; }, (error) => { state.error = String(error); });"
                "host.invoke('toggle_maximize_window_state_probe', {})"
                "  .then((value) => done({value, before: [...state.order]}), (error) => done({error: String(error)}));")
        finally:
            os.kill(WINDOW_MANAGER.pid, signal.SIGCONT)
        # The probe answers the state once the waiting toggles are done, while they still wait.
        self.assertEqual(probe, {"value": False, "before": []})
        self.app.wait_for("return window.__toggles.order.length === 2")
        outcome = self.app.script("return window.__toggles")
        self.assertEqual(outcome["answers"], [True, False], outcome)
        self.assertEqual(self.app.invoke("toggle_maximize_window_state_probe")["value"], False)
        self.app.wait_for("return innerWidth === 1320 && innerHeight === 920")
        window = x_window_id()
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", xprop(window, "_NET_WM_STATE"))

    def test_double_click_on_the_drag_region_toggles_maximize(self):
        app = self.app
        # A marked strip with an unmarked child, and one switched off.
        app.script("""
            const strip = document.createElement('div');
            strip.id = 'strip';
            strip.setAttribute('data-drag-region', '');
            strip.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:60px;z-index:99999;background:#123';
            const child = document.createElement('span');
            child.id = 'child';
            child.textContent = 'label';
            child.style.cssText = 'position:absolute;left:400px;top:10px;width:100px;height:30px';
            strip.appendChild(child);
            const off = document.createElement('div');
            off.id = 'off';
            off.setAttribute('data-drag-region', 'false');
            off.style.cssText = 'position:fixed;left:0;top:100px;width:200px;height:60px;z-index:99999';
            document.body.append(strip, off);
        """)

        def double_click(element_id):
            element = app.request("POST", app.s("/element"), {"using": "css selector", "value": f"#{element_id}"})
            origin = {"element-6066-11e4-a52e-4f735466cecf": list(element.values())[0]}
            app.request("POST", app.s("/actions"), {"actions": [{"type": "pointer", "id": "mouse",
                "parameters": {"pointerType": "mouse"}, "actions": [
                    {"type": "pointerMove", "origin": origin, "x": 0, "y": 0, "duration": 0},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                    {"type": "pause", "duration": 600}]}]})

        double_click("child")
        double_click("off")
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], False)
        double_click("strip")
        deadline = time.monotonic() + 5
        while app.invoke("toggle_maximize_window_state_probe")["value"] is not True and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], True)
        # The toggle command then restores it.
        self.assertEqual(app.invoke("toggle_maximize_window")["value"], False)

    def test_dragging_moves_the_window_and_the_edge_resizes_it(self):
        app = self.app
        app.script("""
            const strip = document.createElement('div');
            strip.setAttribute('data-drag-region', '');
            strip.style.cssText = 'position:fixed;left:100px;top:100px;width:600px;height:80px;z-index:99999;background:#123';
            const child = document.createElement('span');
            child.style.cssText = 'position:absolute;left:400px;top:10px;width:150px;height:50px;background:#456';
            strip.appendChild(child);
            document.body.append(strip);
        """)

        def rect():
            return app.request("GET", app.s("/window/rect"))

        def drag(x1, y1, x2, y2):
            subprocess.run([OPTS.pointer, "drag", *(str(int(v)) for v in (x1, y1, x2, y2))],
                           env={**os.environ, "DISPLAY": DISPLAY}, check=True)
            time.sleep(0.5)

        start = rect()
        # A press on the unmarked child does not move the window.
        drag(start["x"] + 100 + 450, start["y"] + 100 + 30, start["x"] + 650, start["y"] + 230)
        self.assertEqual((rect()["x"], rect()["y"]), (start["x"], start["y"]))

        drag(start["x"] + 200, start["y"] + 140, start["x"] + 320, start["y"] + 230)
        moved = rect()
        self.assertEqual((moved["x"] - start["x"], moved["y"] - start["y"]), (120, 90))
        self.assertEqual((moved["width"], moved["height"]), (1320, 920))

        # The bottom-right corner band resizes.
        drag(moved["x"] + 1318, moved["y"] + 918, moved["x"] + 1318 - 200, moved["y"] + 918 - 100)
        resized = rect()
        self.assertEqual((resized["width"], resized["height"]), (1120, 820))
        app.wait_for("return innerWidth === 1120 && innerHeight === 820")

    def test_ending_the_session_closes_the_program_cleanly(self):
        status = self.app.end()
        self.app = None
        self.assertEqual(status, 0)


def program_processes(home):
    """The program's process under `home` and its WebKit children, as {name: (pid, environment entries)}."""
    exe = os.path.realpath(OPTS.exe)
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            path = os.path.realpath(f"/proc/{pid}/exe")
        except OSError:
            continue
        if f"HOME={home.root}".encode() not in env:
            continue
        name = "program" if path == exe else os.path.basename(path)
        found[name] = (int(pid), env)
    return found


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


class ProcessTest(DesktopTestCase):
    def test_only_the_web_process_loads_the_gl_driver_and_only_for_egl(self):
        # The program's own process draws nothing with OpenGL; the web process needs EGL, and
        # neither needs GDK's GLX probe.
        processes = program_processes(self.home)
        self.assertIn("program", processes)
        self.assertIn("WebKitWebProcess", processes)
        program, _ = processes["program"]
        web, web_env = processes["WebKitWebProcess"]
        self.assertFalse({"libEGL_mesa.so.0.0.0", "libGLX_mesa.so.0.0.0"} & mapped_libraries(program))
        self.assertIn("libEGL_mesa.so.0.0.0", mapped_libraries(web))
        self.assertNotIn("libGLX_mesa.so.0.0.0", mapped_libraries(web))
        self.assertIn(b"GDK_GL=disable", web_env)
        self.assertFalse([entry for entry in web_env if entry.startswith(b"__EGL_VENDOR_LIBRARY_FILENAMES=")])


class SilentServer:
    """Takes connections and never answers: a download that stalls."""

    def __init__(self, port=0):
        import socket
        import threading
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        try:
            while True:
                self.connections.append(self.listener.accept()[0])
        except OSError:
            pass

    def close(self):
        import socket
        # A close alone leaves the port taken while the thread still waits in accept().
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for connection in self.connections:
            connection.close()


class UpdaterShutdownTest(DesktopTestCase):
    def test_closing_the_window_during_a_stalled_install_exits_cleanly(self):
        server = SilentServer()
        self.addCleanup(server.close)
        app = self.app
        settings = {"feed_url": f"https://127.0.0.1:{server.port}/api/desktop/latest.json",
                    "pubkey": "RWQTYV3pOmFz8TV/hR8OQz7mbWmCbQTHB8VQ28RsX4wpszU9xw9R2mzd"}
        self.assertTrue(app.invoke("save_desktop_updater_settings", {"payload": settings})["ok"])
        app.script("window.__CORVANE_HOST__.invoke('install_desktop_update', {}); return true")
        deadline = time.monotonic() + 10
        while not server.connections and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(server.connections, "the install never reached the server")

        # The worker is stuck in the transfer when the window goes; it is stopped, what it
        # posts late is dropped, and the program ends normally.
        self.assertEqual(app.close_from_page(), 0)


class VaultCommandsTest(DesktopTestCase):
    EMPTY = {"token": "", "device_id": "", "entitlement_jwt": "", "public_key_pem": "", "account_snapshot": None}

    def test_load_save_and_clear_through_the_bridge(self):
        app = self.app
        loaded = app.invoke("load_session_vault")
        self.assertEqual(loaded["value"], self.EMPTY)
        self.assertTrue(os.path.isdir(os.path.dirname(self.home.vault)))
        self.assertFalse(os.path.exists(self.home.vault))

        payload = {"token": "bearer-abc.def_123", "device_id": "dev_0123456789abcdef0123456789abcdef",
                   "entitlement_jwt": "e.j.w", "public_key_pem": "-----BEGIN PUBLIC KEY-----\nMII\n-----END PUBLIC KEY-----",
                   "account_snapshot": {"id": "u1", "email": "a@example.com", "display_name": "Ada",
                                        "email_verified": True, "created_at": "2026-01-01T00:00:00Z",
                                        "zeta": [3, {"b": 1, "a": 2}]}}
        saved = app.invoke("save_session_vault", {"payload": payload})
        self.assertTrue(saved["ok"], saved)
        # Member order survives the round trip (JSON text compares order).
        self.assertEqual(saved["json"], json.dumps(payload, separators=(",", ":")))
        self.assertEqual(app.invoke("load_session_vault")["json"], saved["json"])

        text = self.read_vault()
        self.assertNotIn("bearer-abc.def_123", text)
        self.assertRegex(text, r'^\{\n  "token": "protected:v1:[A-Za-z0-9+/=]+",\n  "device_id": "dev_0123')
        self.assertTrue(text.endswith('\n  }\n}'))
        stored = json.loads(text)
        self.assertEqual(list(stored), ["token", "device_id", "entitlement_jwt", "public_key_pem", "account_snapshot"])
        self.assertEqual(stored["account_snapshot"], payload["account_snapshot"])

        partial = app.invoke("save_session_vault", {"payload": {"token": "t2", "device_id": "dev_1"}})
        self.assertIsNone(partial["value"]["account_snapshot"])

        cleared = app.invoke("clear_session_vault", {"preserveDeviceId": True})
        self.assertEqual(cleared["value"], {**self.EMPTY, "device_id": "dev_1"})
        self.assertEqual(json.loads(self.read_vault()), {**self.EMPTY, "device_id": "dev_1"})
        cleared = app.invoke("clear_session_vault", {"preserveDeviceId": False})
        self.assertEqual(cleared["value"], self.EMPTY)

    def test_rejections_are_plain_texts(self):
        app = self.app
        self.assertRejects(app.invoke("save_session_vault", {}),
                           "invalid args `payload` for command `save_session_vault`: "
                           "command save_session_vault missing required key payload")
        self.assertRejects(app.invoke("clear_session_vault", {"preserveDeviceId": "true"}),
                           "invalid args `preserveDeviceId` for command `clear_session_vault`: "
                           "invalid type: string \"true\", expected a boolean")
        self.assertRejects(app.invoke("no_such_command"), "Command no_such_command not found")

        self.write_vault('{\n  "token": null\n}')
        self.assertRejects(app.invoke("load_session_vault"), "invalid type: null, expected a string at line 2 column 15")
        self.write_vault('{"device_id": "dev_x", oops')
        cleared = app.invoke("clear_session_vault", {"preserveDeviceId": True})
        self.assertEqual(cleared["value"], self.EMPTY)
        self.assertTrue(app.invoke("load_session_vault")["ok"])


class PageTest(DesktopTestCase):
    def test_page_store_serves_the_build_byte_for_byte_with_the_policy(self):
        app = self.app
        result = app.async_script("""
            const done = arguments[0];
            (async () => {
              const answer = async (path) => {
                const response = await fetch(path);
                const bytes = new Uint8Array(await response.arrayBuffer());
                const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
                return {status: response.status, type: response.headers.get('Content-Type'),
                        csp: response.headers.get('Content-Security-Policy'),
                        sha: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')};
              };
              const script = document.querySelector('script[type=module]').getAttribute('src');
              const style = document.querySelector('link[rel=stylesheet]');
              const clipboard = await navigator.clipboard.writeText('corvane').then(() => 'written', (e) => String(e));
              done({secure: isSecureContext, origin: location.origin, script, clipboard, root: await answer('/'),
                    route: await answer('/apps/some-section'), js: await answer(script),
                    css: style ? await answer(style.getAttribute('href')) : null});
            })().catch((e) => done({error: String(e)}));
        """)
        self.assertNotIn("error", result, result)
        self.assertTrue(result["secure"])
        # Script alone may not touch the clipboard; a click may write it (hardening_test.py).
        self.assertTrue(result["clipboard"].startswith("NotAllowedError"), result)
        self.assertEqual(result["origin"], "corvane://localhost")

        def sha(path):
            with open(os.path.join(OPTS.page_dir, path.lstrip("/")), "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()

        for key in ("root", "route"):
            self.assertEqual(result[key]["type"], "text/html")
            self.assertEqual(result[key]["sha"], sha("index.html"))
            self.assertTrue(result[key]["csp"].startswith("default-src 'self' asset: http://asset.localhost;"))
        self.assertEqual(result["js"]["type"], "text/javascript")
        self.assertEqual(result["js"]["sha"], sha(result["script"]))
        self.assertIsNone(result["js"]["csp"])
        if result["css"]:
            self.assertEqual(result["css"]["type"], "text/css")

        # The policy is in force: inline script does not run, the page's own eval does.
        ran = app.async_script("""
            const done = arguments[0];
            const tag = document.createElement('script');
            tag.textContent = 'window.__inlineRan = true';
            document.head.appendChild(tag);
            setTimeout(() => done({inline: window.__inlineRan === true}), 200);
        """)
        self.assertEqual(ran, {"inline": False})

    def test_page_storage_survives_a_restart(self):
        self.app.script("localStorage.setItem('corvane.desktop.test', 'kept')")
        self.assertEqual(self.app.end(), 0)
        self.app = Desktop(self.home)
        self.assertEqual(self.app.script("return localStorage.getItem('corvane.desktop.test')"), "kept")

    def test_downloads_go_to_the_download_folder_without_overwriting(self):
        for _ in range(2):
            self.app.script("""
                const link = document.createElement('a');
                link.href = URL.createObjectURL(new Blob(['id,total\\n1,2\\n'], {type: 'text/csv'}));
                link.download = '../invoices.csv';
                document.body.appendChild(link);
                link.click();
                link.remove();
            """)
            time.sleep(1)
        folder = os.path.join(self.home.root, "Downloads")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and sorted(os.listdir(folder) if os.path.isdir(folder) else []) != [
                "invoices (1).csv", "invoices.csv"]:
            time.sleep(0.2)
        self.assertEqual(sorted(os.listdir(folder)), ["invoices (1).csv", "invoices.csv"])
        with open(os.path.join(folder, "invoices (1).csv")) as f:
            self.assertEqual(f.read(), "id,total\n1,2\n")

    def test_other_origins_open_in_the_default_browser_never_in_the_app(self):
        self.app.end()
        log = self.home.install_fake_browser()
        self.app = Desktop(self.home)
        # A window the page opens on its own (here from a timer) reaches nothing.
        self.app.script("setTimeout(() => { window.__unasked = window.open('https://example.com/unasked'); }, 1500)")
        self.app.script("""
            const button = document.createElement('button');
            button.id = 'docs';
            button.textContent = 'docs';
            button.style.cssText = 'position:fixed;left:10px;top:340px;z-index:99999';
            button.onclick = () => { window.__docs = window.open('https://example.com/docs', '_blank'); };
            document.body.appendChild(button);
            const link = document.createElement('a');
            link.href = 'https://example.com/help';
            link.target = '_blank';
            link.textContent = 'help';
            link.id = 'help';
            link.style.cssText = 'position:fixed;left:10px;top:300px;z-index:99999';
            document.body.appendChild(link);
        """)
        for target in ("#docs", "#help"):
            element = self.app.request("POST", self.app.s("/element"), {"using": "css selector", "value": target})
            self.app.request("POST", self.app.s(f"/element/{list(element.values())[0]}/click"), {})
        self.assertTrue(self.app.script("return window.__docs === null"))
        self.app.script("location.href = 'https://example.com/elsewhere'")
        time.sleep(1.5)
        self.assertTrue(self.app.script("return window.__unasked === null"))
        self.assertEqual(self.app.script("return location.href"), "corvane://localhost/index.html")
        self.assertTrue(self.app.script("return !!window.__CORVANE_HOST__"))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists(log):
            time.sleep(0.2)
        time.sleep(0.5)
        with open(log) as f:
            opened_urls = f.read().split()
        self.assertIn("https://example.com/docs", opened_urls)
        self.assertIn("https://example.com/help", opened_urls)
        self.assertNotIn("https://example.com/unasked", opened_urls)


class ServiceTestCase(DesktopTestCase):
    """A desktop run beside a fresh dev service. The test build's page talks to the service origin
    host/test.sh gives it."""

    SERVICE_PORT = int(urllib.parse.urlsplit(os.environ.get("CORVANE_SERVICE_ORIGIN", "http://127.0.0.1:19087")).port or 19087)

    def setUp(self):
        repo = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
        self.service_log = tempfile.TemporaryFile()
        self.service = subprocess.Popen(
            ["node", "--import", "tsx", "devservice/src/main.ts", "--port", str(self.SERVICE_PORT), "--quiet",
             "--demo-password", "corvane-demo"], cwd=repo, stdout=self.service_log, stderr=self.service_log)
        self.addCleanup(self.stop_service)
        deadline = time.monotonic() + 30
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{self.SERVICE_PORT}/health", timeout=1)
                break
            except Exception:
                if time.monotonic() > deadline or self.service.poll() is not None:
                    self.service_log.seek(0)
                    raise RuntimeError("the dev service did not start: " + self.service_log.read().decode())
                time.sleep(0.2)
        super().setUp()

    def stop_service(self):
        self.service.terminate()
        self.service.wait(10)
        self.service_log.close()

    def find(self, xpath, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                element = self.app.request("POST", self.app.s("/element"), {"using": "xpath", "value": xpath})
                return list(element.values())[0]
            except AssertionError:
                if time.monotonic() > deadline:
                    raise AssertionError(f"not found: {xpath}; page text: "
                                         + str(self.app.script("return document.body.innerText")))
                time.sleep(0.2)

    def type_into(self, label, text, scope=""):
        field = self.find(f"{scope}//label[span[normalize-space()='{label}']]//input")
        self.app.request("POST", self.app.s(f"/element/{field}/value"), {"text": text})

    def click(self, xpath):
        element = self.find(xpath)
        # WebKit's driver does not scroll a control out from under the sticky header of the
        # content box before it clicks; bring it to the middle of its scroll box first.
        self.app.script("const node = document.evaluate(arguments[0], document, null,"
                        " XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"
                        "node?.scrollIntoView({block: 'center', inline: 'nearest'});", xpath)
        self.app.request("POST", self.app.s(f"/element/{element}/click"), {})

    def sign_in_as_demo(self):
        origin = self.app.script("return fetch('http://127.0.0.1:%d/health').then((r) => r.ok, () => false)"
                                 % self.SERVICE_PORT)
        if not origin:
            self.skipTest("this build's page does not talk to the test service; build it through host/test.sh")
        self.type_into("Email or username", "demo@corvane.test")
        self.type_into("Password", "corvane-demo")
        self.click("//button[normalize-space()='Sign in']")
        self.find("//button[normalize-space()='Sign out']")


class SessionRestoreTest(ServiceTestCase):
    """Signs in inside the desktop window against the dev service; a restart restores the session
    from the vault file."""

    def test_sign_in_then_restart_restores_the_session(self):
        self.sign_in_as_demo()

        with open(self.home.vault, encoding="utf-8") as f:
            stored = json.load(f)
        self.assertTrue(stored["token"].startswith("protected:v1:"), stored["token"])
        self.assertEqual(stored["account_snapshot"]["email"], "demo@corvane.test")
        self.assertRegex(stored["device_id"], r"^dev_[0-9a-f]{32}$")

        self.assertEqual(self.app.end(), 0)
        self.app = Desktop(self.home)
        self.find("//button[normalize-space()='Sign out']")
        self.assertEqual(self.app.script("return document.querySelectorAll('input[type=password]').length"), 0)


class StoreTest(ServiceTestCase):
    """The Store tab in the real window: connection secrets reach the webview's storage only
    sealed by the host, and the invoice export lands in the download folder."""

    STRIPE = "//article[.//strong[normalize-space()='Stripe']]"

    def open_store(self):
        self.click("//button[contains(@class,'nav-button')][.//*[normalize-space()='Apps']]")
        self.click("//button[.//*[normalize-space()='Nebula Launcher']]")
        self.click("//button[@role='tab'][normalize-space()='Store']")
        self.find(self.STRIPE)
        # The stored set is read (and unsealed by the host) before the fields can be edited.
        self.app.wait_for("const f = [...document.querySelectorAll('article input[type=password]')];"
                          "return f.length > 0 && f.every((i) => !i.disabled)")

    def notice(self, text):
        self.find(f"//*[@role='status'][contains(normalize-space(), \"{text}\")]")

    def test_a_saved_connection_leaves_no_secret_in_clear_on_disk(self):
        self.sign_in_as_demo()
        self.open_store()
        secret = "sk_live_DESKTOPSECRET%d" % time.monotonic_ns()
        hook = "whsec_DESKTOPHOOK%d" % time.monotonic_ns()
        self.click(f"{self.STRIPE}//input[@type='checkbox']")
        self.type_into("Publishable key", "pk_live_desktop", self.STRIPE)
        self.type_into("Secret key", secret, self.STRIPE)
        self.type_into("Webhook secret", hook, self.STRIPE)
        self.click(f"{self.STRIPE}//button[normalize-space()='Save connection']")
        self.notice("Stripe connection saved locally.")
        entry = json.loads(self.app.script(
            "return localStorage.getItem('corvane.desktop.store.connections.app_nebula')"))
        self.assertTrue(entry["stripe"]["secret_key"].startswith("corvane-protected:host:"), entry)
        self.assertTrue(entry["stripe"]["webhook_secret"].startswith("corvane-protected:host:"), entry)
        self.assertEqual(entry["stripe"]["public_key"], "pk_live_desktop")

        # Closing writes the webview's storage out; then no file anywhere under the home holds
        # either secret, in any of the encodings the webview's databases use.
        self.assertEqual(self.app.end(), 0)
        self.app = None
        encoded = lambda text: [text.encode("utf-8"), text.encode("utf-16-le")]
        holding_connection = []
        for folder, _, files in os.walk(self.home.root):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    data = f.read()
                for needle in encoded(secret) + encoded(hook):
                    self.assertNotIn(needle, data, path)
                if any(needle in data for needle in encoded("pk_live_desktop")):
                    holding_connection.append(path)
        # The scan looked where the connection really is.
        self.assertTrue(holding_connection, "the connection was not found in the webview's storage on disk")

        # The next run unseals it for the same user.
        self.app = Desktop(self.home)
        self.find("//button[normalize-space()='Sign out']")
        self.open_store()
        value = self.app.script(
            "return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value",
            f"{self.STRIPE}//label[span[normalize-space()='Secret key']]//input")
        self.assertEqual(value, secret)

    def test_invoice_export_is_saved_in_the_download_folder_without_overwriting(self):
        folder = os.path.join(self.home.root, "Downloads")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "app_nebula-invoices.csv"), "w") as f:
            f.write("an older export")
        self.sign_in_as_demo()
        self.open_store()
        for count in range(2):
            self.click("//button[normalize-space()='Export invoices']")
            self.notice("Invoice export downloaded.")
            want = sorted(["app_nebula-invoices.csv"] + [f"app_nebula-invoices ({n}).csv" for n in range(1, count + 2)])
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and sorted(os.listdir(folder)) != want:
                time.sleep(0.2)
            self.assertEqual(sorted(os.listdir(folder)), want)
        with open(os.path.join(folder, "app_nebula-invoices.csv")) as f:
            self.assertEqual(f.read(), "an older export")
        with open(os.path.join(folder, "app_nebula-invoices (1).csv"), newline="") as f:
            csv = f.read()
        self.assertTrue(csv.startswith('"invoice_number","order_id",'), csv[:200])
        self.assertIn('"NEB-2026-0001","ord_1001"', csv)
        self.assertTrue(csv.endswith("\r\n"))


class StartupTest(unittest.TestCase):
    def test_without_a_display_the_program_fails_with_the_message(self):
        home = UserHome()
        try:
            env = {k: v for k, v in home.env.items() if k != "DISPLAY"}
            run = subprocess.run([OPTS.exe], env=env, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(run.returncode, 0)
            self.assertTrue(run.stderr.startswith("error while running Corvane Desktop: "), run.stderr)
        finally:
            home.remove()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--pointer", required=True)
    OPTS, rest = parser.parse_known_args()
    OPTS.exe, OPTS.wm, OPTS.page_dir, OPTS.pointer = (
        os.path.abspath(p) for p in (OPTS.exe, OPTS.wm, OPTS.page_dir, OPTS.pointer))
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
