"""The float's KuCoin withdrawal destinations over the real endpoints against a local HTTPS
stand-in of the exchange that checks every signature: the account's deposit addresses as
candidates (marked once linked), one made on the exchange, registering one with the float
passphrase (a wrong one refused with nothing read or written), memo addresses refused, the
allowlist delay of a funded float, and plain coded answers without keys or with the setting off."""
import datetime
import json
import shutil
import sqlite3
import tempfile
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in
from fake_kucoin import FakeKucoin

EMAIL = "me@kucoin.test"
PASS = "correct horse battery staple"


def when(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


class FloatKucoin(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-exchange-")
        self.fake = FakeKucoin(self.cert_dir).start()
        self.addCleanup(shutil.rmtree, self.cert_dir, True)
        self.addCleanup(self.fake.stop)

    def start(self):
        engine = self.engine(env={"BREVANT_EXCHANGE_CA_FILE": self.fake.ca_file}).start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]
        return engine

    def open_float(self, keys=True):
        with self.engine():
            self.create_vault("home.sqlite", email=EMAIL)
        engine = self.start()
        post_json("/api/float/create", {"Passphrase": PASS}, token=self.token)
        if keys:
            self.settings(self.fake.settings_changes())
        return engine

    def settings(self, changes):
        status, _, data = request("PUT", "/api/settings", body={"Changes": changes}, token=self.token)
        self.assertEqual(status, 200, data)

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, "/api/float" + path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data else None

    def candidates(self, chain):
        return self.call("GET", "/allowlist/kucoin/candidates?chain=" + chain)

    def add(self, chain, network, asset, label="", passphrase=PASS, expect=200):
        return self.call("POST", "/allowlist/kucoin", {"Chain": chain, "NetworkId": network, "Asset": asset,
                                                       "Label": label, "Passphrase": passphrase}, expect)

    def deposit_reads(self):
        return sum(1 for r in self.fake.state.requests if r[2].startswith("/api/v3/deposit-addresses"))

    def test_without_keys_or_with_the_setting_off_the_answers_say_so(self):
        self.open_float(keys=False)
        status = self.call("GET", "/status?balances=false")
        self.assertFalse(status["KucoinConfigured"])
        self.assertTrue(status["KucoinDestinationsEnabled"])
        self.assertEqual(self.call("GET", "/allowlist/kucoin/candidates?chain=BTC", expect=503)["code"],
                         "exchange.not_configured")
        self.assertEqual(self.call("POST", "/allowlist/kucoin/create",
                                   {"Chain": 1, "Asset": "BTC", "NetworkId": "bech32"}, expect=503)["code"],
                         "exchange.not_configured")
        self.assertEqual(self.add(1, "bech32", "BTC", expect=503)["code"], "exchange.not_configured")
        # Only some of the keys: still not configured.
        self.settings(self.fake.settings_changes()[:3])
        self.assertFalse(self.call("GET", "/status?balances=false")["KucoinConfigured"])
        self.assertEqual(self.fake.state.requests, [], "nothing is sent without keys")

        self.settings(self.fake.settings_changes() + [{"Key": "FloatWallet.KucoinDestinations", "Value": "false"}])
        status = self.call("GET", "/status?balances=false")
        self.assertTrue(status["KucoinConfigured"])
        self.assertFalse(status["KucoinDestinationsEnabled"])
        for method, path, body in [("GET", "/allowlist/kucoin/candidates?chain=ETH", None),
                                   ("POST", "/allowlist/kucoin/create", {"Chain": 2, "Asset": "ETH", "NetworkId": "eth"}),
                                   ("POST", "/allowlist/kucoin", {"Chain": 2, "Asset": "ETH", "NetworkId": "eth",
                                                                  "Passphrase": PASS})]:
            self.assertEqual(self.call(method, path, body, expect=409)["code"], "float.kucoin_off")
        self.assertEqual(self.fake.state.requests, [])
        self.assertEqual(self.call("GET", "/allowlist"), [])

    def test_requests_are_checked_before_anything_is_asked(self):
        self.open_float()
        cases = [
            ("GET", "/allowlist/kucoin/candidates", None, "float.bad_chain_name"),
            ("GET", "/allowlist/kucoin/candidates?chain=DOGE", None, "float.bad_chain_name"),
            ("POST", "/allowlist/kucoin/create", {"Chain": 4, "Asset": "BTC", "NetworkId": "bech32"}, "float.bad_chain"),
            ("POST", "/allowlist/kucoin/create", {"Chain": 1, "Asset": "ETH", "NetworkId": "bech32"},
             "float.kucoin_bad_coin"),
            ("POST", "/allowlist/kucoin/create", {"Chain": 1, "Asset": "BTC", "NetworkId": "btc"},
             "float.kucoin_bad_network"),
            ("POST", "/allowlist/kucoin", {"Chain": 3, "Asset": "USDT-TRC20", "NetworkId": "eth", "Passphrase": PASS},
             "float.kucoin_bad_network"),
            ("POST", "/allowlist/kucoin", {"Chain": 2, "Asset": "ETH", "NetworkId": "eth"}, "float.passphrase_needed"),
            ("POST", "/allowlist/kucoin", {"Chain": 2, "Asset": "ETH", "NetworkId": "eth", "Label": "x" * 101,
                                           "Passphrase": PASS}, "float.label_long"),
        ]
        for method, path, body, code in cases:
            with self.subTest(path=path, body=body):
                self.assertEqual(self.call(method, path, body, expect=400)["code"], code)
        self.assertEqual(self.fake.state.requests, [])

    def test_candidates_are_read_made_and_registered_with_the_passphrase(self):
        self.open_float()
        self.assertTrue(self.call("GET", "/status?balances=false")["KucoinConfigured"])
        btc = self.candidates("BTC")
        self.assertEqual(btc["AccountUid"], "165111215")
        [candidate] = btc["Candidates"]
        self.assertEqual({k: candidate[k] for k in ("Chain", "Asset", "NetworkId", "Memo", "AlreadyLinked")},
                         {"Chain": 1, "Asset": "BTC", "NetworkId": "bech32", "Memo": "", "AlreadyLinked": False})
        self.assertTrue(candidate["Address"].startswith("bc1q"))
        # Ethereum coins share the account's address; it comes in checksum form.
        eth = self.candidates("ETH")["Candidates"]
        self.assertEqual([c["Asset"] for c in eth], ["ETH", "USDT"])
        self.assertEqual(len({c["Address"] for c in eth}), 1)
        self.assertNotEqual(eth[0]["Address"], eth[0]["Address"].lower())
        self.assertEqual(self.candidates("TRON")["Candidates"], [])

        # A Tron address made on the exchange, once; a second ask is the exchange's refusal.
        made = self.call("POST", "/allowlist/kucoin/create", {"Chain": 3, "Asset": "USDT-TRC20", "NetworkId": "trx"})
        self.assertEqual((made["Chain"], made["Asset"], made["NetworkId"], made["AlreadyLinked"]),
                         (3, "USDT-TRC20", "trx", False))
        self.assertTrue(made["Address"].startswith("T"))
        sent = [json.loads(r[3]) for r in self.fake.state.requests if r[2] == "/api/v3/deposit-address/create"]
        self.assertEqual(sent, [{"currency": "USDT", "chain": "trx", "to": "main"}])
        again = self.call("POST", "/allowlist/kucoin/create", {"Chain": 3, "Asset": "USDT-TRC20", "NetworkId": "trx"},
                          expect=502)
        self.assertEqual(again["code"], "exchange.rejected")
        self.assertEqual([c["Address"] for c in self.candidates("TRON")["Candidates"]], [made["Address"]])

        # A wrong passphrase: refused before the exchange is asked, nothing written.
        reads = self.deposit_reads()
        self.assertEqual(self.add(1, "bech32", "BTC", passphrase="wrong", expect=403)["code"], "float.wrong_passphrase")
        self.assertEqual(self.deposit_reads(), reads)
        self.assertEqual(self.call("GET", "/allowlist"), [])

        entry = self.add(1, "bech32", "BTC")
        self.assertEqual({k: entry[k] for k in ("Chain", "Address", "Label", "Source", "ExchangeAccount",
                                                "ExchangeNetwork")},
                         {"Chain": 1, "Address": candidate["Address"], "Label": "KuCoin BTC", "Source": "kucoin",
                          "ExchangeAccount": "165111215", "ExchangeNetwork": "bech32"})
        # Never funded: usable at once.
        self.assertEqual(entry["ActiveFrom"], entry["AddedAt"])
        self.assertEqual(self.call("GET", "/allowlist"), [entry])
        self.assertTrue(self.candidates("BTC")["Candidates"][0]["AlreadyLinked"])
        self.assertEqual(self.add(1, "bech32", "BTC", expect=409)["code"], "float.already_listed")

        eth_entry = self.add(2, "eth", "USDT", label="Exchange savings")
        self.assertEqual((eth_entry["Label"], eth_entry["Address"]), ("Exchange savings", eth[0]["Address"]))
        self.assertTrue(all(c["AlreadyLinked"] for c in self.candidates("ETH")["Candidates"]))
        # No address for the coin yet, and one that needs a memo: neither is linked.
        self.assertEqual(self.add(2, "eth", "PAXG", expect=404)["code"], "float.kucoin_no_address_yet")
        self.fake.state.deposit_addresses[("USDC", "eth")] = [
            self.fake.state.deposit("USDC", "eth", "0x" + "ab" * 20, memo="778")]
        usdc = [c for c in self.candidates("ETH")["Candidates"] if c["Asset"] == "USDC"]
        self.assertEqual([c["Memo"] for c in usdc], ["778"])
        self.assertEqual(self.add(2, "eth", "USDC", expect=409)["code"], "float.kucoin_memo")
        self.assertEqual(len(self.call("GET", "/allowlist")), 2)

        # Removing the entry frees its candidate again.
        status, _, _ = request("DELETE", "/api/float/allowlist/%d" % entry["Id"], body={"Passphrase": PASS},
                               token=self.token)
        self.assertEqual(status, 200)
        self.assertFalse(self.candidates("BTC")["Candidates"][0]["AlreadyLinked"])

    def test_a_funded_float_waits_out_the_delay_and_a_lost_exchange_is_said_plainly(self):
        self.open_float()
        self.doCleanups()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.execute("UPDATE float_wallet SET EverFunded = 1")
            db.execute("INSERT INTO settings (Propertyname, Value) VALUES ('FloatWallet.WithdrawalDelayMinutes', '90')")
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-exchange-")
        self.fake = FakeKucoin(self.cert_dir).start()
        self.addCleanup(shutil.rmtree, self.cert_dir, True)
        self.addCleanup(self.fake.stop)
        self.start()
        self.settings(self.fake.settings_changes())
        entry = self.add(1, "bech32", "BTC")
        self.assertEqual(when(entry["ActiveFrom"]) - when(entry["AddedAt"]), datetime.timedelta(minutes=90))

        self.fake.stop()
        lost = self.call("GET", "/allowlist/kucoin/candidates?chain=BTC", expect=503)
        self.assertEqual(lost["code"], "exchange.unreachable")
        self.assertEqual(self.add(2, "eth", "ETH", expect=503)["code"], "exchange.unreachable")
        self.assertEqual(len(self.call("GET", "/allowlist")), 1)


if __name__ == "__main__":
    unittest.main()
