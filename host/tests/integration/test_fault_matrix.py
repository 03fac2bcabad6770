"""The supervision fault matrix: the real host with the scripted test engine (or, where the fault
needs it, the built engine) as its Brevant, under Xvfb and driven through WebKitWebDriver, in a
private network namespace. Each row sets a fault up, then checks what the page sees (the engine
status and its "process-state-changed" events), the host's log lines, and that closing the window
leaves no process behind."""
import json
import os
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request
from collections import namedtuple

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import supervision_harness  # noqa: E402
from test_supervision import group_gone, process_gone, read_record  # noqa: E402


class StaleEngine:
    """A copy of our engine left running from an earlier session: listening on 2020 or not, with
    or without its pid in sidecar.lock."""

    def __init__(self, program, listening, locked, data_dir):
        actions = ["listen", "listening", "ready"] if listening else []
        self.proc = subprocess.Popen([program, *actions] or [program, "sleep=1"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if listening:
            harness.wait_for(lambda: self.proc.stdout.readline().startswith(b"BREVANT_READY"),
                             what="the stale engine to listen")
        if locked:
            os.makedirs(data_dir, exist_ok=True)
            with open(os.path.join(data_dir, "sidecar.lock"), "w") as f:
                f.write(str(self.proc.pid))

    def gone(self):
        return self.proc.poll() is not None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


STALL_TEXT = "Backend startup stalled (no progress for 60s)"
# The host checks the engine's health this often; a flood that lasts longer meets at least one check.
HOST_HEALTH_PERIOD = 15
FLOOD_CLIENTS = 24
VAULT_PASSWORD = "vault-pw"


def engine_call(method, path, body=None):
    """(status, parsed body) of one request to the engine on 127.0.0.1:2020."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:2020{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def flood_wrong_vault_passwords(test, driver, home):
    """Many clients at once keep opening a secured vault with wrong passwords for longer than one
    host health period, while /api/health and the host's own probe are asked throughout."""
    vaults = os.path.join(home.root, "vaults")
    os.makedirs(vaults)
    safe = os.path.join(vaults, "safe.brvdb")
    for path, secured in ((safe, True), (os.path.join(vaults, "other.sqlite"), False)):
        status, reply = engine_call("POST", "/api/vault/CreateVault", {
            "path": path, "secured": secured, "email": "me@safe.test" if secured else None,
            "cred": VAULT_PASSWORD if secured else None})
        test.assertEqual(status, 200, reply)

    stop = threading.Event()
    refusals, health = [], []

    def guesser(n):
        i = 0
        while not stop.is_set():
            status, _ = engine_call("POST", "/api/vault/SwitchVault", {"path": safe, "pwd": f"wrong-{n}-{i}"})
            refusals.append(status)
            i += 1
            time.sleep(0.05)

    def prober():
        while not stop.is_set():
            health.append(engine_call("GET", "/api/health")[0])
            time.sleep(0.2)

    threads = [threading.Thread(target=guesser, args=(n,)) for n in range(FLOOD_CLIENTS)]
    threads.append(threading.Thread(target=prober))
    for t in threads:
        t.start()
    host_probes = []
    try:
        deadline = time.monotonic() + HOST_HEALTH_PERIOD + 2
        while time.monotonic() < deadline:
            host_probes.append(driver.invoke("backend_health"))
    finally:
        stop.set()
        for t in threads:
            t.join()
    test.assertIn(429, refusals)
    test.assertEqual(set(refusals) - {400, 429}, set(), "every guess is refused or throttled")
    test.assertTrue(health)
    test.assertEqual(set(health), {200})
    test.assertTrue(host_probes)
    test.assertTrue(all(p == {"ok": "status: healthy"} for p in host_probes), host_probes[:5])
    # The refused attempts changed nothing: the plain vault is still the open one.
    test.assertEqual(engine_call("GET", "/api/vault/RecentVault")[1]["name"], "other.sqlite")


# A row: its name, the engine (a test engine script, or REAL for the built engine), a stale engine
# (listening, locked) or None, the status the page ends up seeing, the log lines that say why, the
# log lines that ending the host adds, how the host is ended (its window closed, or SIGTERM), the
# "process-state-changed" payloads the page must have seen in this order (each compared on its
# keys), log lines that must not appear, and what the row does once the status is reached.
Row = namedtuple("Row", "name script stale expected log_lines closing_lines end events absent then",
                 defaults=("window", (), (), None))
REAL = None

ROWS = [Row(*row) for row in [
    ("exit 11: vault migration failed", "exit=11", None,
     {"state": "crashed", "message": "Vault migration failed \u2014 see logs", "pid": None},
     ["[Supervisor] Sidecar exited with code Some(11)"], []),
    ("exit 10: port taken", "exit=10", None,
     {"state": "crashed", "message": "Port 2020 is used by another process", "pid": None},
     ["[Supervisor] Sidecar exited with code Some(10)"], []),
    ("crash loop", "exit=3", None,
     {"state": "crashed", "message": "Backend failed 3 automatic restarts. Use Restart to try again.",
      "restart_count": 3, "pid": None},
     ["[Supervisor] Sidecar exited with code Some(3)", "[Supervisor] Restarting backend (attempt 3/3) in 8s",
      "[Supervisor] 3 automatic restarts failed; giving up"], []),
    ("ignores closed standard input", "ignore-stdin listen listening ready", None,
     {"state": "running"},
     ["[Supervisor] Backend is ready"], ["still running 5s after stdin closed; killing"]),
    ("stale engine of ours, listening and locked", "listen listening ready", (True, True),
     {"state": "running"},
     ["[Reclaim] Killing recorded sidecar pid {stale}"], []),
    ("stale engine of ours, listening only", "listen listening ready", (True, False),
     {"state": "running"},
     ["[Reclaim] Killing stale sidecar Brevant (pid {stale}) on port 2020"], []),
    ("stale engine of ours, locked only", "listen listening ready", (False, True),
     {"state": "running"},
     ["[Reclaim] Killing recorded sidecar pid {stale}"], []),
    ("no start-up protocol, but healthy", "listen", None,
     {"state": "running"},
     ["[Supervisor] No startup protocol seen; /api/health says ready"], []),
    ("health failures", "listen listening ready health=503", None,
     {"state": "running", "restart_count": 1},
     ["[Supervisor] Health check failed (3/3)", "[Supervisor] Restarting backend (attempt 1/3) in 2s"], []),
    ("start-up stalls mid-way", "phase=init", None,
     {"message": "Backend startup stalled (no progress for 60s)"},
     ["[Supervisor] Backend startup stalled (no progress for 60s)"], []),
    ("host SIGTERM", "listen listening ready", None,
     {"state": "running"},
     ["[Supervisor] Backend is ready"], ["[Supervisor] Sidecar pid {engine} stopped"], "sigterm"),
]] + [
    # Never a protocol line and a health endpoint that accepts but never answers: the fallback
    # probe cannot decide, so the stall limit ends the start and a restart follows.
    Row("hang without protocol", "listen=silent", None,
        {"state": "starting", "restart_count": 1},
        ["[Supervisor] " + STALL_TEXT, "[Supervisor] Restarting backend (attempt 1/3) in 2s"], [],
        events=[{"state": "crashed", "message": STALL_TEXT, "pid": None},
                {"state": "starting", "phase": "restarting"},
                {"state": "starting", "phase": None, "restart_count": 1}],
        absent=["No startup protocol seen", "Health check failed", "Backend is ready",
                "Backend did not finish starting"]),
    Row("a flood of wrong vault passwords", REAL, None,
        {"state": "running", "restart_count": 0},
        ["[Supervisor] Backend is ready"], ["[Supervisor] Sidecar pid {engine} stopped"],
        absent=["Health check failed", "Backend recovered", "Backend stopped responding", "Restarting backend",
                "generation 2"],
        then=flood_wrong_vault_passwords),
]


def seen_in_order(payloads, wanted):
    """Whether `wanted` (partial payloads) appear among `payloads` in this order."""
    rest = iter(payloads)
    return all(any(all(p.get(k) == v for k, v in w.items()) for p in rest) for w in wanted)


class FaultMatrixTest(unittest.TestCase):
    def test_faults(self):
        for row in ROWS:
            with self.subTest(row.name):
                self.run_row(row)

    def run_row(self, row):
        with harness.Xvfb() as xvfb:
            home = harness.HostEnvironment(xvfb.display)
            record = os.path.join(home.root, "engine.txt")
            if row.script is REAL:
                host = supervision_harness.place_host_with_real_engine(home)
            else:
                host = supervision_harness.place_host_with_test_engine(home, f"record={record} {row.script}")
            stale = None
            driver = None
            try:
                if row.stale:
                    stale = StaleEngine(os.path.join(os.path.dirname(host), "Brevant"), *row.stale,
                                        home.data_dir)
                driver = harness.WebDriver(home.env)
                harness.wait_for(lambda: driver.title() == "Brevant Web Admin", what="the embedded page")
                driver.run_async(
                    "const done = arguments[arguments.length - 1]; window.__seen = [];"
                    "window.__BREVANT__.listen('process-state-changed', e => window.__seen.push(e.payload));"
                    "done(true);")
                first = driver.invoke("get_process_status")["ok"]

                def seen():
                    return driver.run_async("arguments[arguments.length - 1](window.__seen)")

                def settled():
                    status = driver.invoke("get_process_status")["ok"]
                    return (all(status[k] == v for k, v in row.expected.items())
                            and seen_in_order(seen(), row.events) and status)

                status = harness.wait_for(settled, timeout=90, what=f"the status {row.expected}")
                engine_pid = status["pid"]
                log = home.log_text()
                for line in row.log_lines:
                    self.assertIn(line.format(stale=stale.proc.pid if stale else ""), log)
                if stale:
                    harness.wait_for(stale.gone, what="the stale engine to be ended")
                if row.then:
                    events_before = len(seen())
                    row.then(self, driver, home)
                    # The same engine, never restarted: every status published meanwhile is the same.
                    kept = ("state", "pid", "restart_count")
                    before = {k: status[k] for k in kept}
                    after = driver.invoke("get_process_status")["ok"]
                    self.assertEqual({k: after[k] for k in kept}, before)
                    changed = [e for e in seen()[events_before:] if {k: e[k] for k in kept} != before]
                    self.assertEqual(changed, [])
                engines = {p for p in [first["pid"], engine_pid] + [e["pid"] for e in seen()] if p}
                log = home.log_text()
                for line in row.absent:
                    self.assertNotIn(line, log)

                if row.end == "sigterm":
                    for pid in harness.host_pids(home.root):
                        os.kill(pid, 15)
                else:
                    driver.close_window()
                harness.wait_for(lambda: not harness.host_pids(home.root), timeout=20, what="the host to end")
                if engine_pid:
                    self.assertTrue(process_gone(engine_pid))
                    harness.wait_for(lambda: group_gone(engine_pid), what="the engine's group to go")
                if os.path.exists(record):
                    engines.update(int(pid) for pid in read_record(record).get("pid", []))
                for pid in engines:
                    harness.wait_for(lambda: process_gone(pid), what=f"engine {pid} to go")
                self.assertFalse(os.path.exists(os.path.join(home.data_dir, "sidecar.lock")))
                log = home.log_text()
                for line in row.closing_lines:
                    self.assertIn(line.format(engine=engine_pid), log)
            finally:
                if driver:
                    driver.quit()
                for pid in harness.host_pids(home.root):
                    os.kill(pid, 9)
                if stale:
                    stale.close()
                home.cleanup()


if __name__ == "__main__":
    supervision_harness.reenter_in_private_network(__file__)
    unittest.main()
