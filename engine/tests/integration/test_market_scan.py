"""The "In the Game" market scan over real HTTP against the local HTTPS stand-in of the exchange:
a scan of a handful of coins in known situations runs in the background, reports its progress,
is not started twice, marks held coins and puts each in its phase; bad options are refused
before anything starts; without an exchange address, or with one that does not answer, it says
so and lists no coins."""
import json
import shutil
import tempfile
import time
import unittest
from http.server import BaseHTTPRequestHandler

from engine_harness import EngineTestCase, request, serve_http, sign_in
from fake_kucoin import FakeKucoin

BASE = "/api/crypto/"


class FakeModel(BaseHTTPRequestHandler):
    """Speaks the chat-completions API: a background and a comment on each coin the prompt names."""
    protocol_version = "HTTP/1.1"
    prompts = []

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        prompt = body["messages"][-1]["content"]
        FakeModel.prompts.append(prompt)
        asked = prompt.rsplit("Comment on these coins only: ", 1)[-1].rstrip(".").split(", ")
        content = "```json\n" + json.dumps({"background": "Breadth is thin; volume gathers in a few coins.",
                                             "comments": {c: f"{c} looks early." for c in asked}}) + "\n```"
        data = json.dumps({"id": "c1", "object": "chat.completion", "model": body["model"],
                           "choices": [{"index": 0, "finish_reason": "stop",
                                        "message": {"role": "assistant", "content": content}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class MarketScan(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-exchange-")
        self.fake = FakeKucoin(self.cert_dir)
        state = self.fake.state
        state.add_scan_coin("SOL", "accumulation", 150, funding=0.0001)
        state.add_scan_coin("NEAR", "ignition", 5)
        state.add_scan_coin("PEPE", "late", 0.5, funding=0.001)
        state.add_scan_coin("DOT", "quiet", 7)
        state.add_scan_coin("UNI", "quiet", 9)
        state.tickers.append({"symbol": "USDC-USDT", "last": "1", "changeRate": "0", "volValue": "1e12"})
        self.fake.start()
        self.eng = self.engine(env={"BREVANT_EXCHANGE_CA_FILE": self.fake.ca_file}).start().wait_ready()
        self.create_vault("scan.sqlite", email="me@scan.test", cred="pw-1")
        self.token = sign_in("me@scan.test", "pw-1")["access_token"]

    def tearDown(self):
        self.eng.stop()
        self.fake.stop()
        shutil.rmtree(self.cert_dir, ignore_errors=True)
        super().tearDown()

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data else None

    def addresses(self, spot=None):
        changes = self.fake.settings_changes()[:2]  # public market data needs no keys
        if spot is not None:
            changes[0]["Value"] = changes[1]["Value"] = spot
        self.call("PUT", "/api/settings", {"Changes": changes})

    def hold(self, name):
        meta = self.call("POST", "/api/wallets/InsertObject/4", {"Name": name, "C1": name, "Typ": 4})
        symbol = self.call("POST", "/api/wallets/InsertObject/5", {"MetasymbolId": meta, "Name": name})
        self.call("POST", "/api/wallets/InsertObject/26", {"SymbolId": symbol, "CurrentVolume": "3"})

    def wait_finished(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            scan = self.call("GET", BASE + "MarketScan?source=Kucoin")
            if not scan["Running"]:
                return scan
            time.sleep(0.1)
        self.fail("the scan did not finish")

    def test_scan_finds_each_phase_and_marks_held_coins(self):
        self.addresses()
        self.hold("BTC")  # held, so scanned although the ticker names no volume
        self.fake.state.funding["XBTUSDTM"] = 0.0002
        before = self.call("GET", BASE + "MarketScan?source=Kucoin")
        self.assertEqual((before["Status"], before["Running"], before["Rows"]), ("idle", False, []))
        self.assertIsNone(before["Offline"])
        self.assertEqual(before["Defaults"]["UniverseSize"], 30)
        self.assertEqual((before["UniverseSizeMin"], before["UniverseSizeMax"], before["AiMaxCoinsMax"]), (5, 60, 20))

        self.fake.state.rate_limit_next.add(("spot", "/api/v1/market/orderbook/level2_20"))
        started = self.call("POST", BASE + "RunMarketScan?source=Kucoin", {"UniverseSize": 6, "TrendingSlots": 0})
        self.assertEqual(started, {"Queued": True, "Running": False, "Message": "Market scan queued"})
        again = self.call("POST", BASE + "RunMarketScan?source=Kucoin", {"UniverseSize": 6})
        if again["Queued"]:  # the first scan may already be done on a fast machine
            self.assertEqual(again["Message"], "Market scan queued")
        else:
            self.assertEqual(again, {"Queued": False, "Running": True, "Message": "A market scan is already running"})
        scan = self.wait_finished()
        self.assertEqual(scan["Status"], "done", scan["Message"])
        self.assertEqual((scan["Message"], scan["MessageCode"], scan["MessageParams"]),
                         ("Scanned 6 coins.", "market_scan.done", {"count": 6}))
        self.assertEqual(scan["Progress"], {"Done": 6, "Total": 6})
        self.assertTrue(scan["FinishedAt"].endswith("Z"))
        rows = {r["symbol"]: r for r in scan["Rows"]}
        self.assertEqual(set(rows), {"SOL", "NEAR", "PEPE", "DOT", "UNI", "BTC"})  # no stablecoin
        scores = [r["score"] for r in scan["Rows"]]
        self.assertEqual(scores, sorted(scores, reverse=True))
        self.assertEqual({s: rows[s]["phase"] for s in rows if s != "BTC"},
                         {"SOL": "A", "NEAR": "B", "PEPE": "C", "DOT": None, "UNI": None})
        self.assertTrue(rows["BTC"]["held"])
        self.assertFalse(rows["SOL"]["held"])

        sol = rows["SOL"]
        self.assertAlmostEqual(sol["volRatio"], 1.3, places=6)
        self.assertEqual(sol["squeezePct"], 0)
        self.assertAlmostEqual(sol["funding"], 0.0001)
        self.assertAlmostEqual(sol["oiVol"], 2.0)
        self.assertAlmostEqual(sol["bookImbalance"], 1.0, places=1)
        self.assertEqual(sol["perpVenue"], "SOLUSDTM")
        self.assertEqual(sol["price"], repr(150 * 1.003))
        self.assertIn("rising volume x1.50", sol["signals"])
        self.assertIsNone(rows["NEAR"]["funding"])
        self.assertIn("20-day breakout", rows["NEAR"]["signals"])
        self.assertIn("hot funding 0.100%", rows["PEPE"]["signals"])
        self.assertAlmostEqual(rows["PEPE"]["change7d"], 1.5 / (1.07 * 1.002) - 1, places=6)
        self.assertEqual([r["errors"] for r in scan["Rows"]], [[]] * 6)
        # The three lists, then three requests a coin and a fourth for those with a contract; the
        # order book answered "too many requests" once and was asked again.
        self.assertEqual(scan["Requests"], 3 + 6 * 3 + 3)
        self.assertEqual(self.fake.state.count("spot", "GET", "/api/v1/market/orderbook/level2_20"), 7)

    def test_the_ai_model_reads_the_strongest_coins(self):
        port = serve_http(self, FakeModel)
        self.addresses()
        self.call("PUT", "/api/settings", {"Changes": [
            {"Key": "Brain.BaseUrl", "Value": "http://127.0.0.1:%d/v1" % port},
            {"Key": "Brain.Model", "Value": "scan-model"}]})
        self.assertEqual(self.call("GET", BASE + "MarketScanComments"), [])
        self.call("POST", BASE + "RunMarketScan", {"UniverseSize": 5, "AiMinScore": 0, "AiMaxCoins": 5})
        scan = self.wait_finished()
        self.assertEqual(scan["Status"], "done", scan["Message"])
        self.assertEqual((scan["AiModel"], scan["AiError"]), ("scan-model", ""))
        self.assertEqual(scan["AiBackground"], "Breadth is thin; volume gathers in a few coins.")
        [prompt] = FakeModel.prompts
        self.assertIn("SOL | A |", prompt)
        # Only accumulation and ignition coins are asked about, best score first.
        self.assertTrue(prompt.endswith("Comment on these coins only: NEAR, SOL."), prompt[-80:])
        rows = {r["symbol"]: r["aiComment"] for r in scan["Rows"]}
        self.assertEqual((rows["SOL"], rows["NEAR"], rows["PEPE"]), ("SOL looks early.", "NEAR looks early.", ""))
        self.assertEqual(sorted(self.call("GET", BASE + "MarketScanComments"), key=lambda c: c["Base"]),
                         [{"Base": "NEAR", "Comment": "NEAR looks early."},
                          {"Base": "SOL", "Comment": "SOL looks early."}])

    def test_bad_options_start_nothing(self):
        self.addresses()
        cases = [({"UniverseSize": 4}, "Coins must be a whole number from 5 to 60."),
                 ({"UniverseSize": 10, "TrendingSlots": 11}, "Trending slots must be a whole number from 0 to 10."),
                 ({"AiMaxCoins": "many"}, "AI coins must be a whole number from 0 to 20."),
                 ({"AiMinScore": 101}, "AI min score must be a whole number from 0 to 100.")]
        for body, sentence in cases:
            answer = self.call("POST", BASE + "RunMarketScan?source=Kucoin", body, expect=400)
            self.assertEqual((answer["detail"], answer["code"]), (sentence, "market_scan.bad_option"))
        status, _, data = request("POST", BASE + "RunMarketScan", body="[1]", token=self.token,
                                  headers={"Content-Type": "application/json"})
        self.assertEqual(status, 400, data)
        answer = self.call("POST", BASE + "RunMarketScan?source=Binance", {}, expect=400)
        self.assertEqual(answer["code"], "market_scan.bad_source")
        self.assertEqual(self.call("GET", BASE + "MarketScan")["Status"], "idle")
        self.assertEqual(self.fake.state.requests, [])

    def test_without_an_exchange_it_says_so(self):
        self.addresses(spot="")
        scan = self.call("GET", BASE + "MarketScan?source=Kucoin")
        self.assertEqual(scan["Offline"], {"Message": "The KuCoin address is not set in Settings.",
                                           "Code": "exchange.no_address"})
        answer = self.call("POST", BASE + "RunMarketScan?source=Kucoin", {}, expect=503)
        self.assertEqual(answer["code"], "exchange.no_address")
        self.assertEqual(self.call("GET", BASE + "MarketScan")["Rows"], [])

        # An address nobody answers at: the scan ends in an error naming it, with no rows.
        self.addresses(spot="https://127.0.0.1:9")
        self.assertTrue(self.call("POST", BASE + "RunMarketScan", {})["Queued"])
        scan = self.wait_finished()
        self.assertEqual(scan["Status"], "error")
        self.assertEqual(scan["MessageCode"], "exchange.unreachable")
        self.assertTrue(scan["Message"].startswith("The exchange could not be reached"), scan["Message"])
        self.assertEqual(scan["Rows"], [])

    def test_a_vault_switch_ends_the_scan_unseen(self):
        self.addresses()
        self.fake.state.market_delay = 0.2
        self.assertTrue(self.call("POST", BASE + "RunMarketScan", {"UniverseSize": 5})["Queued"])
        self.assertTrue(self.call("GET", BASE + "MarketScan")["Running"])
        self.create_vault("other.sqlite", email="me@other.test", cred="pw-2")
        self.token = sign_in("me@other.test", "pw-2")["access_token"]
        self.addresses()
        asked = len(self.fake.state.requests)
        time.sleep(1)
        scan = self.call("GET", BASE + "MarketScan")
        self.assertEqual((scan["Status"], scan["Running"], scan["Rows"]), ("idle", False, []))
        # The old scan asks for at most the coin it was on when the vault changed.
        self.assertLessEqual(len(self.fake.state.requests) - asked, 4)
        self.fake.state.market_delay = 0
        self.assertTrue(self.call("POST", BASE + "RunMarketScan", {"UniverseSize": 5})["Queued"])
        self.assertEqual(self.wait_finished()["Status"], "done")

    def test_scan_needs_a_session(self):
        status, _, _ = request("GET", BASE + "MarketScan")
        self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
