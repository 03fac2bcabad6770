"""The brain against a local fake chat-completions server over real HTTP: the request it sends
(path, model, messages, Authorization), whole and streamed answers, conversations kept and
dropped, a cut stream, an error answer and a silent server; and with no model configured, the
sentence every brain call answers with. The key never reaches the log."""
import glob
import json
import os
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from engine_harness import EngineTestCase, get_json, post_json, request, serve_http, sign_in

EMAIL = "brain@model.test"
KEY = "sk-test-4f1d9c0b7e"


class FakeModel(BaseHTTPRequestHandler):
    """Speaks the chat-completions API; the last user message picks the behaviour."""
    protocol_version = "HTTP/1.1"
    seen = []

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        FakeModel.seen.append({"path": self.path, "auth": self.headers.get("Authorization"), "body": body})
        prompt = body["messages"][-1]["content"]
        if "HTTP500" in prompt:
            return self.reply(500, {"error": {"message": "model overloaded", "type": "server_error"}})
        if "SLOW" in prompt:
            time.sleep(4)
        if not body.get("stream") or "WHOLE" in prompt:
            turns = sum(1 for m in body["messages"] if m["role"] == "user")
            return self.reply(200, {"id": "c1", "object": "chat.completion", "model": body["model"],
                                    "choices": [{"index": 0, "finish_reason": "stop",
                                                 "message": {"role": "assistant",
                                                             "content": f"AGREE after {turns} prompt(s)"}}]})
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        turns = sum(1 for m in body["messages"] if m["role"] == "user")
        parts = ["Plan", " for ", f"{turns}"]
        for i, part in enumerate(parts):
            chunk = {"choices": [{"index": 0, "delta": {"content": part}, "finish_reason": None}]}
            self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
            self.wfile.flush()
            if "CUT" in prompt and i == 1:
                self.close_connection = True
                return
        self.wfile.write(b": keep-alive\n\n")
        self.wfile.write(f"data: {json.dumps({'choices': [{'index': 0, 'delta': {}, 'finish_reason': 'stop'}]})}\n\n".encode())
        self.wfile.write(b"data: [DONE]\n\n")
        self.wfile.flush()

    def reply(self, status, obj):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


SIGNAL = {"s": "XAUUSD", "t": "2026-12-21T10:00", "d": "B", "e": 2400.5, "sl": 2390, "tp": 2425, "v": 0.1,
          "eq": 0}


class Brain(EngineTestCase):
    def setUp(self):
        super().setUp()
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.create_vault("brain.sqlite", email=EMAIL)
        self.token = sign_in(EMAIL, "")["access_token"]

    def start_model(self):
        FakeModel.seen = []
        port = serve_http(self, FakeModel)
        self.configure(f"http://127.0.0.1:{port}/v1/", "local-test-model", KEY)

    def configure(self, url, model, key):
        status, _, data = request("PUT", "/api/settings", token=self.token, body={"Changes": [
            {"Key": "Brain.BaseUrl", "Value": url}, {"Key": "Brain.Model", "Value": model},
            {"Key": "Brain.ApiKey", "Value": key}]})
        self.assertEqual(status, 200, data)

    def post(self, path, body, expect=200):
        status, _, data = request("POST", "/api/brain/" + path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data)

    def test_without_a_model_every_brain_call_says_so(self):
        for path, body in [("CheckSignal", json.dumps(SIGNAL)), ("Send", {"Prompt": "hello"}),
                           ("CheckDeal", {"Symbol": "EURUSD", "Type": 0}), ("RestartBrain", None)]:
            with self.subTest(path=path):
                answer = self.post(path, body, expect=503)
                self.assertEqual(answer["code"], "brain.not_configured")
                self.assertTrue(answer["IsError"])
                self.assertEqual(answer["Result"], answer["detail"])
                self.assertIn("No AI model is configured", answer["detail"])
        # An address without a model name is no model either.
        self.configure("http://127.0.0.1:9/v1", "", "")
        self.assertEqual(self.post("Send", {"Prompt": "hello"}, expect=503)["code"], "brain.not_configured")
        self.assertEqual(request("POST", "/api/brain/Send", body={"Prompt": "x"})[0], 401)

    def test_a_signal_check_asks_the_model_once_with_the_key(self):
        self.start_model()
        answer = self.post("CheckSignal", json.dumps(SIGNAL))
        self.assertEqual(answer, {"IsError": False, "Result": "AGREE after 1 prompt(s)", "NumTurns": 1, "CostUsd": 0})
        [call] = FakeModel.seen
        self.assertEqual(call["path"], "/v1/chat/completions")
        self.assertEqual(call["auth"], "Bearer " + KEY)
        self.assertEqual(call["body"]["model"], "local-test-model")
        self.assertFalse(call["body"]["stream"])
        self.assertEqual([m["role"] for m in call["body"]["messages"]], ["system", "user"])
        self.assertEqual(json.loads(call["body"]["messages"][1]["content"]), SIGNAL)
        # The signal may also come as a JSON text.
        self.assertFalse(self.post("CheckSignal", json.dumps(json.dumps(SIGNAL)))["IsError"])
        for bad in ["not json", json.dumps({"d": "B"}), json.dumps([1])]:
            self.assertEqual(self.post("CheckSignal", bad, expect=400)["code"], "brain.signal_invalid")
        self.assertEqual(len(FakeModel.seen), 2)

    def test_a_deal_check_answers_the_verdict_as_text(self):
        self.start_model()
        status, headers, data = request("POST", "/api/brain/CheckDeal", token=self.token,
                                        body={"Symbol": "EURUSD", "Type": 0, "Lots": 0.1, "Price": 1.08})
        self.assertEqual((status, data.decode()), (200, "AGREE after 1 prompt(s)"))
        self.assertTrue(headers["content-type"].startswith("text/plain"))
        self.assertEqual(json.loads(FakeModel.seen[0]["body"]["messages"][1]["content"])["Symbol"], "EURUSD")
        self.assertEqual(self.post("CheckDeal", "[]", expect=400)["code"], "brain.deal_invalid")

    def test_prompts_stream_and_keep_their_conversation_until_a_restart(self):
        self.start_model()
        first = self.post("Send", {"Prompt": "Plan XAUUSD", "SessionId": None, "SymbolKey": "XAUUSD"})
        self.assertEqual(first, {"IsError": False, "Result": "Plan for 1", "NumTurns": 1, "CostUsd": 0})
        second = self.post("Send", {"Prompt": "And now?", "SymbolKey": "XAUUSD"})
        self.assertEqual((second["Result"], second["NumTurns"]), ("Plan for 2", 2))
        self.assertTrue(FakeModel.seen[-1]["body"]["stream"])
        self.assertEqual([m["content"] for m in FakeModel.seen[-1]["body"]["messages"]],
                         ["Plan XAUUSD", "Plan for 1", "And now?"])
        # Another symbol and a prompt of its own start afresh.
        self.assertEqual(self.post("Send", {"Prompt": "x", "SymbolKey": "EURUSD"})["NumTurns"], 1)
        self.assertEqual(self.post("Send", {"Prompt": "x"})["Result"], "Plan for 1")
        # A server that ignores the wish to stream answers whole, and that is read too.
        self.assertEqual(self.post("Send", {"Prompt": "WHOLE"})["Result"], "AGREE after 1 prompt(s)")

        restarted = self.post("RestartBrain", None)
        self.assertFalse(restarted["IsError"])
        self.assertIn("2 conversation(s) dropped", restarted["Result"])
        self.assertEqual(self.post("Send", {"Prompt": "again", "SymbolKey": "XAUUSD"})["NumTurns"], 1)
        self.assertEqual(self.post("Send", {"Prompt": "  "}, expect=400)["code"], "brain.prompt_empty")

    def test_failures_of_the_model_are_answered_plainly(self):
        self.start_model()
        cut = self.post("Send", {"Prompt": "CUT please"}, expect=502)
        self.assertEqual(cut["code"], "brain.stream_cut")
        self.assertTrue(cut["IsError"])
        refused = self.post("Send", {"Prompt": "HTTP500"}, expect=502)
        self.assertEqual(refused["code"], "brain.http_status")
        self.assertEqual(refused["params"], {"status": 500, "message": "model overloaded"})
        slow = self.post("Send", {"Prompt": "SLOW", "ActivityTimeoutSeconds": 1}, expect=504)
        self.assertEqual(slow["code"], "brain.timeout")
        # A failed exchange is not remembered.
        self.assertEqual(self.post("Send", {"Prompt": "ok", "SymbolKey": "XAUUSD"})["NumTurns"], 1)
        self.configure("http://127.0.0.1:9/v1", "m", "")
        self.assertEqual(self.post("Send", {"Prompt": "hello"}, expect=502)["code"], "brain.unreachable")

        logs = "".join(open(f, encoding="utf-8", errors="replace").read()
                       for f in glob.glob(os.path.join(self.data_dir, "logs", "*")))
        self.assertIn("[Brain]", logs)
        self.assertNotIn(KEY, logs)

    def test_a_server_whose_certificate_does_not_check_out_gets_no_prompt(self):
        folder = tempfile.mkdtemp(dir=self.tmp)
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)
        FakeModel.seen = []
        server = ThreadingHTTPServer(("127.0.0.1", 0), FakeModel)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        self.configure(f"https://127.0.0.1:{server.server_address[1]}/v1", "m", KEY)
        answer = self.post("Send", {"Prompt": "hello"}, expect=502)
        self.assertEqual(answer["code"], "brain.unreachable")
        self.assertEqual(FakeModel.seen, [])

    def test_the_analytics_companion_is_the_engine_itself(self):
        health = get_json("/api/crypto/Health", token=self.token)
        self.assertEqual(health["status"], "online")
        self.assertTrue(health["name"])
        self.assertRegex(health["version"], r"^\d+\.\d+")


if __name__ == "__main__":
    unittest.main()
