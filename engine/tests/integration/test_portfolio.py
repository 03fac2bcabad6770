"""The crypto portfolio over the real endpoints on a real vault: coins kept by hand and cold
wallets valued from their own price or the rates table, price differences and z-scores from
imported daily bars, the rebalancing settings with their bounds, and the plain answers of the
tools that need sources this engine has not got."""
import datetime
import json
import math
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in

BASE = "/api/crypto/"
DAY = 86400
START = 1704067200  # 2024-01-01 00:00 UTC
DAYS = 120


def closes(kind):
    """Daily closes with some wiggle, so returns spread and z-scores exist."""
    if kind == "BTC":
        return [40000 + 900 * math.sin(d / 9) + 25 * d for d in range(DAYS)]
    return [100 + 12 * math.sin(d / 5) + 0.3 * d + 4 * math.sin(d * 1.3) for d in range(DAYS)]


def daily_export(values):
    lines = ["<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>"]
    for d, close in enumerate(values):
        t = datetime.datetime.fromtimestamp(START + d * DAY, datetime.timezone.utc)
        lines.append(f"{t:%Y.%m.%d}\t00:00:00\t{close:.2f}\t{close + 5:.2f}\t{close - 5:.2f}\t{close:.2f}\t10\t0\t1")
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-16-le")


class Portfolio(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.eng = self.engine().start().wait_ready()
        self.create_vault("coins.sqlite", email="me@coins.test", cred="pw-1")
        self.token = sign_in("me@coins.test", "pw-1")["access_token"]

    def tearDown(self):
        self.eng.stop()
        super().tearDown()

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data else None

    def insert(self, type_, body, expect=200):
        return self.call("POST", f"/api/wallets/InsertObject/{type_}", body, expect)

    def coin(self, name, symbol):
        meta = self.insert(4, {"Name": name, "C1": name, "Typ": 4})
        return self.insert(5, {"MetasymbolId": meta, "Name": symbol})

    def import_daily(self, symbol, values):
        status, _, data = request("POST", f"/api/analytics/forecast/import?symbol={symbol}&timeframe=D1",
                                  body=daily_export(values), token=self.token,
                                  headers={"Content-Type": "text/plain"})
        self.assertEqual(status, 200, data)

    def portfolio(self, retired=False):
        return self.call("GET", f"{BASE}GetAllPortfolio?showRetired={'true' if retired else 'false'}")

    def test_coins_valued_exactly_and_moving_over_the_interval(self):
        btc, sol, eth = self.coin("BTC", "BTCUSDT"), self.coin("SOL", "SOLUSDT"), self.coin("ETH", "ETHUSDT")
        wallet = self.insert(10, {"Name": "Cold"})
        account = self.insert(1, {"WalletId": wallet, "Description": "Spot"})
        self.insert(12, {"Symbol": "BTCUSD", "C1": "BTC", "C2": "USD", "Ratebid": "40000.5", "Rateask": "40001"})

        by_hand = self.insert(26, {"SymbolId": btc, "CurrentVolume": "0.5", "AccountId": account})
        cold = self.insert(26, {"Type": 2, "SymbolId": btc, "CurrentVolume": "0.25",
                                "WalletAddress": "bc1qexampleaddress0000"})
        typed = self.insert(26, {"SymbolId": sol, "CurrentVolume": "10", "CurrentPrice": "150.123456",
                                 "TargetPercent": "5"})
        unpriced = self.insert(26, {"SymbolId": eth, "CurrentVolume": "2"})
        old = self.insert(26, {"SymbolId": eth, "CurrentVolume": "1", "Retired": True})
        self.insert(26, {"Type": 3, "SymbolId": btc}, expect=400)
        self.insert(26, {"SymbolId": 999}, expect=400)

        coins = {c["Id"]: c for c in self.portfolio()}
        self.assertEqual(set(coins), {by_hand, cold, typed, unpriced})
        self.assertEqual(len(self.portfolio(retired=True)), 5)
        self.assertNotIn(old, coins)
        # 0.5 × 40000.5, 0.25 × 40000.5 and 10 × 150.123456 (half-to-even at the fourth decimal).
        rows = [
            (by_hand, "20000.25", "40000.5", "rates", "Spot", 0),
            (cold, "10000.125", "40000.5", "rates", "", 2),
            (typed, "1501.2346", "150.123456", "own", "", 0),
        ]
        for record, value, price, source, account_name, kind in rows:
            c = coins[record]
            self.assertEqual((c["CurrentValue"], c["CurrentPrice"], c["PriceSource"], c["AccountDescription"],
                              c["Type"]), (value, price, source, account_name, kind))
            self.assertEqual((c["MetaSymbolName"], c["MetaSymbolBaseScoreSymbol"]),
                             (c["SymbolName"][:3], "BTC"))
        self.assertEqual(coins[cold]["WalletAddress"], "bc1qexampleaddress0000")
        self.assertEqual(coins[typed]["TargetPercent"], "5")
        self.assertIsNone(coins[unpriced]["CurrentValue"])
        self.assertIsNone(coins[unpriced]["CurrentPercent"])
        total = 20000.25 + 10000.125 + 1501.2346
        self.assertAlmostEqual(coins[by_hand]["CurrentPercent"], round(20000.25 / total * 100, 2))

        summary = self.call("GET", f"{BASE}PortfolioSummary")["Summary"].splitlines()
        self.assertEqual(summary[:2], ["BREVANT PORTFOLIO SUMMARY", "Total value: 31501.6096 USD"])
        btc_line = next(line for line in summary if line.startswith("BTC |"))
        self.assertEqual(btc_line, "BTC | 30000.375 | 95.23% | none | 0.5 BTCUSDT (by hand, Spot); "
                                   "0.25 BTCUSDT (cold wallet)")
        self.assertIn("ETH | 0.00 (some without a price) | 0.00% | none | 2 ETHUSDT (by hand)", summary)

        self.import_daily("BTCUSDT", closes("BTC"))
        self.import_daily("SOLUSDT", closes("SOL"))
        answer = self.call("GET", f"{BASE}PriceDifferences?intervalDays=7")
        self.assertEqual(answer["IntervalDays"], 7)
        data = {d["Id"]: d for d in answer["Data"]}
        # ETH has no stored history: no entry.
        self.assertEqual(set(data), {by_hand, cold, typed})
        sol_closes = [round(v, 2) for v in closes("SOL")]
        expected = (sol_closes[-1] - sol_closes[-8]) / sol_closes[-8] * 100
        self.assertAlmostEqual(data[typed]["PriceDifference"], expected, places=9)
        self.assertEqual(data[typed]["TotalValueDifference"],
                         f"{round((sol_closes[-1] - sol_closes[-8]) * 10, 2):.2f}")
        self.assertIsInstance(data[typed]["Score"], float)
        self.assertIsNone(data[typed]["ZScoreAlter"])  # no ETH history to compare with
        self.assertIsNone(data[by_hand]["Score"])  # BTC against itself says nothing

        for bad in ("5", "x", "-7"):
            problem = self.call("GET", f"{BASE}PriceDifferences?intervalDays={bad}", expect=400)
            self.assertEqual(problem["code"], "portfolio.interval")

    def test_a_coin_left_with_the_default_code_is_priced_by_its_name(self):
        meta = self.insert(4, {"Name": "DOGE"})  # C1 keeps its default "C1"
        symbol = self.insert(5, {"MetasymbolId": meta, "Name": "DOGEUSDT"})
        self.insert(12, {"Symbol": "DOGEUSDT", "C1": "DOGE", "C2": "USDT", "Ratebid": "0.12345"})
        self.insert(26, {"SymbolId": symbol, "CurrentVolume": "1000"})
        [coin] = self.portfolio()
        self.assertEqual((coin["CurrentPrice"], coin["CurrentValue"], coin["CurrentPercent"]),
                         ("0.12345", "123.45", 100.0))

    def test_rebalance_settings_bounds_refuse_and_write_nothing(self):
        defaults = self.call("GET", f"{BASE}RebalanceSettings")
        self.assertEqual((defaults["FgSmoothDays"], defaults["GoldStableWeightAuto"]), (7, True))
        saved = post_json(f"{BASE}RebalanceSettings", {"FgMin": 0, "LargeCapRankMax": 250,
                                                       "GoldStableWeight": 0.35, "MinOrderUsd": "12.5"},
                          token=self.token)
        self.assertEqual((saved["FgMin"], saved["LargeCapRankMax"], saved["GoldStableWeight"], saved["MinOrderUsd"]),
                         (0, 250, 0.35, 12.5))
        self.assertEqual(saved["FgMax"], defaults["FgMax"])
        refused = [
            ({"FgMin": 101}, "FgMin must be a whole number from 0 to 100."),
            ({"FgSmoothDays": 0}, "FgSmoothDays must be a whole number from 1 to 30."),
            ({"ReserveBand": 51}, "ReserveBand must be a whole number from 0 to 50."),
            ({"SeasonBuffer": 21}, "SeasonBuffer must be a whole number from 0 to 20."),
            ({"OutperformDays": 366}, "OutperformDays must be a whole number from 1 to 365."),
            ({"BestAltsCount": 2.5}, "BestAltsCount must be a whole number from 1 to 20."),
            ({"GoldStableWeight": 0.33}, "GoldStableWeight must be from 0 to 1 in steps of 0.05."),
            ({"GoldStableWeight": 1.05}, "GoldStableWeight must be from 0 to 1 in steps of 0.05."),
            ({"MinOrderUsd": -1}, "MinOrderUsd must be an amount of 0 or more."),
            ({"GoldStableWeightAuto": "yes"}, "GoldStableWeightAuto must be true or false."),
            # One bad member refuses the good ones beside it.
            ({"FgMax": 60, "RotationShare": 200}, "RotationShare must be a whole number from 0 to 100."),
        ]
        for body, sentence in refused:
            with self.subTest(body=body):
                problem = self.call("POST", f"{BASE}RebalanceSettings", body, expect=400)
                self.assertEqual(problem["detail"], sentence)
        self.assertEqual(self.call("GET", f"{BASE}RebalanceSettings"), saved)

    def test_summary_is_empty_and_login_is_needed(self):
        self.assertEqual(self.call("GET", f"{BASE}PortfolioSummary"), {"Summary": ""})
        status, _, _ = request("GET", BASE + "GetAllPortfolio")
        self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
