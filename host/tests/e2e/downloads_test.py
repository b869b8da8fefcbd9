"""Downloads: what the page saves lands in the user's download folder under a safe name, never
overwriting a file already there."""
import os
import time

from harness import DesktopTestCase, StoreTestCase
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)


class PageDownloadTest(DesktopTestCase):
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


class InvoiceExportTest(StoreTestCase):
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
