#!/usr/bin/env python3
"""Host start to the main window's first load, and resident memory once idle.

Runs the real host under a private Xvfb several times:
    python3 bench/host_startup.py [--runs 5] [--idle 5]
Prints the median and worst start time, then the idle resident memory of the host process and,
separately, of the web view's own processes (WebKitWebProcess, WebKitNetworkProcess)."""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host", "tests", "integration"))
os.environ.setdefault("BREVANT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
import harness  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    children = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(p))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def name_of(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=5.0)
    args = parser.parse_args()
    starts = []
    with harness.Xvfb() as xvfb:
        for run in range(args.runs):
            home = harness.HostEnvironment(xvfb.display)
            began = time.monotonic()
            host = subprocess.Popen([harness.HOST], env=home.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            harness.wait_for(lambda: "Main window loaded" in home.log_text(), timeout=60, interval=0.005,
                             what="the first load")
            starts.append(time.monotonic() - began)
            if run == args.runs - 1:
                time.sleep(args.idle)
                web = {}
                for child in descendants(host.pid):
                    web[name_of(child)] = web.get(name_of(child), 0) + rss_kib(child)
                print(f"idle RSS host: {rss_kib(host.pid) / 1024:.1f} MiB")
                for name, kib in sorted(web.items()):
                    print(f"idle RSS {name}: {kib / 1024:.1f} MiB")
            host.terminate()
            host.wait(timeout=15)
            home.cleanup()
    print(f"start to first load: median {statistics.median(starts) * 1000:.0f} ms, "
          f"worst {max(starts) * 1000:.0f} ms over {len(starts)} runs")


if __name__ == "__main__":
    main()
