"""The demo vault in the real host with the real engine beside it, under Xvfb and WebKitWebDriver,
in a private network namespace: one click on the vault selector's extra option makes the demo,
signs in and shows the household's month with the Demo mark; "Open recent" reopens it signed in."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import test_desktop_vault as desktop  # noqa: E402  (its page helpers; its tests stay in its own file)



class DesktopDemoTest(unittest.TestCase):
    # Borrowed through the module, not a name of this one: a test class bound here would be
    # collected and its whole suite run a second time inside this test.
    js, text, enabled, click, route, go, wait_route, signed_in = (
        getattr(desktop.DesktopVaultTest, name)
        for name in ("js", "text", "enabled", "click", "route", "go", "wait_route", "signed_in"))

    def setUp(self):
        self.xvfb = harness.Xvfb().__enter__()
        self.home = harness.HostEnvironment(self.xvfb.display)
        self.driver = harness.WebDriver(self.home.env)

    def tearDown(self):
        self.driver.quit()
        for pid in harness.host_pids(self.home.root):
            os.kill(pid, signal.SIGKILL)
        self.xvfb.__exit__(None, None, None)
        self.home.cleanup()

    def rows(self):
        return self.js("return document.querySelectorAll('tr[data-test^=txn-]').length;")

    def test_one_click_opens_the_demo_signed_in_and_recent_reopens_it(self):
        harness.wait_for(lambda: self.route() == "#/vault", what="the vault selector")
        self.assertEqual(self.text("[data-test=open-demo]"), "Open the demo vault")
        self.click("[data-test=open-demo]", timeout=60)
        self.wait_route("#/spending/transactions", timeout=60)
        self.assertTrue(self.signed_in())
        harness.wait_for(lambda: self.rows() > 3, what="the month's bookings")
        harness.wait_for(lambda: self.text("[data-test=demo-mark]") == "Demo", what="the Demo mark")
        self.assertEqual(self.js("return document.querySelector('[data-test=demo-mark]').title;"),
                         "Demo vault: generated sample records, not your own books.")

        self.go("#/vault")
        harness.wait_for(lambda: self.text("[data-test=open-recent]") and self.enabled("[data-test=open-recent]"),
                         timeout=40, what="the recent vault")
        self.assertIn("brevant-demo.sqlite", self.js("return document.querySelector('.options').textContent;"))
        self.click("[data-test=open-recent]")
        self.wait_route("#/spending/transactions", timeout=60)
        harness.wait_for(lambda: self.rows() > 3, what="the month's bookings again")
        self.assertTrue(self.signed_in())


if __name__ == "__main__":
    unittest.main()
