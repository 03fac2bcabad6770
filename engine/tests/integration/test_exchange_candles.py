"""Exchange candles in the vault's price history over real HTTP against the local HTTPS stand-in:
the forecast history of an exchange symbol fetches the closed candles it lacks, stores them under
the exchange's own name, does not ask again right away,
and serves what is stored when the exchange cannot be reached. Other symbols never reach the
exchange."""
import json
import shutil
import tempfile
import time
import unittest

from engine_harness import EngineTestCase, request, sign_in
from fake_kucoin import FakeKucoin, candle_prices

HISTORY = "/api/analytics/forecast/history"


class ExchangeCandles(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-exchange-")
        self.fake = FakeKucoin(self.cert_dir).start()
        self.eng = self.engine(env={"BREVANT_EXCHANGE_CA_FILE": self.fake.ca_file}).start().wait_ready()
        self.create_vault("candles.sqlite", email="me@candles.test", cred="pw-1")
        self.token = sign_in("me@candles.test", "pw-1")["access_token"]

    def tearDown(self):
        self.eng.stop()
        self.fake.stop()
        shutil.rmtree(self.cert_dir, ignore_errors=True)
        super().tearDown()

    def history(self, symbol, timeframe, limit=50):
        status, _, data = request("GET", f"{HISTORY}?symbol={symbol}&timeframe={timeframe}&limit={limit}",
                                  token=self.token)
        self.assertEqual(status, 200, data)
        return json.loads(data)

    def addresses(self, spot=None):
        changes = self.fake.settings_changes()[:2]  # public market data needs no keys
        if spot:
            changes[0]["Value"] = changes[1]["Value"] = spot
        status, _, data = request("PUT", "/api/settings", body={"Changes": changes}, token=self.token)
        self.assertEqual(status, 200, data)

    def candle_requests(self):
        return [r for r in self.fake.state.requests if "candles" in r[2] or "kline" in r[2]]

    def test_spot_candles_are_stored_and_served(self):
        self.addresses()
        got = self.history("BTC-USDT", "H1")
        bars = got["bars"]
        self.assertEqual(len(bars), 50)
        now = time.time()
        newest = bars[-1]["time"]
        self.assertLessEqual(newest + 3600, now, "only closed candles are stored")
        self.assertGreater(newest + 7200, now - 60)
        o, h, lo, c, v = candle_prices("BTC-USDT", newest)
        self.assertEqual((bars[-1]["open"], bars[-1]["high"], bars[-1]["low"], bars[-1]["close"]),
                         (round(o, 1), round(h, 1), round(lo, 1), round(c, 1)))
        self.assertEqual(bars[-1]["tick_volume"], v)
        self.assertEqual(len(self.candle_requests()), 1)
        self.assertIn("type=1hour", self.candle_requests()[0][2])

        # Asked again soon: served from the vault without another request.
        self.assertEqual(self.history("BTC-USDT", "H1")["bars"], bars)
        self.assertEqual(len(self.candle_requests()), 1)

        listed = {i["name"]: i["timeframes"] for i in
                  json.loads(request("GET", "/api/analytics/forecast/instruments", token=self.token)[2])["items"]}
        self.assertEqual(listed["BTC-USDT"], ["H1"])

    def test_futures_contract_and_monthly_from_daily_candles(self):
        self.addresses()
        four = self.history("XBTUSDTM", "H4", limit=10)["bars"]
        self.assertEqual(len(four), 10)
        self.assertTrue(all(b["time"] % 14400 == 0 for b in four))
        self.assertIn("granularity=240", self.candle_requests()[0][2])
        monthly = self.history("XBTUSDTM", "MN1", limit=5)
        self.assertIn("granularity=1440", self.candle_requests()[1][2])
        self.assertEqual(monthly["source_timeframe"], "D1")
        self.assertGreater(len(monthly["bars"]), 0)

    def test_other_symbols_and_missing_or_unreachable_exchange(self):
        self.assertEqual(self.history("BTC-USDT", "H1")["bars"], [], "no address: nothing fetched")
        self.addresses()
        self.assertEqual(self.history("EURUSD", "H1")["bars"], [])
        self.assertEqual(self.candle_requests(), [])

        stored = self.history("ETH-USDT", "D1", limit=20)["bars"]
        self.assertEqual(len(stored), 20)
        self.addresses(spot="https://127.0.0.1:1")  # nothing listens there
        self.assertEqual(self.history("ETH-USDT", "D1", limit=20)["bars"], stored)
        self.assertEqual(self.history("SOL-USDT", "D1")["bars"], [])


if __name__ == "__main__":
    unittest.main()
