"""The engine's own view of releases over the real endpoints: honest answers without a release
server, a check against a local release server, settings kept in the data folder, and the token
rule."""
import http.server
import json
import os
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, serve_http, sign_in

MANIFEST = {
    "version": "1.0.900",
    "notes": "Faster statement import",
    "pub_date": "2026-12-01T10:05:03Z",
    "platforms": {"linux-x86_64": {"url": "http://127.0.0.1/Brevant_1.0.900.tar.gz", "signature": "c2ln",
                                    "size": 52953088, "sha256": "ab12cd"}},
}


class ReleaseServer:
    """A release server on a free port: answers the manifest, or an HTTP error when told to."""

    def __init__(self, test):
        self.status = 200
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = json.dumps(MANIFEST).encode()
                self.send_response(outer.status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.url = f"http://127.0.0.1:{serve_http(test, Handler)}/brevant/releases/latest.json"


def put_json(path, body, token, expect=200):
    status, _, data = request("PUT", path, body=body, token=token)
    assert status == expect, (path, status, data)
    return json.loads(data)


class UpdateStatus(EngineTestCase):
    def signed_in(self):
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        return sign_in("me@home.test", "pw-1")["access_token"]

    def test_without_a_release_server_the_answer_is_not_comparable_with_the_error(self):
        # Nothing listens on port 9 inside the test's private network.
        with self.engine(env={"BREVANT_UPDATE_MANIFEST_URL": "http://127.0.0.1:9/latest.json"}):
            token = self.signed_in()
            before = get_json("/api/Update/status", token=token)
            self.assertEqual(before["Mode"], "desktop")
            self.assertEqual(before["CurrentSource"], "build")
            self.assertEqual(before["Platform"], "linux-x86_64")
            self.assertIsNone(before["CheckedAt"])
            self.assertIsNone(before["Latest"])
            self.assertFalse(before["Comparable"])
            self.assertEqual(before["ManifestUrl"], "http://127.0.0.1:9/latest.json")
            after = post_json("/api/Update/check", {}, token=token)
            self.assertFalse(after["Comparable"])
            self.assertFalse(after["Available"])
            self.assertFalse(after["Stale"])
            self.assertIsNone(after["Latest"])
            self.assertIsNone(after["Download"])
            self.assertTrue(after["Error"].startswith("The release server could not be reached ("), after["Error"])
            self.assertEqual(after["ErrorCode"], "update.unreachable")
            self.assertIn(after["ErrorParams"]["reason"], after["Error"])

    def test_a_newer_release_is_found_then_a_failed_recheck_shows_it_as_stale(self):
        server = ReleaseServer(self)
        with self.engine(env={"BREVANT_UPDATE_MANIFEST_URL": server.url}):
            token = self.signed_in()
            found = post_json("/api/Update/check", {}, token=token)
            self.assertTrue(found["Comparable"])
            self.assertTrue(found["Available"])
            self.assertIsNone(found["Error"])
            self.assertEqual(found["Latest"]["Version"], "1.0.900")
            self.assertEqual(found["Latest"]["Notes"], "Faster statement import")
            self.assertEqual(found["Download"], {"Url": "http://127.0.0.1/Brevant_1.0.900.tar.gz",
                                                 "Name": "Brevant_1.0.900.tar.gz", "Size": 52953088,
                                                 "Sha256": "ab12cd"})
            self.assertRegex(found["CheckedAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            server.status = 503
            stale = post_json("/api/Update/check", {}, token=token)
            self.assertTrue(stale["Stale"])
            self.assertEqual(stale["Error"], "The release server answered HTTP 503.")
            self.assertEqual((stale["ErrorCode"], stale["ErrorParams"]), ("update.http_status", {"status": 503}))
            self.assertEqual(stale["CheckedAt"], found["CheckedAt"])
            self.assertEqual(get_json("/api/Update/status", token=token), stale)

    def test_settings_are_kept_in_the_data_folder_and_checked(self):
        with self.engine(env={"BREVANT_UPDATE_MANIFEST_URL": "http://127.0.0.1:9/latest.json"}):
            token = self.signed_in()
            saved = put_json("/api/Update/settings", {"enabled": False, "intervalHours": 6}, token)
            self.assertEqual((saved["CheckEnabled"], saved["IntervalHours"]), (False, 6))
            for bad in ({"enabled": "no"}, {"intervalHours": 0}, {"intervalHours": 2.5}):
                put_json("/api/Update/settings", bad, token, expect=400)
        with open(os.path.join(self.data_dir, "update.json")) as f:
            self.assertEqual(json.load(f)["intervalHours"], 6)
        with self.engine(env={"BREVANT_UPDATE_MANIFEST_URL": "http://127.0.0.1:9/latest.json"}):
            token = sign_in("me@home.test", "pw-1")["access_token"]
            again = get_json("/api/Update/status", token=token)
            self.assertEqual((again["CheckEnabled"], again["IntervalHours"]), (False, 6))

    def test_the_endpoints_need_a_token(self):
        with self.engine():
            self.signed_in()
            for method, path in (("GET", "/api/Update/status"), ("POST", "/api/Update/check"),
                                 ("PUT", "/api/Update/settings")):
                status, _, _ = request(method, path, body={})
                self.assertEqual(status, 401, path)


if __name__ == "__main__":
    unittest.main()
