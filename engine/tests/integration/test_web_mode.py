"""Web mode: the engine serves the built UI at "/" with the single-page fallback and the UI's
content security policy."""
import os
import unittest

from engine_harness import EngineTestCase, request


class WebMode(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.site = os.path.join(self.tmp, "browser")
        os.makedirs(os.path.join(self.site, "assets"))
        with open(os.path.join(self.site, "index.html"), "w") as f:
            f.write("<!doctype html><title>Brevant Web Admin</title>")
        with open(os.path.join(self.site, "main-ABC.js"), "w") as f:
            f.write("console.log(1)")
        with open(os.path.join(self.tmp, "outside.txt"), "w") as f:
            f.write("private")

    def check_site(self):
        status, headers, body = request("GET", "/")
        self.assertEqual(status, 200)
        self.assertIn(b"Brevant Web Admin", body)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        self.assertIn("connect-src 'self' brevant://app http://127.0.0.1:2020 ws://127.0.0.1:2020",
                      headers["content-security-policy"])
        status, headers, body = request("GET", "/main-ABC.js")
        self.assertEqual((status, body), (200, b"console.log(1)"))
        self.assertTrue(headers["content-type"].startswith("text/javascript"))
        for route in ["/config/wallets", "/vault", "/spending/transactions?x=1"]:
            status, _, body = request("GET", route)
            self.assertEqual(status, 200, route)
            self.assertIn(b"Brevant Web Admin", body)
        for missing in ["/missing.js", "/../outside.txt", "/assets/../../outside.txt", "/%2e%2e/outside.txt"]:
            status, _, body = request("GET", missing)
            self.assertIn(status, (400, 404), missing)
            self.assertNotIn(b"private", body)
        self.assertEqual(request("POST", "/index.html", body="x")[0], 405)
        self.assertEqual(request("GET", "/api/no-such-endpoint")[0], 404)

    def test_serves_the_folder_given_as_option(self):
        with self.engine(args=["--web-root", self.site]):
            self.check_site()

    def test_serves_the_folder_given_in_the_environment(self):
        with self.engine(env={"BREVANT_WEB_ROOT": self.site}):
            self.check_site()

    def test_a_missing_ui_build_answers_a_clear_error(self):
        with self.engine(args=["--web-root=" + os.path.join(self.tmp, "nothing")]):
            status, _, body = request("GET", "/")
            self.assertEqual(status, 404)
            self.assertIn(b"not built", body)
            self.assertEqual(request("GET", "/api/health")[0], 200)

    def test_an_unknown_option_is_refused(self):
        e = self.engine(args=["--bogus"]).start()
        self.assertEqual(e.proc.wait(5), 2)


if __name__ == "__main__":
    unittest.main()
