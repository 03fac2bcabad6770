"""Vault files over the real endpoints: plain and secured, reopening, refusals that leave every
file as it was, upgrades with a backup, the recent vault reopened at start."""
import json
import os
import shutil
import sqlite3
import unittest

from engine_harness import FIXTURES, EngineTestCase, get_json, post_json, request, sign_in

SQLITE_HEADER = b"SQLite format 3\x00"


def snapshot(folder):
    """Every file of a folder with its bytes, to prove nothing was written."""
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def switch(path, pwd=None, expect=200):
    return post_json("/api/vault/SwitchVault", {"path": path, "pwd": pwd}, expect=expect)


class Vaults(EngineTestCase):
    def test_capabilities_and_an_empty_recent_vault(self):
        with self.engine():
            self.assertEqual(get_json("/api/vault/Capabilities"),
                             {"plaintextExtension": "sqlite", "securedExtension": "brvdb"})
            self.assertEqual(get_json("/api/vault/RecentVault"), {"path": "", "name": ""})
            version = get_json("/api/vault/BuildVersion")
            self.assertEqual(version["versionSource"], "build")
            self.assertRegex(version["version"], r"^\d+\.\d+\.\d+$")
            self.assertEqual(version["pendingMigrations"], [])
            self.assertEqual(version["schemaVersion"], version["latestSchema"])

    def test_plain_and_secured_vaults_are_created_and_reopened(self):
        plain, secured = self.vault_path("home.sqlite"), self.vault_path("safe.brvdb")
        with self.engine():
            reply = self.create_vault("home.sqlite", email="me@home.test", cred="pw-plain")
            self.assertEqual(reply["name"], "home.sqlite")
            self.create_vault("safe.brvdb", secured=True, email="me@safe.test", cred="Secret-Pass-123")
            self.assertEqual(get_json("/api/vault/RecentVault"), {"path": secured, "name": "safe.brvdb"})
            self.assertEqual(sign_in("me@safe.test", "Secret-Pass-123")["userName"], "me@safe.test")
            reopened = switch(plain)
            self.assertEqual(reopened["migrated"], False)
            self.assertEqual(reopened["backup"], "")
            self.assertEqual(sign_in("me@home.test", "pw-plain")["privilege"], "ADMIN")
            self.assertEqual(switch(secured, "Secret-Pass-123")["schema"], reopened["schema"])
        with open(plain, "rb") as f:
            self.assertEqual(f.read(16), SQLITE_HEADER)
        with open(secured, "rb") as f:
            self.assertNotEqual(f.read(16), SQLITE_HEADER)
        # The plain vault is an ordinary SQLite file in WAL mode.
        with sqlite3.connect(plain) as db:
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "wal")
            self.assertEqual(db.execute("SELECT Mail, Privilege FROM person").fetchall(), [("me@home.test", "ADMIN")])
            credential = db.execute("SELECT Credential FROM person").fetchone()[0]
            self.assertTrue(credential.startswith("$argon2id$"))

    def test_create_refusals(self):
        with self.engine():
            self.create_vault("taken.sqlite")
            cases = [
                ({"path": self.vault_path("taken.sqlite"), "secured": False}, 409),
                ({"path": self.vault_path("nopw.brvdb"), "secured": True, "cred": None}, 400),
                ({"path": self.vault_path("wrong-ext.sqlite"), "secured": True, "cred": "x"}, 400),
                ({"path": self.vault_path("other.txt"), "secured": False}, 400),
                ({"path": "relative.sqlite", "secured": False}, 400),
                ({"path": os.path.join(self.vault_dir, "no", "such", "dir.sqlite"), "secured": False}, 400),
                ({"path": self.vault_path("bad-mail.sqlite"), "secured": False, "email": "not-mail"}, 400),
                ({"secured": False}, 400),
            ]
            # The open vault itself may take a scheduled job's record meanwhile; every other file
            # stays byte for byte, and no file is added.
            def at_rest():
                return {name: data for name, data in snapshot(self.vault_dir).items()
                        if not name.startswith("taken.sqlite")}

            names, before = sorted(os.listdir(self.vault_dir)), at_rest()
            for body, status in cases:
                reply = post_json("/api/vault/CreateVault", body, expect=status)
                self.assertTrue(reply["detail"].endswith("."), reply)
            self.assertEqual(sorted(os.listdir(self.vault_dir)), names)
            self.assertEqual(at_rest(), before)

    def test_open_refusals_keep_the_current_vault_and_write_nothing(self):
        secured = self.vault_path("safe.brvdb")
        with open(self.vault_path("notes.sqlite"), "wb") as f:
            f.write(b"this is not a database at all" * 100)
        with self.engine():
            self.create_vault("safe.brvdb", secured=True, email="me@safe.test", cred="right-password")
            self.create_vault("current.sqlite", email="cur@home.test")
        # Reopened with the engine's connection closed, so the folder is at rest.
        with sqlite3.connect(self.vault_path("newer.sqlite")) as db:
            db.execute("CREATE TABLE t (x)")
            db.execute("PRAGMA user_version = 999")
        with self.engine():
            switch(self.vault_path("current.sqlite"))
            before = snapshot(self.vault_dir)
            cases = [
                ((secured, "wrong-password"), 400),
                ((secured, None), 400),
                ((self.vault_path("missing.sqlite"), None), 404),
                ((self.vault_path("notes.sqlite"), None), 400),
                ((self.vault_path("newer.sqlite"), None), 409),
                ((self.vault_path("../vaults/x.doc"), None), 400),
            ]
            for (path, pwd), status in cases:
                reply = switch(path, pwd, expect=status)
                self.assertTrue(reply["detail"], reply)
            self.assertEqual(snapshot(self.vault_dir), before)
            self.assertEqual(get_json("/api/vault/RecentVault")["name"], "current.sqlite")
            self.assertEqual(sign_in("cur@home.test", "")["userName"], "cur@home.test")

    def test_an_older_vault_is_upgraded_after_a_backup(self):
        old = self.vault_path("family.sqlite")
        shutil.copy(os.path.join(FIXTURES, "vault_schema1.sqlite"), old)
        with self.engine():
            reply = switch(old)
            self.assertEqual((reply["migrated"], reply["fromSchema"]), (True, 1))
            self.assertGreater(reply["schema"], 1)
            self.assertRegex(reply["backup"], r"^family\.schema1-\d{8}-\d{6}\.sqlite$")
            self.assertEqual(get_json("/api/vault/BuildVersion")["schemaVersion"], reply["schema"])
            self.assertEqual(sign_in("first@brevant.test", "first-schema-pw")["userName"], "first@brevant.test")
            # Opening it again finds nothing to do.
            again = switch(old)
            self.assertEqual((again["migrated"], again["backup"]), (False, ""))
        with sqlite3.connect(os.path.join(self.vault_dir, reply["backup"])) as db:
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], 1)
            self.assertEqual(db.execute("SELECT Mail FROM person").fetchall(), [("first@brevant.test",)])
        with sqlite3.connect(old) as db:
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], reply["schema"])
            self.assertEqual(db.execute("SELECT Active, Retired FROM person").fetchall(), [(1, 0)])

    def test_the_recent_plain_vault_is_reopened_and_upgraded_at_start(self):
        old = self.vault_path("family.sqlite")
        shutil.copy(os.path.join(FIXTURES, "vault_schema1.sqlite"), old)
        with open(os.path.join(self.data_dir, "recent-vault.json"), "w") as f:
            json.dump({"path": old}, f)
        with self.engine() as e:
            self.assertEqual(e.protocol_lines(), [
                "BREVANT_PHASE config", "BREVANT_LISTENING port=2020", "BREVANT_PHASE migrating-vault",
                "BREVANT_PHASE backup", "BREVANT_PHASE init", "BREVANT_PHASE scheduler", "BREVANT_READY"])
            self.assertGreater(get_json("/api/vault/BuildVersion")["schemaVersion"], 1)
            self.assertEqual(sign_in("first@brevant.test", "first-schema-pw")["privilege"], "ADMIN")
        self.assertEqual(len([n for n in os.listdir(self.vault_dir) if n.startswith("family.schema1-")]), 1)
        # Already current: the next start has no upgrade phases.
        with self.engine() as e:
            self.assertNotIn("BREVANT_PHASE migrating-vault", e.lines)
            self.assertEqual(get_json("/api/vault/RecentVault")["path"], old)

    def test_a_recent_vault_that_is_gone_leaves_the_engine_without_a_vault(self):
        with open(os.path.join(self.data_dir, "recent-vault.json"), "w") as f:
            json.dump({"path": self.vault_path("gone.sqlite")}, f)
        with self.engine() as e:
            self.assertIn("BREVANT_READY", e.lines)
            self.assertEqual(get_json("/api/vault/RecentVault")["name"], "gone.sqlite")
            self.assertEqual(switch(self.vault_path("gone.sqlite"), expect=404)["status"], 404)

    def test_a_failed_upgrade_at_start_exits_11_and_leaves_the_vault_as_it_was(self):
        old = self.vault_path("broken.sqlite")
        shutil.copy(os.path.join(FIXTURES, "vault_schema1.sqlite"), old)
        # A column the upgrade means to add is already there, so the upgrade step fails.
        with sqlite3.connect(old) as db:
            db.execute("ALTER TABLE person ADD COLUMN Retired INTEGER")
        with open(os.path.join(self.data_dir, "recent-vault.json"), "w") as f:
            json.dump({"path": old}, f)
        e = self.engine().start()
        self.assertEqual(e.proc.wait(15), 11)
        self.assertNotIn("BREVANT_READY", e.lines)
        with sqlite3.connect(old) as db:
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], 1)
            columns = [row[1] for row in db.execute("PRAGMA table_info(person)")]
            self.assertNotIn("Active", columns)

    def test_a_secured_recent_vault_waits_for_its_password(self):
        with self.engine():
            self.create_vault("safe.brvdb", secured=True, email="me@safe.test", cred="pw-123456")
        with self.engine() as e:
            self.assertNotIn("BREVANT_PHASE migrating-vault", e.lines)
            self.assertEqual(get_json("/api/vault/RecentVault")["name"], "safe.brvdb")
            self.assertEqual(request("GET", "/api/token/bootstrap")[0], 401)
            switch(self.vault_path("safe.brvdb"), "pw-123456")
            self.assertEqual(sign_in("me@safe.test", "pw-123456")["userName"], "me@safe.test")


if __name__ == "__main__":
    unittest.main()
