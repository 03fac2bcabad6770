#!/usr/bin/env python3
"""Latency from the engine's ready line to the page: the scripted test engine notes the wall-clock
time right before it prints BREVANT_READY, the page notes when "process-state-changed" with
"running" reaches its listener. Real host under a private Xvfb, in a private network namespace;
each sample is one restart_backend.
    python3 bench/supervisor_page_latency.py [--runs 20]
Prints the median and the worst latency in milliseconds."""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host", "tests", "integration"))
os.environ.setdefault("BREVANT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
import harness  # noqa: E402
import supervision_harness  # noqa: E402

LISTEN = ("const done = arguments[arguments.length - 1]; window.__running = [];"
          "window.__BREVANT__.listen('process-state-changed', e => {"
          "  if (e.payload.state === 'running') window.__running.push(performance.timeOrigin + performance.now());"
          "}); done(true);")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    runs = parser.parse_args().runs
    supervision_harness.reenter_in_private_network(__file__)
    with harness.Xvfb() as xvfb:
        home = harness.HostEnvironment(xvfb.display)
        stamps = os.path.join(home.root, "ready-stamps")
        supervision_harness.place_host_with_test_engine(home, f"listen stamp={stamps} ready")
        driver = harness.WebDriver(home.env)
        try:
            harness.wait_for(lambda: driver.title() == "Brevant Web Admin", what="the page")
            harness.wait_for(lambda: driver.invoke("get_process_status")["ok"]["state"] == "running",
                             what="the first start")
            driver.run_async(LISTEN)
            arrivals = lambda: driver.run_async("arguments[arguments.length - 1](window.__running)")  # noqa: E731
            for n in range(1, runs + 1):
                driver.invoke("restart_backend")
                harness.wait_for(lambda: len(arrivals()) >= n, what=f"restart {n}")
            with open(stamps) as f:
                ready_ms = [int(line) / 1e6 for line in f][1:]  # the first start came before the listener
            latencies = [page - ready for page, ready in zip(arrivals(), ready_ms)]
        finally:
            driver.close_window()
            driver.quit()
            home.cleanup()
    print(f"ready line -> page, {len(latencies)} samples: median {statistics.median(latencies):.2f} ms, "
          f"worst {max(latencies):.2f} ms")


if __name__ == "__main__":
    main()
