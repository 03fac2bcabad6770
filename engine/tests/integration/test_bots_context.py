"""What a strategy run tells the model beside the bars, over real HTTP with a real vault: the bot's
symbol's open positions and recent deals from the trading records and the engine's own forecast,
as exact decimal text; and alert lines, which only a trading terminal can draw."""
import datetime
import json
import sqlite3
import time
import unittest
from http.server import BaseHTTPRequestHandler

import test_bots
import test_brain
import test_forecast
from engine_harness import EngineTestCase, WebSocket, request, serve_http, sign_in

EMAIL = "context@bots.test"
MICROS = 1_000_000


def local(dt):
    return dt.strftime("%Y-%m-%dT%H:%M:%S")


LONG_LINES = [f"line {i:05d} ".ljust(40, ".") for i in range(3000)]


class LongModel(BaseHTTPRequestHandler):
    """Streams 3,000 lines (120 kB) as one piece, then an empty plan."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        for piece in ["\n".join(LONG_LINES) + "\n", '```json\n{"orders": []}\n```']:
            chunk = {"choices": [{"index": 0, "delta": {"content": piece}, "finish_reason": None}]}
            self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
        self.wfile.write(b"data: [DONE]\n\n")
        self.wfile.flush()


class BotsContext(EngineTestCase):
    def setUp(self):
        super().setUp()
        with self.engine():
            self.create_vault("context.sqlite", email=EMAIL)
        now = datetime.datetime.now()
        with sqlite3.connect(self.vault_path("context.sqlite")) as db:
            db.execute("INSERT INTO wallet (Id, Name) VALUES (1, 'Broker')")
            db.execute("INSERT INTO account (Id, WalletId, Description, Number, Typ) VALUES (5, 1, 'Demo', 777, 1)")
            db.executemany(
                "INSERT INTO trade_open (AccountId, Ticket, Kind, Symbol, Type, Volume, OpenTime, OpenPrice, "
                "StopLoss, TakeProfit, Profit) VALUES (5, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                [("901", "Position", "XAUUSD", 0, MICROS // 10, local(now), 2400_500_000, 2390 * MICROS, None,
                  12_300_000),
                 ("902", "PendingOrder", "xauusd", 3, MICROS // 5, local(now), 2380 * MICROS, None, None, 0),
                 ("903", "Position", "EURUSD", 1, MICROS, local(now), 1_100_000, None, None, 0)])
            db.executemany(
                "INSERT INTO trade_deal (AccountId, DealId, Time, Symbol, Type, Entry, Volume, Price, Profit) "
                "VALUES (5, ?, ?, ?, ?, ?, ?, ?, ?)",
                [("d1", local(now - datetime.timedelta(days=200)), "XAUUSD", 0, 0, MICROS, 1900 * MICROS, 0),
                 ("d2", local(now - datetime.timedelta(days=2)), "", 2, None, 0, None, 1000 * MICROS),
                 ("d3", local(now - datetime.timedelta(days=1, hours=2)), "XAUUSD", 0, 0, MICROS // 10,
                  2400_500_000, 0),
                 ("d4", local(now - datetime.timedelta(days=1)), "XAUUSD", 1, 1, MICROS // 10, 2410_250_000,
                  97_500_000),
                 ("d5", local(now - datetime.timedelta(hours=5)), "GBPUSD", 0, 0, MICROS, 1_270_000, 0)])
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data[:1] in (b"{", b"[") else data.decode()

    def model_and_bot(self, handler):
        port = serve_http(self, handler)
        self.call("PUT", "/api/settings", {"Changes": [
            {"Key": "Brain.BaseUrl", "Value": f"http://127.0.0.1:{port}/v1"},
            {"Key": "Brain.Model", "Value": "local-test-model"}]})
        status, _, data = request("POST", "/api/analytics/forecast/import?symbol=XAUUSD&timeframe=H1",
                                  body=test_forecast.terminal_export(200), token=self.token,
                                  headers={"Content-Type": "text/plain"})
        self.assertEqual(status, 200, data)
        return self.call("POST", "/api/bots/AddBot", {"Symbol": "XAUUSD", "Timeframe": "H1"})["Id"]

    def test_the_prompt_carries_the_symbols_trading_records_and_the_engines_forecast(self):
        test_brain.FakeModel.seen = []
        bot = self.model_and_bot(test_bots.StrategyModel)
        self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot, "Symbol": "XAUUSD", "Strategy": "python"})
        deadline = time.monotonic() + 15
        while not test_brain.FakeModel.seen and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(test_brain.FakeModel.seen, "the model was never asked")
        prompt = test_brain.FakeModel.seen[-1]["body"]["messages"][1]["content"]

        positions = prompt[prompt.index("Open positions and pending orders of XAUUSD"):]
        rows = positions.splitlines()[1:3]
        self.assertTrue(rows[0].startswith("901,Position,buy,0.10,"), rows)
        self.assertTrue(rows[0].endswith(",2400.50,2390.00,–,12.30"), rows)
        self.assertTrue(rows[1].startswith("902,PendingOrder,sell,0.20,"), rows)
        self.assertNotIn("903,", prompt)

        deals = prompt[prompt.index("Recent deals of XAUUSD"):].splitlines()[1:3]
        self.assertTrue(deals[0].endswith(",buy,in,0.10,2400.50,0.00"), deals)
        self.assertTrue(deals[1].endswith(",sell,out,0.10,2410.25,97.50"), deals)
        self.assertNotIn("1900.00", prompt)  # older than the deals the prompt looks back on
        self.assertNotIn("1000.00", prompt)  # a balance row is no trade
        self.assertNotIn("1.27", prompt)

        forecast = prompt[prompt.index("The engine's theta forecast"):].splitlines()
        steps = forecast[1:6]
        self.assertEqual(len(steps), 5, forecast)
        for step in steps:
            when, mean, low, high = step.split(",")
            self.assertRegex(mean, r"^\d+\.\d{2}$")
            self.assertLessEqual(float(low), float(mean))
            self.assertLessEqual(float(mean), float(high))
        self.assertLess(len(prompt), 20_000)

    def test_a_long_piece_of_the_answer_goes_out_in_bounded_frames_of_whole_lines(self):
        bot = self.model_and_bot(LongModel)
        ws = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(ws.close)
        ws.send_json({"Type": 2, "From": "", "Message": "", "Key": ""})
        ws.recv_json_until(lambda f: f["Type"] == 2)
        self.call("POST", "/api/bots/RunAnalysis", {"BotId": bot, "Symbol": "XAUUSD", "Strategy": "graph"})
        ws.recv_json_until(lambda f: f.get("Key") == "bots:XAUUSD:graph" and f["Type"] == 1)
        frames = []
        while not frames or frames[-1] != "✓ OK":
            frames.append(ws.recv_json_until(lambda f: f.get("Key") == "bots:XAUUSD:graph")["Message"])
        long_frames = [f for f in frames if f.startswith("line ")]
        self.assertGreaterEqual(len(long_frames), 2)
        self.assertLessEqual(len(long_frames), 3)
        self.assertTrue(all(len(f.encode()) <= 64 * 1024 for f in frames))
        lines = "\n".join(long_frames).split("\n")
        self.assertEqual(lines[:len(LONG_LINES)], LONG_LINES)
        # The plan's lines may share the last frame; nothing else comes between.
        self.assertEqual(lines[len(LONG_LINES):], ["```json", '{"orders": []}'][:len(lines) - len(LONG_LINES)])

    def test_without_a_terminal_alert_lines_are_refused_plainly_after_their_check(self):
        status, _, data = request("POST", "/api/bots/CreateAlertLines", token=self.token,
                                  body=[{"Symbol": "XAUUSD", "Price": 2400.5, "Direction": "long"},
                                        {"Symbol": "EURUSD", "Price": "1.1", "Direction": "short"}])
        self.assertEqual(status, 503, data)
        answer = json.loads(data)
        self.assertEqual(answer["detail"], "No trading terminal is connected; nothing was changed.")
        self.assertEqual(answer["code"], "trading.no_terminal")
        for body, sentence in [
            ({"Symbol": "XAUUSD"}, "The alert lines must be a JSON list."),
            ([], "Give at least one alert line."),
            ([{"Symbol": "XAU USD", "Price": 1}], "Alert line 1: the symbol must be 1 to 32 letters, digits or . _ - #."),
            ([{"Symbol": "XAUUSD", "Price": 1}, {"Symbol": "XAUUSD", "Price": -1}],
             "Alert line 2: the price must be a number above zero."),
            ([{"Symbol": "XAUUSD", "Price": "2400,5"}], "Alert line 1: the price must be a number above zero."),
            ([{"Symbol": "XAUUSD", "Price": 1, "Direction": 5}], "Alert line 1: the direction must be a short text."),
            ([{"Symbol": "XAUUSD", "Price": 1}] * 201, "At most 200 alert lines go at once."),
        ]:
            status, _, data = request("POST", "/api/bots/CreateAlertLines", token=self.token, body=body)
            self.assertEqual((status, json.loads(data)["detail"]), (400, sentence))
        status, _, _ = request("POST", "/api/bots/CreateAlertLines",
                               body=[{"Symbol": "XAUUSD", "Price": 1}])
        self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
