"""Reference records over the generic object endpoints on a real vault: create, read, change and
delete per type, children below their parents, retired rows, and refusals that change nothing."""
import json
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in


def call(method, path, body=None, token=None):
    status, _, data = request(method, path, body=body, token=token)
    return status, (json.loads(data) if data else None)


class Entities(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.eng = self.engine().start().wait_ready()
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        self.token = sign_in("me@home.test", "pw-1")["access_token"]

    def tearDown(self):
        self.eng.stop()
        super().tearDown()

    def insert(self, type_, body, expect=200):
        status, answer = call("POST", f"/api/wallets/InsertObject/{type_}", body, self.token)
        self.assertEqual(status, expect, answer)
        return answer

    def objects(self, type_, retired=False):
        return get_json(f"/api/wallets/GetObjects/{type_}?showRetired={'true' if retired else 'false'}",
                        token=self.token)

    def children(self, parent, child, pid, retired=False):
        return get_json(f"/api/wallets/GetChildObjects/{parent}/{child}/{pid}?showRetired={str(retired).lower()}",
                        token=self.token)

    def test_defaults_of_a_new_record_per_type(self):
        wallet = self.insert(10, {})
        meta = self.insert(4, {})
        cases = [
            (10, {}, {"Name": "wallet1", "Shortname": "w1", "Retired": False}),
            (1, {"WalletId": wallet}, {"Description": "New Account", "CurrencyId": 1, "TerminalId": -1,
                                      "Balance": "0", "Currency": "USD", "Typ": 1}),
            (6, {"WalletId": wallet}, {"Broker": "New Broker", "AccountNumber": 0, "Password": ""}),
            (4, {}, {"Name": "Undef", "C1": "C1", "C2": "USD", "Typ": 0}),
            (5, {"MetasymbolId": meta}, {"Name": "Undef", "Expiration": "2100-02-01"}),
            (5, {"MetasymbolId": meta, "Expiration": "00/00/00", "Id": -1}, {"Expiration": "2100-02-01"}),
            (12, {}, {"Symbol": "BTCUSD", "C1": "BTC", "C2": "USD", "Ratebid": "1", "Rateask": "1"}),
        ]
        for type_, body, expected in cases:
            with self.subTest(type=type_):
                new_id = self.insert(type_, body)
                self.assertIsInstance(new_id, int)
                row = next(r for r in self.objects(type_) if r["Id"] == new_id)
                for key, value in expected.items():
                    self.assertEqual(row[key], value, key)

    def test_a_new_account_has_a_zero_balance_state_and_children_belong_to_their_wallet(self):
        w1, w2 = self.insert(10, {"Name": "Home"}), self.insert(10, {"Name": "Broker"})
        a1 = self.insert(1, {"WalletId": w1, "Description": "Cash", "CurrencyId": 2})
        self.insert(1, {"WalletId": w2})
        self.insert(6, {"WalletId": w1, "AccountId": a1, "Broker": "Demo"})
        states = self.children(1, 11, a1)
        self.assertEqual(len(states), 1)
        self.assertEqual(states[0]["Balance"], "0")
        self.assertEqual([a["Description"] for a in self.children(10, 1, w1)], ["Cash"])
        self.assertEqual([t["Broker"] for t in self.children(10, 6, w1)], ["Demo"])
        self.assertEqual(self.children(10, 6, w2), [])
        status, body = call("GET", "/api/wallets/GetChildObjects/10/4/1", token=self.token)
        self.assertEqual(status, 400, body)
        status, body = call("GET", "/api/wallets/GetChildObjects/10/1/999", token=self.token)
        self.assertEqual(status, 404, body)
        self.assertEqual(body["detail"], "There is no wallet with id 999.")

    def test_update_changes_only_the_fields_sent_and_retired_rows_hide(self):
        w = self.insert(10, {"Name": "Home", "Shortname": "h"})
        status, row = call("PUT", f"/api/wallets/UpdateObject/10/{w}", {"Name": "House", "Balance": 5}, self.token)
        self.assertEqual(status, 200, row)
        self.assertEqual((row["Name"], row["Shortname"]), ("House", "h"))
        call("PUT", f"/api/wallets/UpdateObject/10/{w}", {"Retired": True}, self.token)
        self.assertEqual(self.objects(10), [])
        self.assertEqual([r["Name"] for r in self.objects(10, retired=True)], ["House"])

    def test_a_rate_change_stamps_its_last_update(self):
        r = self.insert(12, {"Symbol": "EURUSD", "Lastupdate": "2026-01-02T03:04:05Z"})
        self.assertEqual(self.objects(12)[0]["Lastupdate"], "2026-01-02T03:04:05Z")
        status, row = call("PUT", f"/api/wallets/UpdateObject/12/{r}", {"Ratebid": 1.0841}, self.token)
        self.assertEqual((status, row["Ratebid"]), (200, "1.0841"))
        self.assertGreater(row["Lastupdate"], "2026-01-02T03:04:05Z")
        self.assertTrue(self.objects(12)[0]["Lastupdate"].endswith("Z"))

    def test_metasymbol_children_include_the_advisers_of_its_symbols(self):
        m = self.insert(4, {"Name": "EURUSD", "Typ": 0})
        s = self.insert(5, {"MetasymbolId": m, "Name": "EURUSD.m"})
        self.insert(3, {"SymbolId": s, "Name": "Trend H1"})
        self.assertEqual([a["Name"] for a in self.children(4, 3, m)], ["Trend H1"])
        self.assertEqual([a["Symbol"] for a in self.children(5, 3, s)], ["EURUSD.m"])

    def test_adviser_state_is_stored_and_terminal_actions_say_none_is_connected(self):
        w = self.insert(10, {})
        t = self.insert(6, {"WalletId": w})
        m = self.insert(4, {})
        s = self.insert(5, {"MetasymbolId": m})
        a = self.insert(3, {"SymbolId": s, "Name": "Trend H1"})
        status, _, body = request("PUT", "/api/experts/UpdateAdviserState",
                                  body={"Id": a, "Running": True, "Name": "ignored"}, token=self.token)
        self.assertEqual((status, body.decode()),
                         (200, "Adviser Trend H1 saved; no trading terminal is connected to apply it."))
        adviser = self.objects(3)[0]
        self.assertEqual((adviser["Running"], adviser["Name"]), (True, "Trend H1"))
        status, answer = call("GET", f"/api/experts/DeployScript/{t}", token=self.token)
        self.assertEqual((status, answer["detail"]),
                         (503, "No trading terminal is connected, so there is nothing to deploy to."))
        self.assertEqual(call("GET", "/api/experts/DeployScript/999", token=self.token)[0], 404)
        status, answer = call("POST", "/api/brain/CheckDeal", {"Symbol": "EURUSD"}, self.token)
        self.assertEqual((status, answer["code"]), (503, "brain.not_configured"))

    def test_bad_input_is_refused_and_nothing_is_written(self):
        w = self.insert(10, {"Name": "Home"})
        cases = [
            ("POST", "/api/wallets/InsertObject/99", {}, 400, "There is no record type 99."),
            ("POST", "/api/wallets/InsertObject/abc", {}, 400, "type must be a whole number."),
            ("POST", "/api/wallets/InsertObject/1", {"Description": "x"}, 400, "The account needs a WalletId."),
            ("POST", "/api/wallets/InsertObject/1", {"WalletId": 77}, 400,
             "The account refers to wallet 77, which does not exist."),
            ("POST", "/api/wallets/InsertObject/1", {"WalletId": w, "Number": "twelve"}, 400,
             "Number must be a whole number."),
            ("POST", "/api/wallets/InsertObject/10", {"Name": "  "}, 400, "The wallet needs a Name."),
            ("POST", "/api/wallets/InsertObject/12", {"Ratebid": "1.2.3"}, 400, "Ratebid must be a number."),
            ("PUT", f"/api/wallets/UpdateObject/10/{w}", {"Retired": "yes"}, 400, "Retired must be true or false."),
            ("POST", "/api/wallets/InsertObject/1", {"WalletId": w, "Typ": 9}, 400, "Typ must be between 0 and 3."),
            ("PUT", "/api/wallets/UpdateObject/10/4242", {"Name": "x"}, 404, "There is no wallet with id 4242."),
            ("DELETE", "/api/wallets/DeleteObject/10/4242", None, 404, "There is no wallet with id 4242."),
            ("POST", "/api/wallets/InsertObject/2", {"Propertyname": "RISK.max"}, 400,
             "The name RISK.max is kept for the engine."),
        ]
        for method, path, body, expect, detail in cases:
            with self.subTest(path=path, body=body):
                status, answer = call(method, path, body, self.token)
                self.assertEqual(status, expect, answer)
                self.assertEqual(answer["detail"], detail)
        self.assertEqual([r["Name"] for r in self.objects(10)], ["Home"])
        self.assertEqual(self.objects(1), [])

    def test_a_referenced_record_is_not_deleted(self):
        w = self.insert(10, {})
        a = self.insert(1, {"WalletId": w})
        status, answer = call("DELETE", f"/api/wallets/DeleteObject/10/{w}", token=self.token)
        self.assertEqual(status, 409, answer)
        self.assertEqual(answer["detail"], "The wallet cannot be deleted while 1 accounts still refer to it.")
        self.assertEqual(len(self.objects(10)), 1)
        self.assertEqual(call("DELETE", f"/api/wallets/DeleteObject/1/{a}", token=self.token)[0], 200)
        self.assertEqual(call("DELETE", f"/api/wallets/DeleteObject/10/{w}", token=self.token)[0], 200)
        self.assertEqual(self.objects(10), [])

    def test_secrets_and_credentials_are_never_answered_in_clear(self):
        w = self.insert(10, {})
        t = self.insert(6, {"WalletId": w, "Password": "mt5-secret"})
        row = self.objects(6)[0]
        self.assertEqual(row["Password"], "********")
        # Sending the mask back keeps the stored value.
        call("PUT", f"/api/wallets/UpdateObject/6/{t}", {"Password": "********", "Broker": "B"}, self.token)
        self.assertEqual(self.objects(6)[0]["Password"], "********")
        people = self.objects(16)
        self.assertEqual([p["Mail"] for p in people], ["me@home.test"])
        self.assertEqual(people[0]["Credential"], "********")
        pid = people[0]["Id"]
        status, _ = call("PUT", f"/api/wallets/UpdateObject/16/{pid}", {"Credential": "new-pass-2"}, self.token)
        self.assertEqual(status, 200)
        self.assertIn("access_token", sign_in("me@home.test", "new-pass-2"))
        sign_in("me@home.test", "pw-1", expect=401)
        status, answer = call("DELETE", f"/api/wallets/DeleteObject/16/{pid}", token=self.token)
        self.assertEqual(status, 409, answer)

    def test_roles_limit_what_a_person_may_change(self):
        guest = self.insert(16, {"Mail": "guest@home.test", "Credential": "pw-guest", "Privilege": "GUEST"})
        user = self.insert(16, {"Mail": "user@home.test", "Credential": "pw-user", "Privilege": "USER"})
        g = sign_in("guest@home.test", "pw-guest")["access_token"]
        u = sign_in("user@home.test", "pw-user")["access_token"]
        self.assertEqual(call("GET", "/api/wallets/GetObjects/10", token=g)[0], 200)
        status, answer = call("POST", "/api/wallets/InsertObject/10", {}, g)
        self.assertEqual((status, answer["detail"]),
                         (403, "A guest can only look; ask an administrator for user access."))
        self.assertEqual(call("POST", "/api/wallets/InsertObject/10", {}, u)[0], 200)
        # Others than administrators see and change only themselves, and only their password.
        self.assertEqual([p["Mail"] for p in get_json("/api/wallets/GetObjects/16", token=u)], ["user@home.test"])
        self.assertEqual(call("PUT", f"/api/wallets/UpdateObject/16/{guest}",
                              {"Mail": "guest@home.test", "Privilege": "GUEST", "Credential": "pw-guest-2"}, g)[0], 200)
        sign_in("guest@home.test", "pw-guest-2")
        status, answer = call("PUT", f"/api/wallets/UpdateObject/16/{user}", {"Privilege": "ADMIN"}, u)
        self.assertEqual((status, answer["detail"]),
                         (403, "Only an administrator can change the mail, role and switches of a person."))
        self.assertEqual(call("PUT", f"/api/wallets/UpdateObject/16/{guest}", {"Credential": "x"}, u)[0], 403)
        self.assertEqual(call("DELETE", f"/api/wallets/DeleteObject/16/{guest}", token=u)[0], 403)
        self.assertEqual(call("PUT", "/api/settings", {"Changes": []}, u)[0], 403)
        self.assertEqual(call("GET", "/api/settings/reveal/Backup.Keep", token=u)[0], 403)
        self.assertEqual([p["Privilege"] for p in self.objects(16) if p["Id"] == user], ["USER"])
        self.assertEqual(call("DELETE", f"/api/wallets/DeleteObject/16/{guest}", token=self.token)[0], 200)

    def test_without_a_token_nothing_is_served(self):
        status, _, _ = request("GET", "/api/wallets/GetObjects/10")
        self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
