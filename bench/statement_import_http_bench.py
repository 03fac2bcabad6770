#!/usr/bin/env python3
"""Statement import over the real engine (not run by `make test`): a 10 MB delimited statement of
100,000 lines, once with the bank's id on every line and once without (each line is then
recognised by a digest of its day, amount and texts)
  - previewed end to end over HTTP (the file posted, read, categorised by 50 rules, matched
    against a ledger of the account's earlier year, answered as JSON),
  - committed as one batch (rows per second), then undone, several times.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/statement_import_http_bench.py [build-dir]'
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

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
os.environ["BREVANT_BUILD_DIR"] = BUILD
sys.path.insert(0, os.path.join(HERE, "..", "engine", "tests", "integration"))
import engine_harness as h  # noqa: E402

EMAIL = "bench@import.test"
ROWS = 100_000
TARGET_BYTES = 10_000_000
RULES = 50
LEDGER_ROWS = 20_000
RUNS = 5
PAYEES = ["REWE Markt", "Aral Tankstelle", "Amazon Mktp DE", "Stadtwerke", "Netflix", "Landlord GmbH",
          "Deutsche Bahn", "Apotheke am Markt", "Cafe Central", "Employer AG"]


def statement(with_ids):
    """Date, payee, memo, amount and the bank's id (or an empty id column); the memo is padded so
    the file is 10 MB."""
    rng = random.Random(20261221)
    lines = ["Date,Payee,Memo,Amount,Id"]
    first = datetime.date(2025, 1, 1)
    size = len(lines[0]) + 1
    for i in range(ROWS):
        day = (first + datetime.timedelta(days=i * 365 // ROWS)).isoformat()
        cents = rng.randrange(100, 200_000) * (-1 if rng.random() < 0.9 else 1)
        head = f"{day},{PAYEES[i % len(PAYEES)]} {i % 997},"
        tail = f",{cents / 100:.2f}," + (f"TX{i:08d}" if with_ids else "")
        pad = max(0, (TARGET_BYTES - size) // (ROWS - i) - len(head) - len(tail) - 1)
        lines.append(head + ("Card payment " + "x" * pad)[:pad] + tail)
        size += len(lines[-1]) + 1
    return "\n".join(lines) + "\n"


def seed(vault):
    rng = random.Random(7)
    db = sqlite3.connect(vault)
    db.execute("INSERT INTO wallet (Id, Name) VALUES (1, 'Household')")
    db.execute("INSERT INTO account (Id, WalletId, Description, CurrencyId, Typ) VALUES (1, 1, 'Checking', 1, 0)")
    day0 = datetime.date(2024, 12, 1)
    db.executemany(
        "INSERT INTO spending_txn (Kind, AccountId, Amount, AmountBase, OccurredOn, Payee, Status, Voided, Created) "
        "VALUES (1, 1, ?, ?, ?, ?, 1, 0, '2026-01-01T00:00:00Z')",
        [(a, a, (day0 + datetime.timedelta(days=rng.randrange(400))).isoformat(), rng.choice(PAYEES))
         for a in (rng.randrange(100, 200_000) * 100 for _ in range(LEDGER_ROWS))])
    db.commit()
    db.close()


def post(path, body, token):
    """The body is encoded before the clock starts: the engine's work is what is measured, not
    the client's JSON encoder."""
    data = None if body is None else json.dumps(body).encode()
    started = time.perf_counter()
    status, _, data = h.request("POST", path, body=data, token=token,
                                headers={"Content-Type": "application/json"})
    elapsed = time.perf_counter() - started
    assert status == 200, (path, status, data[:300])
    return elapsed, json.loads(data)


def measure(text, kind, token):
    print(f"statement {kind}: {len(text.encode()):,} bytes, {ROWS:,} lines")
    body = {"AccountId": 1, "FileName": "bench.csv", "Content": text, "Profile": None}
    previews = []
    for _ in range(RUNS):
        elapsed, preview = post("/api/spending/import/preview", body, token)
        previews.append(elapsed * 1000)
    assert len(preview["Rows"]) == ROWS, (len(preview["Rows"]), preview["SkippedReasons"][:3])
    print(f"  preview over HTTP: median {statistics.median(previews):.0f} ms, min {min(previews):.0f} ms "
          f"({RUNS} runs; target 300 ms)")
    keep = ("OccurredOn", "Amount", "Payee", "Memo", "BankId", "CategoryId", "Include", "Duplicate",
            "PossibleDuplicate")
    rows = [dict({k: r.get(k, False) for k in keep}, Include=True) for r in preview["Rows"]]
    commit = {"AccountId": 1, "FileName": "bench.csv", "Format": "CSV", "Profile": preview["Profile"],
              "Rows": rows}
    print(f"  commit body: {len(json.dumps(commit)):,} bytes")
    commits = []
    for _ in range(RUNS):
        elapsed, done = post("/api/spending/import/commit", commit, token)
        assert done["RowsImported"] == ROWS, done
        commits.append(elapsed)
        post(f"/api/spending/import/batches/{done['BatchId']}/undo", None, token)
    best = min(commits)
    print(f"  commit of {ROWS:,} rows over HTTP: median {statistics.median(commits) * 1000:.0f} ms, "
          f"min {best * 1000:.0f} ms, {ROWS / statistics.median(commits):,.0f} rows/s ({RUNS} runs; "
          f"target 1,500 ms)")


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-import-bench-")
    try:
        data_dir = os.path.join(tmp, "data")
        os.makedirs(data_dir)
        vault = os.path.join(tmp, "import.sqlite")
        with h.Engine(data_dir):
            h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": EMAIL, "cred": None})
        seed(vault)
        print(f"ledger: {LEDGER_ROWS:,} earlier bookings; {RULES} rules")
        with h.Engine(data_dir):
            token = h.sign_in(EMAIL, "")["access_token"]
            groceries = next(c["Id"] for c in h.get_json("/api/spending/categories", token=token)
                             if c["SystemKey"] == "groceries")
            for i in range(RULES):
                h.post_json("/api/spending/rules", {"Field": "payee", "Op": "regex" if i % 5 == 0 else "contains",
                                                    "Value": f"^nomatch{i}" if i % 5 == 0 else f"nomatch {i}",
                                                    "SetCategoryId": groceries}, token=token)
            h.post_json("/api/spending/rules", {"Field": "payee", "Op": "contains", "Value": "rewe",
                                                "SetCategoryId": groceries}, token=token)
            for with_ids in (True, False):
                measure(statement(with_ids), "with the bank's ids" if with_ids else "without ids", token)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
