#!/usr/bin/env python3
"""Household ledger benchmarks over the real engine (not run by `make test`):
a vault with 1,000,000 transactions over 10 years, 5 accounts and 50 categories, then
  - a filtered ledger page of 50 (one month, one account, status booked),
  - a month overview,
  - a budget month,
  - a booking with its budget alert check,
each timed as HTTP round trips on loopback, with the query plan that serves it.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/spending_bench.py [build-dir]'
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

TRANSACTIONS = 1_000_000
YEARS = 10
ACCOUNTS = 5
CATEGORIES = 50
RUNS = 200
EMAIL = "bench@ledger.test"
FIRST_DAY = datetime.date(2016, 1, 1)


def generate(vault):
    """Reference records, 30 user categories beside the 20 system ones, budgets and the rows."""
    rng = random.Random(20261221)
    db = sqlite3.connect(vault)
    db.execute("INSERT INTO wallet (Id, Name) VALUES (1, 'Household')")
    for i in range(1, ACCOUNTS + 1):
        currency = 2 if i == 2 else 1  # one EUR account needs the rate
        db.execute("INSERT INTO account (Id, WalletId, Description, CurrencyId, Typ) VALUES (?, 1, ?, ?, 0)",
                   (i, f"Account {i}", currency))
    db.execute("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) "
               "VALUES ('EURUSD', 'EUR', 'USD', '1.08', '1.10', '2010-01-01')")
    for i in range(CATEGORIES - 20):
        db.execute("INSERT INTO spending_category (Kind, Name, Color, Sort) VALUES (?, ?, '#4e79a7', ?)",
                   (1 if i < 25 else 2, f"Category {i}", 100 + i))
    cats = db.execute("SELECT Id, Kind FROM spending_category").fetchall()
    expense = [c for c, k in cats if k == 1]
    income = [c for c, k in cats if k == 2]
    for c in expense:
        db.execute("INSERT INTO spending_budget (CategoryId, Month, \"Limit\") VALUES (?, '', ?)", (c, 500 * 10000))
    days = YEARS * 365
    created = "2026-01-01T00:00:00Z"

    def rows():
        for n in range(TRANSACTIONS):
            day = (FIRST_DAY + datetime.timedelta(days=rng.randrange(days))).isoformat()
            account = rng.randrange(1, ACCOUNTS + 1)
            roll = rng.random()
            amount = rng.randrange(100, 20000) * 100
            if roll < 0.85:
                yield (1, account, None, rng.choice(expense), amount, None, amount, day, f"Payee {rng.randrange(2000)}",
                       None, 1, 0, created)
            elif roll < 0.95:
                yield (2, account, None, rng.choice(income), amount * 10, None, amount * 10, day, "Employer", None, 1, 0,
                       created)
            else:
                target = account % ACCOUNTS + 1
                yield (3, account, target, None, amount, amount, amount, day, None, "transfer", 1,
                       1 if n % 97 == 0 else 0, created)

    # Bookings arrive roughly in date order, as a household enters them.
    ordered = sorted(rows(), key=lambda r: r[7])
    db.executemany("INSERT INTO spending_txn (Kind, AccountId, TargetAccountId, CategoryId, Amount, TargetAmount, "
                   "AmountBase, OccurredOn, Payee, Memo, Status, Voided, Created) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", ordered)
    db.commit()
    db.close()
    return expense


def timed(label, method, path, token, body=None, runs=RUNS):
    samples = []
    for _ in range(runs):
        started = time.perf_counter()
        status, _, data = h.request(method, path, body=body, token=token)
        samples.append((time.perf_counter() - started) * 1000)
        assert status == 200, (path, status, data[:300])
    samples.sort()
    print(f"{label}: median {statistics.median(samples):.2f} ms, p95 {samples[int(len(samples) * 0.95) - 1]:.2f} ms, "
          f"max {samples[-1]:.2f} ms ({runs} runs)")
    return json.loads(data)


PLANS = {
    "filtered page of 50": (
        "SELECT t.Id AS PageId FROM spending_txn t WHERE 1 = 1 AND t.Status = 1 AND t.OccurredOn >= ? AND t.OccurredOn <= ? "
        "AND t.Voided = 0 AND (t.AccountId IN (?) OR t.TargetAccountId IN (?)) ORDER BY t.OccurredOn DESC, t.Id DESC "
        "LIMIT 50", ("2024-05-01", "2024-05-31", 1, 1)),
    "month overview": (
        "SELECT t.Kind, t.CategoryId, SUM(t.AmountBase) FROM spending_txn t INDEXED BY spending_txn_day "
        "WHERE t.Status = 1 AND t.OccurredOn BETWEEN ? AND ? AND t.Voided = 0 AND t.Kind IN (1, 2) "
        "GROUP BY t.Kind, t.CategoryId", ("2024-05-01", "2024-05-31")),
    "budget month": (
        "SELECT CategoryId, SUM(AmountBase) FROM spending_txn WHERE Status = 1 AND OccurredOn BETWEEN ? AND ? "
        "AND Voided = 0 AND Kind = 1 GROUP BY CategoryId", ("2024-05-01", "2024-05-31")),
    "alert check": (
        "SELECT COALESCE(SUM(AmountBase), 0) FROM spending_txn INDEXED BY spending_txn_category_day "
        "WHERE CategoryId = ? AND OccurredOn BETWEEN ? AND ? AND Status = 1 AND Voided = 0 AND Kind = 1",
        (1, "2024-05-01", "2024-05-31")),
}


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-spending-bench-")
    try:
        data_dir = os.path.join(tmp, "data")
        os.makedirs(data_dir)
        vault = os.path.join(tmp, "ledger.sqlite")
        with h.Engine(data_dir):
            h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": EMAIL, "cred": None})
        started = time.perf_counter()
        expense = generate(vault)
        print(f"generated {TRANSACTIONS:,} transactions, {ACCOUNTS} accounts, {CATEGORIES} categories over "
              f"{YEARS} years in {time.perf_counter() - started:.1f} s ({os.path.getsize(vault) / 1e6:.0f} MB)")
        with h.Engine(data_dir):
            token = h.sign_in(EMAIL, "")["access_token"]
            query = urllib.parse.urlencode({"from": "2024-05-01", "to": "2024-05-31", "accountIds": "1", "status": 1,
                                            "skip": 0, "take": 50})
            page = timed("filtered page of 50", "GET", f"/api/spending/transactions?{query}", token)
            print(f"  ({page['Total']} rows match)")
            timed("month overview", "GET", "/api/spending/overview?month=2024-05", token)
            timed("budget month", "GET", "/api/spending/budgets?month=2024-05", token)
            month = "2026-12"
            h.post_json("/api/spending/budgets", {"CategoryId": expense[0], "Month": month, "Limit": "1000000"},
                        token=token)
            booking = {"Kind": 1, "AccountId": 1, "CategoryId": expense[0], "Amount": "1.25",
                       "OccurredOn": f"{month}-15", "Payee": "Bench"}
            timed("booking with its alert check", "POST", "/api/spending/transactions", token, body=booking)
        db = sqlite3.connect(vault)
        print("query plans:")
        for label, (sql, params) in PLANS.items():
            plan = "; ".join(row[3] for row in db.execute("EXPLAIN QUERY PLAN " + sql, params))
            print(f"  {label}: {plan}")
        db.close()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
