"""Wallet rows with balances, account states, the asset distribution through the rates table and
the stored property sets of records, over real HTTP on a real vault."""
import json
import unittest

from engine_harness import EngineTestCase, get_json, request, sign_in


def call(method, path, body=None, token=None):
    status, _, data = request(method, path, body=body, token=token)
    return status, (json.loads(data) if data else None)


class WalletBalances(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.eng = self.engine().start().wait_ready()
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        self.token = sign_in("me@home.test", "pw-1")["access_token"]

    def tearDown(self):
        self.eng.stop()
        super().tearDown()

    def insert(self, type_, body):
        status, answer = call("POST", f"/api/wallets/InsertObject/{type_}", body, self.token)
        self.assertEqual(status, 200, answer)
        return answer

    def put_balance(self, account, balance, expect=200):
        status, answer = call("PUT", "/api/wallets/Put", {"AccountId": account, "Balance": balance},
                             self.token)
        self.assertEqual(status, expect, answer)
        return answer

    def test_balances_convert_through_rates_exactly(self):
        home, crypto = self.insert(10, {"Name": "Home"}), self.insert(10, {"Name": "Crypto"})
        usd = self.insert(1, {"WalletId": home, "CurrencyId": 1, "Typ": 0})
        eur = self.insert(1, {"WalletId": home, "CurrencyId": 2, "Typ": 0})
        btc = self.insert(1, {"WalletId": crypto, "CurrencyId": 18, "Typ": 3})
        gbp = self.insert(1, {"WalletId": home, "CurrencyId": 3, "Typ": 0})
        self.insert(12, {"Symbol": "EURUSD", "C1": "EUR", "C2": "USD", "Ratebid": "1.1", "Rateask": "1.2"})
        self.insert(12, {"Symbol": "BTCUSD", "C1": "BTC", "C2": "USD", "Ratebid": "40000", "Rateask": "40000"})
        self.put_balance(usd, "0.1")
        self.put_balance(eur, "0.2")  # 0.2 × 1.15 = 0.23
        self.put_balance(btc, 0.5)
        self.put_balance(gbp, "10")  # no GBP rate: not counted, said so
        wallets = {w["Name"]: w for w in get_json("/api/wallets?showRetired=false", token=self.token)}
        self.assertEqual(wallets["Home"]["Balance"], "0.33")
        self.assertEqual(wallets["Home"]["UnconvertedAccounts"], 1)
        self.assertEqual(wallets["Crypto"]["Balance"], "20000.00")
        currencies = {s["Name"]: s for s in get_json("/api/wallets/AssetsDistribution?type=0", token=self.token)}
        self.assertEqual(currencies["USD"]["Value"], "0.10")
        self.assertEqual(currencies["EUR"]["Value"], "0.23")
        self.assertIsNone(currencies["GBP"]["SharePercentValue"])
        self.assertAlmostEqual(currencies["EUR"]["SharePercentValue"], 69.70)
        crypto_slices = get_json("/api/wallets/AssetsDistribution?type=1", token=self.token)
        self.assertEqual([(s["Name"], s["Value"], s["SharePercentValue"]) for s in crypto_slices],
                         [("BTC", "20000.00", 100.0)])
        self.assertEqual(call("GET", "/api/wallets/AssetsDistribution?type=7", token=self.token)[0], 400)

    def test_the_latest_state_is_the_account_balance_and_bad_states_are_refused(self):
        w = self.insert(10, {})
        a = self.insert(1, {"WalletId": w})
        state = self.put_balance(a, "1250.75")
        self.assertEqual((state["AccountId"], state["Balance"]), (a, "1250.75"))
        self.assertEqual(get_json(f"/api/wallets/GetChildObjects/10/1/{w}", token=self.token)[0]["Balance"],
                         "1250.75")
        for body, detail in [({"AccountId": a, "Balance": "abc"}, "Balance must be a number."),
                             ({"AccountId": 999, "Balance": "1"},
                              "The account state refers to account 999, which does not exist."),
                             ({"Balance": "1"}, "AccountId must be a whole number."),
                             ({"AccountId": a, "Balance": "1", "Date": "yesterday"}, "Date must be a date.")]:
            status, answer = call("PUT", "/api/wallets/Put", body, self.token)
            self.assertEqual((status, answer["detail"]), (400, detail))
        self.assertEqual(len(get_json(f"/api/wallets/GetChildObjects/1/11/{a}", token=self.token)), 2)


class PropertySets(EngineTestCase):
    def test_save_read_and_reset_a_records_property_set(self):
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            _, _, data = request("POST", "/api/wallets/InsertObject/4", body={"Name": "EURUSD"}, token=token)
            meta = json.loads(data)
            empty = get_json(f"/api/props/GetInstance?entityType=4&objId={meta}", token=token)
            self.assertEqual((empty["ID"], empty["Vals"], empty["updated"]), (0, "{}", None))
            vals = json.dumps({"RollingPeriod": {"value": 120, "type": "integer"}})
            status, saved = call("PUT", "/api/props/SaveInstance", {"ID": 0, "objId": meta, "entityType": 4,
                                                                    "Vals": vals}, token)
            self.assertEqual(status, 200, saved)
            self.assertGreater(saved["ID"], 0)
            again = get_json(f"/api/props/GetInstance?entityType=4&objId={meta}", token=token)
            self.assertEqual(json.loads(again["Vals"])["RollingPeriod"]["value"], 120)
            self.assertTrue(again["updated"])
            # Per-type preferences live at record id 0.
            call("PUT", "/api/props/SaveInstance", {"objId": 0, "entityType": 12, "Vals": {"favorites": [3]}}, token)
            self.assertEqual(json.loads(get_json("/api/props/GetByEntity?entityType=12", token=token)[0]["Vals"]),
                             {"favorites": [3]})
            status, reset = call("PUT", "/api/props/ResetSettings", again, token)
            self.assertEqual((status, reset["Vals"], reset["ID"]), (200, "{}", again["ID"]))
            # Deleting the record takes its property set along.
            self.assertEqual(call("DELETE", f"/api/wallets/DeleteObject/4/{meta}", token=token)[0], 200)
            self.assertEqual(get_json("/api/props/GetByEntity?entityType=4", token=token), [])
            for body, expect, detail in [
                ({"objId": meta, "entityType": 4, "Vals": "not json"}, 400,
                 "Vals must be a JSON object from property name to value."),
                ({"objId": 999, "entityType": 4, "Vals": "{}"}, 404, "There is no metasymbol with id 999."),
                ({"objId": 1, "entityType": 77, "Vals": "{}"}, 400, "There is no record type 77."),
            ]:
                status, answer = call("PUT", "/api/props/SaveInstance", body, token)
                self.assertEqual((status, answer["detail"]), (expect, detail))


if __name__ == "__main__":
    unittest.main()
