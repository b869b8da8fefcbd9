"""The updater in the real program: the real desktop program checks and installs an update from the
dev service over HTTPS on loopback. A package that does not verify is refused and the program stays
as it was; a verified one replaces the executable and the program restarts as the new version. And
closing the window while an install is stuck in its download ends the program cleanly.
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import Desktop, DesktopTestCase, SilentServer, UserHome

SERVICE = None
PACK = os.path.join(harness.ROOT, "devservice", "scripts", "pack-desktop-package.sh")
with open(os.path.join(harness.ROOT, "corvane.config.json")) as _config:
    VERSION = json.load(_config)["version"]  # the version this build says it is
# The next release: every digit a 9, so it is newer and its text as long as the running one's.
NEXT = "".join("9" if c.isdigit() else c for c in VERSION)


class DevService:
    """The dev service over HTTPS with a certificate authority made for this run."""

    def __init__(self, root):
        self.dir = tempfile.mkdtemp(prefix="corvane-updater-e2e-")
        self.feed = os.path.join(self.dir, "feed")
        os.makedirs(self.feed)
        ca, key, cert = (os.path.join(self.dir, n) for n in ("ca.pem", "server.key", "server.pem"))
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True, "cwd": self.dir}
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-keyout", "ca.key", "-out", ca, "-subj", "/CN=Corvane updater test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
        subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", key, "-out", "server.csr", "-subj", "/CN=127.0.0.1"], **quiet)
        with open(os.path.join(self.dir, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        subprocess.run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", ca, "-CAkey", "ca.key",
                        "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", cert], **quiet)
        self.ca = ca
        self.lines = []
        self.process = subprocess.Popen(
            ["node", "--import", "tsx", "devservice/src/main.ts", "--port", "0", "--tls-cert", cert,
             "--tls-key", key, "--desktop-feed-dir", self.feed],
            cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.origin = None
        deadline = time.monotonic() + 30
        while not self.origin and time.monotonic() < deadline:
            for line in list(self.lines):
                if line.startswith("Corvane dev service listening on https://"):
                    self.origin = line.split()[-1]
            time.sleep(0.1)
        if not self.origin:
            raise RuntimeError("the dev service did not start:\n" + "\n".join(self.lines))

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for_line(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in line for line in self.lines):
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def setUpModule():
    global SERVICE
    try:
        harness.setUpModule()
        SERVICE = DevService(harness.ROOT)
    except BaseException:
        tearDownModule()  # unittest skips it when set-up fails; leave no Xvfb behind
        raise


def tearDownModule():
    if SERVICE:
        SERVICE.stop()
    harness.tearDownModule()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pids_running(exe):
    """Processes whose program file is `exe` (the restarted program keeps the pid)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") in (exe, exe + " (deleted)"):
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.home = UserHome()
        self.home.env["CORVANE_TEST_CA_FILE"] = SERVICE.ca
        for name in os.listdir(SERVICE.feed):
            os.remove(os.path.join(SERVICE.feed, name))
        # The program runs from a folder of its own, which the update may replace files in.
        self.app_dir = os.path.join(self.home.root, "app")
        os.makedirs(self.app_dir)
        self.exe = os.path.join(self.app_dir, "corvane-desktop")
        # Without its debugging sections, whose own copy of the version text no program reads.
        subprocess.run(["objcopy", "--strip-debug", harness.OPTS.exe, self.exe], check=True)
        # The next release: the same program reporting version NEXT.
        build = os.path.join(self.home.root, "next")
        os.makedirs(build)
        self.next_exe = os.path.join(build, "corvane-desktop")
        with open(self.exe, "rb") as f:
            program = f.read()
        self.assertEqual(program.count(VERSION.encode() + b"\0"), 1, "the version text was not found once in the program")
        with open(self.next_exe, "wb") as f:
            f.write(program.replace(VERSION.encode() + b"\0", NEXT.encode() + b"\0"))
        os.chmod(self.next_exe, 0o755)
        self.app = Desktop(self.home, exe=self.exe)

    def tearDown(self):
        try:
            self.app.end()
        finally:
            # The restarted program is no longer attached to the WebDriver session.
            for pid in pids_running(self.exe):
                os.kill(pid, signal.SIGTERM)
            self.home.remove()

    def publish(self, version):
        out = subprocess.run([PACK, self.next_exe, version, SERVICE.feed], capture_output=True, text=True,
                             check=True)
        return out.stdout.strip()

    def test_tampered_package_is_refused_then_a_signed_one_is_installed_and_restarted(self):
        saved = self.save_settings(install_on_launch=False)
        self.assertEqual(saved["value"]["source"], "saved")
        self.assertTrue(saved["value"]["configured"])

        package = self.publish(NEXT)
        check = self.app.invoke("check_desktop_update")
        self.assertTrue(check["ok"], check)
        self.assertEqual(check["value"]["current_version"], VERSION)
        self.assertTrue(check["value"]["available"])
        self.assertEqual(check["value"]["version"], NEXT)
        self.assertEqual(check["value"]["target"], "linux-x86_64")

        # Swap the package's contents after signing: same address, same signature.
        original = sha256(self.exe)
        evil = os.path.join(self.home.root, "evil")
        os.makedirs(evil)
        shutil.copy2("/bin/true", os.path.join(evil, "corvane-desktop"))
        subprocess.run(["tar", "-C", evil, "-czf", package, "corvane-desktop"], check=True)
        refused = self.app.invoke("install_desktop_update")
        self.assertTrue(refused["ok"], refused)
        self.assertFalse(refused["value"]["success"])
        self.assertIn("signature does not match", refused["value"]["message"])
        self.assertEqual(sha256(self.exe), original)
        self.assertEqual(os.listdir(self.app_dir), ["corvane-desktop"])
        self.assertTrue(self.app.script("return !!window.__CORVANE_HOST__"))

        # The real package: progress events, then the program is replaced and restarted.
        package = self.publish(NEXT)
        pid = pids_running(self.exe)
        self.assertEqual(len(pid), 1)
        self.app.script("window.__updateEvents = [];"
                        "window.__CORVANE_HOST__.listen('desktop-update-progress', (e) => window.__updateEvents.push(e))")
        installed = self.app.invoke("install_desktop_update")
        self.assertTrue(installed["ok"], installed)
        # The page still answers for a moment before the restart; collect the progress it was sent.
        events = self.app.script("return window.__updateEvents")
        self.assertTrue(installed["value"]["success"], installed)
        self.assertEqual(sha256(self.exe), sha256(self.next_exe))
        kinds = [e.get("event") if isinstance(e, dict) else e for e in events]
        self.assertEqual(kinds[0], "Started", events)
        self.assertEqual(kinds[-1], "Finished", events)
        self.assertEqual(events[0]["data"]["contentLength"], os.path.getsize(package))
        self.assertEqual(sum(e["data"]["chunkLength"] for e in events if e["event"] == "Progress"),
                         os.path.getsize(package))

        # The new version starts as a process of its own and checks at launch; the program that
        # installed it waits until the new one's page is up, then ends.
        self.assertTrue(SERVICE.wait_for_line("release check from CorvaneDesktop/" + NEXT),
                        "\n".join(SERVICE.lines[-20:]))
        deadline = time.monotonic() + 60
        while pid[0] in pids_running(self.exe) and time.monotonic() < deadline:
            time.sleep(0.2)
        running = pids_running(self.exe)
        self.assertEqual(len(running), 1, running)
        self.assertNotEqual(running, pid)
        self.assertEqual(os.readlink(f"/proc/{running[0]}/exe"), self.exe)  # the new file, not the deleted old one
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["corvane-desktop", "corvane-desktop.previous"])

    def test_a_new_version_that_does_not_come_up_is_rolled_back(self):
        self.save_settings(install_on_launch=False)
        # A signed release whose program ends at once, before any page.
        self.publish_broken_release()
        original = sha256(self.exe)
        pid = pids_running(self.exe)
        checks = lambda: sum("release check from CorvaneDesktop/" + VERSION in line for line in SERVICE.lines)

        installed = self.app.invoke("install_desktop_update")
        self.assertTrue(installed["ok"] and installed["value"]["success"], installed)
        before = checks()  # the install's own check included
        # The previous version is put back and starts again in the same process (its launch check
        # reaches the service once more).
        deadline = time.monotonic() + 60
        while checks() <= before and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertGreater(checks(), before, "\n".join(SERVICE.lines[-20:]))
        self.assertEqual(sha256(self.exe), original)
        # The version that came up stays kept for the next time.
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["corvane-desktop", "corvane-desktop.previous"])
        self.assertEqual(sha256(self.exe + ".previous"), original)
        self.assertEqual(pids_running(self.exe), pid)
        self.assertEqual(os.readlink(f"/proc/{pid[0]}/exe"), self.exe)

    def publish_broken_release(self):
        """Offers NEXT as a signed release whose program ends at once, before any page."""
        broken = os.path.join(self.home.root, "broken")
        os.makedirs(broken)
        shutil.copy2("/bin/true", os.path.join(broken, "corvane-desktop"))
        subprocess.run([PACK, os.path.join(broken, "corvane-desktop"), NEXT, SERVICE.feed], check=True,
                       capture_output=True)

    def save_settings(self, install_on_launch):
        with open(os.path.join(harness.ROOT, "devservice/fixtures/desktop/dev-updater.pub"), "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        settings = {"feed_url": SERVICE.origin + "/api/desktop/latest.json", "pubkey": pubkey,
                    "auto_check_on_launch": True, "auto_install_on_launch": install_on_launch}
        saved = self.app.invoke("save_desktop_updater_settings", {"payload": settings})
        self.assertTrue(saved["ok"], saved)
        return saved

    def start_plain(self):
        """Starts the program as a person does (no WebDriver); its standard error goes to a file."""
        log = open(os.path.join(self.home.root, f"stderr-{time.monotonic_ns()}"), "w+")
        process = subprocess.Popen([self.exe], env=self.home.env, cwd=self.home.root, stdout=subprocess.DEVNULL,
                                   stderr=log)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.wait(), log.close()))
        return process, log

    def checks_from(self, version):
        return sum("release check from CorvaneDesktop/" + version in line for line in SERVICE.lines)

    def wait_until(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(condition(), what + "\n" + "\n".join(SERVICE.lines[-20:]))

    def state(self):
        path = os.path.join(self.home.env["XDG_DATA_HOME"], "CorvaneDesktop", "desktop_updater_state.json")
        with open(path) as f:
            return json.load(f)

    def test_launch_switches_install_a_verified_update_at_the_next_start_and_watch_it(self):
        self.save_settings(install_on_launch=True)
        self.publish(NEXT)
        self.app.end()
        original = sha256(self.exe)

        # The next start finds the release, verifies it and leaves it beside the program; this run
        # goes on as it was.
        self.app = Desktop(self.home, exe=self.exe)
        staged = self.exe + ".next"
        self.wait_until(lambda: os.path.exists(staged) and self.state().get("staged_version") == NEXT,
                        "the launch install did not stage the update")
        self.assertEqual(sha256(staged), sha256(self.next_exe))
        self.assertEqual(sha256(self.exe), original)
        state = self.app.invoke("load_desktop_updater_settings")
        self.assertTrue(state["ok"], state)
        self.assertEqual(state["value"]["current_version"], VERSION)
        self.app.end()

        # The start after that installs it, keeps this version as the previous one and watches the
        # new one come up; the watching program then ends.
        watcher, _ = self.start_plain()
        self.wait_until(lambda: self.checks_from(NEXT) > 0, "the new version did not come up")
        self.assertEqual(watcher.wait(60), 0)
        running = pids_running(self.exe)
        self.assertEqual(len(running), 1, running)
        self.assertNotEqual(running[0], watcher.pid)
        self.assertEqual(sha256(self.exe), sha256(self.next_exe))
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["corvane-desktop", "corvane-desktop.previous"])
        self.assertEqual(sha256(self.exe + ".previous"), original)
        self.wait_until(lambda: "unconfirmed_version" not in self.state(), "the new version was not confirmed")
        self.assertEqual(self.state()["failed_versions"], [])

    def test_a_version_that_never_comes_up_is_put_back_and_not_tried_again_without_asking(self):
        # A signed release whose program ends at once, offered with install-at-launch on.
        self.save_settings(install_on_launch=True)
        self.publish_broken_release()
        original = sha256(self.exe)
        self.app.end()

        # Launch install: the release waits beside the program.
        self.app = Desktop(self.home, exe=self.exe)
        self.wait_until(lambda: os.path.exists(self.exe + ".next"), "the launch install did not stage the update")
        self.assertEqual(sha256(self.exe), original)
        self.app.end()

        # Its first start is watched: it ends at once, the working version is put back and starts
        # in the same process, and the release is remembered as failed.
        before = self.checks_from(VERSION)
        program, log = self.start_plain()
        self.wait_until(lambda: self.checks_from(VERSION) > before, "the working version did not start again")
        self.assertIsNone(program.poll())
        self.assertEqual(os.readlink(f"/proc/{program.pid}/exe"), self.exe)
        self.assertEqual(sha256(self.exe), original)
        self.assertEqual(sha256(self.exe + ".previous"), original)
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["corvane-desktop", "corvane-desktop.previous"])
        self.assertEqual(self.state()["failed_versions"], [NEXT])
        log.seek(0)
        self.assertIn("the previous version was put back from " + self.exe + ".previous", log.read())
        program.terminate()
        program.wait(20)

        # The next start does not stage it again; the panel says it failed and installs it only
        # when asked to try again.
        before = self.checks_from(VERSION)
        self.app = Desktop(self.home, exe=self.exe)
        self.wait_until(lambda: self.checks_from(VERSION) > before, "no launch check")
        check = self.app.invoke("check_desktop_update")
        self.assertTrue(check["ok"], check)
        self.assertTrue(check["value"]["available"])
        self.assertTrue(check["value"]["failed_before"])
        self.assertEqual(check["value"]["message"], f"Version {NEXT} failed to start on this computer.")
        refused = self.app.invoke("install_desktop_update")
        self.assertTrue(refused["ok"], refused)
        self.assertFalse(refused["value"]["success"])
        self.assertTrue(refused["value"]["failed_before"])
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["corvane-desktop", "corvane-desktop.previous"])

        # Tried again from the panel: installed, watched, put back again; the working version runs
        # and stays kept as the previous one.
        pid = pids_running(self.exe)
        self.assertEqual(len(pid), 1)
        before = self.checks_from(VERSION)
        retried = self.app.invoke("install_desktop_update", {"retryFailed": True})
        self.assertTrue(retried["ok"] and retried["value"]["success"], retried)
        self.wait_until(lambda: self.checks_from(VERSION) > before + 1, "the working version did not start again")
        self.assertEqual(pids_running(self.exe), pid)
        self.assertEqual(os.readlink(f"/proc/{pid[0]}/exe"), self.exe)
        self.assertEqual(sha256(self.exe), original)
        self.assertEqual(sha256(self.exe + ".previous"), original)
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["corvane-desktop", "corvane-desktop.previous"])
        self.assertEqual(self.state()["failed_versions"], [NEXT])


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
