#!/usr/bin/env python3
"""Trading records benchmarks over the real engine (not run by `make test`):
  - a vault with 200,000 deals (100,000 closed positions) over five years, then
    GET /api/deals/Positions and GET /api/deals for one year, timed as HTTP round trips;
  - the import of a 50,000-deal account history report (the terminal's HTML layout) into an empty
    account, in rows per second.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/trading_bench.py [build-dir]'
"""
import datetime
import json
import os
import random
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
os.environ["BREVANT_BUILD_DIR"] = BUILD
sys.path.insert(0, os.path.join(HERE, "..", "engine", "tests", "integration"))
import engine_harness as h  # noqa: E402

DEALS = 200_000
YEARS = 5
REPORT_DEALS = 50_000
RUNS = 30
EMAIL = "bench@trading.test"
START = datetime.datetime(2022, 1, 3)
SYMBOLS = ["EURUSD", "XAUUSD", "US500", "GBPJPY", "BTCUSD", "USOIL"]
M = 1_000_000


def generate(vault):
    rng = random.Random(20261221)
    db = sqlite3.connect(vault)
    db.execute("INSERT INTO wallet (Id, Name) VALUES (1, 'Broker')")
    db.execute("INSERT INTO account (Id, WalletId, Description, Number, Typ) VALUES (1, 1, 'Bench', 0, 1)")
    db.execute("INSERT INTO account (Id, WalletId, Description, Number, Typ) VALUES (2, 1, 'Import', 0, 1)")
    span = YEARS * 365 * 86400
    deals, positions = [], []
    for n in range(DEALS // 2):
        opened = START + datetime.timedelta(seconds=int(n / (DEALS // 2) * span))
        closed = opened + datetime.timedelta(seconds=rng.randrange(60, 86400))
        symbol = SYMBOLS[n % len(SYMBOLS)]
        side = n % 2
        lots = rng.randrange(1, 100) * 10_000
        profit = rng.randrange(-50_000, 60_000) * 10_000
        o, c = opened.strftime("%Y-%m-%dT%H:%M:%S"), closed.strftime("%Y-%m-%dT%H:%M:%S")
        deals.append((1, str(2 * n), "1000", "Bench", o, symbol, side, 0, lots, 1_100_000, str(n), str(n), -M, 0, 0, 0))
        deals.append((1, str(2 * n + 1), "1000", "Bench", c, symbol, 1 - side, 1, lots, 1_101_000, str(n), str(n), 0, 0,
                      0, profit))
        positions.append((1, str(n), "1000", "Bench", symbol, side, lots, o, 1_100_000, c, 1_101_000, -M, 0, 0, profit))
    db.executemany("INSERT INTO trade_deal (AccountId, DealId, Account, Broker, Time, Symbol, Type, Entry, Volume, "
                   "Price, OrderId, PositionId, Commission, Fee, Swap, Profit) VALUES "
                   "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", deals)
    db.executemany("INSERT INTO trade_position (AccountId, PositionId, Account, Broker, Symbol, Type, Volume, "
                   "OpenTime, OpenPrice, CloseTime, ClosePrice, Commission, Swap, Fee, Profit) VALUES "
                   "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", positions)
    db.commit()
    db.close()


def report(deals):
    """An account history report in the terminal's layout with `deals` deals (in and out pairs)."""
    rows_p, rows_d = [], []
    balance = 10_000.0
    rows_d.append("<tr><td>2025.01.01 00:00:00</td><td>1</td><td></td><td>balance</td><td></td><td></td><td></td>"
                  "<td></td><td class=\"hidden\"></td><td>0.00</td><td>0.00</td><td>0.00</td><td>10 000.00</td>"
                  "<td>10 000.00</td><td>Deposit</td></tr>")
    t0 = datetime.datetime(2025, 1, 2)
    for n in range((deals - 1) // 2):
        o = (t0 + datetime.timedelta(minutes=3 * n)).strftime("%Y.%m.%d %H:%M:%S")
        c = (t0 + datetime.timedelta(minutes=3 * n + 2)).strftime("%Y.%m.%d %H:%M:%S")
        profit = ((n * 37) % 200 - 90) / 10
        balance += profit
        pid = 1000 + n
        rows_p.append(f"<tr><td>{o}</td><td>{pid}</td><td>EURUSD</td><td>buy</td><td class=\"hidden\" colspan=\"8\"></td>"
                      f"<td>0.1</td><td>1.10000</td><td></td><td></td><td>{c}</td><td>1.10100</td><td>0.00</td>"
                      f"<td>0.00</td><td colspan=\"2\">{profit:.2f}</td></tr>")
        rows_d.append(f"<tr><td>{o}</td><td>{2 * pid}</td><td>EURUSD</td><td>buy</td><td>in</td><td>0.1</td>"
                      f"<td>1.10000</td><td>{pid}</td><td class=\"hidden\"></td><td>0.00</td><td>0.00</td><td>0.00</td>"
                      f"<td>0.00</td><td>{balance - profit:.2f}</td><td></td></tr>")
        rows_d.append(f"<tr><td>{c}</td><td>{2 * pid + 1}</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.1</td>"
                      f"<td>1.10100</td><td>{pid}</td><td class=\"hidden\"></td><td>0.00</td><td>0.00</td><td>0.00</td>"
                      f"<td>{profit:.2f}</td><td>{balance:.2f}</td><td></td></tr>")
    head = ("<html><head><title>5550001: Bench - Trade History Report</title></head><body><table>"
            "<tr><th colspan=\"4\">Account:</th><th colspan=\"10\"><b>5550001&nbsp;(USD,&nbsp;Bench-Server,&nbsp;demo,"
            "&nbsp;Hedge)</b></th></tr>"
            "<tr align=\"center\"><th colspan=\"14\"><div><b>Positions</b></div></th></tr>"
            "<tr><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td>"
            "<td>T / P</td><td>Time</td><td>Price</td><td>Commission</td><td>Swap</td><td colspan=\"2\">Profit</td></tr>")
    mid = ("<tr align=\"center\"><th colspan=\"14\"><div><b>Deals</b></div></th></tr>"
           "<tr><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td><td>Price</td>"
           "<td>Order</td><td class=\"hidden\">Cost</td><td>Commission</td><td>Fee</td><td>Swap</td><td>Profit</td>"
           "<td>Balance</td><td>Comment</td></tr>")
    text = head + "\n".join(rows_p) + mid + "\n".join(rows_d) + "</table></body></html>\n"
    return b"\xff\xfe" + text.encode("utf-16-le"), len(rows_d), len(rows_p)


def timed(label, path, token):
    samples = []
    for _ in range(RUNS):
        started = time.perf_counter()
        status, _, data = h.request("GET", path, token=token)
        samples.append((time.perf_counter() - started) * 1000)
        assert status == 200, (path, status, data[:300])
    samples.sort()
    rows = len(json.loads(data))
    print(f"{label}: {rows:,} rows, median {statistics.median(samples):.1f} ms, "
          f"p95 {samples[int(len(samples) * 0.95) - 1]:.1f} ms, max {samples[-1]:.1f} ms ({RUNS} runs)")


def upload(account, name, data, token):
    boundary = "----BrevantTradingBench"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            f"Content-Type: text/html\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    status, _, payload = h.request("POST", f"/api/deals/Import/{account}", body=body, token=token,
                                   headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
    assert status == 200, (status, payload[:300])
    return json.loads(payload)


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-trading-bench-")
    try:
        data_dir = os.path.join(tmp, "data")
        os.makedirs(data_dir)
        vault = os.path.join(tmp, "desk.sqlite")
        with h.Engine(data_dir):
            h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": EMAIL, "cred": None})
        started = time.perf_counter()
        generate(vault)
        print(f"generated {DEALS:,} deals ({DEALS // 2:,} positions) over {YEARS} years in "
              f"{time.perf_counter() - started:.1f} s ({os.path.getsize(vault) / 1e6:.0f} MB)")
        with h.Engine(data_dir):
            token = h.sign_in(EMAIL, "")["access_token"]
            year = urllib.parse.urlencode({"from": "2025-01-01T00:00:00", "to": "2026-01-01T00:00:00"})
            timed("deals/Positions, one year (target 50 ms)", f"/api/deals/Positions?{year}", token)
            timed("deals, one year", f"/api/deals?{year}", token)
            data, deal_rows, position_rows = report(REPORT_DEALS)
            started = time.perf_counter()
            result = upload(2, "ReportHistory-5550001.html", data, token)
            seconds = time.perf_counter() - started
            assert result["DealsAdded"] == deal_rows and result["PositionsAdded"] == position_rows, result
            rows = deal_rows + position_rows
            print(f"import of a {deal_rows:,}-deal report ({len(data) / 1e6:.1f} MB, {rows:,} rows): {seconds:.2f} s, "
                  f"{rows / seconds:,.0f} rows/s")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
