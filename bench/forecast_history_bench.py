#!/usr/bin/env python3
"""history of 5,000 bars from a vault holding 10 years of M1 bars (aggregation included), and the
import rate of the bar-file endpoint. Not run by `make test`.

    unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/forecast_history_bench.py [build]'
"""
import math
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
os.environ["BREVANT_BUILD_DIR"] = BUILD
sys.path.insert(0, os.path.join(HERE, "..", "engine", "tests", "integration"))
import engine_harness as h  # noqa: E402

YEARS = 10
START = 1420070400  # 2015-01-01 UTC
SCALE = 100_000_000


def m1_pieces(rows_per_piece=14_000):
    """Ten years of weekday M1 bars as bar-file pieces (header plus lines), oldest first."""
    price = 1200.0
    t = START
    end = START + YEARS * 365 * 86400
    lines = []
    while t < end:
        if ((t // 86400) + 3) % 7 < 5:  # Monday to Friday
            o = price
            price = max(1.0, price + math.sin(t / 7200.0) * 0.05 + ((t * 2654435761) % 1000 - 500) / 5000.0)
            lines.append(f"{t},{o:.2f},{max(o, price) + 0.1:.2f},{min(o, price) - 0.1:.2f},{price:.2f},10")
            if len(lines) == rows_per_piece:
                yield "time,open,high,low,close,volume\n" + "\n".join(lines)
                lines = []
        t += 60
    if lines:
        yield "time,open,high,low,close,volume\n" + "\n".join(lines)


def timed(path, token, runs=30):
    samples = []
    for _ in range(runs):
        t0 = time.perf_counter()
        status, _, body = h.request("GET", path, token=token)
        samples.append((time.perf_counter() - t0) * 1000)
        assert status == 200, body[:200]
    samples.sort()
    return statistics.median(samples), samples[int(len(samples) * 0.95) - 1]


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-forecast-bench-")
    data = os.path.join(tmp, "data")
    os.makedirs(data)
    vault = os.path.join(tmp, "prices.sqlite")
    with h.Engine(data) as e:
        h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": "b@b.test", "cred": "pw"})
        token = h.sign_in("b@b.test", "pw")["access_token"]
        t0 = time.perf_counter()
        count = 0
        for piece in m1_pieces():
            status, _, body = h.request("POST", "/api/analytics/forecast/import?symbol=XAUUSD&timeframe=M1",
                                        body=piece, token=token, headers={"Content-Type": "text/plain"})
            assert status == 200, body[:200]
            count += piece.count("\n")
        secs = time.perf_counter() - t0
        print(f"import of {count:,} M1 bars with every coarser series kept up to date: {secs:.1f} s, "
              f"{count / secs:,.0f} bars/s")
        for tf in ("M1", "H1", "H4", "D1"):
            med, p95 = timed(f"/api/analytics/forecast/history?symbol=XAUUSD&timeframe={tf}&limit=5000", token)
            print(f"history {tf} 5,000 bars from M1: median {med:.1f} ms, p95 {p95:.1f} ms")


if __name__ == "__main__":
    main()
