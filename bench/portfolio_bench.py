#!/usr/bin/env python3
"""The crypto portfolio over real HTTP on a real vault (not run by `make test`): 500 coins of 50
metasymbols across 10 accounts, with rates for their prices and a year of daily closes each.
  - GET /api/crypto/GetAllPortfolio (the page's coins, priced and valued);
  - GET /api/crypto/PriceDifferences?intervalDays=7 (changes and z-scores from the stored closes).
Time per call (median, p95) and answer size.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/portfolio_bench.py [build-dir]'
"""
import math
import os
import shutil
import sqlite3
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.argv.append(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
from entities_bench import timed  # noqa: E402
import engine_harness as h  # noqa: E402

COINS, METAS, ACCOUNTS, DAYS = 500, 50, 10, 365
START = 1704067200


def fill(path):
    db = sqlite3.connect(path)
    db.execute("INSERT INTO wallet (Name, Shortname) VALUES ('Crypto', 'c')")
    db.executemany("INSERT INTO account (WalletId, Description) VALUES (1, ?)",
                   [(f"Account {i}",) for i in range(ACCOUNTS)])
    names = ["BTC", "ETH"] + [f"C{i}" for i in range(METAS - 2)]
    for m, name in enumerate(names, start=1):
        db.execute("INSERT INTO metasymbol (Id, Name, C1, C2, TypeId) VALUES (?, ?, ?, 'USD', 4)", (m, name, name))
        db.execute("INSERT INTO symbol (Id, MetaSymbolId, Name) VALUES (?, ?, ?)", (m, m, name + "USDT"))
        db.execute("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES (?, ?, 'USD', ?, ?, "
                   "'2026-12-21T03:00:00Z')", (name + "USD", name, f"{10 + m}.125", f"{10 + m}.13"))
        db.executemany("INSERT INTO price_bar (Symbol, Timeframe, Time, Open, High, Low, Close) "
                       "VALUES (?, 'D1', ?, ?, ?, ?, ?)",
                       [(name + "USDT", START + d * 86400, *([int((10 + m + math.sin(d / 7 + m)) * 1e8)] * 4))
                        for d in range(DAYS)])
        db.execute("INSERT INTO price_series (Symbol, Timeframe, DataEnd) VALUES (?, 'D1', ?)",
                   (name + "USDT", START + DAYS * 86400))
    db.executemany("INSERT INTO portfolio (Type, SymbolId, AccountId, CurrentVolume) VALUES (?, ?, ?, ?)",
                   [(2 if i % 5 == 0 else 0, i % METAS + 1, i % ACCOUNTS + 1, f"{i % 17 + 1}.25")
                    for i in range(COINS)])
    db.commit()
    db.close()


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-portfolio-bench-")
    try:
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        vault = os.path.join(tmp, "bench.sqlite")
        with h.Engine(data):
            h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": "b@bench.test",
                                                   "cred": "pw"})
        fill(vault)
        with h.Engine(data):
            token = h.sign_in("b@bench.test", "pw")["access_token"]
            for label, path in [
                (f"GetAllPortfolio, {COINS} coins", "/api/crypto/GetAllPortfolio?showRetired=false"),
                (f"PriceDifferences 7 days, {COINS} coins", "/api/crypto/PriceDifferences?intervalDays=7"),
            ]:
                median, p95, size = timed(path, token)
                print(f"{label}: median {median:.1f} ms, p95 {p95:.1f} ms per call, {size / 1024:.0f} KiB")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
