#!/usr/bin/env python3
"""Engine benchmarks, timed over whole processes (not run by `make test`):
  - start to "BREVANT_READY", without and with a recent vault;
  - GET /api/health and an authenticated small GET under concurrent load from wrk:
    requests per second and p99 latency.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/engine_bench.py [build-dir]'
"""
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
os.environ["BREVANT_BUILD_DIR"] = BUILD
sys.path.insert(0, os.path.join(HERE, "..", "engine", "tests", "integration"))
import engine_harness as h  # noqa: E402

START_RUNS = 15
LOAD_SECONDS = 5
LOAD_CONNECTIONS = 64
LOAD_THREADS = 4


def time_to_ready(data_dir):
    started = time.perf_counter()
    e = h.Engine(data_dir).start()
    e.wait_ready()
    elapsed = time.perf_counter() - started
    e.stop()
    return elapsed * 1000


def report_start(label, data_dir):
    samples = sorted(time_to_ready(data_dir) for _ in range(START_RUNS))
    p95 = samples[int(len(samples) * 0.95) - 1]
    print(f"start to READY, {label}: median {statistics.median(samples):.1f} ms, p95 {p95:.1f} ms, "
          f"min {samples[0]:.1f} ms ({START_RUNS} runs)")


def wrk(path, token=None):
    cmd = ["wrk", "-t", str(LOAD_THREADS), "-c", str(LOAD_CONNECTIONS), "-d", f"{LOAD_SECONDS}s", "--latency"]
    if token:
        cmd += ["-H", "Authorization: Bearer " + token]
    out = subprocess.run(cmd + ["http://127.0.0.1:2020" + path], capture_output=True, text=True, check=True).stdout
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)
    p99 = re.search(r"99%\s+([\d.]+\w+)", out).group(1)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    print(f"GET {path.split('?')[0]}{' (token)' if token else ''}: {float(rps):,.0f} requests/s, p99 {p99}, "
          f"{LOAD_CONNECTIONS} connections" + (f", {errors.group(1)} non-2xx" if errors else ""))


def main():
    tmp = tempfile.mkdtemp(prefix="brevant-engine-bench-")
    try:
        empty = os.path.join(tmp, "empty")
        with_vault = os.path.join(tmp, "with-vault")
        os.makedirs(empty)
        os.makedirs(with_vault)
        vault = os.path.join(tmp, "bench.sqlite")
        with h.Engine(with_vault):
            h.post_json("/api/vault/CreateVault", {"path": vault, "secured": False, "email": "bench@brevant.test"})
        report_start("no recent vault", empty)
        report_start("recent plain vault", with_vault)

        with h.Engine(with_vault):
            token = h.sign_in("bench@brevant.test", "")["access_token"]
            with sqlite3.connect(vault) as db:
                db.execute("INSERT INTO settings (Propertyname, Value) VALUES ('VERSION', '1')")
            wrk("/api/health")
            wrk("/api/wallets/GetGlobalProp/VERSION", token)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
