"""download_update and pending_update: progress, verification, staging, one download at a time."""
import unittest

from update_fixture import (GENERIC, NETWORK_TEXT, NEWER, SIGNATURE_TEXT, UPDATER, Route, UpdateTestCase, is_log,
                            is_reply)


class DownloadTest(UpdateTestCase):
    def download(self, driver):
        driver.send("download")
        return driver.reply("download")

    def pending(self, driver):
        before = sum(1 for line in driver.seen if is_reply("pending")(line))
        driver.send("pending")
        return driver.wait_count(is_reply("pending"), before + 1)["value"]

    def assert_staged(self, driver, data, total):
        reply = self.download(driver)
        self.assertEqual(reply["value"], NEWER, reply)
        progress = [e["payload"] for e in driver.events("update-progress")]
        self.assertGreater(len(progress), 1, "one event per received piece")
        self.assertEqual(progress[-1], {"downloaded": len(data), "total": total})
        self.assertTrue(all(p["total"] == total for p in progress))
        self.assertEqual([p["downloaded"] for p in progress], sorted(p["downloaded"] for p in progress))
        self.assertEqual([e["payload"] for e in driver.events("update-ready")], [NEWER])
        driver.wait_for(is_log("[INFO]" + UPDATER + f"{NEWER} downloaded and staged"))
        self.assertEqual(self.pending(driver), NEWER)

    def test_download_with_announced_size(self):
        _, data = self.publish(self.program_folder("app", payload_bytes=300_000), pieces=4)
        d = self.driver()
        d.send("check")
        d.reply("check")
        self.assert_staged(d, data, len(data))
        bundle_requests = [r for r in self.server.requests if r[0].endswith(".tar.gz")]
        self.assertEqual(bundle_requests[0][1], "application/octet-stream")

    def test_download_without_announced_size_and_without_a_check_first(self):
        _, data = self.publish(self.program_folder("app", payload_bytes=300_000), length=False, pieces=4)
        d = self.driver()
        self.assert_staged(d, data, None)

    def test_second_download_while_one_runs_is_refused(self):
        _, data = self.publish(self.program_folder("app", payload_bytes=300_000), pieces=6, pause=0.15)
        d = self.driver()
        d.send("download", "download")
        second = d.reply("download")
        self.assertEqual(second, {**second, "ok": False, "error": "A download is already in progress"})
        first = d.wait_count(is_reply("download"), 2)
        self.assertEqual(first["value"], NEWER)
        self.assertEqual(len(d.events("update-ready")), 1)
        self.assertEqual(d.events("update-failed"), [])
        # Once the first has finished, a new download runs.
        d.send("download")
        third = d.wait_count(is_reply("download"), 3)
        self.assertEqual(third["value"], NEWER)

    def test_no_newer_release_fails_the_download(self):
        self.server.routes[GENERIC] = Route(status=204)
        d = self.driver()
        reply = self.download(d)
        self.assertEqual(reply["error"], "No update available")
        self.assertEqual([e["payload"] for e in d.events("update-failed")], ["No update available"])
        d.wait_for(is_log("[ERROR]" + UPDATER + "Download failed: No update available"))

    def test_packages_that_do_not_verify_are_discarded(self):
        folder = self.program_folder("app")
        cases = {
            "signed with another key": dict(key="other"),
            "trusted comment names another version": dict(comment_version="1.0.129"),
            "corrupted signature": dict(corrupt=True),
        }
        for name, case in cases.items():
            with self.subTest(name):
                self.server.routes.clear()
                corrupt = case.pop("corrupt", False)
                bundle, data = self.publish(folder, **case)
                if corrupt:
                    # Flip one byte of the bundle: the signature no longer matches it.
                    route = self.server.routes["/brevant/releases/" + bundle.rsplit("/", 1)[1]]
                    route.body = bytes([data[0] ^ 1]) + data[1:]
                d = self.driver()
                reply = self.download(d)
                self.assertFalse(reply["ok"])
                self.assertTrue(reply["error"].startswith(SIGNATURE_TEXT), reply["error"])
                self.assertEqual([e["payload"] for e in d.events("update-failed")], [reply["error"]])
                self.assertEqual(d.events("update-ready"), [])
                self.assertIsNone(self.pending(d))

    def test_package_answering_an_error_status_is_a_network_error(self):
        self.publish(self.program_folder("app"))
        for path in list(self.server.routes):
            if path.endswith(".tar.gz"):
                self.server.routes[path] = Route(status=404, body=b"gone")
        d = self.driver()
        reply = self.download(d)
        self.assertEqual(reply["error"], NETWORK_TEXT + "Download request failed with status: 404)")
        self.assertEqual(d.events("update-progress"), [])

    def test_package_address_that_is_not_https_is_refused(self):
        self.serve_manifest({"version": NEWER, "platforms": {
            "linux-x86_64": {"url": f"http://127.0.0.1:{self.server.port}/p.tar.gz", "signature": "c2ln"},
            "linux-aarch64": {"url": f"http://127.0.0.1:{self.server.port}/p.tar.gz", "signature": "c2ln"}}})
        d = self.driver()
        reply = self.download(d)
        self.assertTrue(reply["error"].startswith(NETWORK_TEXT), reply["error"])
        self.assertIn("http", reply["error"])

    def test_package_managed_install_reports_releases_but_leaves_updating_to_the_package_manager(self):
        text = "Installed by the system package manager — update it there"
        _, data = self.publish(self.program_folder("app", payload_bytes=100_000), pieces=2)
        d = self.driver(extra=("--package-managed", "yes"))
        d.send("check")
        check = d.reply("check")
        self.assertEqual((check["value"]["available"], check["value"]["version"]), (True, NEWER), check)
        download = self.download(d)
        self.assertEqual(download, {**download, "ok": False, "error": text})
        d.send("install")
        self.assertEqual(d.reply("install")["error"], text)
        self.assertEqual([e["payload"] for e in d.events("update-failed")], [text] * 2)
        self.assertEqual(d.events("update-progress"), [])
        self.assertIsNone(self.pending(d))
        self.assertFalse([r for r in self.server.requests if r[0].endswith(".tar.gz")], "nothing fetched")
        # The same release still reaches a bundle install.
        self.assert_staged(self.driver(extra=("--package-managed", "no")), data, len(data))


if __name__ == "__main__":
    unittest.main()
