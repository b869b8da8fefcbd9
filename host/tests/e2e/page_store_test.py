"""The page store and the page's policy: the embedded build served byte for byte with the content
security policy in force, page storage across a restart and on disk by the time the program has
exited, and other origins sent to the default browser, never opened in the program."""
import hashlib
import os
import sqlite3
import time
from contextlib import closing

import harness
from harness import Desktop, DesktopTestCase, UserHome
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)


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
            with open(os.path.join(harness.OPTS.page_dir, path.lstrip("/")), "rb") as f:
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


class StorageAtExitTest(DesktopTestCase):
    """What the page stored is on disk, and the WebKit helper that writes it has ended, by the
    time the program's exit status is there: a restart right then reads the new data."""

    def setUp(self):
        self.app = None  # each run below starts its own

    def test_page_storage_is_on_disk_the_moment_the_program_has_exited(self):
        # WebKit's network process writes the page's storage on a timer of its own and ends by
        # itself once the program lets go of it; it does not go down with the program. Without
        # a wait for it, it is still running (and may still be writing) tens of milliseconds after
        # the exit.
        closes = [("the window's own close", Desktop.close_from_page), ("the WebDriver session's end", Desktop.end)]
        for name, close in closes:
            with self.subTest(close=name):
                home = UserHome()
                self.addCleanup(home.remove)
                value = f"kept-{time.monotonic_ns()}"
                snapshot = self.run_and_snapshot(home, value, close)
                with open(snapshot + ".helper") as f:
                    self.assertEqual(f.read().strip(), "ended", "WebKit's network process outlived the program")
                self.assertEqual(stored_value(snapshot, "corvane.desktop.flush"), value)

    def run_and_snapshot(self, home, value, close):
        """Starts the program in `home`, stores `value` from the page and closes the program
        right away with `close`; answers the folder snapshot_at_exit.sh copied the webview's
        data to the moment the program had exited."""
        snapshot = os.path.join(home.root, "at-exit")
        home.env.update(CORVANE_E2E_PROGRAM=harness.OPTS.exe, CORVANE_E2E_SNAPSHOT=snapshot)
        app = Desktop(home, exe=os.path.join(harness.HERE, "snapshot_at_exit.sh"))
        try:
            network = harness.program_processes(home).get("WebKitNetworkProcess")
            self.assertIsNotNone(network, "WebKit's network process was not found")
            with open(snapshot + ".pid", "w") as f:
                f.write(str(network[0]))
            app.script("localStorage.setItem('corvane.desktop.flush', arguments[0])", value)
            self.assertEqual(close(app), 0)
        finally:
            app.end()
        return snapshot


def stored_value(webview_data, key):
    """`key` as the next run's page would read it from the webview's data folder (None when it is
    not there). The page's origin keeps its storage in one SQLite database, values in UTF-16."""
    path = os.path.join(webview_data, "localstorage", "corvane_localhost_0.localstorage")
    if not os.path.exists(path):
        return None
    with closing(sqlite3.connect(path)) as db:
        try:
            row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
        except sqlite3.OperationalError:  # no table yet: nothing was written
            return None
    return bytes(row[0]).decode("utf-16-le") if row else None
