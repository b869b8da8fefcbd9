"""Secrets at rest: a store connection's secrets are sealed by the host before the webview stores
them, no file under the user's home holds them in clear, and the next run opens them again."""
import json
import os
import time

from harness import Desktop, StoreTestCase
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)


class StoreSecretsTest(StoreTestCase):
    """Store connection secrets reach the webview's storage only sealed by the host."""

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
