"""The real host supervising the scripted test engine, placed as Brevant beside a copy of the
host, under Xvfb and driven through WebKitWebDriver, in a private network namespace so that port
2020 is the test's own: the page sees "starting" then "running" through get_process_status and
"process-state-changed", and closing the window stops the engine and its whole process group."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import supervision_harness  # noqa: E402


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state in ("Z", "X")
    except FileNotFoundError:
        return True


def group_gone(pgid):
    try:
        os.killpg(pgid, 0)
        return False
    except ProcessLookupError:
        return True


def read_record(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            values.setdefault(key, []).append(value)
    return values


class SupervisionTest(unittest.TestCase):
    def setUp(self):
        self.xvfb = harness.Xvfb().__enter__()
        self.home = harness.HostEnvironment(self.xvfb.display)
        self.proceed = os.path.join(self.home.root, "proceed")
        self.record = os.path.join(self.home.root, "engine.txt")
        # Start-up waits for the test: the page must see "starting" first.
        supervision_harness.place_host_with_test_engine(
            self.home, f"children=1 record={self.record} phase=init await={self.proceed} listen listening ready")
        self.driver = harness.WebDriver(self.home.env)

    def tearDown(self):
        self.driver.quit()
        for pid in harness.host_pids(self.home.root):
            os.kill(pid, 9)
        self.xvfb.__exit__(None, None, None)
        self.home.cleanup()

    def seen_states(self):
        return self.driver.run_async("arguments[arguments.length - 1](window.__seen)")

    def test_page_follows_the_engine_and_closing_stops_it(self):
        harness.wait_for(lambda: self.driver.title() == "Brevant Web Admin", what="the embedded page")
        self.driver.run_async(
            "const done = arguments[arguments.length - 1]; window.__seen = [];"
            "window.__BREVANT__.listen('process-state-changed', e => window.__seen.push(e.payload)); done(true);")
        harness.wait_for(lambda: os.path.exists(self.record), what="the engine to start")
        status = harness.wait_for(
            lambda: (s := self.driver.invoke("get_process_status")["ok"])["phase"] == "init" and s,
            what="the start phase")
        self.assertEqual(status["state"], "starting")
        engine = read_record(self.record)
        pid = int(engine["pid"][0])
        self.assertEqual(status["pid"], pid)
        self.assertEqual(int(engine["pgid"][0]), pid)
        self.assertEqual(engine["cwd"][0], self.home.data_dir)
        self.assertEqual(engine["ASPNETCORE_ENVIRONMENT"][0], "Desktop")
        self.assertEqual(engine["BREVANT_DATA_DIR"][0], self.home.data_dir)
        self.assertEqual(engine["BREVANT_PARENT_PID"][0], str(harness.host_pids(self.home.root)[0]))

        open(self.proceed, "w").close()
        harness.wait_for(lambda: any(s["state"] == "running" for s in self.seen_states()),
                         what='"process-state-changed" with "running"')
        running = self.driver.invoke("get_process_status")["ok"]
        self.assertEqual((running["state"], running["pid"], running["phase"]), ("running", pid, None))
        self.assertEqual(self.driver.invoke("backend_health"), {"ok": "status: healthy"})
        with open(os.path.join(self.home.data_dir, "sidecar.lock")) as f:
            self.assertEqual(f.read().strip(), str(pid))

        self.driver.close_window()
        harness.wait_for(lambda: not harness.host_pids(self.home.root), timeout=15, what="the host to end")
        self.assertTrue(process_gone(pid))
        harness.wait_for(lambda: group_gone(pid), what="the engine's process group to go")
        self.assertFalse(os.path.exists(os.path.join(self.home.data_dir, "sidecar.lock")))
        log = self.home.log_text()
        self.assertIn(f"[Supervisor] Sidecar started (pid {pid}, generation 1)", log)
        self.assertIn("[Supervisor] Backend is ready", log)
        self.assertIn(f"[Supervisor] Sidecar pid {pid} stopped", log)


class ForeignPortHolderTest(unittest.TestCase):
    """Another program on port 2020 is reported by name and pid and left running; no engine starts."""

    def test_foreign_holder_is_reported_not_killed(self):
        holder = subprocess.Popen([os.path.join(harness.BUILD_DIR, "bin", "port_holder"), "--listen4", "2020",
                                   "--lifetime", "60"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertIn(b"ready", holder.stdout.readline())
        with harness.Xvfb() as xvfb:
            home = harness.HostEnvironment(xvfb.display)
            record = os.path.join(home.root, "engine.txt")
            supervision_harness.place_host_with_test_engine(home, f"record={record} listen listening ready")
            driver = harness.WebDriver(home.env)
            try:
                status = harness.wait_for(
                    lambda: (s := driver.invoke("get_process_status")["ok"])["state"] == "crashed" and s,
                    what='"crashed"')
                self.assertEqual(status["message"], f"Port 2020 is used by port_holder (pid {holder.pid})")
                self.assertIsNone(status["pid"])
                self.assertIsNone(holder.poll(), "the foreign program keeps running")
                self.assertFalse(os.path.exists(record), "no engine was started")
            finally:
                driver.quit()
                for pid in harness.host_pids(home.root):
                    os.kill(pid, 9)
                home.cleanup()
                holder.kill()
                holder.wait()
                holder.stdin.close()
                holder.stdout.close()


class HostKilledTest(unittest.TestCase):
    """A host killed outright takes its engine with it, not the engine's children: the next host
    finds them by the process group the lock file recorded and ends them before it starts."""

    def start(self, home, record):
        driver = harness.WebDriver(home.env)
        harness.wait_for(lambda: os.path.exists(record), what="the engine to start")
        harness.wait_for(lambda: driver.invoke("get_process_status")["ok"]["state"] == "running",
                         what='"running"')
        return driver

    def test_the_next_host_ends_what_the_killed_hosts_engine_left(self):
        with harness.Xvfb() as xvfb:
            home = harness.HostEnvironment(xvfb.display)
            record = os.path.join(home.root, "engine.txt")
            supervision_harness.place_host_with_test_engine(
                home, f"children=1 record={record} listen listening ready")
            driver = None
            try:
                driver = self.start(home, record)
                engine = read_record(record)
                pid, child = int(engine["pid"][0]), int(engine["child"][0])
                for host in harness.host_pids(home.root):
                    os.kill(host, 9)
                harness.wait_for(lambda: process_gone(pid), what="the engine to go with its host")
                self.assertFalse(process_gone(child), "the engine's child outlives both")
                driver.quit()

                os.remove(record)
                driver = self.start(home, record)
                harness.wait_for(lambda: process_gone(child), what="the leftover child to be ended")
                self.assertIn(f"[Reclaim] Killed 1 leftover process(es) of recorded sidecar group {pid}",
                              home.log_text())
            finally:
                if driver:
                    driver.quit()
                for host in harness.host_pids(home.root):
                    os.kill(host, 9)
                if os.path.exists(record):
                    for leftover in read_record(record).get("child", []):
                        try:
                            os.kill(int(leftover), 9)
                        except ProcessLookupError:
                            pass
                home.cleanup()


if __name__ == "__main__":
    supervision_harness.reenter_in_private_network(__file__)
    unittest.main()
