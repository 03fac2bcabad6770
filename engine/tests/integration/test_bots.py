"""Bots and their strategy runs against the local fake chat-completions server over real HTTP and
the real hub: a plan answer streamed line by line into the strategy's log and read into
recommended orders, a malformed answer logged with no order, a stream cut in the middle, a slow
answer ended by the run's time limit, a run stopped by the user, one run per bot at a time; and
the records, scheduling switches and order endpoints with their refusals."""
import json
import time
import unittest

import test_brain
import test_forecast
from engine_harness import EngineTestCase, WebSocket, get_json, request, serve_http, sign_in

EMAIL = "bots@model.test"

PLAN = ("Gold holds above the range;\nbuyers defend 2400.\n"
        "```json\n"
        + json.dumps({"orders": [
            {"OrderType": "BuyLimit", "Direction": "long", "Entry": "2400.5", "SL": "2390", "TP": "2421.5",
             "Volume": "0.1", "PWin": "0.55", "Reason": "Breakout (H4) above 2400; volume confirms"},
            {"OrderType": "SellStop", "Direction": "short", "Entry": 2380, "SL": 2390, "TP": 2360,
             "PWin": 0.3, "Reason": "Failed breakout"}]})
        + "\n```")


class StrategyModel(test_brain.FakeModel):
    """The fake model of the brain tests; the instrument named in the prompt picks the answer."""

    def do_POST(self):
        length = int(self.headers["Content-Length"])
        raw = self.rfile.read(length)
        body = json.loads(raw)
        prompt = body["messages"][-1]["content"]
        answer = PLAN if "Instrument XAUUSD" in prompt else (
            "No clear setup today." if "Instrument BADX" in prompt else None)
        if answer is None:
            # CUTX and SLOWX take the brain fake's own cut stream and slow answer.
            self.rfile = _Replay(raw)
            return super().do_POST()
        test_brain.FakeModel.seen.append({"path": self.path, "body": body})
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        # Pieces that cut lines anywhere, as a real model's tokens do.
        for i in range(0, len(answer), 7):
            chunk = {"choices": [{"index": 0, "delta": {"content": answer[i:i + 7]}, "finish_reason": None}]}
            self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
            self.wfile.flush()
        self.wfile.write(b"data: [DONE]\n\n")
        self.wfile.flush()


class _Replay:
    def __init__(self, data):
        self.data = data

    def read(self, n):
        out, self.data = self.data[:n], self.data[n:]
        return out

    def close(self):
        pass


class Bots(EngineTestCase):
    def setUp(self):
        super().setUp()
        # Short enough for the slow answer to hit it; the stop test stops the slow answer itself.
        limit = "30" if self._testMethodName.startswith("test_one_run") else "2"
        engine = self.engine(env={"BREVANT_BOT_RUN_LIMIT_S": limit}).start().wait_ready()
        self.addCleanup(engine.stop)
        self.create_vault("bots.sqlite", email=EMAIL)
        self.token = sign_in(EMAIL, "")["access_token"]

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data[:1] in (b"{", b"[") or data[:1].isdigit() else data.decode()

    def start_model(self):
        test_brain.FakeModel.seen = []
        port = serve_http(self, StrategyModel)
        status, _, data = request("PUT", "/api/settings", token=self.token, body={"Changes": [
            {"Key": "Brain.BaseUrl", "Value": f"http://127.0.0.1:{port}/v1"},
            {"Key": "Brain.Model", "Value": "local-test-model"}]})
        self.assertEqual(status, 200, data)

    def bot_with_bars(self, symbol):
        status, _, data = request("POST", f"/api/analytics/forecast/import?symbol={symbol}&timeframe=H1",
                                  body=test_forecast.terminal_export(200), token=self.token,
                                  headers={"Content-Type": "text/plain"})
        self.assertEqual(status, 200, data)
        return self.call("POST", "/api/bots/AddBot", {"Symbol": symbol, "Timeframe": "H1"})["Id"]

    def run_to_end(self, bot_id, symbol, strategy="default"):
        self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot_id, "Symbol": symbol, "Strategy": strategy})
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            content = self.call("GET", f"/api/bots/Logs?symbol={symbol}&strategy={strategy}")["content"]
            # The last lines are written as the run ends and is stored.
            if "✓ OK" in content or "✗ ERROR" in content:
                return content
            time.sleep(0.1)
        self.fail("the run did not end")

    def test_a_plan_streams_into_the_log_and_becomes_recommended_orders(self):
        self.start_model()
        bot = self.bot_with_bars("XAUUSD")
        ws = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(ws.close)
        ws.send_json({"Type": 2, "From": "", "Message": "", "Key": ""})
        ws.recv_json_until(lambda f: f["Type"] == 2)
        self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot, "Symbol": "XAUUSD", "Strategy": "default"})
        lines = []
        ws.recv_json_until(lambda f: f.get("Key") == "bots:XAUUSD:default" and f["Type"] == 1)
        while not lines or lines[-1] != "✓ OK":
            frame = ws.recv_json_until(lambda f: f.get("Key") == "bots:XAUUSD:default")
            self.assertEqual(frame["Type"], 0)
            # A frame carries the whole lines one piece of the answer completed.
            lines.extend(frame["Message"].split("\n"))
        self.assertTrue(lines[0].startswith("=== recommend-default [XAUUSD H1] started"), lines[0])
        # Whole lines only, however the model's pieces fell.
        self.assertEqual(lines[1:3], ["Gold holds above the range;", "buyers defend 2400."])
        self.assertEqual(lines[-2], "Report for recommend-default generated: 2 order(s)")

        # The model was asked about the stored bars, exactly as stored.
        prompt = test_brain.FakeModel.seen[-1]["body"]["messages"]
        self.assertEqual([m["role"] for m in prompt], ["system", "user"])
        self.assertIn("Instrument XAUUSD on timeframe H1", prompt[1]["content"])
        self.assertIn("fenced block tagged json", prompt[0]["content"])

        orders = self.call("GET", "/api/bots/RecommendedOrders?symbol=xauusd")
        self.assertEqual([(o["OrderType"], o["Direction"], o["Entry"], o["SL"], o["TP"], o["RR"], o["Edge"])
                          for o in orders],
                         [("BuyLimit", "long", 2400.5, 2390, 2421.5, 2.0, "+0.65"),
                          ("SellStop", "short", 2380, 2390, 2360, 2.0, "-0.10")])
        self.assertEqual(orders[0]["Strategy"], "default")
        self.assertEqual(self.call("GET", "/api/bots/RecommendedOrders?symbol=EURUSD"), [])
        log = self.run_to_end(bot, "XAUUSD")  # a second run replaces the strategy's orders
        self.assertEqual(log.count("=== recommend-default"), 1)
        self.assertEqual(len(self.call("GET", "/api/bots/RecommendedOrders")), 2)
        stats = self.call("GET", "/api/bots/SymbolStatsToday")
        self.assertEqual(stats["XAUUSD"], {"Calls": 2, "Turns": 2})

        # Orders come back from the stored logs, and go one by one or all at once.
        self.assertEqual(self.call("DELETE", "/api/bots/ClearRecommendedOrders"), 2)
        self.assertIn("Extracted 2 order(s) from 1 log buffer(s)", self.call("POST", "/api/bots/ExtractOrders"))
        first = self.call("GET", "/api/bots/RecommendedOrders")[0]["Id"]
        self.call("DELETE", f"/api/bots/RemoveRecommendedOrder/{first}")
        self.call("DELETE", f"/api/bots/RemoveRecommendedOrder/{first}", expect=404)
        self.assertEqual(len(self.call("GET", "/api/bots/RecommendedOrders")), 1)
        self.assertEqual(self.call("POST", "/api/bots/ClearAllLogs"), 1)
        self.assertEqual(self.call("GET", "/api/bots/Logs?symbol=XAUUSD&strategy=default")["content"], "")

    def test_failed_answers_are_logged_and_yield_no_order(self):
        self.start_model()
        cases = [("BADX", "The answer holds no well-formed trade plan"),
                 ("CUTX", "ended before it was complete"),
                 ("SLOWX", "did not answer within 2 s")]
        for symbol, said in cases:
            with self.subTest(symbol=symbol):
                bot = self.bot_with_bars(symbol)
                log = self.run_to_end(bot, symbol)
                last = log.strip().splitlines()[-1]
                self.assertTrue(last.startswith("✗ ERROR "), log)
                self.assertIn(said, last)
                self.assertEqual(self.call("GET", f"/api/bots/RecommendedOrders?symbol={symbol}"), [])

    def test_one_run_per_bot_and_a_run_can_be_stopped(self):
        self.start_model()
        bot = self.bot_with_bars("SLOWX")
        other = self.bot_with_bars("XAUUSD")
        self.call("POST", "/api/bots/StopAnalysis", {"BotId": bot}, expect=409)
        run = {"BotId": bot, "Symbol": "SLOWX", "Strategy": "python"}
        self.call("POST", "/api/bots/RunAnalysis", run)
        busy = self.call("POST", "/api/bots/RunAnalysis", dict(run, Strategy="graph"), expect=409)
        self.assertEqual(busy["code"], "bots.run_busy")
        # Another bot runs beside it.
        self.assertIn("✓ OK", self.run_to_end(other, "XAUUSD", "graph"))
        self.assertEqual(self.call("POST", "/api/bots/StopAnalysis", {"BotId": bot}), "Stopping")
        deadline = time.monotonic() + 5
        while "✗ ERROR" not in self.call("GET", "/api/bots/Logs?symbol=SLOWX&strategy=python")["content"]:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        log = self.call("GET", "/api/bots/Logs?symbol=SLOWX&strategy=python")["content"]
        self.assertIn("✗ ERROR Stopped by the user.", log)

    def test_the_scheduled_job_runs_only_armed_strategies_of_scheduled_bots(self):
        self.start_model()
        gold = self.bot_with_bars("XAUUSD")
        idle = self.bot_with_bars("BADX")
        self.call("PUT", "/api/bots/StrategySettings", {"BotId": gold, "ScheduleEnabled": True, "Default": True})
        # Armed, but its master switch is off.
        self.call("PUT", "/api/bots/StrategySettings", {"BotId": idle, "ScheduleEnabled": False, "Default": True})
        jobs = {j["Name"]: j for j in self.call("GET", "/api/jobs") if j["Group"] == "BOTS"}
        self.assertEqual(set(jobs), {"ChartStrategyJob", "StatsStrategyJob", "SmartMStrategyJob", "GlobalStrategyJob",
                                     "PortfolioH4AnalysisJob"})
        self.assertEqual(self.call("POST", "/api/jobs/Post", {"Group": "BOTS", "Name": "ChartStrategyJob"}),
                         "Job BOTS:ChartStrategyJob started")
        deadline = time.monotonic() + 10
        while "✓ OK" not in self.call("GET", "/api/bots/Logs?symbol=XAUUSD&strategy=default")["content"]:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.assertEqual(self.call("GET", "/api/bots/Logs?symbol=BADX&strategy=default")["content"], "")
        self.assertEqual(self.call("GET", "/api/bots/Logs?symbol=XAUUSD&strategy=python")["content"], "")
        self.assertEqual(len(self.call("GET", "/api/bots/RecommendedOrders?symbol=XAUUSD")), 2)

    def test_without_a_model_or_bars_a_run_says_so_and_nothing_runs(self):
        bot = self.bot_with_bars("XAUUSD")
        refused = self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot, "Strategy": "default"}, expect=503)
        self.assertEqual(refused["code"], "brain.not_configured")
        self.start_model()
        bare = self.call("POST", "/api/bots/AddBot", {"Symbol": "EURUSD"})["Id"]
        refused = self.call("POST", "/api/bots/RunAnalysis", {"BotId": bare, "Strategy": "default"}, expect=409)
        self.assertEqual(refused["code"], "bots.no_history")
        self.assertIn("No price history of EURUSD on H1 is stored", refused["detail"])
        self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot, "Strategy": "custom"}, expect=400)
        self.call("POST", "/api/bots/RunAnalysis", {"BotId": 999, "Strategy": "default"}, expect=404)
        self.assertEqual(self.call("GET", "/api/bots/SymbolStatsToday"), {})
        self.assertEqual(test_brain.FakeModel.seen, [])

    def test_bots_and_their_scheduling_records(self):
        bot = self.call("POST", "/api/bots/AddBot", {"Symbol": "XAUUSD", "Timeframe": "H4"})
        self.assertEqual(bot, {"Id": bot["Id"], "Symbol": {"Name": "XAUUSD"}, "Timeframe": "H4", "RiskBuy": 2,
                               "RiskSell": 2, "LotsByRisk": True, "Retired": False, "Adviser": None})
        for body in [{"Symbol": "../x"}, {"Symbol": ""}, {"Symbol": "EURUSD", "Timeframe": "H2"}]:
            self.call("POST", "/api/bots/AddBot", body, expect=400)
        self.assertEqual(len(self.call("GET", "/api/bots")), 1)

        settings = self.call("GET", f"/api/bots/StrategySettings?botId={bot['Id']}")
        self.assertEqual(settings, {"BotId": bot["Id"], "ScheduleEnabled": False, "Default": False,
                                    "Python": False, "Graph": False, "Global": False})
        saved = dict(settings, ScheduleEnabled=True, Python=True)
        self.assertEqual(self.call("PUT", "/api/bots/StrategySettings", saved), saved)
        self.assertEqual(self.call("GET", f"/api/bots/StrategySettings?botId={bot['Id']}"), saved)
        self.call("PUT", "/api/bots/StrategySettings", dict(saved, Graph="yes"), expect=400)
        self.call("GET", "/api/bots/StrategySettings?botId=77", expect=404)

        self.call("PUT", "/api/bots/UpdateBot", {"Id": bot["Id"], "RiskBuy": 7}, expect=400)
        updated = self.call("PUT", "/api/bots/UpdateBot", {"Id": bot["Id"], "Timeframe": "D1", "RiskBuy": 100,
                                                           "LotsByRisk": False, "Retired": True})
        self.assertEqual((updated["Timeframe"], updated["RiskBuy"], updated["LotsByRisk"]), ("D1", 100, False))
        self.assertEqual(self.call("GET", "/api/bots"), [])
        self.assertEqual(self.call("GET", "/api/bots?showRetired=true"), [updated])
        self.assertEqual(self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot["Id"], "Strategy": "default"},
                                   expect=409)["code"], "bots.retired")
        self.assertEqual(request("GET", "/api/bots")[0], 401)


if __name__ == "__main__":
    unittest.main()
