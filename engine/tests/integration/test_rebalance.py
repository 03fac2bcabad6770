"""The rebalancing plan over the real endpoints on a real vault, with the market-sentiment indices
served by a local HTTPS stand-in: the reserve target from fear and greed, the season from the
alt-season index, readings kept between requests, a plan without sources or with broken ones,
refused settings, saving suggested targets, and the strategy verdicts read from the bots' stored
runs."""
import json
import shutil
import sqlite3
import tempfile
import unittest

from engine_harness import EngineTestCase, request, sign_in
from fake_index import FakeIndex
from test_portfolio import daily_export

BASE = "/api/crypto/"


class Rebalance(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-index-")
        self.fake = FakeIndex(self.cert_dir).start()
        self.eng = self.engine(env={"BREVANT_EXCHANGE_CA_FILE": self.fake.ca_file}).start().wait_ready()
        self.create_vault("plan.sqlite", email="me@plan.test", cred="pw-1")
        self.token = sign_in("me@plan.test", "pw-1")["access_token"]
        self.ids = {}
        for name, symbol, volume, price in [("BTC", "BTCUSD", "0.1", "60000"), ("ETH", "ETHUSD", "1", "3000"),
                                            ("USDT", "USDT", "1000", "1")]:
            meta = self.insert(4, {"Name": name, "C1": name, "Typ": 4})
            sym = self.insert(5, {"MetasymbolId": meta, "Name": symbol})
            self.ids[name] = self.insert(26, {"SymbolId": sym, "CurrentVolume": volume, "CurrentPrice": price})

    def tearDown(self):
        self.eng.stop()
        self.fake.stop()
        shutil.rmtree(self.cert_dir, ignore_errors=True)
        super().tearDown()

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data else None

    def insert(self, type_, body):
        return self.call("POST", f"/api/wallets/InsertObject/{type_}", body)

    def settings(self, changes):
        self.call("PUT", "/api/settings", {"Changes": changes})

    def plan(self):
        return self.call("GET", f"{BASE}RebalancePlan")

    @staticmethod
    def codes(plan):
        return [n["Code"] for n in plan["WarningNotes"]]

    def test_plan_follows_fear_and_greed_and_keeps_the_readings(self):
        self.fake.state.series["fng"] = [50] * 30
        self.fake.state.series["altseason"] = [90] * 30
        self.settings(self.fake.settings_changes())
        plan = self.plan()
        ctx = plan["MarketContext"]
        self.assertEqual((ctx["FearGreedAvg"], ctx["StableCurrentPct"], ctx["StableTargetPct"],
                          ctx["StablePlannedPct"], ctx["Season"]), (50, 10, 30, 30, "Alt"))
        self.assertEqual(ctx["FearGreedSource"], self.fake.url + "/fng/?limit=60")
        self.assertRegex(ctx["FearGreedAsOf"], r"^\d{4}-\d\d-\d\dT00:00:00Z$")
        self.assertEqual((plan["TotalValue"], plan["RiskSleeveValue"]), ("10000.00", "10000.00"))
        rows = {r["Asset"]: r for r in plan["Rows"]}
        reserve = next(r for r in plan["Rows"] if r["IsReserve"])
        self.assertEqual((reserve["Amount"], reserve["Recommend"]), ("2000.00", "Buy"))
        self.assertEqual((rows["BTC"]["Amount"], rows["BTC"]["EstUnits"]), ("-1333.3333", "-0.02222222"))
        self.assertEqual(rows["ETH"]["Amount"], "-666.6667")
        self.assertEqual(rows["BTC"]["SuggestedTargetPercent"], 60)
        # Alt season, but no alt has stored daily closes to beat BTC with.
        self.assertEqual(self.codes(plan), ["portfolio.plan_no_outperformer"])
        self.assertEqual(plan["SummaryNote"]["Code"], "portfolio.plan_summary")
        self.assertIn("target 30.00% ± 5", plan["Summary"])

        asked = len(self.fake.state.requests)
        self.assertEqual(asked, 2)
        self.plan()
        indices = self.call("GET", f"{BASE}GetMarketIndices")
        self.assertEqual(len(self.fake.state.requests), asked, "the readings are kept a while")
        self.assertEqual((indices["FearGreedIndex"], indices["AltSeasonIndex"]), (50, 90))

    def test_alt_season_rotates_into_the_alt_that_beat_btc(self):
        for symbol, closes in [("BTCUSD", [40000] * 60), ("ETHUSD", [100 + d for d in range(60)])]:
            status, _, data = request("POST", f"/api/analytics/forecast/import?symbol={symbol}&timeframe=D1",
                                      body=daily_export(closes), token=self.token,
                                      headers={"Content-Type": "text/plain"})
            self.assertEqual(status, 200, data)
        self.fake.state.series["altseason"] = [90] * 30
        self.settings(self.fake.settings_changes())
        plan = self.plan()
        rows = {r["Asset"]: r for r in plan["Rows"]}
        # 30 % of BTC's 4666.6667 moves to ETH, the only alt ahead of BTC over the last 30 days.
        self.assertEqual((rows["BTC"]["Amount"], rows["ETH"]["Amount"]), ("-2733.3333", "733.3333"))
        self.assertEqual(rows["ETH"]["Advisory"], "Rotation from BTC (alt season)")
        self.assertNotIn("portfolio.plan_no_outperformer", self.codes(plan))

    def test_without_sources_there_is_no_reserve_target(self):
        plan = self.plan()
        self.assertIsNone(plan["MarketContext"]["StableTargetPct"])
        self.assertIsNone(plan["MarketContext"]["Season"])
        self.assertEqual(plan["MarketContext"]["StablePlannedPct"], 10)
        self.assertIn("no target (F&G unavailable)", plan["Summary"])
        self.assertEqual(self.codes(plan), ["portfolio.plan_no_alt_source"])
        self.assertTrue(all(r["Amount"] == "0.00" for r in plan["Rows"]))
        indices = self.call("GET", f"{BASE}GetMarketIndices")
        self.assertEqual((indices["FearGreedIndex"], indices["AltSeasonIndex"]), (None, None))
        self.assertEqual(self.fake.state.requests, [])

    def test_broken_or_unreachable_sources_are_named_and_left_out(self):
        self.fake.state.broken = True
        self.settings(self.fake.settings_changes())
        plan = self.plan()
        self.assertEqual(self.codes(plan), ["portfolio.plan_fg_failed", "portfolio.plan_alt_failed"])
        self.assertIsNone(plan["MarketContext"]["StableTargetPct"])
        self.assertIn("no target (F&G unavailable)", plan["Summary"])

        self.settings([{"Key": "Portfolio.FearGreedBaseUrl", "Value": "https://127.0.0.1:1"}])
        plan = self.plan()
        self.assertEqual(self.codes(plan)[0], "portfolio.plan_fg_failed")

    def test_bad_settings_are_refused_and_change_nothing(self):
        before = self.call("GET", f"{BASE}RebalanceSettings")
        problem = self.call("POST", f"{BASE}RebalanceSettings", {"BtcSeasonBelow": 80, "AltSeasonAbove": 70},
                            expect=400)
        self.assertEqual(problem["detail"], "BtcSeasonBelow must be below AltSeasonAbove.")
        self.assertEqual(self.call("GET", f"{BASE}RebalanceSettings"), before)
        self.assertEqual(self.plan()["Settings"], before)

        saved = self.call("POST", f"{BASE}RebalanceSettings", {"FgMin": 0, "FgMax": 100, "ReserveBand": 0})
        self.fake.state.series["fng"] = [25] * 30
        self.settings(self.fake.settings_changes())
        plan = self.plan()
        self.assertEqual(plan["Settings"], saved)
        self.assertEqual(plan["MarketContext"]["StableTargetPct"], 25)

    def test_suggested_targets_are_saved_for_untargeted_coins(self):
        reply = self.call("POST", f"{BASE}RebalanceApplySuggestedTargets", {})
        self.assertEqual((reply["Updated"], reply["Code"]), (2, "portfolio.targets_saved"))
        targets = {c["MetaSymbolName"]: c["TargetPercent"]
                   for c in self.call("GET", f"{BASE}GetAllPortfolio?showRetired=false")}
        self.assertEqual(targets, {"BTC": "60.00", "ETH": "30.00", "USDT": None})
        self.assertTrue(all(r.get("SuggestedTargetPercent") is None for r in self.plan()["Rows"]))
        again = self.call("POST", f"{BASE}RebalanceApplySuggestedTargets", {})
        self.assertEqual((again["Updated"], again["Code"]), (0, "portfolio.targets_none"))

    def test_strategy_verdicts_come_from_the_stored_runs(self):
        self.assertEqual(self.call("GET", f"{BASE}PortfolioStrategies"), [])
        with sqlite3.connect(self.vault_path("plan.sqlite")) as db:
            btc = db.execute("INSERT INTO bot (Symbol, Timeframe) VALUES ('BTCUSD', 'H4')").lastrowid
            eth = db.execute("INSERT INTO bot (Symbol, Timeframe) VALUES ('ETHUSD', 'H4')").lastrowid
            runs = [(btc, "BTCUSD", "default", "2026-01-01T09:00:00Z", "failed", "old", 0),
                    (btc, "BTCUSD", "default", "2026-01-02T09:00:00Z", "ok", "2 order(s)", 2),
                    (btc, "BTCUSD", "python", "2026-01-02T09:01:00Z", "failed", "The model timed out.", 0),
                    (btc, "BTCUSD", "python", "2026-01-02T10:00:00Z", "running", "", 0),
                    (eth, "ETHUSD", "default", "2026-01-02T09:02:00Z", "ok", "0 order(s)", 0)]
            db.executemany("INSERT INTO bot_run (BotId, Symbol, Strategy, StartedAt, FinishedAt, Status, Message,"
                           " OrderCount) VALUES (?, ?, ?, ?, ?4, ?5, ?6, ?7)", runs)
            orders = [("BuyLimit", "long", "60000", "58000", "66000", "0.8", "Support holds"),
                      ("SellStop", "short", "57000", "59000", "52000", "0.2", "Breakdown")]
            db.executemany("INSERT INTO bot_recommended_order (Symbol, Strategy, OrderType, Direction, Entry, SL,"
                           " TP, RR, Edge, PWin, Reason, CreatedAt) VALUES ('BTCUSD', 'default', ?, ?, ?, ?, ?,"
                           " '2', ?, '0.5', ?, '2026-01-02T09:00:00Z')", orders)
        verdicts = {(v["MetaSymbol"], v["Strategy"]): v for v in self.call("GET", f"{BASE}PortfolioStrategies")}
        self.assertEqual(set(verdicts), {("BTC", "default"), ("BTC", "python"), ("ETH", "default")})
        chart = verdicts[("BTC", "default")]
        self.assertEqual((chart["Status"], chart["Direction"], chart["Edge"], chart["OrdersCount"], chart["Entry"],
                          chart["SL"], chart["TP"], chart["Summary"], chart["Timeframe"], chart["UpdatedAt"]),
                         ("ok", "long", 0.8, 2, "60000", "58000", "66000", "Support holds", "H4",
                          "2026-01-02T09:00:00Z"))
        stats = verdicts[("BTC", "python")]
        self.assertEqual((stats["Status"], stats["Direction"], stats["Summary"]),
                         ("error", None, "The model timed out."))
        self.assertEqual(verdicts[("ETH", "default")]["Direction"], "standdown")


if __name__ == "__main__":
    unittest.main()
