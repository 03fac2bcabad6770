#!/usr/bin/env python3
"""Engine benchmarks, timed over whole processes (not run by `make test`):
  - start to "BREVANT_READY", without and with a recent vault;
  - GET /api/health and an authenticated small GET under concurrent load from wrk:
    requests per second and p99 latency, side by side with nginx serving a small static file in
    the same run (one worker process, like the engine's one I/O thread), and their ratios.

nginx is installed with apt-get when it is missing (root or sudo needed), or set BREVANT_NGINX to
its path; without it the engine figures are printed alone.

Run in a private network namespace so port 2020 is free:
  unshare -rn sh -c 'ip link set lo up && exec /usr/bin/python3 bench/engine_bench.py [build-dir]'
"""
import os
import re
import shutil
import socket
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
LOAD_CONNECTIONS = 50
LOAD_THREADS = 4
# The three loads take turns this many times; medians are reported, so a burst of other work on
# the machine moves one round, not the figures.
LOAD_ROUNDS = 3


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


NGINX_PORT = 8080
UNIT_MS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60_000.0}


def wrk(path, token=None, port=2020, label=None):
    """Runs wrk against 127.0.0.1:port and returns (requests per second, p99 in ms)."""
    cmd = ["wrk", "-t", str(LOAD_THREADS), "-c", str(LOAD_CONNECTIONS), "-d", f"{LOAD_SECONDS}s", "--latency"]
    if token:
        cmd += ["-H", "Authorization: Bearer " + token]
    out = subprocess.run(cmd + [f"http://127.0.0.1:{port}" + path], capture_output=True, text=True,
                         check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    value, unit = re.search(r"99%\s+([\d.]+)(\w+)", out).groups()
    p99 = float(value) * UNIT_MS[unit]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        print(f"  {label or path}: {errors.group(1)} non-2xx answers")
    return rps, p99


def median_load(label, runs):
    rps = statistics.median(r[0] for r in runs)
    p99 = statistics.median(r[1] for r in runs)
    print(f"{label}: {rps:,.0f} requests/s, p99 {p99:.2f} ms (median of {len(runs)} runs of "
          f"{LOAD_SECONDS} s, {LOAD_CONNECTIONS} connections)")
    return rps, p99


def find_nginx():
    path = os.environ.get("BREVANT_NGINX") or shutil.which("nginx") or (
        "/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
    if path:
        return path
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("nginx is missing; installing it with apt-get for the side-by-side figures")
    if subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends", "nginx"],
                      env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"}).returncode != 0:
        return None
    return shutil.which("nginx") or "/usr/sbin/nginx"


def start_nginx(tmp):
    """nginx serving a one-byte static file on NGINX_PORT, one process, no access log."""
    nginx = find_nginx()
    if not nginx:
        print("nginx could not be installed: the engine figures stand alone")
        return None
    root = os.path.join(tmp, "nginx")
    os.makedirs(os.path.join(root, "www"))
    with open(os.path.join(root, "www", "version.txt"), "w") as f:
        f.write("1")
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        # One process in the foreground; as root (inside the bench's namespace) it keeps its own user.
        user = "user root root;\n" if os.geteuid() == 0 else ""
        f.write(user + f"""daemon off;
master_process off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {root}/body;
  proxy_temp_path {root}/proxy;
  fastcgi_temp_path {root}/fastcgi;
  uwsgi_temp_path {root}/uwsgi;
  scgi_temp_path {root}/scgi;
  server {{ listen 127.0.0.1:{NGINX_PORT}; root {root}/www; }}
}}
""")
    proc = subprocess.Popen([nginx, "-c", conf, "-p", root], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", NGINX_PORT), timeout=0.2).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    print("nginx did not start: the engine figures stand alone")
    return None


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
            nginx = start_nginx(tmp)
            runs = {"nginx": [], "health": [], "data": []}
            try:
                for _ in range(LOAD_ROUNDS):
                    if nginx:
                        runs["nginx"].append(wrk("/version.txt", port=NGINX_PORT, label="nginx"))
                    runs["health"].append(wrk("/api/health"))
                    runs["data"].append(wrk("/api/wallets/GetGlobalProp/VERSION", token))
                reference = median_load("nginx static file", runs["nginx"]) if nginx else None
                health = median_load("GET /api/health", runs["health"])
                data = median_load("GET /api/wallets/GetGlobalProp/VERSION (token)", runs["data"])
            finally:
                if nginx:
                    nginx.kill()
                    nginx.wait()
            if reference:
                for name, (rps, p99) in (("health", health), ("authenticated GET", data)):
                    print(f"{name} vs nginx at c={LOAD_CONNECTIONS}: {rps / reference[0]:.2f}x the requests/s, "
                          f"p99 {p99 / reference[1]:.2f}x nginx's")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
