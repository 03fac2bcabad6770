"""The demo vault over the real endpoints: one call makes it in the vault folder, opens it and
signs in; every screen's first read of it has records; reopening keeps the file as it is; a file of
that name that is not the demo is left alone."""
import datetime
import json
import os
import sqlite3
import unittest

from engine_harness import EngineTestCase, WebSocket, get_json, post_json, sign_in

TODAY = datetime.date.today()
MONTH = TODAY.strftime("%Y-%m")
DEMO_FILE = "brevant-demo.sqlite"


class DemoVault(EngineTestCase):
    def demo_path(self):
        return os.path.join(self.data_dir, "vaults", DEMO_FILE)

    def open_demo(self, expect=200):
        return post_json("/api/vault/Demo", {}, expect=expect)

    def test_opens_signed_in_with_records_on_every_first_read(self):
        with self.engine():
            reply = self.open_demo()
            self.assertTrue(reply["generated"])
            self.assertTrue(reply["demo"])
            self.assertEqual(reply["name"], DEMO_FILE)
            self.assertEqual(reply["privilege"], "ADMIN")
            token = reply["access_token"]
            status = get_json("/api/vault/Status")
            self.assertEqual((status["open"], status.get("demo"), status["hasAccounts"]), (True, True, True))

            def read(path):
                return get_json(path, token=token)

            page = read(f"/api/spending/transactions?from={MONTH}-01&to={TODAY.isoformat()}")
            self.assertGreater(page["Total"], 0)
            self.assertTrue(all(item["OccurredOn"].startswith(MONTH) for item in page["Items"]))
            self.assertGreater(read("/api/spending/transactions?status=2")["Total"], 0)
            self.assertGreater(read("/api/spending/transactions?kind=3")["Total"], 0)
            budgets = read("/api/spending/budgets")
            self.assertTrue(any(b["IsDefault"] for b in budgets))
            self.assertTrue(any(b["Limit"] and not b["IsDefault"] for b in budgets))
            self.assertGreater(len(read("/api/spending/recurring")), 5)
            self.assertEqual(len(read("/api/spending/accounts")), 3)
            overview = read(f"/api/spending/overview?month={MONTH}")
            self.assertGreater(float(overview["Income"]), 0)
            # The account balances follow the bookings: nothing is unexplained.
            self.assertEqual(overview["Unexplained"], "0.00")

            runs = read("/api/backtest/runs")
            self.assertEqual(runs["total"], 8)
            with_mc = []
            for item in runs["items"]:
                run = read(f"/api/backtest/runs/{item['id']}")
                if "monteCarlo" in run["results"]:
                    with_mc.append(run)
            self.assertEqual(len(with_mc), 1)
            self.assertEqual(with_mc[0]["results"]["monteCarlo"]["n_sims"], 1000)
            studies = read("/api/backtest/walkforward")
            self.assertEqual([s["wfId"] for s in studies], ["demo-wf-us100"])
            study = read("/api/backtest/walkforward/demo-wf-us100")
            self.assertEqual(study["status"], "Completed")
            oos_runs = {s["oosRunId"] for s in study["plan"]}
            self.assertEqual(len(oos_runs), 3)
            self.assertEqual({read(f"/api/backtest/runs/{i}")["walkForwardId"] for i in oos_runs}, {"demo-wf-us100"})

            instruments = read("/api/analytics/forecast/instruments")["items"]
            self.assertEqual({i["name"] for i in instruments}, {"EURUSD", "GBPUSD", "XAUUSD", "US100", "BTCUSD",
                                                                 "BTCUSDT", "ETHUSDT", "SOLUSDT"})
            history = read("/api/analytics/forecast/history?symbol=EURUSD&timeframe=D1&limit=5000")
            self.assertGreater(len(history["bars"]), 400)
            hourly = read("/api/analytics/forecast/history?symbol=XAUUSD&timeframe=H1&limit=100")
            self.assertEqual(len(hourly["bars"]), 100)

            wallets = read("/api/wallets")
            self.assertEqual({w["Name"] for w in (wallets if isinstance(wallets, list) else wallets["Items"])},
                             {"Household", "Trading", "Crypto"})
            self.assertGreater(len(read("/api/wallets/GetObjects/1")), 4)
            self.assertGreater(len(read("/api/wallets/GetObjects/12")), 5)
            self.assertEqual(len(read("/api/wallets/GetObjects/4")), 9)
            self.assertEqual(len(read("/api/wallets/GetObjects/6")), 2)
            self.assertEqual(len(read("/api/jobs")) > 0, True)
            batches = read("/api/spending/import/batches")
            self.assertEqual(len(batches), 2)
            self.assertEqual(sorted(bool(b["Undone"]) for b in batches), [False, True])
            self.assertGreaterEqual(len(read("/api/spending/rules")), 6)
            year_ago = (TODAY - datetime.timedelta(days=366)).isoformat()
            tomorrow = (TODAY + datetime.timedelta(days=1)).isoformat()
            closed = read(f"/api/deals/Positions?from={year_ago}T00:00:00&to={tomorrow}T00:00:00")
            self.assertGreater(len(closed), 250)
            today = read(f"/api/deals/Positions?from={TODAY.isoformat()}T00:00:00&to={tomorrow}T00:00:00")
            self.assertGreater(len(today), 0)
            self.assertGreater(len(read("/api/deals/OpenPositions")), 5)
            coins = read("/api/crypto/GetAllPortfolio?showRetired=false")
            coins = coins.get("Data", coins) if isinstance(coins, dict) else coins
            self.assertEqual(len(coins), 6)
            moves = read("/api/crypto/PriceDifferences?intervalDays=7&showRetired=false")["Data"]
            self.assertGreaterEqual(len(moves), 4)
            # The plan works from the coins and their targets alone; no index source is set.
            plan = read("/api/crypto/RebalancePlan")
            self.assertEqual({r["Asset"] for r in plan["Rows"]}, {"Stable reserve", "BTC", "ETH", "SOL"})
            self.assertIsNone(plan["MarketContext"]["StableTargetPct"])
            self.assertEqual(read("/api/crypto/PortfolioStrategies"), [])
            types = read("/api/bots/EventTypes?showRetired=false")
            self.assertEqual(len(types), 4)
            start = (TODAY.replace(day=1) - datetime.timedelta(days=14)).isoformat()
            ahead = (TODAY + datetime.timedelta(days=45)).isoformat()
            events = read(f"/api/bots/Events?typ=0&from={start}T00:00:00Z&to={ahead}T00:00:00Z")
            self.assertGreater(len(events), 5)
            bots = read("/api/bots")
            self.assertEqual({b["Symbol"]["Name"] for b in bots}, {"XAUUSD", "EURUSD", "US100", "BTCUSD"})
            gold = next(b for b in bots if b["Symbol"]["Name"] == "XAUUSD")
            self.assertTrue(read(f"/api/bots/StrategySettings?botId={gold['Id']}")["ScheduleEnabled"])
            # Trade plans come only from a model run.
            self.assertEqual(read("/api/bots/RecommendedOrders"), [])
            self.assertTrue(any(e["Happentime"] >= TODAY.isoformat() for e in events))

            # The analytics screens: this year's capital and this month's performance have a point
            # for every day since the first balance.
            ws = WebSocket("/hub/dashboard?access_token=" + token)
            self.addCleanup(ws.close)
            ws.send_json({"Type": 10, "From": "", "Key": "demo", "Message": json.dumps(
                {"WalletId": 0, "from": f"{TODAY.year}-01-02T00:00:00Z", "to": f"{TODAY.isoformat()}T00:00:00Z"})})
            capital = json.loads(ws.recv_json_until(lambda f: f["Type"] == 10)["Message"])
            self.assertGreater(len(capital), 0)
            self.assertEqual(capital[-1]["Date"], TODAY.isoformat())
            self.assertEqual(ws.recv_json_until(lambda f: f["Type"] == 9)["Message"], "")
            ws.send_json({"Type": 7, "From": "", "Key": "demo", "Message": f"{TODAY.month - 1}:{TODAY.year}"})
            days = []
            ws.recv_json_until(lambda f: (f["Type"] == 8 and days.append(json.loads(f["Message"])["X"])) or f["Type"] == 9)
            self.assertEqual(days, list(range(1, TODAY.day + 1)))

    def test_reopening_keeps_the_vault_and_no_password_signs_in(self):
        with self.engine():
            first = self.open_demo()
            self.assertTrue(first["generated"])
            token = first["access_token"]
            txn = get_json("/api/spending/transactions?take=1", token=token)["Items"][0]
            post_json(f"/api/spending/transactions/{txn['Id']}/void", {}, token=token)
            # Nobody knows the owner's password: an empty or guessed one is refused.
            sign_in("demo@brevant.example", "", expect=401)
            sign_in("demo@brevant.example", "demo", expect=401)
        mtime = os.stat(self.demo_path()).st_mtime_ns
        with self.engine():
            again = self.open_demo()
            self.assertFalse(again["generated"])
            self.assertNotEqual(again["access_token"], "")
            recent = get_json("/api/vault/RecentVault")
            self.assertTrue(recent.get("demo"))
            voided = get_json("/api/spending/transactions?includeVoided=true&take=500",
                              token=again["access_token"])
            self.assertTrue(any(t["Id"] == txn["Id"] and t["Voided"] for t in voided["Items"]))
        self.assertGreaterEqual(os.stat(self.demo_path()).st_mtime_ns, mtime)
        with sqlite3.connect(self.demo_path()) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM backtest_run").fetchone()[0], 8)

    def test_a_file_of_that_name_that_is_not_the_demo_is_left_alone(self):
        os.makedirs(os.path.dirname(self.demo_path()))
        with self.engine():
            post_json("/api/vault/CreateVault",
                      {"path": self.demo_path(), "secured": False, "email": "me@home.test", "cred": None})
            problem = self.open_demo(expect=409)
            self.assertEqual(problem["code"], "demo.not_demo")
            status = get_json("/api/vault/Status")
            self.assertEqual((status["name"], "demo" in status), (DEMO_FILE, False))
            sign_in("me@home.test", "")


if __name__ == "__main__":
    unittest.main()
