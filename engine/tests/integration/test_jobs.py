"""The engine's scheduled jobs over real HTTP: the list, run now with its log, the vault backup
with its retention, a failing job that stays scheduled, schedule and switch changes that persist."""
import json
import os
import sqlite3
import time
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in


def command(path, body, token):
    status, _, data = request("POST", path, body=json.dumps(body), token=token)
    return status, data.decode()


class Jobs(EngineTestCase):
    def start(self):
        self.eng = self.engine(env={"BREVANT_UPDATE_MANIFEST_URL": "http://127.0.0.1:9/latest.json"}).start()
        self.eng.wait_ready()

    def tearDown(self):
        self.eng.stop()
        super().tearDown()

    def job(self, token, name):
        return next(j for j in get_json("/api/jobs", token=token) if j["Name"] == name)

    def wait_idle(self, token, name):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            job = self.job(token, name)
            if not job["IsRunning"]:
                return job
            time.sleep(0.05)
        raise AssertionError(name + " still running")

    def run_job(self, token, name):
        status, text = command("/api/jobs/Post", {"Group": "SYSTEM", "Name": name}, token)
        self.assertEqual((status, text), (200, f"Job SYSTEM:{name} started"))
        return self.wait_idle(token, name)

    def test_run_now_logs_and_a_failing_job_stays_scheduled(self):
        self.start()
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        token = sign_in("me@home.test", "pw-1")["access_token"]
        jobs = get_json("/api/jobs", token=token)
        self.assertEqual({j["Name"] for j in jobs}, {"VaultBackupJob", "ReleaseCheckJob", "TerminalsSyncJob",
                                                     "ChartStrategyJob", "StatsStrategyJob", "SmartMStrategyJob",
                                                     "GlobalStrategyJob", "PortfolioH4AnalysisJob"})
        sync = self.job(token, "TerminalsSyncJob")
        self.assertEqual(sync["Schedule"], "0 0/5 * * * ?")
        self.assertTrue(sync["NextDate"].endswith("Z"))
        self.assertIsNone(sync["PrevDate"])
        sync = self.run_job(token, "TerminalsSyncJob")
        self.assertIn("No trading terminal is connected", sync["Log"])
        self.assertIsNotNone(sync["PrevDate"])
        release = self.run_job(token, "ReleaseCheckJob")
        self.assertIn("Failed: The release check failed: The release server could not be reached", release["Log"])
        self.assertIsNotNone(release["NextDate"])
        self.assertEqual(get_json("/api/jobs/GetRunning", token=token), [])
        # Schedules follow the time zone setting: 03:00 in Tokyo is 18:00 UTC.
        request("PUT", "/api/settings", body={"Changes": [{"Key": "TimeZone", "Value": "Asia/Tokyo"}]}, token=token)
        deadline = time.monotonic() + 5
        while not self.job(token, "VaultBackupJob")["NextDate"].endswith("T18:00:00Z"):
            self.assertLess(time.monotonic(), deadline, self.job(token, "VaultBackupJob"))
            time.sleep(0.1)
        for path, body, expect, text in [
            ("/api/jobs/Post", {"Group": "SYSTEM", "Name": "Nope"}, 404, "There is no job SYSTEM:Nope."),
            ("/api/jobs/Post", {"Name": "VaultBackupJob"}, 400, "Name the job by its Group and Name."),
            ("/api/jobs/Stop", {"Group": "SYSTEM", "Name": "VaultBackupJob"}, 409,
             "Job SYSTEM:VaultBackupJob is not running."),
            ("/api/jobs/UpdateSchedule", {"Group": "SYSTEM", "Name": "VaultBackupJob", "Schedule": "0 0 25 * * ?"},
             400, "The hours field \"25\" is not valid."),
        ]:
            status, data = command(path, body, token)
            self.assertEqual((status, json.loads(data)["detail"]), (expect, text))

    def test_backups_keep_the_newest_and_schedules_persist(self):
        self.start()
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        token = sign_in("me@home.test", "pw-1")["access_token"]
        request("POST", "/api/wallets/InsertObject/10", body={"Name": "Saved"}, token=token)
        request("PUT", "/api/settings", body={"Changes": [{"Key": "Backup.Keep", "Value": "2"}]}, token=token)
        for _ in range(3):
            job = self.run_job(token, "VaultBackupJob")
            self.assertIn("written", job["Log"].splitlines()[-1])
            time.sleep(1.05)
        folder = os.path.join(self.vault_dir, "backups")
        backups = sorted(os.listdir(folder))
        self.assertEqual(len(backups), 2, backups)
        self.assertTrue(all(b.startswith("home-") and b.endswith(".sqlite") for b in backups))
        copy = sqlite3.connect(os.path.join(folder, backups[-1]))
        self.assertEqual(copy.execute("SELECT Name FROM wallet").fetchall(), [("Saved",)])
        copy.close()

        status, text = command("/api/jobs/UpdateSchedule",
                               {"Group": "SYSTEM", "Name": "VaultBackupJob", "Schedule": "0 30 9 ? * MON-FRI"}, token)
        self.assertEqual((status, text), (200, "Job updated successfully"))
        status, text = command("/api/jobs/UpdateDisabled",
                               {"Group": "SYSTEM", "Name": "TerminalsSyncJob", "Disabled": True}, token)
        self.assertEqual((status, text), (200, "Job TerminalsSyncJob disabled"))
        self.assertIsNone(self.job(token, "TerminalsSyncJob")["NextDate"])
        self.eng.stop()
        self.start()  # the recent plain vault opens again
        token = sign_in("me@home.test", "pw-1")["access_token"]
        self.assertEqual(self.job(token, "VaultBackupJob")["Schedule"], "0 30 9 ? * MON-FRI")
        sync = self.job(token, "TerminalsSyncJob")
        self.assertTrue(sync["Disabled"])
        self.assertIsNone(sync["NextDate"])

    def test_a_secured_vault_backs_up_encrypted_under_its_password(self):
        self.start()
        self.create_vault("safe.brvdb", secured=True, email="me@home.test", cred="pw-secret-1")
        token = sign_in("me@home.test", "pw-secret-1")["access_token"]
        request("POST", "/api/wallets/InsertObject/10", body={"Name": "Hidden"}, token=token)
        job = self.run_job(token, "VaultBackupJob")
        self.assertIn("written", job["Log"].splitlines()[-1], job["Log"])
        folder = os.path.join(self.vault_dir, "backups")
        [backup] = os.listdir(folder)
        path = os.path.join(folder, backup)
        with open(path, "rb") as f:
            self.assertNotEqual(f.read(16), b"SQLite format 3\x00")
        post_json("/api/vault/SwitchVault", {"path": path, "pwd": "pw-secret-1"})
        token = sign_in("me@home.test", "pw-secret-1")["access_token"]
        self.assertEqual([w["Name"] for w in get_json("/api/wallets/GetObjects/10", token=token)], ["Hidden"])


if __name__ == "__main__":
    unittest.main()
