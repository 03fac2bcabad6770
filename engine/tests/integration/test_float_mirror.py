"""The Signal Mirror's answer over the real endpoint: off until its setting is on and a float
exists, the timeframes the setting allows, and locked after every engine start until a withdrawal
opens the float's keys with the right passphrase."""
import json
import sqlite3
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in

EMAIL = "me@mirror.test"
PASS = "correct horse battery staple"
BTC_ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"


class FloatMirror(EngineTestCase):
    def start(self):
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]
        return engine

    def mirror(self):
        return get_json("/api/float/mirror", token=self.token)

    def put(self, key, value):
        status, _, data = request("PUT", "/api/settings", body={"Changes": [{"Key": key, "Value": value}]},
                                  token=self.token)
        return status, data

    def withdraw(self, passphrase):
        status, _, data = request("POST", "/api/float/withdraw", token=self.token,
                                  body={"Asset": "BTC", "Amount": 0.001, "AllowlistId": 1, "Passphrase": passphrase})
        return status, json.loads(data)

    def test_settings_float_and_the_passphrase_decide_the_answer(self):
        with self.engine():
            self.create_vault("home.sqlite", email=EMAIL)
        engine = self.start()
        self.assertEqual(self.mirror(), {"EffectiveEnabled": False, "AllowedTimeframes": ["H1", "H4", "D1"],
                                         "Locked": True, "Assets": []})
        self.assertEqual(self.put("FloatWallet.SignalMirror", "true")[0], 200)
        self.assertFalse(self.mirror()["EffectiveEnabled"], "no float yet")
        self.assertEqual(self.put("FloatWallet.SignalMirrorTimeframes", "M5,H1")[0], 400)
        self.assertEqual(self.put("FloatWallet.SignalMirrorTimeframes", "D1, H1")[0], 200)
        post_json("/api/float/create", {"Passphrase": PASS}, token=self.token)
        self.assertEqual(self.mirror(), {"EffectiveEnabled": True, "AllowedTimeframes": ["H1", "D1"],
                                         "Locked": True, "Assets": []})

        # A destination, a node that cannot be reached and a price, so a withdrawal gets as far as
        # opening the keys.
        engine.stop()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.execute("INSERT INTO float_allowlist (Id, Chain, Address, Label, Source, ActiveFrom, AddedAt) "
                       "VALUES (1, 1, ?, 'Ledger', 'ledger', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                       (BTC_ADDRESS,))
            db.execute("INSERT INTO settings (Propertyname, Value) VALUES "
                       "('FloatWallet.BitcoinApiUrl', 'http://127.0.0.1:9/esplora')")
            db.execute("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) "
                       "VALUES ('BTCUSD', 'BTC', 'USD', '50000', '50001', '2026-02-01T00:00:00Z')")
        self.start()
        self.assertTrue(self.mirror()["Locked"])
        status, answer = self.withdraw("wrong")
        self.assertEqual((status, answer["code"]), (403, "float.wrong_passphrase"))
        self.assertTrue(self.mirror()["Locked"])
        status, answer = self.withdraw(PASS)
        self.assertNotEqual(status, 200, answer)
        self.assertFalse(self.mirror()["Locked"])

        # Nothing of it outlives the engine.
        self.doCleanups()
        self.start()
        self.assertTrue(self.mirror()["Locked"])
        self.assertTrue(self.mirror()["EffectiveEnabled"])
        self.put("FloatWallet.SignalMirror", "false")
        self.assertFalse(self.mirror()["EffectiveEnabled"])


if __name__ == "__main__":
    unittest.main()
