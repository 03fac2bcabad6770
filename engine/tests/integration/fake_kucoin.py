"""A local stand-in for the exchange's REST API (spot and futures), over HTTPS with a certificate
from a private CA made for the run. It checks every private request the way the exchange
documents: API key, key version 2, the passphrase signed with the secret, a timestamp within five
seconds of its own clock and the HMAC-SHA256 signature of timestamp + method + path + body. It
sends the rate-limit headers and can be told to answer 429, to drop the connection after taking an
order, or to run its clock ahead. Run as a script it serves until killed and prints its addresses
as one JSON line."""
import base64
import hashlib
import hmac
import http.server
import json
import math
import os
import ssl
import subprocess
import sys
import threading
import time
from urllib.parse import urlsplit, parse_qsl

KEY, SECRET, PASSPHRASE = "fake-key-1", "fake-secret-1", "fake-pass-1"


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 signed by it; returns (ca, cert, key) paths."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Fake Exchange Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca, cert, key


BECH32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def _polymod(values):
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1FFFFFF) << 5 ^ v
        for i, g in enumerate((0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3)):
            chk ^= g if (top >> i) & 1 else 0
    return chk


def segwit_address(program):
    """bc1q… of a 20-byte witness program (version 0, bech32)."""
    acc, bits, data = 0, 0, [0]
    for b in program:
        acc, bits = acc << 8 | b, bits + 8
        while bits >= 5:
            bits -= 5
            data.append(acc >> bits & 31)
    if bits:
        data.append(acc << (5 - bits) & 31)
    hrp = [ord(c) >> 5 for c in "bc"] + [0] + [ord(c) & 31 for c in "bc"]
    mod = _polymod(hrp + data + [0] * 6) ^ 1
    return "bc1" + "".join(BECH32[d] for d in data + [mod >> 5 * (5 - i) & 31 for i in range(6)])


def tron_address(body20):
    raw = b"\x41" + body20
    raw += hashlib.sha256(hashlib.sha256(raw).digest()).digest()[:4]
    n, out = int.from_bytes(raw, "big"), ""
    while n:
        n, r = divmod(n, 58)
        out = BASE58[r] + out
    return out


def deposit_address(network, seed):
    """A valid address of the network, the same for the same seed."""
    body = hashlib.sha256(seed.encode()).digest()[:20]
    if network == "bech32":
        return segwit_address(body)
    if network == "trx":
        return tron_address(body)
    return "0x" + body.hex()


def b64hmac(secret, message):
    return base64.b64encode(hmac.new(secret.encode(), message.encode(), hashlib.sha256).digest()).decode()


SPOT_CANDLE_SECONDS = {"1min": 60, "5min": 300, "15min": 900, "30min": 1800, "1hour": 3600, "4hour": 14400,
                       "1day": 86400, "1week": 604800}


def candle_prices(symbol, start):
    """A deterministic candle: the same symbol and start always give the same prices."""
    base = 90000.0 if symbol.startswith(("BTC", "XBT")) else 3000.0
    wave = math.sin(start / 86400.0) * base * 0.02 + (start % 7919) / 7919.0 * base * 0.001
    o = round(base + wave, 1)
    c = round(o + base * 0.001 * math.cos(start / 3600.0), 1)
    return o, max(o, c) + 5.5, min(o, c) - 5.5, c, 10 + start % 97


def candles(symbol, size, start, end, limit, shape=None):
    """Closed and open candles of `size` seconds starting in [start, end], oldest first."""
    first = -(-start // size) * size
    times = list(range(first, end + 1, size))[-limit:]
    prices = shape or (lambda t, _size: candle_prices(symbol, t))
    return [(t,) + prices(t, size) for t in times]


SCAN_KINDS = ("accumulation", "ignition", "late", "quiet")


def scan_shape(kind, price):
    """Candles of a coin in one of the market scan's situations, relative to the current time:
    "accumulation" trades in a tight range with a busier last week of up days, "ignition" is the
    same market whose ticker breaks out on a volume spike, "late" has run up half in a week and
    "quiet" goes nowhere on even volume."""
    def shape(t, size):
        now = int(time.time())
        if size >= 86400:
            age = (now // 86400 * 86400 - t) // 86400  # 1 for the last closed day
            recent = 1 <= age <= 7
            up = (recent and kind != "quiet") or age % 2 == 0
            base = price * (1 + 0.07 * (8 - age)) if kind == "late" and recent else price
            o, c = (base * 0.998, base * 1.002) if up else (base * 1.002, base * 0.998)
            v = 150 if recent and kind in ("accumulation", "ignition") else 100
            return o, max(o, c) * 1.008, min(o, c) * 0.992, c, v
        # Four-hour candles swing widely until six days ago, then settle, unless quiet.
        amp = 0.01 if kind == "quiet" else (0.05 if now - t > 6 * 86400 else 0.002)
        sign = 1 if (t // size) % 2 else -1
        c, o = price * (1 + sign * amp), price * (1 - sign * amp)
        return o, max(o, c) * 1.001, min(o, c) * 0.999, c, 10
    return shape


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (market, method, path with query, body)
        self.skew_ms = 0
        self.rate_limit_next = set()  # paths answered 429 once
        self.drop_next_order = False
        self.gateway_error_next_order = False  # the order is taken but a gateway answers 502
        self.rate_limit = 500
        self.used = 0
        self.window_start = time.monotonic()
        self.accounts = [
            {"id": "a1", "currency": "BTC", "type": "trade", "balance": "0.5", "available": "0.5", "holds": "0"},
            {"id": "a2", "currency": "ETH", "type": "main", "balance": "3", "available": "3", "holds": "0"},
            {"id": "a3", "currency": "USDT", "type": "trade", "balance": "1000.25", "available": "1000.25",
             "holds": "0"},
        ]
        self.tickers = [
            {"symbol": "BTC-USDT", "last": "90000", "changePrice": "900", "changeRate": "0.01"},
            {"symbol": "ETH-USDT", "last": "3000.5", "changePrice": "-30", "changeRate": "-0.01"},
        ]
        self.symbols = {"BTC-USDT": {"symbol": "BTC-USDT", "baseIncrement": "0.00001", "baseMinSize": "0.00001",
                                     "priceIncrement": "0.1"},
                        "ETH-USDT": {"symbol": "ETH-USDT", "baseIncrement": "0.0001", "baseMinSize": "0.001",
                                     "priceIncrement": "0.01"}}
        self.spot_orders = {"s-order-1": {"id": "s-order-1", "symbol": "ETH-USDT", "type": "limit", "side": "buy",
                                          "price": "2500", "size": "0.5", "dealSize": "0.1", "stop": "",
                                          "isActive": True}}
        self.spot_stop_orders = {"s-stop-1": {"id": "s-stop-1", "symbol": "BTC-USDT", "type": "market",
                                               "side": "sell", "stop": "loss", "stopPrice": "80000",
                                               "size": "0.1", "status": "NEW"}}
        self.positions = [{"symbol": "XBTUSDTM", "currentQty": 10, "avgEntryPrice": 88000.5, "markPrice": 90000,
                           "unrealisedPnl": 19.99, "realLeverage": 3, "crossMode": True, "isOpen": True}]
        self.contracts = {"XBTUSDTM": {"symbol": "XBTUSDTM", "multiplier": 0.001, "lotSize": 1, "tickSize": 0.1}}
        self.futures_orders = {"f-order-1": {"id": "f-order-1", "symbol": "XBTUSDTM", "type": "limit",
                                             "side": "sell", "price": "99000", "size": 4, "leverage": "3",
                                             "marginMode": "CROSS", "stop": "", "status": "open",
                                             "filledSize": 1}}
        self.placed = {}  # clientOid -> order
        self.shapes = {}  # spot symbol -> candle function, for coins added by add_scan_coin
        self.books = {}  # spot symbol -> {"bids": [[price, size]], "asks": [...]}
        self.funding = {"XBTUSDTM": 0.0001}  # contract -> current funding rate
        self.market_delay = 0  # seconds each public market answer waits
        self.uid = 165111215
        # (currency, chain id) -> the account's deposit addresses there; Tron has none yet.
        eth = deposit_address("eth", "account-eth")
        self.deposit_addresses = {
            ("BTC", "bech32"): [self.deposit("BTC", "bech32", deposit_address("bech32", "account-btc"))],
            ("ETH", "eth"): [self.deposit("ETH", "eth", eth)],
            ("USDT", "eth"): [self.deposit("USDT", "eth", eth)],
        }

    def add_scan_coin(self, base, kind, price, funding=None):
        """Lists `base`-USDT with candles, ticker and book of a market-scan situation (SCAN_KINDS);
        with `funding`, also a perpetual contract with that current rate."""
        pair = base + "-USDT"
        shape = scan_shape(kind, price)
        now = int(time.time())
        days = [r for r in candles(pair, 86400, now - 40 * 86400, now, 1500, shape) if r[0] + 86400 <= now]
        turnover = sorted(v * c for _, o, h, lo, c, v in days[-30:])
        median = (turnover[14] + turnover[15]) / 2
        ratio, last, change = {"accumulation": (1.3, price * 1.003, 0.01), "ignition": (3, price * 1.05, 0.05),
                               "late": (2, price * 1.5, 0.08), "quiet": (1, price, 0.0)}[kind]
        with self.lock:
            self.shapes[pair] = shape
            self.tickers.append({"symbol": pair, "symbolName": pair, "last": repr(last), "changeRate": repr(change),
                                 "changePrice": repr(last * change), "vol": repr(median * ratio / last),
                                 "volValue": repr(median * ratio)})
            self.symbols[pair] = {"symbol": pair, "baseIncrement": "0.0001", "baseMinSize": "0.001",
                                  "priceIncrement": "0.0001", "enableTrading": True}
            self.books[pair] = {"bids": [[repr(last * (1 - i / 1000)), "10"] for i in range(1, 21)],
                                "asks": [[repr(last * (1 + i / 1000)), "10"] for i in range(1, 21)]}
            if funding is not None:
                contract = base + "USDTM"
                self.contracts[contract] = {"symbol": contract, "baseCurrency": base, "quoteCurrency": "USDT",
                                            "multiplier": 1, "lotSize": 1, "tickSize": 0.0001,
                                            "openInterest": "5000", "volumeOf24h": 2500,
                                            "fundingFeeRate": funding}
                self.funding[contract] = funding

    def deposit(self, currency, chain, address, memo="", to="main"):
        return {"address": address, "memo": memo, "chainId": chain, "to": to, "expirationDate": 0,
                "currency": currency, "chainName": {"bech32": "BTC-Segwit", "eth": "ERC20", "trx": "TRC20"}[chain]}

    def count(self, market, method, path):
        with self.lock:
            return sum(1 for r in self.requests if r[0] == market and r[1] == method and r[2].split("?")[0] == path)


def make_handler(state, market):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, doc):
            data = json.dumps(doc).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            with state.lock:
                now = time.monotonic()
                if now - state.window_start >= 30:
                    state.window_start, state.used = now, 0
                state.used += 1
                remaining = max(0, state.rate_limit - state.used)
                reset = int((state.window_start + 30 - now) * 1000)
            self.send_header("gw-ratelimit-limit", str(state.rate_limit))
            self.send_header("gw-ratelimit-remaining", str(remaining))
            self.send_header("gw-ratelimit-reset", str(reset))
            self.end_headers()
            self.wfile.write(data)

        def ok(self, data):
            self.answer(200, {"code": "200000", "data": data})

        def error(self, status, code, msg):
            self.answer(status, {"code": code, "msg": msg})

        def checked(self, target, body):
            h = self.headers
            if h.get("KC-API-KEY") != KEY:
                return self.error(401, "400003", "KC-API-KEY not exists")
            if h.get("KC-API-KEY-VERSION") != "2":
                return self.error(401, "400004", "Invalid KC-API-KEY-VERSION")
            if h.get("KC-API-PASSPHRASE") != b64hmac(SECRET, PASSPHRASE):
                return self.error(401, "400004", "Invalid KC-API-PASSPHRASE")
            ts = h.get("KC-API-TIMESTAMP", "")
            now = int(time.time() * 1000) + state.skew_ms
            if not ts.isdigit() or abs(int(ts) - now) > 5000:
                return self.error(401, "400002", "KC-API-TIMESTAMP Invalid")
            if h.get("KC-API-SIGN") != b64hmac(SECRET, ts + self.command + target + body):
                return self.error(401, "400005", "Invalid KC-API-SIGN")
            return True

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode() if length else ""
            target = self.path
            parts = urlsplit(target)
            path, query = parts.path, dict(parse_qsl(parts.query))
            with state.lock:
                state.requests.append((market, self.command, target, body))
                limited = (market, path) in state.rate_limit_next
                state.rate_limit_next.discard((market, path))
            if limited:
                self.send_response(429)
                data = json.dumps({"code": "429000", "msg": "Too Many Requests"}).encode()
                self.send_header("Content-Length", str(len(data)))
                self.send_header("gw-ratelimit-limit", "100")
                self.send_header("gw-ratelimit-remaining", "0")
                self.send_header("gw-ratelimit-reset", "300")
                self.end_headers()
                self.wfile.write(data)
                return
            if path == "/__fake/placed":  # what the browser tests check; not part of the exchange's API
                return self.ok(list(state.placed.values()))
            if path == "/api/v1/timestamp":
                return self.ok(int(time.time() * 1000) + state.skew_ms)
            public = path.startswith(("/api/v1/market/", "/api/v2/symbols", "/api/v1/contracts/", "/api/v1/ticker",
                                     "/api/v1/kline/", "/api/v1/funding-rate/"))
            if not public and self.checked(target, body) is not True:
                return
            if public and state.market_delay:
                time.sleep(state.market_delay)
            route = getattr(self, "route_" + market)
            return route(self.command, path, query, body)

        def route_spot(self, method, path, query, body):
            if method == "GET" and path == "/api/v1/user/api-key":
                return self.ok({"remark": "brevant", "apiKey": KEY, "apiVersion": 2, "permission": "General",
                                "ipWhitelist": "", "isMaster": True, "createdAt": 1700000000000, "uid": state.uid})
            if method == "GET" and path == "/api/v3/deposit-addresses":
                if "currency" not in query:
                    return self.error(400, "400100", "currency is required")
                with state.lock:
                    found = [a for (cur, chain), rows in state.deposit_addresses.items() for a in rows
                             if cur == query["currency"] and chain == query.get("chain", chain)]
                return self.ok(found)
            if method == "POST" and path == "/api/v3/deposit-address/create":
                order = json.loads(body or "{}")
                currency, chain = order.get("currency"), order.get("chain")
                if chain not in ("bech32", "eth", "trx") or not currency:
                    return self.error(400, "400100", "Invalid chain or currency")
                row = None
                with state.lock:
                    rows = state.deposit_addresses.setdefault((currency, chain), [])
                    if not rows:
                        row = state.deposit(currency, chain, deposit_address(chain, "made-%s-%s" % (currency, chain)),
                                            to=order.get("to", "main"))
                        rows.append(row)
                if row is None:
                    return self.error(400, "260000", "Deposit address already exists")
                return self.ok({k: row[k] for k in ("address", "memo", "chainId", "to", "expirationDate",
                                                     "currency", "chainName")})
            if method == "GET" and path == "/api/v1/accounts":
                return self.ok(state.accounts)
            if method == "GET" and path == "/api/v1/market/allTickers":
                return self.ok({"time": int(time.time() * 1000), "ticker": state.tickers})
            if method == "GET" and path == "/api/v1/market/candles":
                size = SPOT_CANDLE_SECONDS.get(query.get("type"))
                if not size:
                    return self.error(400, "400100", "Unsupported type")
                shape = state.shapes.get(query.get("symbol"))
                rows = candles(query.get("symbol", ""), size, int(query.get("startAt", 0)),
                               int(query.get("endAt", 0)), 1500, shape)
                d = 8 if shape else 1
                # Newest first: [time, open, close, high, low, volume, turnover], all as text.
                return self.ok([[str(t), f"{o:.{d}f}", f"{c:.{d}f}", f"{h:.{d}f}", f"{lo:.{d}f}", str(v), str(v * c)]
                                for t, o, h, lo, c, v in reversed(rows)])
            if method == "GET" and path == "/api/v2/symbols":
                return self.ok([dict(v, baseCurrency=k.split("-")[0], quoteCurrency=k.split("-")[1],
                                     takerFeeRate="0.001") for k, v in state.symbols.items()])
            if method == "GET" and path.startswith("/api/v2/symbols/"):
                s = state.symbols.get(path.rsplit("/", 1)[1])
                return self.ok(s) if s else self.error(400, "400100", "symbol not exists")
            if method == "GET" and path == "/api/v1/orders":
                return self.ok({"currentPage": 1, "items": list(state.spot_orders.values())})
            if method == "GET" and path == "/api/v1/market/orderbook/level2_20":
                book = state.books.get(query.get("symbol"))
                t = next((t for t in state.tickers if t["symbol"] == query.get("symbol")), None)
                if book is None and t is None:
                    return self.error(400, "400100", "symbol not exists")
                if book is None:  # an even book around the last price
                    last = float(t["last"])
                    book = {"bids": [[repr(last * (1 - i / 1000)), "1"] for i in range(1, 21)],
                            "asks": [[repr(last * (1 + i / 1000)), "1"] for i in range(1, 21)]}
                return self.ok(dict(book, time=int(time.time() * 1000), sequence="1"))
            if method == "GET" and path == "/api/v1/market/orderbook/level1":
                t = next((t for t in state.tickers if t["symbol"] == query.get("symbol")), None)
                return self.ok({"price": t["last"]} if t else None)
            if method == "GET" and path.startswith("/api/v1/orders/"):
                o = state.spot_orders.get(path.rsplit("/", 1)[1])
                return self.ok(o) if o else self.error(404, "400100", "order not exist")
            if method == "POST" and path == "/api/v1/stop-order":
                return self.place(body, "spot-stop")
            if method == "GET" and path == "/api/v1/stop-order":
                return self.ok({"currentPage": 1, "items": list(state.spot_stop_orders.values())})
            if method == "GET" and path.startswith("/api/v1/stop-order/"):
                o = state.spot_stop_orders.get(path.rsplit("/", 1)[1])
                return self.ok(o) if o else self.error(404, "400100", "order not exist")
            if method == "DELETE" and path.startswith("/api/v1/stop-order/"):
                oid = path.rsplit("/", 1)[1]
                if state.spot_stop_orders.pop(oid, None):
                    return self.ok({"cancelledOrderIds": [oid]})
                return self.error(400, "400100", "order not exist")
            if method == "GET" and path.startswith("/api/v1/order/client-order/"):
                o = state.placed.get(path.rsplit("/", 1)[1])
                return self.ok(o) if o else self.error(404, "400100", "order not exist")
            if method == "DELETE" and path.startswith("/api/v1/orders/"):
                oid = path.rsplit("/", 1)[1]
                if state.spot_orders.pop(oid, None):
                    return self.ok({"cancelledOrderIds": [oid]})
                return self.error(400, "400100", "order not exist")
            if method == "POST" and path == "/api/v1/orders":
                return self.place(body, "spot")
            return self.error(404, "404000", "Url Not Found")

        def route_futures(self, method, path, query, body):
            if method == "GET" and path == "/api/v1/positions":
                return self.ok(state.positions)
            if method == "GET" and path == "/api/v1/account-overview":
                return self.ok({"currency": query.get("currency", "USDT"), "accountEquity": 250.5,
                                "availableBalance": 200})
            if method == "GET" and path == "/api/v1/contracts/active":
                return self.ok([dict({"baseCurrency": "XBT", "settleCurrency": "USDT", "isInverse": False,
                                      "takerFeeRate": 0.0006}, **c) for c in state.contracts.values()])
            if method == "GET" and path.startswith("/api/v1/funding-rate/") and path.endswith("/current"):
                contract = path.split("/")[4]
                if contract not in state.funding:
                    return self.error(404, "404000", "contract not exists")
                now_ms = int(time.time() * 1000)
                return self.ok({"symbol": "." + contract + "FPI8H", "granularity": 28800000,
                                "timePoint": now_ms // 28800000 * 28800000, "value": state.funding[contract],
                                "predictedValue": state.funding[contract]})
            if method == "GET" and path.startswith("/api/v1/contracts/"):
                c = state.contracts.get(path.rsplit("/", 1)[1])
                return self.ok(c) if c else self.error(404, "404000", "contract not exists")
            if method == "GET" and path == "/api/v1/orders":
                return self.ok({"currentPage": 1, "items": list(state.futures_orders.values())})
            if method == "GET" and path == "/api/v1/orders/byClientOid":
                return self.ok(state.placed.get(query.get("clientOid")))
            if method == "GET" and path == "/api/v1/kline/query":
                size = int(query.get("granularity", 0)) * 60
                if size <= 0:
                    return self.error(400, "400100", "granularity invalid")
                rows = candles(query.get("symbol", ""), size, int(query.get("from", 0)) // 1000,
                               int(query.get("to", 0)) // 1000, 500)
                # Oldest first: [time ms, open, high, low, close, volume] as numbers.
                return self.ok([[t * 1000, o, h, lo, c, v] for t, o, h, lo, c, v in rows])
            if method == "GET" and path == "/api/v1/ticker":
                return self.ok({"symbol": query.get("symbol"), "price": "90000"})
            if method == "GET" and path.startswith("/api/v1/orders/"):
                o = state.futures_orders.get(path.rsplit("/", 1)[1])
                return self.ok(o) if o else self.error(404, "100001", "order not exist")
            if method == "POST" and path == "/api/v1/st-orders":
                return self.place(body, "futures-tpsl")
            if method == "DELETE" and path.startswith("/api/v1/orders/"):
                oid = path.rsplit("/", 1)[1]
                if state.futures_orders.pop(oid, None):
                    return self.ok({"cancelledOrderIds": [oid]})
                return self.error(404, "100004", "The order cannot be canceled")
            if method == "POST" and path == "/api/v1/orders":
                return self.place(body, "futures")
            return self.error(404, "404000", "Url Not Found")

        def place(self, body, kind):
            order = json.loads(body)
            oid = order.get("clientOid")
            if not oid or oid in state.placed:
                return self.error(400, "400100", "clientOid duplicated" if oid else "clientOid required")
            placed = dict(order, id="placed-%d" % (len(state.placed) + 1), kind=kind)
            with state.lock:
                state.placed[oid] = placed
                if kind == "spot" and order.get("type") == "limit":
                    # A limit order rests in the book: the open orders list it until it is cancelled.
                    state.spot_orders[placed["id"]] = {
                        "id": placed["id"], "symbol": order.get("symbol"), "type": "limit",
                        "side": order.get("side"), "price": order.get("price"), "size": order.get("size"),
                        "dealSize": "0", "stop": "", "isActive": True}
                drop = state.drop_next_order
                state.drop_next_order = False
                gateway_error = state.gateway_error_next_order
                state.gateway_error_next_order = False
            if gateway_error:
                data = b"<html>502 Bad Gateway</html>"
                self.send_response(502)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
            if drop:
                # The order is taken but its answer never arrives.
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.ok({"orderId": placed["id"]})

        do_GET = do_POST = do_DELETE = handle_any

    return Handler


class FakeKucoin:
    def __init__(self, folder):
        self.state = State()
        self.ca_file, cert, key = make_certificates(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.servers = []
        for market in ("spot", "futures"):
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(self.state, market))
            server.socket = context.wrap_socket(server.socket, server_side=True)
            server.daemon_threads = True
            self.servers.append(server)
        self.spot_url = "https://127.0.0.1:%d" % self.servers[0].server_address[1]
        self.futures_url = "https://127.0.0.1:%d" % self.servers[1].server_address[1]

    def start(self):
        for s in self.servers:
            threading.Thread(target=s.serve_forever, daemon=True).start()
        return self

    def stop(self):
        for s in self.servers:
            s.shutdown()
            s.server_close()

    def settings_changes(self):
        return [{"Key": "Exchange.Kucoin.BaseUrl", "Value": self.spot_url},
                {"Key": "Exchange.Kucoin.FuturesBaseUrl", "Value": self.futures_url},
                {"Key": "Exchange.Kucoin.ApiKey", "Value": KEY},
                {"Key": "Exchange.Kucoin.ApiSecret", "Value": SECRET},
                {"Key": "Exchange.Kucoin.ApiPassphrase", "Value": PASSPHRASE}]


if __name__ == "__main__":
    fake = FakeKucoin(sys.argv[1])
    if "--scan-coins" in sys.argv[2:]:  # a coin in each market-scan situation, for the browser tests
        fake.state.add_scan_coin("SOL", "accumulation", 150, funding=0.0001)
        fake.state.add_scan_coin("NEAR", "ignition", 5)
        fake.state.add_scan_coin("PEPE", "late", 0.5, funding=0.001)
        fake.state.add_scan_coin("DOT", "quiet", 7)
    fake.start()
    print(json.dumps({"spot": fake.spot_url, "futures": fake.futures_url, "ca": fake.ca_file,
                      "changes": fake.settings_changes()}), flush=True)
    threading.Event().wait()
