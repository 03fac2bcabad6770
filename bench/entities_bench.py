#!/usr/bin/env python3
"""Generic record endpoints over real HTTP on a real vault (not run by `make test`):
  - GET /api/wallets/GetObjects/{type} for 10,000 records of one type (rates; accounts, whose rows
    carry their latest balance);
  - GET /api/wallets/GetChildObjects/10/1/{wallet} for a wallet with 1,000 accounts.
Time per call (median, p95) and answer size.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/entities_bench.py [build-dir]'
"""
import os
import shutil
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

RUNS = 30
RECORDS = 10_000
CHILDREN = 1_000


def fill(path):
    db = sqlite3.connect(path)
    db.executemany("INSERT INTO rates (MetaSymbol, Symbol, C1, C2, Ratebid, Rateask, Lastupdate) "
                   "VALUES (?, ?, 'EUR', 'USD', '1.0841', '1.0843', '2026-12-21T03:00:00Z')",
                   [(f"M{i}", f"S{i}") for i in range(RECORDS)])
    db.execute("INSERT INTO wallet (Name, Shortname) VALUES ('Big', 'b')")
    db.execute("INSERT INTO wallet (Name, Shortname) VALUES ('Many', 'm')")
    accounts = [(1 if i < CHILDREN else 2, f"Account {i}") for i in range(RECORDS)]
    db.executemany("INSERT INTO account (WalletId, Description) VALUES (?, ?)", accounts)
    db.executemany("INSERT INTO account_state (AccountId, Date, Balance, Equity) VALUES (?, ?, ?, ?)",
                   [(a, f"2026-12-{d:02}T00:00:00Z", f"{a * 10 + d}.25", "0") for a in range(1, RECORDS + 1)
                    for d in (1, 2, 3)])
    db.commit()
    db.close()


def timed(path, token):
    samples, size = [], 0
    for _ in range(RUNS):
        started = time.perf_counter()
        status, _, body = h.request("GET", path, token=token)
        samples.append((time.perf_counter() - started) * 1000)
        assert status == 200, (path, status, body[:200])
        size = len(body)
    samples.sort()
    p95 = samples[int(len(samples) * 0.95) - 1]
    return statistics.median(samples), p95, size


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-entities-bench-")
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
                (f"GetObjects rates, {RECORDS:,} records", "/api/wallets/GetObjects/12?showRetired=false"),
                (f"GetObjects accounts with balances, {RECORDS:,} records",
                 "/api/wallets/GetObjects/1?showRetired=false"),
                (f"GetChildObjects wallet accounts, {CHILDREN:,} children",
                 "/api/wallets/GetChildObjects/10/1/1?showRetired=false"),
            ]:
                median, p95, size = timed(path, token)
                print(f"{label}: median {median:.1f} ms, p95 {p95:.1f} ms per call, {size / 1024:.0f} KiB "
                      f"({RUNS} calls)")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
