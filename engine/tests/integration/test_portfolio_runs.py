"""The portfolio's H4 analysis against the local fake chat-completions server: the Chart and
Statistics strategies run for every portfolio coin through its H4 bot, one after another in the
background, a second request refused while the batch runs, the verdicts read back by the
portfolio's strategy badges, coins without an H4 bot left out, no model or no bot answered
plainly, and the daily job on the Jobs screen."""
import sqlite3
import time
import unittest

import test_bots
import test_brain
import test_forecast
from engine_harness import EngineTestCase, request, sign_in

EMAIL = "h4@portfolio.test"
BASE = "/api/crypto/"


class PortfolioRuns(EngineTestCase):
    def setUp(self):
        super().setUp()
        # The slow answer of the fake model ends at this limit, keeping the batch busy a while.
        engine = self.engine(env={"BREVANT_BOT_RUN_LIMIT_S": "2"}).start().wait_ready()
        self.addCleanup(engine.stop)
        self.create_vault("h4.sqlite", email=EMAIL)
        self.token = sign_in(EMAIL, "")["access_token"]
        for name, symbol in [("XAU", "XAUUSD"), ("SLW", "SLOWX"), ("BTC", "BTCUSD")]:
            meta = self.call("POST", "/api/wallets/InsertObject/4", {"Name": name, "C1": name, "Typ": 4})
            sym = self.call("POST", "/api/wallets/InsertObject/5", {"MetasymbolId": meta, "Name": symbol})
            self.call("POST", "/api/wallets/InsertObject/26",
                      {"SymbolId": sym, "CurrentVolume": "1", "CurrentPrice": "10"})

    call = test_bots.Bots.call
    start_model = test_bots.Bots.start_model

    def bot(self, symbol, timeframe):
        status, _, data = request("POST", f"/api/analytics/forecast/import?symbol={symbol}&timeframe={timeframe}",
                                  body=test_forecast.terminal_export(200), token=self.token,
                                  headers={"Content-Type": "text/plain"})
        self.assertEqual(status, 200, data)
        return self.call("POST", "/api/bots/AddBot", {"Symbol": symbol, "Timeframe": timeframe})["Id"]

    def verdicts(self):
        return {(v["MetaSymbol"], v["Strategy"]): v for v in self.call("GET", f"{BASE}PortfolioStrategies")}

    def wait_for_verdicts(self, count):
        deadline = time.monotonic() + 20
        while len(found := self.verdicts()) < count:
            self.assertLess(time.monotonic(), deadline, found)
            time.sleep(0.1)
        return found

    def test_every_coin_with_an_h4_bot_gets_both_verdicts_one_run_at_a_time(self):
        self.bot("XAUUSD", "H4")
        self.bot("SLOWX", "H4")
        self.bot("BTCUSD", "H1")  # not on H4: the portfolio's badges do not read it
        self.start_model()
        reply = self.call("POST", f"{BASE}RunPortfolioStrategies", {})
        self.assertEqual(reply, {"Queued": True, "Message": "H4 analysis queued"})
        again = self.call("POST", f"{BASE}RunPortfolioStrategies", {})
        self.assertEqual(again, {"Queued": False, "Message": "H4 analysis already running"})

        found = self.wait_for_verdicts(4)
        self.assertEqual(set(found), {("XAU", "default"), ("XAU", "python"), ("SLW", "default"), ("SLW", "python")})
        self.assertEqual({v["Timeframe"] for v in found.values()}, {"H4"})
        self.assertEqual((found["XAU", "default"]["Status"], found["XAU", "default"]["OrdersCount"]), ("ok", 2))
        self.assertEqual(found["SLW", "python"]["Status"], "error")

        # One run after another: the model never had two prompts at once, and none for BTC.
        prompts = [s["body"]["messages"][-1]["content"] for s in test_brain.FakeModel.seen]
        self.assertFalse(any("Instrument BTCUSD" in p for p in prompts))
        runs = [(r["Strategy"], r["StartedAt"], r["FinishedAt"]) for r in self.stored_runs()]
        self.assertEqual(len(runs), 4)
        for (_, _, finished), (_, started, _) in zip(runs, runs[1:]):
            self.assertLessEqual(finished, started)

        # The batch has ended, so another may start.
        deadline = time.monotonic() + 5
        while self.call("POST", f"{BASE}RunPortfolioStrategies", {})["Queued"] is not True:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.2)

    def stored_runs(self):
        with sqlite3.connect(self.vault_path("h4.sqlite")) as db:
            db.row_factory = sqlite3.Row
            return [dict(r) for r in db.execute(
                "SELECT Strategy, StartedAt, FinishedAt FROM bot_run ORDER BY Id")]

    def test_without_a_model_or_an_h4_bot_nothing_is_queued(self):
        self.bot("XAUUSD", "H1")
        refused = self.call("POST", f"{BASE}RunPortfolioStrategies", {}, expect=503)
        self.assertEqual(refused["code"], "brain.not_configured")
        self.start_model()
        refused = self.call("POST", f"{BASE}RunPortfolioStrategies", {}, expect=409)
        self.assertEqual(refused["code"], "portfolio.no_h4_bots")
        self.assertEqual(refused["detail"],
                         "No portfolio coin has an H4 bot to run; add one for its symbol on the Bots screen.")
        self.assertEqual(test_brain.FakeModel.seen, [])
        self.assertEqual(self.verdicts(), {})

    def test_the_daily_job_is_on_the_jobs_screen_and_queues_the_analysis(self):
        jobs = {j["Name"]: j for j in self.call("GET", "/api/jobs") if j["Group"] == "BOTS"}
        self.assertIn("PortfolioH4AnalysisJob", jobs)
        self.assertEqual(jobs["PortfolioH4AnalysisJob"]["Schedule"], "0 0 9 * * ?")
        self.bot("XAUUSD", "H4")
        self.start_model()
        self.assertEqual(self.call("POST", "/api/jobs/Post", {"Group": "BOTS", "Name": "PortfolioH4AnalysisJob"}),
                         "Job BOTS:PortfolioH4AnalysisJob started")
        found = self.wait_for_verdicts(2)
        self.assertEqual({v["Status"] for v in found.values()}, {"ok"})


if __name__ == "__main__":
    unittest.main()
