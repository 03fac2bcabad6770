"""Free prompts routed to a bot against the local fake chat-completions server over real HTTP and
the real hub: the prompt and its streamed answer go out under the bot's custom stream key and stay
in its log, a failed answer is logged as such, a bot's AI memory and every bot's are dropped on
request, and clearing the logs turns the schedules off."""
import json
import unittest

import test_brain
from engine_harness import EngineTestCase, WebSocket, request, serve_http, sign_in

EMAIL = "prompts@model.test"
KEY = "bots:XAUUSD:custom"


class BotPrompts(EngineTestCase):
    def setUp(self):
        super().setUp()
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.create_vault("prompts.sqlite", email=EMAIL)
        self.token = sign_in(EMAIL, "")["access_token"]
        test_brain.FakeModel.seen = []
        port = serve_http(self, test_brain.FakeModel)
        self.call("PUT", "/api/settings", {"Changes": [
            {"Key": "Brain.BaseUrl", "Value": f"http://127.0.0.1:{port}/v1"},
            {"Key": "Brain.Model", "Value": "local-test-model"}]})

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data[:1] in (b"{", b"[") or data[:1].isdigit() else data.decode()

    def send(self, prompt, key=KEY, expect=200):
        return self.call("POST", "/api/brain/Send",
                         {"Prompt": prompt, "SessionId": None, "SymbolKey": key}, expect=expect)

    def custom_log(self, symbol="XAUUSD"):
        return self.call("GET", f"/api/bots/Logs?symbol={symbol}&strategy=custom")["content"]

    def test_a_routed_prompt_streams_its_answer_into_the_bots_custom_log(self):
        ws = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(ws.close)
        ws.send_json({"Type": 2, "From": "", "Message": "", "Key": ""})
        ws.recv_json_until(lambda f: f["Type"] == 2)
        answer = self.send("[XAUUSD] Where is\nsupport?")
        self.assertEqual(answer, {"IsError": False, "Result": "Plan for 1", "NumTurns": 1, "CostUsd": 0})
        lines = []
        while not lines or lines[-1] != "✓ OK":
            frame = ws.recv_json_until(lambda f: f.get("Key") == KEY)
            self.assertEqual(frame["Type"], 0)
            lines.append(frame["Message"])
        self.assertRegex(lines[0], r"^=== prompt \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ ===$")
        self.assertEqual(lines[1:], ["> [XAUUSD] Where is", "> support?", "Plan for 1", "✓ OK"])
        self.assertEqual(self.custom_log(), "\n".join(lines) + "\n")

        # The next prompt continues the conversation and its exchange is added to the log.
        self.assertEqual(self.send("And now?")["NumTurns"], 2)
        log = self.custom_log()
        self.assertEqual(log.count("=== prompt"), 2)
        self.assertTrue(log.endswith("> And now?\nPlan for 2\n✓ OK\n"), log)
        # The answer is not taken for a trade plan of any strategy.
        self.call("POST", "/api/bots/ExtractOrders")
        self.assertEqual(self.call("GET", "/api/bots/RecommendedOrders"), [])

    def test_a_failed_answer_is_logged_and_other_keys_get_no_log(self):
        failed = self.send("CUT please", expect=502)
        self.assertEqual(failed["code"], "brain.stream_cut")
        log = self.custom_log()
        self.assertIn("> CUT please\n", log)
        self.assertIn("✗ ERROR ", log)
        self.assertFalse(log.endswith("✓ OK\n"))
        # Only a bot's custom stream is written; a prompt under "default" or a strategy's key is not.
        self.assertEqual(self.send("hello", key="default")["Result"], "Plan for 1")
        self.assertEqual(self.send("hello", key="bots:XAUUSD:default")["Result"], "Plan for 1")
        self.assertEqual(self.call("GET", "/api/bots/Logs?symbol=XAUUSD&strategy=default")["content"], "")

    def test_ai_memory_is_dropped_for_one_bot_or_all(self):
        gold = self.call("POST", "/api/bots/AddBot", {"Symbol": "XAUUSD", "Timeframe": "H1"})["Id"]
        self.call("POST", "/api/bots/AddBot", {"Symbol": "EURUSD", "Timeframe": "H4"})
        self.send("gold")
        self.send("euro", key="bots:EURUSD:custom")
        self.send("free", key="default")
        self.assertEqual(self.call("POST", f"/api/bots/ResetSessions?botId={gold}"), 1)
        self.assertEqual(self.call("POST", f"/api/bots/ResetSessions?botId={gold}"), 0)
        self.assertEqual(self.send("gold again")["NumTurns"], 1)
        self.assertEqual(self.send("euro again", key="bots:EURUSD:custom")["NumTurns"], 2)
        self.assertEqual(self.call("POST", "/api/bots/ResetSessions"), 2)
        # A conversation that is no bot's stays.
        self.assertEqual(self.send("free again", key="default")["NumTurns"], 2)
        self.assertEqual(self.call("POST", "/api/bots/ResetSessions?botId=999", expect=404)["code"],
                         "bots.unknown_bot")
        self.call("POST", "/api/bots/ResetSessions?botId=x", expect=400)

    def test_prompts_routed_to_a_bot_count_as_its_calls_today(self):
        self.call("POST", "/api/bots/AddBot", {"Symbol": "XAUUSD", "Timeframe": "H1"})
        self.assertEqual(self.call("GET", "/api/bots/SymbolStatsToday"), {})
        self.send("gold")
        self.send("CUT please", expect=502)  # a failed answer was still a call
        # Prompts to no bot, or to a symbol no bot trades, are nobody's calls.
        self.send("free", key="default")
        self.send("euro", key="bots:EURUSD:custom")
        self.send("lower", key="bots:xauusd:custom")
        self.assertEqual(self.call("GET", "/api/bots/SymbolStatsToday"),
                         {"XAUUSD": {"Calls": 3, "Turns": 3}})

    def test_clearing_the_logs_turns_the_schedules_off(self):
        bot = self.call("POST", "/api/bots/AddBot", {"Symbol": "XAUUSD", "Timeframe": "H1"})["Id"]
        self.call("PUT", "/api/bots/StrategySettings",
                  {"BotId": bot, "ScheduleEnabled": True, "Default": True, "Python": False, "Graph": True,
                   "Global": False})
        self.send("gold")
        self.assertEqual(self.call("POST", "/api/bots/ClearAllLogs"), 1)
        self.assertEqual(self.custom_log(), "")
        settings = self.call("GET", f"/api/bots/StrategySettings?botId={bot}")
        # The slots stay armed for when the master switch goes back on.
        self.assertEqual((settings["ScheduleEnabled"], settings["Default"], settings["Graph"]), (False, True, True))


if __name__ == "__main__":
    unittest.main()
