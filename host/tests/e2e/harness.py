"""The desktop test harness: the real program with its real WebKitGTK webview under Xvfb, driven
through WebKitWebDriver (W3C WebDriver over HTTP), with a tiny window manager written for these
tests. Each *_test.py file beside it covers one concern and uses it as its module fixture:

    from harness import DesktopTestCase, setUpModule, tearDownModule

The programs come from the environment (ctest sets them; see host/tests/CMakeLists.txt):
CORVANE_E2E_EXE, CORVANE_E2E_WM, CORVANE_E2E_POINTER and CORVANE_E2E_PAGE_DIR (the page build the
executable embeds). To run one file by hand, from this folder:

    CORVANE_E2E_EXE=… CORVANE_E2E_WM=… python3 -m unittest -v window_test

Also the one place the tests and tools find a free X display (start_xvfb) and a free port
(free_port): packaging/tests/release_test.py imports both, the benchmarks run this file (see the
end).
"""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))


def _program(variable):
    value = os.environ.get(variable, "")
    return os.path.abspath(value) if value else ""


OPTS = argparse.Namespace(exe=_program("CORVANE_E2E_EXE"), wm=_program("CORVANE_E2E_WM"),
                          pointer=_program("CORVANE_E2E_POINTER"), page_dir=_program("CORVANE_E2E_PAGE_DIR"))
DISPLAY = None
WINDOW_MANAGER = None
_processes = []


def xvfb_command(screen, display_fd):
    """Xvfb on a display number nobody uses: it picks the number itself and writes it to
    `display_fd` once it takes connections (-displayfd), so two runs never race for one and a
    lock left by a killed run does not stop it."""
    return ["Xvfb", "-displayfd", str(display_fd), "-screen", "0", screen, "-nolisten", "tcp"]


def start_xvfb(screen="1600x1200x24"):
    """Starts Xvfb (xvfb_command) and answers (process, ":N") once it takes connections."""
    read, write = os.pipe()
    try:
        xvfb = subprocess.Popen(xvfb_command(screen, write), pass_fds=(write,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    finally:
        os.close(write)
    with os.fdopen(read) as reported:
        number = reported.readline().strip()
    if not number.isdigit():
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now (the system picks it)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def setUpModule():
    global DISPLAY, WINDOW_MANAGER
    if not OPTS.exe or not OPTS.wm:
        raise RuntimeError("set CORVANE_E2E_EXE and CORVANE_E2E_WM (ctest does; see the harness's docstring)")
    xvfb, DISPLAY = start_xvfb()
    _processes.append(xvfb)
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

    def __init__(self, home, exe=None):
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
            "args": [self.status_file, exe or OPTS.exe, "--automation"]}}}}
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
    # More environment for the program (a session bus, say), on top of its throw-away home's.
    program_env = {}

    def setUp(self):
        self.home = UserHome()
        self.addCleanup(self.home.remove)
        self.home.env.update(self.program_env)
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
            self.fail(f"the page cannot reach the test service at http://127.0.0.1:{self.SERVICE_PORT}: this build's "
                      "page talks to another service origin (build it through host/test.sh), or the service "
                      "refuses the page's origin")
        self.type_into("Email or username", "demo@corvane.test")
        self.type_into("Password", "corvane-demo")
        self.click("//button[normalize-space()='Sign in']")
        self.find("//button[normalize-space()='Sign out']")


class StoreTestCase(ServiceTestCase):
    """The Store tab of the demo's first app, signed in."""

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


class SilentServer:
    """Takes connections and never answers: a download that stalls, or a service that never comes.
    It may take a given port, and frees it when closed."""

    def __init__(self, port=0):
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
        # A close alone leaves the port taken while the thread still waits in accept().
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for connection in self.connections:
            connection.close()


if __name__ == "__main__":
    # For the benchmarks (bench/startup/run.ts, bench/host-startup.sh):
    #   harness.py xvfb [SCREEN]  becomes Xvfb, which prints its display number once it is up
    #   harness.py port           prints a free port
    if sys.argv[1:2] == ["xvfb"]:
        command = xvfb_command(sys.argv[2] if len(sys.argv) > 2 else "1600x1200x24", 1)
        os.execvp(command[0], command)
    elif sys.argv[1:2] == ["port"]:
        print(free_port())
    else:
        sys.exit("usage: harness.py xvfb [SCREEN] | harness.py port")

