"""The limits of the engine's HTTP client as the release check meets them over real HTTP: a few
redirects are followed and too many are not, a manifest past its size cap is refused whole, and an
address that is not a web address is never read."""
import http.server
import json
import unittest

from engine_harness import EngineTestCase, post_json, serve_http, sign_in
from test_update_status import MANIFEST as RELEASE

MANIFEST = json.dumps(RELEASE).encode()


class ReleaseServer(http.server.BaseHTTPRequestHandler):
    """Answers /hop/N with a redirect to /hop/N-1, /hop/0 with the manifest, /huge with a body
    past the manifest cap (1 MiB)."""

    def do_GET(self):
        if self.path.startswith("/hop/") and self.path != "/hop/0":
            self.send_response(302)
            self.send_header("Location", f"/hop/{int(self.path[5:]) - 1}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = MANIFEST if self.path == "/hop/0" else b" " * ((1 << 20) + 1)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ReleaseFetchLimits(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.base = f"http://127.0.0.1:{serve_http(self, ReleaseServer)}"

    def check(self, url):
        # One engine per address; each makes its own vault in the test's data folder.
        self.checks = getattr(self, "checks", 0) + 1
        with self.engine(env={"BREVANT_UPDATE_MANIFEST_URL": url}):
            self.create_vault(f"home{self.checks}.sqlite", email="me@home.test", cred="pw-1")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            return post_json("/api/Update/check", {}, token=token)

    def test_up_to_five_redirects_are_followed(self):
        found = self.check(self.base + "/hop/5")
        self.assertIsNone(found["Error"])
        self.assertEqual(found["Latest"]["Version"], "1.0.900")

    def test_answers_past_a_limit_are_refused(self):
        for url, code in [
            (self.base + "/hop/6", "update.unreachable"),
            (self.base + "/huge", "update.manifest_too_large"),
            ("file:///etc/hostname", "update.unreachable"),
        ]:
            with self.subTest(url=url):
                answer = self.check(url)
                self.assertEqual(answer["ErrorCode"], code, answer["Error"])
                self.assertIsNone(answer["Latest"])
                if code == "update.manifest_too_large":
                    self.assertEqual(answer["Error"], "The release manifest is too large.")


if __name__ == "__main__":
    unittest.main()
