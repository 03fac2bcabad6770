"""The limits of the engine's HTTP client as the float's balance read meets them over real HTTP
against a local Bitcoin node: a few redirects are followed and too many are not, an answer past the
node cap is not read, and an error status is named."""
import http.server
import json
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, serve_http, sign_in

EMAIL = "me@limits.test"
PASS = "correct horse battery staple"


class Node(http.server.BaseHTTPRequestHandler):
    """/hopN/… redirects to /hop(N-1)/…; /hop0/address/A answers A's balance (1.25 BTC);
    /huge/… answers more than 1 MiB; anything else is HTTP 503."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        first, _, rest = self.path[1:].partition("/")
        if first.startswith("hop") and first != "hop0":
            self.send_response(302)
            self.send_header("Location", f"/hop{int(first[3:]) - 1}/{rest}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if first == "hop0":
            body = json.dumps({"address": rest.rsplit("/", 1)[1],
                               "chain_stats": {"funded_txo_sum": 125_000_000, "spent_txo_sum": 0},
                               "mempool_stats": {"funded_txo_sum": 0, "spent_txo_sum": 0}}).encode()
        elif first == "huge":
            body = b" " * ((1 << 20) + 1)
        else:
            self.send_error(503)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class FloatNodeLimits(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.base = f"http://127.0.0.1:{serve_http(self, Node)}"
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.create_vault("home.sqlite", email=EMAIL)
        self.token = sign_in(EMAIL, "")["access_token"]
        post_json("/api/float/create", {"Passphrase": PASS}, token=self.token)

    def btc_read(self, node_url):
        status, _, data = request("PUT", "/api/settings", token=self.token,
                                  body={"Changes": [{"Key": "FloatWallet.BitcoinApiUrl", "Value": node_url}]})
        self.assertEqual(status, 200, data)
        st = get_json("/api/float/status?balances=true", token=self.token)
        btc = next(b for b in st["Balances"] if b["Asset"] == "BTC")
        warnings = [w for w in st["Warnings"] if w.startswith("The BTC node could not be read")]
        return btc["Amount"], warnings

    def test_up_to_three_redirects_are_followed(self):
        self.assertEqual(self.btc_read(self.base + "/hop3"), (1.25, []))

    def test_answers_past_a_limit_are_not_read(self):
        for path, reason in [("/hop4", None), ("/huge", "answer too large"), ("/down", "HTTP 503")]:
            with self.subTest(path=path):
                amount, warnings = self.btc_read(self.base + path)
                self.assertEqual(amount, 0)
                self.assertEqual(len(warnings), 1, warnings)
                if reason:
                    self.assertEqual(warnings[0], f"The BTC node could not be read: {reason}.")


if __name__ == "__main__":
    unittest.main()
