"""The vault selector in the real host with the real engine, under Xvfb and WebKitWebDriver, in a
private network namespace (the engine needs port 2020): the start phase while the engine starts,
plain and secured vaults created through the page (the save dialog answered by the automation
variable), a wrong password kept in the unlock dialog, a vault handed over by a second launch, and the restart offer after
the engine was killed."""
import json
import os
import shutil
import signal
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

ENGINE = os.path.join(harness.BUILD_DIR, "bin", "Brevant")
WRONG_PASSWORD = "The password is wrong, or the file is not a secured Brevant vault."

# The engine beside the host is a wrapper: it announces its first phase and lingers, so the page
# is seen waiting; while the file "refuse" lies beside it, the engine cannot start.
WRAPPER = """#!/bin/sh
here=$(dirname "$0")
[ -e "$here/refuse" ] && exit 1
echo "BREVANT_PHASE config"
sleep 2
exec "{engine}" "$@"
"""


def engine_api(method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:2020{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read() or b"null")


class DesktopVaultTest(unittest.TestCase):
    def setUp(self):
        self.xvfb = harness.Xvfb().__enter__()
        self.home = harness.HostEnvironment(self.xvfb.display)
        self.vaults = os.path.join(self.home.root, "vaults")
        self.bin = os.path.join(self.home.root, "bin")
        os.makedirs(self.vaults)
        os.makedirs(self.bin)
        self.host = os.path.join(self.bin, "brevant-desktop")
        try:
            os.link(harness.HOST, self.host)
        except OSError:
            shutil.copy2(harness.HOST, self.host)
        wrapper = os.path.join(self.bin, "Brevant")
        with open(wrapper, "w") as f:
            f.write(WRAPPER.format(engine=ENGINE))
        os.chmod(wrapper, 0o755)
        self.driver = None

    def tearDown(self):
        if self.driver:
            self.driver.quit()
        for pid in harness.host_pids(self.home.root):
            os.kill(pid, signal.SIGKILL)
        self.xvfb.__exit__(None, None, None)
        self.home.cleanup()

    def launch(self, dialog_file):
        """Starts the host; both file dialogs answer `dialog_file` in the vault folder."""
        path = os.path.join(self.vaults, dialog_file)
        self.home.env["BREVANT_AUTOMATION_DIALOG_PATH"] = path
        real_host, harness.HOST = harness.HOST, self.host
        try:
            self.driver = harness.WebDriver(self.home.env)
        finally:
            harness.HOST = real_host
        harness.wait_for(lambda: self.route() == "#/vault", what="the vault selector")
        return path

    # page helpers

    def js(self, body, *args):
        """Runs `body` (it may use `args`) in the page and answers its value."""
        return self.driver.run_async(
            "const done = arguments[arguments.length - 1]; const args = [...arguments].slice(0, -1);"
            f"Promise.resolve().then(() => {{ {body} }}).then(done, e => done('error: ' + e));", *args)

    def text(self, selector):
        return self.js("const e = document.querySelector(args[0]); return e ? e.textContent.trim() : null;",
                       selector)

    def enabled(self, selector):
        return self.js("const e = document.querySelector(args[0]); return !!e && !e.disabled;", selector)

    def click(self, selector, timeout=30):
        harness.wait_for(lambda: self.enabled(selector), timeout=timeout, what=f"{selector} to be enabled")
        self.js("document.querySelector(args[0]).click(); return true;", selector)

    def type_into(self, selector, value):
        self.js("const e = document.querySelector(args[0]); e.value = args[1];"
                "e.dispatchEvent(new Event('input', {bubbles: true})); return true;", selector, value)

    def route(self):
        return self.js("return location.hash;")

    def go(self, route):
        self.js("location.hash = args[0]; return true;", route)
        harness.wait_for(lambda: self.route() == route, what=route)

    def toasts(self):
        return self.js("return [...document.querySelectorAll('.p-toast-message')].map(e => e.textContent.trim());")

    def wait_route(self, prefix, timeout=30):
        harness.wait_for(lambda: (self.route() or "").startswith(prefix), timeout=timeout, what=f"route {prefix}")

    def wait_ready(self):
        harness.wait_for(lambda: self.enabled("[data-test=create-plain]"), timeout=40, what="the vault options")

    def signed_in(self):
        return self.js("return !!localStorage.getItem('currentUser') || !!sessionStorage.getItem('currentUser');")

    def create_through_page(self, kind, email, password=None):
        self.click(f"[data-test=create-{kind}]")
        harness.wait_for(lambda: self.text("[data-test=password-dialog]"), what="the set-up dialog")
        self.type_into("[data-test=vault-email]", email)
        if password is not None:
            self.type_into("[data-test=vault-password]", password)

    # tests

    def test_start_phase_then_a_plain_vault_signs_in_and_lands_on_the_wallets(self):
        path = self.launch("home.sqlite")
        harness.wait_for(lambda: self.text("[data-test=status-text]") == "Loading configuration…", timeout=15,
                         what="the engine's first phase")
        self.assertFalse(self.enabled("[data-test=create-plain]"), "the options wait for the engine")
        self.wait_ready()
        self.assertRegex(self.text("[data-test=vault-version]"), r"^Version \d+\.\d+\.\d+$")
        self.create_through_page("plain", "me@home.test", "pw-plain-1")
        self.click("[data-test=dialog-confirm]")
        self.wait_route("#/config/wallets")
        self.assertTrue(self.signed_in())
        self.assertTrue(os.path.exists(path))
        self.assertEqual(engine_api("GET", "/api/vault/RecentVault")["path"], path)

        # Without a reachable release server the Updates card says so in one sentence; the notice
        # over the other screens reports the check the user asked for.
        self.go("#/updates")
        harness.wait_for(lambda: self.text("[data-test=updates-badge]") == "Can't compare versions",
                         what="the badge")
        self.click("[data-test=updates-check]")
        harness.wait_for(lambda: self.text("[data-test=updates-badge]") == "Update failed", timeout=40,
                         what="the host's failed check")
        harness.wait_for(lambda: (self.text("[data-test=updates-error]") or "").startswith("The update failed"),
                         what="the one failure sentence")
        self.assertEqual(self.js("return document.querySelectorAll('[data-test=updates-error]').length;"), 1)
        self.assertEqual(self.text("[data-test=updates-check]"), "Try again")
        self.assertIsNone(self.text("[data-test=update-notice]"), "the card itself reports the failure")
        self.go("#/config/wallets")
        harness.wait_for(lambda: self.text("[data-test=update-notice]"), what="the update notice")
        self.assertTrue(self.text("[data-test=update-notice]").startswith("Update failed."))

    def test_a_secured_vault_needs_the_saved_box_and_refuses_a_wrong_password(self):
        path = self.launch("safe.brvdb")
        self.wait_ready()
        self.create_through_page("secured", "me@safe.test")
        password = self.js("return document.querySelector('[data-test=vault-password]').value;")
        self.assertRegex(password, r"^[A-HJ-NP-Za-km-z2-9]{5}(-[A-HJ-NP-Za-km-z2-9]{5}){3}$")
        self.assertIsNotNone(self.text("[data-test=secured-warning]"))
        self.assertFalse(self.enabled("[data-test=dialog-confirm]"), "the saved box is not ticked yet")
        self.js("document.querySelector('[data-test=password-saved]').click(); return true;")
        self.click("[data-test=dialog-confirm]")
        self.wait_route("#/config/wallets")
        with open(path, "rb") as f:
            self.assertNotEqual(f.read(16), b"SQLite format 3\x00")

        self.go("#/vault")
        self.wait_ready()
        self.click("[data-test=open-file]")
        harness.wait_for(lambda: self.text("[data-test=password-dialog]"), what="the unlock dialog")
        self.assertIsNone(self.text("[data-test=vault-email]"))
        self.assertEqual(self.text("[data-test=dialog-file]"), "safe.brvdb")
        self.type_into("[data-test=vault-password]", "not-the-password")
        self.click("[data-test=dialog-confirm]")
        # The dialog stays open with the error under the field, for another try.
        harness.wait_for(lambda: self.text("[data-test=dialog-error]") == WRONG_PASSWORD,
                         what="the wrong-password error in the dialog")
        self.assertIsNotNone(self.text("[data-test=password-dialog]"))
        self.assertEqual(self.toasts(), [])
        self.assertEqual(self.route(), "#/vault")
        self.type_into("[data-test=vault-password]", password)
        self.click("[data-test=dialog-confirm]")
        # Unlocked: its account signs in next.
        self.wait_route("#/login")

    def test_a_second_launch_naming_a_vault_opens_it(self):
        self.launch("unused.sqlite")
        self.wait_ready()
        first, second = os.path.join(self.vaults, "first.sqlite"), os.path.join(self.vaults, "second.sqlite")
        for path in (first, second):
            engine_api("POST", "/api/vault/CreateVault", {"path": path, "secured": False, "email": None, "cred": None})
        self.go("#/login")
        handed = subprocess.run([self.host, first], env=self.home.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=20)
        self.assertEqual(handed.returncode, 0)
        # A vault without accounts signs in by itself.
        self.wait_route("#/config/wallets")
        self.assertEqual(engine_api("GET", "/api/vault/RecentVault")["path"], first)
        self.assertEqual(self.driver.invoke("take_pending_vault_file"), {"ok": None})

    def test_a_killed_engine_offers_the_restart_and_the_restart_brings_it_back(self):
        path = self.launch("books.sqlite")
        self.wait_ready()
        engine_api("POST", "/api/vault/CreateVault", {"path": path, "secured": False, "email": None, "cred": None})
        status = self.driver.invoke("get_process_status")["ok"]
        self.assertEqual(status["state"], "running")
        refuse = os.path.join(self.bin, "refuse")
        open(refuse, "w").close()
        os.kill(status["pid"], signal.SIGKILL)
        self.click("[data-test=open-file]")
        harness.wait_for(lambda: self.text("[data-test=restart-server]"), timeout=90, what="the restart offer")
        self.assertTrue(self.text("[data-test=server-error]").startswith("Failed to open vault: "))
        os.remove(refuse)
        self.click("[data-test=restart-server]")
        harness.wait_for(lambda: any("Brevant server restarted" in t for t in self.toasts()), timeout=60,
                         what="the restart toast")
        # The kept open runs again after the restart.
        self.wait_route("#/config/wallets", timeout=30)
        self.assertEqual(self.driver.invoke("get_process_status")["ok"]["state"], "running")


if __name__ == "__main__":
    harness.reenter_in_private_network(__file__)
    unittest.main()
