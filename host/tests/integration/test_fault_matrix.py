"""The supervision fault matrix: the real host with the scripted test engine as its Brevant, under
Xvfb and driven through WebKitWebDriver, in a private network namespace. Each row sets a fault up,
then checks what the page sees (the engine status), the host's log lines, and that closing the
window leaves no process behind."""
import os
import subprocess
import sys
import unittest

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


# name, engine script, stale engine (listening, locked) or None, the status the page ends up
# seeing, the log lines that say why, the log lines that ending the host adds, and how the host
# is ended: its window closed, or SIGTERM.
ROWS = [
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
]


class FaultMatrixTest(unittest.TestCase):
    def test_faults(self):
        for name, script, stale_kind, expected, log_lines, closing_lines, *end in ROWS:
            with self.subTest(name):
                self.run_row(script, stale_kind, expected, log_lines, closing_lines, end[0] if end else "window")

    def run_row(self, script, stale_kind, expected, log_lines, closing_lines, end):
        with harness.Xvfb() as xvfb:
            home = harness.HostEnvironment(xvfb.display)
            record = os.path.join(home.root, "engine.txt")
            host = supervision_harness.place_host_with_test_engine(home, f"record={record} {script}")
            stale = None
            driver = None
            try:
                if stale_kind:
                    stale = StaleEngine(os.path.join(os.path.dirname(host), "Brevant"), *stale_kind,
                                        home.data_dir)
                driver = harness.WebDriver(home.env)

                def settled():
                    status = driver.invoke("get_process_status")["ok"]
                    return all(status[k] == v for k, v in expected.items()) and status

                status = harness.wait_for(settled, timeout=90, what=f"the status {expected}")
                engine_pid = status["pid"]
                log = home.log_text()
                for line in log_lines:
                    self.assertIn(line.format(stale=stale.proc.pid if stale else ""), log)
                if stale:
                    harness.wait_for(stale.gone, what="the stale engine to be ended")

                if end == "sigterm":
                    for pid in harness.host_pids(home.root):
                        os.kill(pid, 15)
                else:
                    driver.close_window()
                harness.wait_for(lambda: not harness.host_pids(home.root), timeout=20, what="the host to end")
                if engine_pid:
                    self.assertTrue(process_gone(engine_pid))
                    harness.wait_for(lambda: group_gone(engine_pid), what="the engine's group to go")
                if os.path.exists(record):
                    for pid in read_record(record).get("pid", []):
                        harness.wait_for(lambda: process_gone(int(pid)), what="every engine to go")
                self.assertFalse(os.path.exists(os.path.join(home.data_dir, "sidecar.lock")))
                log = home.log_text()
                for line in closing_lines:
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
