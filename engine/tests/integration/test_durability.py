"""SIGKILL at random points while vaults are created and settings written, many times over: after
each restart every acknowledged write is there, every vault file is whole, and nothing half made
is left behind."""
import json
import os
import random
import sqlite3
import threading
import time
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in

CREATION_KILLS = 20
SETTINGS_KILLS = 12


class Outcome:
    def __init__(self):
        self.status = None


def post_in_background(path, body, token=None):
    outcome = Outcome()

    def run():
        try:
            outcome.status = request("POST" if token is None else "PUT", path, body=body, token=token)[0]
        except OSError:
            pass  # the engine died mid-answer

    t = threading.Thread(target=run, daemon=True)
    t.start()
    return outcome, t


class Durability(EngineTestCase):
    def setUp(self):
        super().setUp()
        seed = int(os.environ.get("BREVANT_DURABILITY_SEED", time.time_ns() % 1_000_000))
        self.rng = random.Random(seed)
        print(f"durability seed {seed}", flush=True)

    def kill(self, engine):
        engine.proc.kill()
        engine.proc.wait()

    def assert_no_debris(self):
        left = [n for n in os.listdir(self.vault_dir) if n.endswith(".creating") or ".creating-" in n]
        self.assertEqual(left, [])
        for record in ("recent-vault.json", "update.json"):
            self.assertFalse(os.path.exists(os.path.join(self.data_dir, record + ".tmp")), record)
        pending = os.path.join(self.data_dir, "pending-vaults")
        self.assertEqual(os.listdir(pending) if os.path.isdir(pending) else [], [])

    def assert_whole(self, name, secured):
        body = {"path": self.vault_path(name), "pwd": "pw-durable" if secured else None}
        post_json("/api/vault/SwitchVault", body)
        self.assertEqual(sign_in("me@durable.test", "pw-durable")["userName"], "me@durable.test")
        if not secured:
            with sqlite3.connect(self.vault_path(name)) as db:
                self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")

    def creation_time(self, name, secured):
        started = time.monotonic()
        self.create_vault(name, secured=secured, email="me@durable.test", cred="pw-durable")
        return time.monotonic() - started

    def test_vault_creation_killed_at_random_points(self):
        engine = self.engine().start().wait_ready()
        try:
            took = {True: self.creation_time("warm.brvdb", True), False: self.creation_time("warm.sqlite", False)}
            for i in range(CREATION_KILLS):
                secured = i % 2 == 0
                name = f"v{i}." + ("brvdb" if secured else "sqlite")
                body = {"path": self.vault_path(name), "secured": secured, "email": "me@durable.test",
                        "cred": "pw-durable"}
                outcome, worker = post_in_background("/api/vault/CreateVault", body)
                time.sleep(self.rng.uniform(0, took[secured] * 1.2))
                self.kill(engine)
                worker.join()
                acknowledged = outcome.status == 200
                engine = self.engine().start().wait_ready()
                self.assert_no_debris()
                if acknowledged:
                    self.assertTrue(os.path.exists(self.vault_path(name)), name)
                if os.path.exists(self.vault_path(name)):
                    self.assert_whole(name, secured)
                else:
                    # Nothing at the name: it is free for the next try.
                    self.create_vault(name, secured=secured, email="me@durable.test", cred="pw-durable")
                    self.assert_whole(name, secured)
        finally:
            engine.stop()

    def test_settings_writes_killed_at_random_points(self):
        engine = self.engine().start().wait_ready()
        try:
            self.create_vault("settings.sqlite", email="me@durable.test")
            for i in range(SETTINGS_KILLS):
                token = sign_in("me@durable.test", "")["access_token"]
                acknowledged = []
                sent = []
                stop = threading.Event()

                def writer():
                    hours = 1 + (i * 50) % 700
                    while not stop.is_set():
                        sent.append(hours)
                        try:
                            status, _, _ = request("PUT", "/api/Update/settings", body={"intervalHours": hours},
                                                   token=token)
                        except OSError:
                            return
                        if status == 200:
                            acknowledged.append(hours)
                        hours = hours % 720 + 1

                t = threading.Thread(target=writer, daemon=True)
                t.start()
                # The kill falls at a random point after the first answer: on a busy machine that
                # answer can take longer than the random pause alone.
                deadline = time.monotonic() + 10
                while not acknowledged and time.monotonic() < deadline:
                    time.sleep(0.005)
                time.sleep(self.rng.uniform(0.02, 0.2))
                self.kill(engine)
                stop.set()
                t.join()
                engine = self.engine().start().wait_ready()
                self.assert_no_debris()
                with open(os.path.join(self.data_dir, "update.json")) as f:
                    kept = json.load(f)["intervalHours"]
                # The last acknowledged value, or the one whose answer the kill cut off.
                self.assertTrue(acknowledged, "no write was acknowledged before the kill")
                self.assertIn(kept, [acknowledged[-1], sent[-1]], (acknowledged[-3:], sent[-3:]))
                token = sign_in("me@durable.test", "")["access_token"]
                self.assertEqual(get_json("/api/Update/status", token=token)["IntervalHours"], kept)
                with sqlite3.connect(self.vault_path("settings.sqlite")) as db:
                    self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        finally:
            engine.stop()


if __name__ == "__main__":
    unittest.main()
