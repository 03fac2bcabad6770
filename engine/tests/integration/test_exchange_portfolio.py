"""Portfolio volumes synchronised from the exchange over real HTTP against the local HTTPS stand-in:
held currencies become exchange coins priced by their tickers, a coin the exchange no longer holds
drops to zero, a currency without a symbol is reported and nothing else is lost, and without keys or
connection the vault stays as it was."""
import json
import shutil
import tempfile
import unittest

from engine_harness import EngineTestCase, request, sign_in
from fake_kucoin import FakeKucoin

BASE = "/api/crypto/"


class ExchangePortfolio(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-exchange-")
        self.fake = FakeKucoin(self.cert_dir).start()
        self.eng = self.engine(env={"BREVANT_EXCHANGE_CA_FILE": self.fake.ca_file}).start().wait_ready()
        self.create_vault("sync.sqlite", email="me@sync.test", cred="pw-1")
        self.token = sign_in("me@sync.test", "pw-1")["access_token"]

    def tearDown(self):
        self.eng.stop()
        self.fake.stop()
        shutil.rmtree(self.cert_dir, ignore_errors=True)
        super().tearDown()

    def call(self, method, path, body=None, expect=200):
        status, _, data = request(method, path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data) if data else None

    def insert(self, type_, body):
        return self.call("POST", f"/api/wallets/InsertObject/{type_}", body)

    def coin(self, name, symbol):
        meta = self.insert(4, {"Name": name, "C1": name, "Typ": 4})
        return self.insert(5, {"MetasymbolId": meta, "Name": symbol})

    def keys(self, changes):
        self.call("PUT", "/api/settings", {"Changes": changes})

    def portfolio(self):
        return self.call("GET", f"{BASE}GetAllPortfolio?showRetired=false")

    def sync(self, expect=200):
        return self.call("POST", f"{BASE}SynchronizePortfolioVolume", {}, expect)

    def test_balances_become_exchange_coins(self):
        btc = self.coin("BTC", "BTCUSD")
        eth = self.coin("ETH", "ETHUSDT")
        usdt = self.coin("USDT", "USDT")
        sol = self.coin("SOL", "SOLUSDT")
        by_hand = self.insert(26, {"SymbolId": btc, "CurrentVolume": "2"})
        gone = self.insert(26, {"Type": 1, "SymbolId": sol, "CurrentVolume": "7", "TargetPercent": "5"})
        self.insert(12, {"Symbol": "ETHUSD", "C1": "ETH", "C2": "USD", "Ratebid": "2999"})
        self.fake.state.accounts.append(
            {"id": "a4", "currency": "ETH", "type": "trade", "balance": "0.25", "available": "0", "holds": "0.25"})
        self.fake.state.accounts.append(
            {"id": "a5", "currency": "PEPE", "type": "trade", "balance": "1000", "available": "1000", "holds": "0"})
        self.fake.state.tickers = [t for t in self.fake.state.tickers if t["symbol"] != "ETH-USDT"]
        self.keys(self.fake.settings_changes())

        reply = self.sync()
        self.assertEqual((reply["Added"], reply["Updated"], reply["Failed"]), (3, 1, 1))
        self.assertEqual(len(reply["Errors"]), 1)
        self.assertIn("PEPE", reply["Errors"][0])
        # Every sentence carries its code, so the screen can say it in the user's language.
        self.assertEqual((reply["Code"], reply["Params"]), ("portfolio.sync_done", {"synced": "4", "unmatched": "1"}))
        self.assertEqual(reply["ErrorNotes"], [{"Code": "portfolio.sync_unmatched", "Params": {"currency": "PEPE"}}])

        coins = {(c["Type"], c["SymbolId"]): c for c in self.portfolio()}
        self.assertEqual(coins[(0, btc)]["CurrentVolume"], "2", "a coin kept by hand is left alone")
        synced_btc = coins[(1, btc)]
        self.assertEqual((synced_btc["CurrentVolume"], synced_btc["CurrentPrice"], synced_btc["PriceSource"]),
                         ("0.5", "90000", "own"))
        self.assertEqual(synced_btc["CurrentValue"], "45000.00")
        self.assertRegex(synced_btc["LastSync"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        # Main and trade accounts sum up; without a ticker the rates table prices the coin.
        synced_eth = coins[(1, eth)]
        self.assertEqual((synced_eth["CurrentVolume"], synced_eth["PriceSource"], synced_eth["CurrentPrice"]),
                         ("3.25", "rates", "2999"))
        self.assertEqual(coins[(1, usdt)]["CurrentValue"], "1000.25")
        emptied = coins[(1, sol)]
        self.assertEqual((emptied["Id"], emptied["CurrentVolume"], emptied["TargetPercent"]), (gone, "0", "5"))
        self.assertEqual(by_hand, coins[(0, btc)]["Id"])

        # A second run updates the same coins instead of adding more.
        self.fake.state.accounts[0]["balance"] = "0.75"
        again = self.sync()
        self.assertEqual((again["Added"], again["Updated"]), (0, 4))
        coins = [c for c in self.portfolio() if c["Type"] == 1]
        self.assertEqual(len(coins), 4)
        self.assertEqual(next(c for c in coins if c["SymbolId"] == btc)["CurrentVolume"], "0.75")

    def test_coins_sharing_a_symbol_count_the_holding_once(self):
        btc = self.coin("BTC", "BTC-USDT")
        oldest = self.insert(26, {"Type": 1, "SymbolId": btc, "CurrentVolume": "1", "TargetPercent": "40"})
        second = self.insert(26, {"Type": 1, "SymbolId": btc, "CurrentVolume": "2"})
        self.keys(self.fake.settings_changes())

        reply = self.sync()
        self.assertEqual((reply["Added"], reply["Updated"]), (0, 2))
        coins = {c["Id"]: c for c in self.portfolio()}
        self.assertEqual((coins[oldest]["CurrentVolume"], coins[oldest]["TargetPercent"]), ("0.5", "40"))
        self.assertEqual(coins[second]["CurrentVolume"], "0")
        self.assertTrue(coins[second]["LastSync"], "the emptied coin is stamped as synchronised too")

    def test_without_keys_or_connection_nothing_changes(self):
        sol = self.coin("SOL", "SOLUSDT")
        self.insert(26, {"Type": 1, "SymbolId": sol, "CurrentVolume": "7"})
        problem = self.sync(expect=503)
        self.assertEqual(problem["code"], "exchange.not_configured")
        self.assertEqual(self.fake.state.requests, [])

        changes = self.fake.settings_changes()
        changes[0]["Value"] = "https://127.0.0.1:1"  # nothing listens there
        self.keys(changes)
        problem = self.sync(expect=503)
        self.assertIn("could not be reached", problem["detail"])
        self.assertEqual([c["CurrentVolume"] for c in self.portfolio()], ["7"])

        # The exchange refusing the keys is its own message, and still nothing is written.
        changes = self.fake.settings_changes()
        changes[3]["Value"] = "wrong secret"
        self.keys(changes)
        problem = self.sync(expect=502)
        self.assertEqual(problem["code"], "exchange.rejected")
        self.assertEqual([c["CurrentVolume"] for c in self.portfolio()], ["7"])


if __name__ == "__main__":
    unittest.main()
