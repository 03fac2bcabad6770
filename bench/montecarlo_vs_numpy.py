#!/usr/bin/env python3
"""Monte Carlo of the backtest area against the same computation vectorised in numpy, in one run:
20,000 simulations of 1,000 trades (trade-order shuffle, fan over 201 trade numbers, the 20-bin
drawdown histogram, the percentile objects), timed on one core and on all cores, and 10,000 x 5,000
on all cores. numpy uses the same generator (xoshiro256** seeded through splitmix64) and the same
mapping to indices, so both sides must print the same statistics; the script checks that.

  /usr/bin/python3 bench/montecarlo_vs_numpy.py [build-dir]

Debian's python3-numpy is the reference; it is installed here when missing (never linked).
"""
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
BINARY = os.path.join(BUILD, "bench", "engine_montecarlo_bench")
SEED = 42
DEPOSIT = 10_000.0
RUIN = 0.3

try:
    import numpy as np
except ImportError:
    if os.geteuid() == 0 and shutil.which("apt-get"):
        subprocess.run(["apt-get", "install", "-y", "python3-numpy"], check=True, stdout=subprocess.DEVNULL)
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    sys.exit("numpy is missing: apt-get install python3-numpy")

M64 = np.uint64(0xFFFFFFFFFFFFFFFF)


def trades(n):
    i = np.arange(n, dtype=np.int64)
    return ((i * 7919) % 201 - 96).astype(np.float64) * 1.25


def splitmix(x):
    x = x + np.uint64(0x9E3779B97F4A7C15)
    z = x
    z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return x, z ^ (z >> np.uint64(31))


def rotl(x, k):
    return (x << np.uint64(k)) | (x >> np.uint64(64 - k))


def numpy_monte_carlo(t, sims, seed):
    n = len(t)
    with np.errstate(over="ignore"):
        idx = np.arange(sims, dtype=np.uint64)
        x = np.uint64(seed) ^ (idx * np.uint64(0xD1B54A32D192ED03))
        s = []
        for _ in range(4):
            x, z = splitmix(x)
            s.append(z)
        s0, s1, s2, s3 = s
        buf = np.tile(t, (sims, 1))
        rows = np.arange(sims)
        values = np.empty((sims, n))
        streak = np.zeros(sims)
        longest = np.zeros(sims)
        for step in range(n):
            r = rotl(s1 * np.uint64(5), 7) * np.uint64(9)
            tt = s1 << np.uint64(17)
            s2 ^= s0
            s3 ^= s1
            s1 ^= s2
            s0 ^= s3
            s2 ^= tt
            s3 = rotl(s3, 45)
            i = n - 1 - step
            u = (r >> np.uint64(11)).astype(np.float64) * 2.0**-53
            j = (u * float(i + 1)).astype(np.int64)
            v = buf[rows, j]
            buf[rows, j] = buf[:, i]
            values[:, step] = v
            streak = np.where(v < 0, streak + 1, 0)
            longest = np.maximum(longest, streak)
    equity = np.cumsum(np.concatenate([np.full((sims, 1), DEPOSIT), values], axis=1), axis=1)
    peak = np.maximum.accumulate(equity, axis=1)
    dd = peak - equity
    max_dd = dd.max(axis=1)
    frac = (dd / peak).max(axis=1)
    final = equity[:, -1]
    pct = frac * 100
    points = min(n, 200)
    fan_x = [k * n // points for k in range(points + 1)]
    fan = np.percentile(equity[:, fan_x], [5, 25, 50, 75, 95], axis=0)
    worst = pct.max()
    width = max(1.0, float(np.ceil(worst / 20)))
    counts = np.bincount(np.minimum((pct / width).astype(np.int64), 19), minlength=20)
    pcts = lambda a: dict(zip(["p5", "p25", "p50", "p75", "p95"], np.percentile(a, [5, 25, 50, 75, 95]).tolist()))
    return {
        "prob_ruin": float(((frac >= RUIN) | (final <= 0)).mean()),
        "prob_loss": float((final < DEPOSIT).mean()),
        "final_equity": pcts(final),
        "max_drawdown": pcts(max_dd),
        "max_drawdown_pct": pcts(pct),
        "longest_losing_streak": pcts(longest),
        "fan": {"x": fan_x, **{k: fan[i].tolist() for i, k in enumerate(["p5", "p25", "p50", "p75", "p95"])}},
        "drawdown_histogram": {"counts": counts.tolist(), "edges": [i * width / 100 for i in range(21)]},
    }


def same(a, b, path=""):
    if isinstance(a, dict):
        return all(same(a[k], b[k], f"{path}.{k}") for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y, f"{path}[{i}]") for i, (x, y) in enumerate(zip(a, b)))
    if abs(a - b) > 1e-9 * max(1.0, abs(a)):
        print(f"  differs at {path}: numpy {a!r} engine {b!r}")
        return False
    return True


def engine_runs(sims, n, threads):
    out = subprocess.run([BINARY, str(sims), str(n), str(SEED), *map(str, threads)], check=True,
                         capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def main():
    cores = os.cpu_count()
    print(f"Monte Carlo, shuffle, seed {SEED}, deposit {DEPOSIT:.0f}, ruin {RUIN}; {cores} cores")
    one, every = engine_runs(20_000, 1_000, [1, 0])
    t = trades(1_000)
    start = time.perf_counter()
    ref = numpy_monte_carlo(t, 20_000, SEED)
    numpy_seconds = time.perf_counter() - start
    identical = same(ref, one["result"]) and same(ref, every["result"])
    print(f"20,000 x 1,000  numpy (one core)      {numpy_seconds * 1000:9.1f} ms")
    print(f"20,000 x 1,000  engine, one core      {one['seconds'] * 1000:9.1f} ms   "
          f"{numpy_seconds / one['seconds']:5.1f}x numpy (goal >= 10x)")
    print(f"20,000 x 1,000  engine, all cores     {every['seconds'] * 1000:9.1f} ms   "
          f"{numpy_seconds / every['seconds']:5.1f}x numpy")
    print(f"statistics identical to numpy: {'yes' if identical else 'NO'}")
    (big,) = engine_runs(10_000, 5_000, [0])
    print(f"10,000 x 5,000  engine, all cores     {big['seconds'] * 1000:9.1f} ms   (goal < 1000 ms)")
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
