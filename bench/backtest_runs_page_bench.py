#!/usr/bin/env python3
"""The backtest runs page over 100,000 stored runs, through the real engine over HTTP: a filter
(symbol) with a sort (net profit), a sort alone, and a deep page. Reports median and p95 of the
whole request (goal: <= 20 ms).

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec python3 bench/backtest_runs_page_bench.py [build-dir]'
"""
import json
import os
import random
import sqlite3
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
os.environ["BREVANT_BUILD_DIR"] = BUILD
sys.path.insert(0, os.path.join(HERE, "..", "engine", "tests", "integration"))
import engine_harness as h  # noqa: E402

RUNS = 100_000
REPEATS = 60
SYMBOLS = ["US100", "GER40", "XAUUSD", "EURUSD", "GBPUSD", "USDJPY", "BTCUSD", "US30", "UK100", "JP225"]
MODES = ["OFF", "ORDERS", "GATE", "CHECK"]
# A modest results document per run: the list must not read it.
RESULTS = json.dumps({"Deals": [{"ticket": i, "type": "BUY", "entry": "OUT", "profit": 1.5} for i in range(200)]})


def fill(path):
    rnd = random.Random(7)
    with sqlite3.connect(path) as db:
        rows = []
        for i in range(RUNS):
            rows.append((f"bench-{i}", SYMBOLS[i % len(SYMBOLS)], "H4", rnd.choice(MODES),
                         round(rnd.uniform(-5000, 9000), 2), round(rnd.uniform(0.3, 3.0), 2),
                         rnd.randint(1, 900), "2026-01-01T00:00:00Z"))
        db.executemany(
            "INSERT INTO backtest_run (RunKey, Symbol, Timeframe, Mode, NetProfit, ProfitFactor, Trades, "
            "ImportedUtc) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
        db.execute("INSERT INTO backtest_run_data (RunId, Results) SELECT Id, ? FROM backtest_run", (RESULTS,))


def timed(path, token):
    samples = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        status, _, body = h.request("GET", path, token=token)
        samples.append((time.perf_counter() - start) * 1000)
        assert status == 200, body
    samples.sort()
    return statistics.median(samples), samples[int(len(samples) * 0.95) - 1], json.loads(body)


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-bench-")
    data = os.path.join(tmp, "data")
    os.makedirs(data)
    vault = os.path.join(tmp, "runs.sqlite")
    with h.Engine(data):
        h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": "b@bench.test", "cred": "pw"})
    fill(vault)
    with h.Engine(data):
        token = h.sign_in("b@bench.test", "pw")["access_token"]
        print(f"runs page over {RUNS:,} stored runs, {REPEATS} requests each (goal <= 20 ms)")
        for label, path in [
            ("symbol filter + sort by net profit", "/api/backtest/runs?symbol=XAUUSD&sort=netProfit&desc=true&pageSize=50"),
            ("sort by net profit, no filter", "/api/backtest/runs?sort=netProfit&desc=true&pageSize=50"),
            ("mode filter + sort by profit factor", "/api/backtest/runs?mode=GATE&sort=profitFactor&desc=true&pageSize=50"),
            ("page 1,000 of 2,000, sort by id", "/api/backtest/runs?page=1000&sort=id&desc=false&pageSize=50"),
        ]:
            median, p95, answer = timed(path, token)
            print(f"  {label:40s} median {median:6.2f} ms   p95 {p95:6.2f} ms   (total {answer['total']:,})")


if __name__ == "__main__":
    main()
