"""The page store and the page's policy: the embedded build served byte for byte with the content
security policy in force, page storage across a restart, and other origins sent to the default
browser, never opened in the program."""
import hashlib
import os
import time

import harness
from harness import Desktop, DesktopTestCase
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
