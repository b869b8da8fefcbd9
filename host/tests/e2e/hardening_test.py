"""Hostile input against the real program in its real WebKitGTK window under Xvfb: calls and vault
files nested too deeply, frames, documents without the policy, and script that reaches for what
only a person's action may do."""
import time

from harness import DesktopTestCase
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)

DEEP_REJECTION = "nested more than 128 levels deep"


def nested(depth):
    value = 1
    for _ in range(depth):
        value = [value]
    return value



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
