"""The bridge and the session vault: the vault commands' answers and rejection texts through the
page's own bridge, the file they write, and a session signed in against the dev service that a
restart restores from the vault."""
import json
import os

from harness import Desktop, DesktopTestCase, ServiceTestCase
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)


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
