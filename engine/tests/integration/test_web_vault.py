"""Run alone for a browser, the engine opens its own vault at start, lets the first visitor
register, and lists and creates vault files by name in its vault folder only."""
import json
import os
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in

WEB = {"ASPNETCORE_ENVIRONMENT": "Production"}


class WebVault(EngineTestCase):
    def default_vault(self):
        return os.path.join(self.data_dir, "vaults", "brevant.sqlite")

    def test_first_start_makes_an_empty_vault_that_the_first_visitor_registers_in(self):
        with self.engine(env=WEB):
            self.assertTrue(os.path.isfile(self.default_vault()))
            self.assertEqual(get_json("/api/config")["name"], "prod")
            self.assertEqual(get_json("/api/vault/Status"),
                             {"open": True, "name": "brevant.sqlite", "secured": False, "hasAccounts": False})
            post_json("/api/vault/Register", {"email": "me@example.org", "password": "pw-1"})
            self.assertTrue(get_json("/api/vault/Status")["hasAccounts"])
            again = post_json("/api/vault/Register", {"email": "x@example.org", "password": "pw"}, expect=409)
            self.assertEqual(again["code"], "vault.has_accounts")
            self.assertEqual(sign_in("me@example.org", "pw-1")["userName"], "me@example.org")
        # The second start reopens the same vault, with its account.
        with self.engine(env=WEB):
            self.assertTrue(get_json("/api/vault/Status")["hasAccounts"])
            sign_in("me@example.org", "pw-1")

    def test_paths_outside_the_vault_folder_are_refused_and_nothing_is_made(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        with self.engine(env=WEB):
            for endpoint, body in [
                ("/api/vault/CreateVault", {"path": os.path.join(elsewhere, "notes.sqlite"), "secured": False}),
                ("/api/vault/CreateVault", {"path": os.path.join(self.data_dir, "vaults", "..", "up.sqlite"),
                                            "secured": False}),
                ("/api/vault/SwitchVault", {"path": os.path.join(elsewhere, "notes.sqlite"), "pwd": None}),
            ]:
                status, _, body_bytes = request("POST", endpoint, body=body)
                problem = json.loads(body_bytes)
                self.assertEqual((status, problem["code"]), (400, "vault.outside_folder"), endpoint)
            self.assertEqual(os.listdir(elsewhere), [])
            self.assertFalse(os.path.exists(os.path.join(self.data_dir, "up.sqlite")))
            # By path inside the folder it still works, as the folder endpoints do by name.
            inside = os.path.join(self.data_dir, "vaults", "inside.sqlite")
            post_json("/api/vault/CreateVault", {"path": inside, "secured": False})
            self.assertEqual(get_json("/api/vault/Status")["name"], "inside.sqlite")

    def test_the_vault_option_names_the_vault_and_its_folder(self):
        chosen = self.vault_path("home.sqlite")
        with self.engine(env=WEB, args=["--vault", chosen]):
            self.assertTrue(os.path.isfile(chosen))
            self.assertFalse(os.path.exists(self.default_vault()))
            listing = get_json("/api/vault/Folder")
            self.assertEqual(listing["folder"], self.vault_dir)
            self.assertEqual([v["name"] for v in listing["vaults"]], ["home.sqlite"])

    def test_the_desktop_engine_opens_nothing_at_start(self):
        with self.engine():
            self.assertEqual(get_json("/api/config")["name"], "desktop")
            self.assertFalse(get_json("/api/vault/Status")["open"])
            self.assertEqual(post_json("/api/vault/Register", {"email": "a@b.cd", "password": "p"},
                                       expect=409)["code"], "vault.none_open")
            self.assertEqual(get_json("/api/token/bootstrap", expect=401)["code"], "vault.none_open")

    def test_vaults_are_created_and_opened_by_name_in_the_folder_only(self):
        with open(os.path.join(self.vault_dir, "notes.txt"), "w") as f:
            f.write("not a vault")
        os.symlink("/etc/passwd", os.path.join(self.vault_dir, "link.sqlite"))
        with self.engine(env=WEB, args=["--vault=" + self.vault_path("home.sqlite")]):
            made = post_json("/api/vault/Folder/Create",
                             {"name": "second", "secured": True, "email": "s@example.org", "cred": "key-1"})
            self.assertEqual(made["path"], self.vault_path("second.brvdb"))
            self.assertEqual([(v["name"], v["secured"]) for v in get_json("/api/vault/Folder")["vaults"]],
                             [("home.sqlite", False), ("second.brvdb", True)])
            wrong = post_json("/api/vault/Folder/Open", {"name": "second.brvdb", "pwd": "nope"}, expect=400)
            self.assertEqual(wrong["code"], "vault.wrong_password")
            post_json("/api/vault/Folder/Open", {"name": "home.sqlite", "pwd": None})
            self.assertEqual(get_json("/api/vault/Status")["name"], "home.sqlite")
            exists = post_json("/api/vault/Folder/Create", {"name": "home.sqlite", "secured": False}, expect=409)
            self.assertEqual((exists["code"], exists["params"]["path"]),
                             ("vault.exists", self.vault_path("home.sqlite")))
            for name, code in [("", "vault.name_empty"), ("../evil", "vault.name_invalid"),
                               ("a/b", "vault.name_invalid"), ("a\\b", "vault.name_invalid"),
                               ("bad\u0000name", "vault.name_invalid"), ("tab\tname", "vault.name_invalid"),
                               (".hidden", "vault.name_invalid"), ("x" * 200, "vault.name_invalid"),
                               ("plain.sqlite", "vault.name_extension")]:
                answer = post_json("/api/vault/Folder/Create",
                                   {"name": name, "secured": True, "email": "a@b.cd", "cred": "k"}, expect=400)
                self.assertEqual(answer["code"], code, name)
            self.assertEqual(post_json("/api/vault/Folder/Open", {"name": "../data/x.sqlite"}, expect=400)["code"],
                             "vault.name_invalid")
            # Nothing was written outside the names asked for (SQLite's own -wal and -shm aside).
            self.assertEqual(sorted(n for n in os.listdir(self.vault_dir) if not n.endswith(("-wal", "-shm"))),
                             ["home.sqlite", "link.sqlite", "notes.txt", "second.brvdb"])

    def test_repeated_wrong_passwords_are_told_to_wait(self):
        with self.engine(env=WEB):
            post_json("/api/vault/Register", {"email": "me@example.org", "password": "pw-1"})
            statuses = []
            for _ in range(6):
                status, headers, body = request("POST", "/api/token",
                                                body={"username": "me@example.org", "password": "wrong"})
                statuses.append(status)
                if status == 429:
                    problem = json.loads(body)
                    seconds = problem["params"]["seconds"]
                    self.assertEqual(headers["retry-after"], str(seconds))
                    self.assertEqual((problem["code"], problem["status"]), ("auth.throttled", 429))
                    self.assertEqual(problem["detail"], f"Too many attempts \u2014 try again in {seconds} s")
                else:
                    self.assertEqual(json.loads(body)["code"], "auth.wrong_credentials")
            # Three wrong answers, then the name must wait before its next attempt is checked.
            self.assertEqual(statuses[:3], [401, 401, 401])
            self.assertEqual(statuses[3], 429)


if __name__ == "__main__":
    unittest.main()
