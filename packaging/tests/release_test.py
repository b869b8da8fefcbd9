"""Release checks: makes a development release with scripts/release.sh and inspects what comes
out the way a user's machine and the updater meet it: the .deb's files, control fields and
dependencies, the desktop entry and AppStream metadata, lintian, the unpacked program opening
its window under Xvfb, the signed update package, and the feed accepted by the updater's real
check against the dev service over HTTPS. The refusals of the release command are checked first
(they stop before building).

Run with host/tests/e2e on PYTHONPATH (packaging/test.sh does): the desktop harness there starts
the X server and picks the ports.

Usage: release_test.py --build BUILD_DIR --updater-tests BINARY [--source worktree|commit]
                       [--release-dir DIR] [unittest args]
"""
import argparse
import base64
import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

from harness import free_port, start_xvfb

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
with open(os.path.join(ROOT, "corvane.config.json")) as _f:
    CONFIG = json.load(_f)
VERSION = CONFIG["version"]
DEB_VERSION = VERSION.replace("-", "~")
DEV_KEY = os.path.join(ROOT, "devservice/fixtures/desktop/dev-updater.key")
DEV_PUB = os.path.join(ROOT, "devservice/fixtures/desktop/dev-updater.pub")
RELEASE = os.path.join(ROOT, "scripts/release.sh")
OPTS = None
R = None  # the release made once for the whole module


def run(args, text=True, **kw):
    return subprocess.run(args, capture_output=True, text=text, **kw)


def machine_arch():
    m = os.uname().machine
    return {"amd64": "x86_64", "arm64": "aarch64", "armv7l": "armv7", "i386": "i686", "i586": "i686"}.get(m, m)


class Release:
    def __init__(self):
        self.scratch = tempfile.mkdtemp(prefix="corvane-release-test-")
        if OPTS.release_dir:
            # A development release made earlier with a loopback --base-url.
            self.out = os.path.abspath(OPTS.release_dir)
            with open(os.path.join(self.out, "latest.json")) as f:
                feed = json.load(f)
            url = next(iter(feed["platforms"].values()))["url"]
            self.base_url = url[: url.rindex("/") + 1]
            self.port = int(re.match(r"https://127\.0\.0\.1:(\d+)/", url).group(1))
        else:
            self.out = os.path.join(self.scratch, "out")
            self.port = free_port()
            self.base_url = f"https://127.0.0.1:{self.port}/api/desktop/packages/"
            args = [RELEASE, "--development", "--out", self.out, "--base-url", self.base_url, "--notes", "Release test"]
            if OPTS.source == "worktree":
                args.append("--worktree")
            started = time.monotonic()
            made = run(args, cwd=ROOT, env={**os.environ, "CORVANE_BUILD_DIR": OPTS.build})
            if made.returncode != 0:
                raise RuntimeError(f"scripts/release.sh failed:\n{made.stdout}\n{made.stderr}")
            print(f"release made in {time.monotonic() - started:.0f} s", file=sys.stderr)
        self.files = sorted(os.listdir(self.out))
        self.target = f"linux-{machine_arch()}"
        self.package = f"corvane-desktop_{VERSION}_{self.target}.tar.gz"
        debs = [f for f in self.files if f.endswith(".deb")]
        self.deb = os.path.join(self.out, debs[0]) if debs else None
        self.root = os.path.join(self.scratch, "root")
        if self.deb:
            subprocess.run(["dpkg", "-x", self.deb, self.root], check=True)
        self.exe = os.path.join(self.root, "usr/bin/corvane-desktop")

    def path(self, name):
        return os.path.join(self.out, name)

    def remove(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


def setUpModule():
    global R
    R = Release()


def tearDownModule():
    if R:
        R.remove()


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def version_info(exe):
    with tempfile.NamedTemporaryFile() as section:
        subprocess.run(["objcopy", "-O", "binary", "--only-section=.corvane.version", exe, section.name], check=True)
        text = read(section.name, "r")
    return dict(line.split("=", 1) for line in text.strip("\0\n").splitlines() if "=" in line)


class Artefacts(unittest.TestCase):
    def test_the_output_folder_holds_the_release_and_no_secret(self):
        self.assertEqual(R.files, sorted([f"corvane-desktop_{DEB_VERSION}_{run(['dpkg', '--print-architecture']).stdout.strip()}.deb",
                                          R.package, R.package + ".minisig", "latest.json", "SHA256SUMS"]))
        self.assertEqual(run(["sha256sum", "--check", "--quiet", "SHA256SUMS"], cwd=R.out).returncode, 0)
        # The development key's secret part appears nowhere: not in a file, not inside the .deb
        # or the update package.
        comment, secret = read(DEV_KEY).splitlines()[:2]
        blobs = {name: read(R.path(name)) for name in R.files}
        blobs["deb data"] = run(["dpkg-deb", "--fsys-tarfile", R.deb], text=False).stdout
        blobs["package data"] = gzip.decompress(blobs[R.package])
        for name, data in blobs.items():
            self.assertNotIn(secret, data, name)
            self.assertNotIn(comment, data, name)

    def test_the_update_package_is_the_installed_executable_signed_with_file_name_and_version(self):
        with tarfile.open(R.path(R.package)) as tar:
            members = tar.getmembers()
            self.assertEqual([m.name for m in members], ["corvane-desktop"])
            self.assertTrue(members[0].isfile())
            self.assertEqual(members[0].mode & 0o777, 0o755)
            self.assertEqual(tar.extractfile(members[0]).read(), read(R.exe))
        verified = run(["minisign", "-V", "-p", DEV_PUB, "-m", R.path(R.package), "-x", R.path(R.package + ".minisig")])
        self.assertEqual(verified.returncode, 0, verified.stderr)
        comment = re.search(r"Trusted comment: (.*)", verified.stdout).group(1)
        self.assertIn(f"file:{R.package}", comment.split("\t"))
        self.assertIn(f"version:{VERSION}", comment.split("\t"))
        # The executable says what it is, and the names agree with it.
        info = version_info(R.exe)
        self.assertEqual(info["ProductVersion"], VERSION)
        self.assertEqual(info["ProductName"], CONFIG["productName"])
        self.assertEqual(info["CompanyName"], CONFIG["company"])
        self.assertEqual(info["Identifier"], CONFIG["identifier"])
        self.assertEqual(info["Target"], R.target)

    def test_the_feed_names_the_signed_package(self):
        feed = json.loads(read(R.path("latest.json")))
        self.assertEqual(feed["version"], VERSION)
        self.assertEqual(feed["notes"], "Release test")
        self.assertRegex(feed["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(list(feed["platforms"]), [R.target])
        entry = feed["platforms"][R.target]
        self.assertEqual(entry["url"], R.base_url + R.package)
        self.assertEqual(base64.b64decode(entry["signature"]), read(R.path(R.package + ".minisig")))


class Deb(unittest.TestCase):
    def test_files_and_their_owners_and_modes(self):
        listing = run(["dpkg-deb", "-c", R.deb]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[path] = mode
        share = "./usr/share/"
        expected = {
            "./usr/bin/corvane-desktop": "-rwxr-xr-x",
            share + "applications/corvane-desktop.desktop": "-rw-r--r--",
            share + f"metainfo/{CONFIG['identifier']}.metainfo.xml": "-rw-r--r--",
            share + "icons/hicolor/scalable/apps/corvane-desktop.svg": "-rw-r--r--",
            share + "man/man1/corvane-desktop.1.gz": "-rw-r--r--",
            share + "doc/corvane-desktop/copyright": "-rw-r--r--",
            share + "doc/corvane-desktop/changelog.gz": "-rw-r--r--",
        }
        for size in (16, 32, 48):
            expected[share + f"icons/hicolor/{size}x{size}/apps/corvane-desktop.png"] = "-rw-r--r--"
        self.assertEqual(files, expected)
        # The icons are the right sizes.
        for size in (16, 32, 48):
            png = read(os.path.join(R.root, f"usr/share/icons/hicolor/{size}x{size}/apps/corvane-desktop.png"))
            self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")), (size, size))

    def test_control_fields_and_derived_dependencies(self):
        field = lambda name: run(["dpkg-deb", "-f", R.deb, name]).stdout.strip()
        self.assertEqual(field("Package"), "corvane-desktop")
        self.assertEqual(field("Version"), DEB_VERSION)
        self.assertEqual(field("Architecture"), run(["dpkg", "--print-architecture"]).stdout.strip())
        self.assertEqual(field("Maintainer"), CONFIG["maintainer"])
        self.assertEqual(field("Homepage"), CONFIG["homepage"])
        self.assertTrue(field("Description").startswith(CONFIG["summary"]))
        depends = {d.strip().split(" ")[0] for d in field("Depends").split(",")}
        for package in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libcurl4", "libbrotli1", "libc6",
                        "libstdc++6", "zlib1g", "bubblewrap", "xdg-dbus-proxy"):
            self.assertIn(package, depends)
        # Every library the program links comes from a declared package.
        checked = run([sys.executable, os.path.join(ROOT, "packaging/depends_check.py"), R.deb, R.exe])
        self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_desktop_entry_and_metainfo_validate_and_carry_the_one_version(self):
        entry = os.path.join(R.root, "usr/share/applications/corvane-desktop.desktop")
        validated = run(["desktop-file-validate", entry])
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        text = read(entry, "r")
        for line in (f"Name={CONFIG['productName']}", f"X-Corvane-Version={VERSION}", "Exec=corvane-desktop",
                     "Icon=corvane-desktop"):
            self.assertIn(line + "\n", text)
        metainfo = os.path.join(R.root, f"usr/share/metainfo/{CONFIG['identifier']}.metainfo.xml")
        validated = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        text = read(metainfo, "r")
        self.assertIn(f"<id>{CONFIG['identifier']}</id>", text)
        self.assertIn(f'<release version="{VERSION}"', text)
        self.assertIn("<launchable type=\"desktop-id\">corvane-desktop.desktop</launchable>", text)

    def test_lintian_reports_no_errors(self):
        checked = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", R.deb])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^E: ")
        warnings = [line for line in checked.stdout.splitlines() if line.startswith("W: ")]
        if warnings:
            print("\nlintian warnings (listed in README, Releasing):\n  " + "\n  ".join(warnings), file=sys.stderr)

    def test_the_unpacked_program_answers_version_and_help_without_a_display(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": R.scratch}
        answered = run([R.exe, "--version"], env=env, timeout=30)
        self.assertEqual((answered.returncode, answered.stdout, answered.stderr),
                         (0, f"{CONFIG['productName']} {VERSION}\n", ""))
        answered = run([R.exe, "--help"], env=env, timeout=30)
        self.assertEqual((answered.returncode, answered.stderr), (0, ""))
        self.assertTrue(answered.stdout.startswith("Usage: corvane-desktop [--version | --help]\n"), answered.stdout)
        refused = run([R.exe, "--automation"], env=env, timeout=30)
        self.assertEqual((refused.returncode, refused.stdout), (2, ""))
        self.assertRegex(refused.stderr, r"\Acorvane-desktop: unknown argument '--automation' \(usage: [^\n]*\)\n\Z")
        # The manual page lists both.
        manual = gzip.decompress(read(os.path.join(R.root, "usr/share/man/man1/corvane-desktop.1.gz"))).decode()
        self.assertIn(".SH OPTIONS", manual)
        for option in (r".B \-\-version", r"\-\-help"):
            self.assertIn(option, manual)

    def test_the_unpacked_program_starts_and_opens_its_window(self):
        xvfb, display = start_xvfb()
        home = tempfile.mkdtemp(prefix="corvane-release-home-")
        log = open(os.path.join(home, "program.log"), "w+b")
        program = None
        try:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
                   "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                   "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_RUNTIME_DIR": home}
            program = subprocess.Popen([R.exe], env=env, stdout=log, stderr=subprocess.STDOUT)
            # The main window: mapped, titled after the product, at the size the program asks for.
            shown = None
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and program.poll() is None and not shown:
                tree = run(["xwininfo", "-root", "-tree", "-display", display]).stdout
                for window in re.findall(r"(0x[0-9a-f]+) \"" + re.escape(CONFIG["productName"]) + "\"", tree):
                    info = run(["xwininfo", "-id", window, "-display", display]).stdout
                    if "Map State: IsViewable" in info:
                        shown = info
                time.sleep(0.3)
            if program.poll() is not None:
                log.seek(0)
                self.fail("the program ended: " + log.read().decode(errors="replace"))
            self.assertIsNotNone(shown, "no window titled after the product was shown")
            self.assertIn("Width: 1320", shown)
            self.assertIn("Height: 920", shown)
        finally:
            if program and program.poll() is None:
                program.terminate()
                try:
                    program.wait(10)
                except subprocess.TimeoutExpired:
                    program.kill()
            log.close()
            xvfb.terminate()
            xvfb.wait(5)
            shutil.rmtree(home, ignore_errors=True)


class Feed(unittest.TestCase):
    def test_the_feed_is_accepted_by_the_updaters_real_check_over_https(self):
        work = os.path.join(R.scratch, "tls")
        os.makedirs(work)
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True, "cwd": work}
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=release test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
        subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"], **quiet)
        with open(os.path.join(work, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        subprocess.run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"], **quiet)
        service = subprocess.Popen(
            ["node", "--import", "tsx", "devservice/src/main.ts", "--port", str(R.port), "--quiet",
             "--tls-cert", os.path.join(work, "server.pem"), "--tls-key", os.path.join(work, "server.key"),
             "--desktop-feed-dir", R.out],
            cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(service.stdout), daemon=True)
        reader.start()
        try:
            deadline = time.monotonic() + 60
            while not any("listening on https://" in line for line in lines) and time.monotonic() < deadline:
                self.assertIsNone(service.poll(), "".join(lines))
                time.sleep(0.1)
            self.assertTrue(any("listening on https://" in line for line in lines), "".join(lines))
            checked = run([OPTS.updater_tests, "--gtest_filter=ReleaseFeed.*"], env={
                **os.environ,
                "RELEASE_FEED_URL": f"https://127.0.0.1:{R.port}/api/desktop/latest.json",
                "RELEASE_CA": os.path.join(work, "ca.pem"),
                "RELEASE_PUBKEY": read(os.path.join(ROOT, "devservice/fixtures/desktop/dev-updater.pub.b64"), "r").strip(),
                "RELEASE_VERSION": VERSION,
                "RELEASE_RUNNING_VERSION": "0.0.0",
                "RELEASE_PACKAGE_URL": R.base_url + R.package,
                "RELEASE_EXECUTABLE": R.exe,
            })
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            self.assertIn("[  PASSED  ] 1 test", checked.stdout)
            self.assertNotIn("SKIPPED", checked.stdout)
        finally:
            service.terminate()
            try:
                service.wait(5)
            except subprocess.TimeoutExpired:
                service.kill()
            reader.join(5)
            service.stdout.close()


class Refusals(unittest.TestCase):
    """What the release command refuses, before it builds anything."""

    def refused(self, args, env=None):
        out = os.path.join(R.scratch, "refused")
        made = run([RELEASE, "--out", out, *args], cwd=ROOT,
                   env={**{k: v for k, v in os.environ.items() if not k.startswith("CORVANE_UPDATER_SIGNING")},
                        "CORVANE_BUILD_DIR": os.path.join(R.scratch, "refused-build"), **(env or {})})
        self.assertNotEqual(made.returncode, 0, made.stdout)
        self.assertFalse(os.path.exists(out) and os.listdir(out), "a refused release wrote output")
        self.assertFalse(os.path.exists(os.path.join(R.scratch, "refused-build")), "a refused release built")
        return made.stderr

    def test_refusals(self):
        fresh = os.path.join(R.scratch, "fresh")
        os.makedirs(fresh, exist_ok=True)
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", os.path.join(fresh, "k.pub"), "-s",
                        os.path.join(fresh, "k.key")], check=True, capture_output=True)
        with open(os.path.join(fresh, "k.key")) as f:
            fresh_key = f.read()
        cases = [
            ("no key", [], None, "no signing key"),
            ("the development key as a release key", ["--key", DEV_KEY], None,
             "refusing to sign with the development updater key"),
            ("the development key through the variable", [], {"CORVANE_UPDATER_SIGNING_KEY_FILE": DEV_KEY},
             "refusing to sign with the development updater key"),
            ("a key that does not match the built-in public key", [], {"CORVANE_UPDATER_SIGNING_KEY": fresh_key},
             "does not match the updater public key"),
            ("another key for a development release", ["--development", "--key", os.path.join(fresh, "k.key")],
             None, "signed with the development key"),
            ("the work tree for a real release", ["--worktree", "--key", os.path.join(fresh, "k.key")], None,
             "development releases only"),
            ("a plain-HTTP package address", ["--development", "--base-url", "http://example.test/p/"], None,
             "must be https://"),
            ("not a key", ["--key", RELEASE], None, "is not a minisign secret key"),
        ]
        before = set(os.listdir(tempfile.gettempdir()))
        for name, args, env, message in cases:
            with self.subTest(name):
                self.assertIn(message, self.refused(args, env))
        # A key given as text was written to a private scratch file only, and that is gone.
        leftovers = [n for n in set(os.listdir(tempfile.gettempdir())) - before if n.startswith("corvane-release-")]
        self.assertEqual(leftovers, [])

    def test_an_output_folder_with_files_in_it_is_refused(self):
        out = os.path.join(R.scratch, "refused")
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "old.deb"), "w") as f:
            f.write("x")
        made = run([RELEASE, "--development", "--out", out], cwd=ROOT,
                   env={**os.environ, "CORVANE_BUILD_DIR": os.path.join(R.scratch, "refused-build")})
        shutil.rmtree(out)
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("the output folder is not empty", made.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--updater-tests", required=True)
    parser.add_argument("--source", choices=["worktree", "commit"], default="worktree")
    parser.add_argument("--release-dir", help="inspect this development release instead of making one")
    OPTS, rest = parser.parse_known_args()
    OPTS.build = os.path.abspath(OPTS.build)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
