#!/usr/bin/env python3
"""The "In the Game" market scan over real HTTP against the local HTTPS stand-in of the exchange
(not run by `make test`): 300 coins listed, the scan reading the most traded 60 (3 + 4 requests a
coin). Two runs: with the stand-in's default request budget (500 per 30 s window, never reached),
and with a budget of 100 per window, so the scan has to wait for the windows to reset. Reports
the wall time from "Scan now" to the finished result, the exchange requests made and the phases
found.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/market_scan_bench.py [build-dir]'
"""
import collections
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.argv.append(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
sys.path.insert(0, os.path.join(HERE, "..", "engine", "tests", "integration"))
import engine_harness as h  # noqa: E402
from fake_kucoin import SCAN_KINDS, FakeKucoin  # noqa: E402

LISTED, SCANNED = 300, 60


def call(method, path, token, body=None):
    status, _, data = h.request(method, path, body=body, token=token)
    assert status == 200, (status, data)
    return json.loads(data)


def scan_once(token, fake, budget):
    fake.state.rate_limit = budget
    fake.state.window_start, fake.state.used = time.monotonic(), 0
    before = len(fake.state.requests)
    started = time.monotonic()
    reply = call("POST", "/api/crypto/RunMarketScan?source=Kucoin", token, {"UniverseSize": SCANNED})
    assert reply["Queued"], reply
    while True:
        scan = call("GET", "/api/crypto/MarketScan?source=Kucoin", token)
        if not scan["Running"]:
            break
        time.sleep(0.05)
    seconds = time.monotonic() - started
    assert scan["Status"] == "done", scan["Message"]
    phases = collections.Counter(r["phase"] or "-" for r in scan["Rows"])
    sent = len(fake.state.requests) - before
    print(f"budget {budget} per 30 s: {len(scan['Rows'])} coins in {seconds:.2f} s, "
          f"{scan['Requests']} requests ({sent} answered by the exchange), phases "
          + ", ".join(f"{p} {n}" for p, n in sorted(phases.items())))


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-scan-bench-")
    fake = FakeKucoin(tmp)
    for i in range(LISTED):
        fake.state.add_scan_coin(f"C{i:03d}", SCAN_KINDS[i % len(SCAN_KINDS)], 1 + i / 10,
                                 funding=0.0001 if i % 2 else None)
    fake.start()
    try:
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        with h.Engine(data, env={"BREVANT_EXCHANGE_CA_FILE": fake.ca_file}):
            h.post_json("/api/vault/CreateVault", {"path": os.path.join(tmp, "bench.sqlite"), "secured": False,
                                                   "email": "b@bench.test", "cred": "pw"})
            token = h.sign_in("b@bench.test", "pw")["access_token"]
            call("PUT", "/api/settings", token, {"Changes": fake.settings_changes()[:2]})
            scan_once(token, fake, 500)
            scan_once(token, fake, 100)
    finally:
        fake.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
