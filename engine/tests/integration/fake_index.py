"""A local stand-in for the public market-sentiment indices, over HTTPS with a certificate from a
private CA made for the run: the crypto fear-and-greed index in its documented form
(GET /fng/?limit=N answering {"data":[{"value","value_classification","timestamp"}]}, newest first)
and an alt-season index in the same form at /altseason/?limit=N. It counts the requests it gets and
can be told to answer garbage. Run as a script it serves until killed and prints its address and
CA file as one JSON line."""
import http.server
import json
import ssl
import sys
import threading
import time
from urllib.parse import urlsplit, parse_qsl

from fake_kucoin import make_certificates

DAY = 86400


def classification(value):
    return ("Extreme Fear" if value < 25 else "Fear" if value < 47 else "Neutral" if value < 54
            else "Greed" if value < 76 else "Extreme Greed")


class State:
    def __init__(self):
        self.series = {"fng": [50] * 30, "altseason": [50] * 30}  # newest first
        self.requests = []
        self.broken = False
        self.now = int(time.time()) // DAY * DAY


def make_handler(state):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            url = urlsplit(self.path)
            name = url.path.strip("/")
            state.requests.append(self.path)
            if name not in state.series:
                self.send(404, b'{"error":"not found"}')
                return
            if state.broken:
                self.send(200, b"<html>maintenance</html>")
                return
            limit = int(dict(parse_qsl(url.query)).get("limit", "1"))
            data = [{"value": str(v), "value_classification": classification(v),
                     "timestamp": str(state.now - i * DAY)}
                    for i, v in enumerate(state.series[name][:limit])]
            self.send(200, json.dumps({"name": name, "data": data, "metadata": {"error": None}}).encode())

        def send(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


class FakeIndex:
    def __init__(self, folder):
        self.state = State()
        self.ca_file, cert, key = make_certificates(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(self.state))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.server.daemon_threads = True
        self.url = "https://127.0.0.1:%d" % self.server.server_address[1]

    def start(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def settings_changes(self):
        return [{"Key": "Portfolio.FearGreedBaseUrl", "Value": self.url},
                {"Key": "Portfolio.AltSeasonBaseUrl", "Value": self.url}]


if __name__ == "__main__":
    fake = FakeIndex(sys.argv[1]).start()
    if len(sys.argv) > 2:
        fake.state.series.update(json.loads(sys.argv[2]))
    print(json.dumps({"url": fake.url, "ca": fake.ca_file, "changes": fake.settings_changes()}), flush=True)
    threading.Event().wait()
