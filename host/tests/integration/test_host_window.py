"""The real host under Xvfb, driven through WebKitWebDriver: the window shows the embedded page,
a second launch hands its vault file over and exits 0, the bridge yields the path once, and
closing the window ends the process."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class HostWindowTest(unittest.TestCase):
    def setUp(self):
        self.xvfb = harness.Xvfb().__enter__()
        self.home = harness.HostEnvironment(self.xvfb.display)
        self.driver = harness.WebDriver(self.home.env)

    def tearDown(self):
        self.driver.quit()
        for pid in harness.host_pids(self.home.root):
            os.kill(pid, 9)
        self.xvfb.__exit__(None, None, None)
        self.home.cleanup()

    def test_window_second_launch_and_close(self):
        harness.wait_for(lambda: self.driver.title() == "Brevant Web Admin", what="the embedded page's title")
        self.assertEqual(self.driver.invoke("app_version"), {"ok": harness.build_version()})
        self.assertEqual(self.driver.invoke("take_pending_vault_file"), {"ok": None})
        self.assertIn("error", self.driver.invoke("no_such_command"))
        self.assertIn("error", self.driver.invoke("ledger_exchange", {"apdu": [1, 300]}))

        vault_dir = os.path.join(self.home.root, "vaults")
        os.makedirs(vault_dir)
        with open(os.path.join(vault_dir, "Family.BRVDB"), "w") as f:
            f.write("x")
        os.symlink(os.path.join(vault_dir, "Family.BRVDB"), os.path.join(vault_dir, "link.brvdb"))
        started = time.monotonic()
        second = subprocess.run([harness.HOST, "notes.txt", "link.brvdb", "other.sqlite"], env=self.home.env,
                                cwd=vault_dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        self.assertEqual(second.returncode, 0)
        self.assertLess(time.monotonic() - started, 10)

        canonical = os.path.realpath(os.path.join(vault_dir, "Family.BRVDB"))
        harness.wait_for(lambda: f"[Vault] Pending vault file: {canonical}" in self.home.log_text(),
                         what="the pending vault log line")
        line = next(l for l in self.home.log_text().splitlines() if "[Vault] Pending vault file" in l)
        self.assertRegex(line, r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[brevant_desktop_lib::vault\] ")
        # The vault page takes the handed-over path at once: a secured vault asks for its password.
        harness.wait_for(lambda: self.driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "done(!!document.querySelector('[data-test=password-dialog]'))"), what="the password dialog")
        self.assertEqual(self.driver.invoke("take_pending_vault_file"), {"ok": None})

        pids = harness.host_pids(self.home.root)
        self.assertEqual(len(pids), 1, "exactly one host runs")
        self.driver.close_window()
        harness.wait_for(lambda: not harness.host_pids(self.home.root), timeout=15, what="the host to end")


class HostSignalTest(unittest.TestCase):
    def test_sigterm_takes_the_close_path(self):
        with harness.Xvfb() as xvfb:
            home = harness.HostEnvironment(xvfb.display)
            try:
                host = subprocess.Popen([harness.HOST], env=home.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                harness.wait_for(lambda: "Main window loaded" in home.log_text(),
                                 what="the setup step")
                host.terminate()
                self.assertEqual(host.wait(timeout=15), 0)
            finally:
                home.cleanup()


if __name__ == "__main__":
    # The host starts the real engine, which needs port 2020 to itself.
    harness.reenter_in_private_network(__file__)
    unittest.main()
