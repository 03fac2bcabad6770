"""check_for_update and the update loop against a local HTTPS release server."""
import re
import socket
import threading
import unittest

from update_fixture import (CURRENT, GENERIC, NETWORK_TEXT, NEWER, PER_PLATFORM, PER_PLATFORM_PATH, UPDATER,
                            Route, UpdateTestCase, free_port, is_log, members_in_order)


class CheckTest(UpdateTestCase):
    def check(self, driver):
        driver.send("check")
        return driver.reply("check")

    def test_unreachable_server_is_a_network_error_and_the_loop_logs_it(self):
        port = free_port()
        endpoints = [f"https://127.0.0.1:{port}/a.json", f"https://127.0.0.1:{port}/b.json"]
        d = self.driver(endpoints, ["--loop-first-ms", "50", "--loop-interval-ms", "100"])
        reply = self.check(d)
        self.assertFalse(reply["ok"])
        self.assertTrue(reply["error"].startswith(NETWORK_TEXT), reply["error"])
        self.assertTrue(reply["error"].endswith(")"))
        client_text = reply["error"][len(NETWORK_TEXT):-1]
        self.assertIn(str(port), client_text)

        # The loop checks, fails, logs the client's text and goes on checking.
        d.send("loop")
        line = d.wait_count(is_log("[Updater] Check failed: "), 3)
        # The client's text names how long the connect took, which differs from one try to the next.
        elapsed = re.compile(r"after \d+ ms")
        self.assertIn(elapsed.sub("after N ms", "[WARN]" + UPDATER + "Check failed: " + client_text),
                      elapsed.sub("after N ms", line))
        self.assertEqual(d.events("update-available"), [])

    def test_server_with_an_untrusted_certificate_is_a_network_error(self):
        self.server.routes[PER_PLATFORM_PATH] = Route(status=204)
        d = self.driver(trust_server=False)
        reply = self.check(d)
        self.assertFalse(reply["ok"])
        self.assertTrue(reply["error"].startswith(NETWORK_TEXT), reply["error"])
        self.assertIn("certificate", reply["error"])

    def test_no_release_published_reports_no_update(self):
        # Nothing is routed: both endpoints answer 404.
        d = self.driver()
        reply = self.check(d)
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["value"], {"available": False, "version": CURRENT, "current_version": CURRENT,
                                          "notes": None, "date": None})
        log = d.wait_for(is_log("No release published"))
        self.assertIn("[WARN]" + UPDATER + "No release published for this platform yet (", log)
        self.assertIn("404", log)
        d.wait_for(is_log(f"[Updater] Already on the latest version ({CURRENT})"))
        self.assertEqual([path for path, _ in self.server.requests], [PER_PLATFORM_PATH, GENERIC])

    def test_no_content_means_no_update(self):
        self.server.routes[PER_PLATFORM_PATH] = Route(status=204)
        d = self.driver()
        reply = self.check(d)
        self.assertTrue(reply["ok"], reply)
        self.assertFalse(reply["value"]["available"])
        self.assertEqual(len(self.server.requests), 1, "204 ends the check at the first endpoint")

    def test_server_that_never_answers_hits_the_check_limit(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        accepted = []
        threading.Thread(target=lambda: accepted.append(listener.accept()), daemon=True).start()
        port = listener.getsockname()[1]
        try:
            d = self.driver([f"https://127.0.0.1:{port}/a.json", f"https://127.0.0.1:{port}/b.json"],
                            ["--check-limit-ms", "1500"])
            reply = self.check(d)
            self.assertEqual(reply, {**reply, "ok": False,
                                     "error": "The update server did not answer in time. Try again later."})
            d.wait_for(is_log("[WARN]" + UPDATER + "Check timed out after 1500ms"))
        finally:
            listener.close()
            for connection, _ in accepted:
                connection.close()

    def test_newer_release_is_announced_in_member_order(self):
        self.serve_manifest({"version": NEWER, "notes": "Faster charts", "pub_date": "2026-12-01T09:05:03.120Z",
                             "platforms": {f"linux-x86_64": {"url": "https://x/p.tar.gz", "signature": "c2ln"},
                                           f"linux-aarch64": {"url": "https://x/p.tar.gz", "signature": "c2ln"}}},
                            path=PER_PLATFORM_PATH)
        d = self.driver()
        reply = self.check(d)
        self.assertTrue(reply["ok"], reply)
        expected = {"available": True, "version": NEWER, "current_version": CURRENT, "notes": "Faster charts",
                    "date": "2026-12-01 9:05:03.12 +00:00:00"}
        self.assertEqual(reply["value"], expected)
        event = d.wait_for(lambda l: isinstance(l, dict) and l.get("event") == "update-available")
        self.assertEqual(event["payload"], expected)
        self.assertEqual(members_in_order(event, "payload"), list(expected))
        d.wait_for(is_log("[INFO]" + UPDATER + f"Update available: {NEWER}"))
        # The manifest was asked for as JSON, at the per-platform address first.
        self.assertEqual(self.server.requests[0], (PER_PLATFORM_PATH, "application/json"))

    def test_broken_manifest_is_reported_as_invalid(self):
        self.server.routes[GENERIC] = Route(body=b"{\"version\": 12}")
        d = self.driver()
        reply = self.check(d)
        self.assertFalse(reply["ok"])
        self.assertTrue(reply["error"].startswith("The update server returned an invalid release manifest. ("),
                        reply["error"])

    def test_endpoint_placeholders_are_replaced(self):
        self.server.routes[f"/r/{CURRENT}/linux/tarball.json"] = Route(status=204)
        d = self.driver([self.server.url("/r/{{current_version}}/%7B%7Btarget%7D%7D/{{bundle_type}}.json")])
        self.assertTrue(self.check(d)["ok"])
        self.assertEqual(self.server.requests[0][0], f"/r/{CURRENT}/linux/tarball.json")


if __name__ == "__main__":
    unittest.main()
