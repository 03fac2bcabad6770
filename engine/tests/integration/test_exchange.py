"""The crypto exchange endpoints over real HTTP against a local HTTPS stand-in of the exchange that
checks every signature: offline answers without keys or connection, positions and balances, reduce
and cancel actions, a lost placement answer that is looked up instead of sent twice, rate-limit
answers and clock skew. The engine trusts the stand-in's private CA only through the CA-file
variable, never by turning certificate checks off."""
import json
import os
import shutil
import tempfile
import unittest

from engine_harness import EngineTestCase, get_json, request, sign_in
from fake_kucoin import FakeKucoin


def put_settings(changes, token):
    status, _, data = request("PUT", "/api/settings", body={"Changes": changes}, token=token)
    assert status == 200, (status, data)


def post(path, token):
    status, _, data = request("POST", path, token=token)
    return status, json.loads(data)


class Exchange(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.cert_dir = tempfile.mkdtemp(prefix="brevant-fake-exchange-")
        self.fake = FakeKucoin(self.cert_dir).start()

    def tearDown(self):
        self.fake.stop()
        shutil.rmtree(self.cert_dir, ignore_errors=True)
        super().tearDown()

    def open_vault(self):
        self.create_vault("x.sqlite", email="me@x.test", cred="pw-1")
        return sign_in("me@x.test", "pw-1")["access_token"]

    def trusted(self):
        return self.engine(env={"BREVANT_EXCHANGE_CA_FILE": self.fake.ca_file})

    def test_offline_without_keys_or_connection(self):
        with self.trusted():
            token = self.open_vault()
            health = get_json("/api/crypto/CryptoExchangeHealth", token=token)
            self.assertEqual(health["status"], "offline")
            self.assertEqual(health["error"], "KuCoin API keys are not set in Settings.")
            status, _, body = request("GET", "/api/crypto/multi/LoadPositions", token=token)
            self.assertEqual(status, 503)
            self.assertEqual(json.loads(body)["code"], "exchange.not_configured")
            status, _, _ = request("POST", "/api/crypto/ReducePosition?symbol=XBTUSDTM&currentQuantity=2&parts=2",
                                   token=token)
            self.assertEqual(status, 503)
            self.assertEqual(request("GET", "/api/crypto/CryptoExchangeHealth")[0], 401)
            self.assertEqual(self.fake.state.requests, [], "nothing is sent without keys")
            # Public market data needs no keys, only the addresses.
            put_settings(self.fake.settings_changes()[:2], token)
            found = get_json("/api/crypto/KuCoinInstruments?baseAsset=btc", token=token)
            self.assertEqual([i["Symbol"] for i in found["Spot"]], ["BTC-USDT"])
            self.assertEqual(found["Spot"][0]["BaseIncrement"], "0.00001")
            self.assertEqual([(i["Symbol"], i["LotSize"], i["Multiplier"]) for i in found["Futures"]],
                             [("XBTUSDTM", "1", "0.001")])
            self.assertEqual(request("GET", "/api/crypto/KuCoinInstruments?baseAsset=../x", token=token)[0], 400)

            changes = self.fake.settings_changes()
            changes[0]["Value"] = "https://127.0.0.1:1"  # nothing listens there
            put_settings(changes, token)
            status, _, body = request("GET", "/api/crypto/multi/LoadBalances", token=token)
            self.assertEqual(status, 503)
            self.assertIn("could not be reached", json.loads(body)["detail"])

    def test_certificate_checks_stay_on(self):
        with self.engine():
            token = self.open_vault()
            put_settings(self.fake.settings_changes(), token)
            health = get_json("/api/crypto/CryptoExchangeHealth", token=token)
            self.assertEqual(health["status"], "offline")
            self.assertIn("could not be reached", health["error"])
            self.assertEqual(self.fake.state.count("spot", "GET", "/api/v1/accounts"), 0)

    def test_positions_balances_and_actions(self):
        with self.trusted() as engine:
            token = self.open_vault()
            put_settings(self.fake.settings_changes(), token)
            self.assertEqual(get_json("/api/crypto/CryptoExchangeHealth", token=token)["status"], "online")

            rows = get_json("/api/crypto/multi/LoadPositions", token=token)["KuCoin"]
            by_symbol = {(r["Symbol"], r["Role"]): r for r in rows}
            self.assertEqual(sorted(by_symbol), [
                ("BTC", "RegularTrail"), ("BTC-USDT", "PendingStopMarket"), ("ETH", "RegularTrail"),
                ("ETH-USDT", "PendingLimit"),
                ("USDT", "RegularTrail"), ("XBTUSDTM", "PendingLimit"), ("XBTUSDTM", "RegularTrail")])
            self.assertEqual(by_symbol[("XBTUSDTM", "RegularTrail")]["Value"], "10")
            self.assertEqual(by_symbol[("ETH-USDT", "PendingLimit")]["Comment"], "s-order-1")
            futures = get_json("/api/crypto/multi/LoadPositions?kind=futures", token=token)["KuCoin"]
            self.assertEqual([(r["Symbol"], r["OrderType"]) for r in futures],
                             [("XBTUSDTM", "BUY"), ("XBTUSDTM", "SELL_LIMIT")])
            self.assertEqual(request("GET", "/api/crypto/multi/LoadPositions?kind=x", token=token)[0], 400)

            stats = get_json("/api/crypto/multi/LoadBalances", token=token)["KuCoin"]
            self.assertEqual((stats["BalanceBitcoin"], stats["BalanceAltcoins"], stats["BalanceStable"]),
                             ("45000.00", "9001.50", "1250.75"))
            self.assertEqual(stats["TodayBalanceReal"], "55252.25")

            # Reduce the futures position by half: a reduce-only market sell of 5 lots.
            status, answer = post("/api/crypto/ReducePosition?symbol=XBTUSDTM&currentQuantity=10"
                                  "&isCrossMargin=true&leverage=3&parts=2", token)
            self.assertEqual(status, 200, answer)
            self.assertTrue(answer["Success"], answer)
            order = next(o for o in self.fake.state.placed.values() if o["kind"] == "futures")
            self.assertEqual((order["side"], order["size"], order["reduceOnly"], order["marginMode"]),
                             ("sell", 5, True, "CROSS"))

            # A third of the bitcoin holding, rounded down to the increment.
            status, answer = post("/api/crypto/ReduceSpotPosition?asset=BTC&currentQuantity=0.5&parts=3", token)
            self.assertTrue(answer["Success"], answer)
            order = next(o for o in self.fake.state.placed.values() if o["kind"] == "spot")
            self.assertEqual((order["symbol"], order["side"], order["size"]), ("BTC-USDT", "sell", "0.16666"))

            status, answer = post("/api/crypto/ReduceSpotPosition?asset=ETH&currentQuantity=0.002&parts=3", token)
            self.assertEqual(status, 400)
            self.assertEqual(answer["code"], "exchange.below_minimum")

            self.assertEqual(by_symbol[("BTC-USDT", "PendingStopMarket")]["OrderType"], "SELL_STOP")

            # Cancel: a spot order, a spot stop, then a futures one, then one that is gone.
            self.assertTrue(post("/api/crypto/CloseLimitOrder?orderId=s-order-1", token)[1]["Success"])
            self.assertTrue(post("/api/crypto/CloseLimitOrder?orderId=s-stop-1", token)[1]["Success"])
            self.assertEqual(self.fake.state.spot_stop_orders, {})
            self.assertTrue(post("/api/crypto/CloseLimitOrder?orderId=f-order-1", token)[1]["Success"])
            status, answer = post("/api/crypto/CloseLimitOrder?orderId=f-order-1", token)
            self.assertEqual((status, answer["Success"]), (200, False))
            self.assertEqual(answer["Message"], "The order cannot be canceled")
            self.assertEqual(post("/api/crypto/CloseLimitOrder", token)[0], 400)

            for line in engine.lines:
                for secret in ("fake-secret-1", "fake-pass-1", "fake-key-1"):
                    self.assertNotIn(secret, line)

    def test_new_orders_are_checked_and_sized_and_moves_cancel_and_replace(self):
        with self.trusted():
            token = self.open_vault()
            put_settings(self.fake.settings_changes(), token)

            def place(body):
                status, _, data = request("POST", "/api/crypto/PlaceOrder", body=body, token=token)
                return status, json.loads(data)

            order = {"Market": "Futures", "Symbol": " xbtusdtm ", "Side": "buy", "Kind": "limit", "Price": 89000.55,
                     "Quantity": "0.0057", "StopLoss": 85000, "TakeProfit": 95000, "Leverage": 3, "CrossMargin": False}
            status, answer = place(order)
            self.assertEqual(status, 200, answer)
            self.assertTrue(answer["Success"], answer)
            sent = next(o for o in self.fake.state.placed.values() if o["kind"] == "futures-tpsl")
            self.assertEqual((sent["symbol"], sent["size"], sent["price"], sent["leverage"], sent["marginMode"]),
                             ("XBTUSDTM", 5, "89000.5", "3", "ISOLATED"))
            self.assertEqual((sent["triggerStopUpPrice"], sent["triggerStopDownPrice"]), ("95000", "85000"))

            refusals = [
                (dict(order, Side="hold"), "exchange.bad_side"),
                (dict(order, Kind="iceberg"), "exchange.bad_order_kind"),
                (dict(order, Quantity=0), "exchange.volume_zero"),
                (dict(order, Price=None), "exchange.price_zero"),
                (dict(order, StopLoss=91000), "exchange.sl_below"),
                (dict(order, TakeProfit=None), "exchange.sl_tp_pair"),
                (dict(order, Leverage=500), "exchange.leverage_range"),
                (dict(order, Price=91000), "exchange.buy_limit_side"),
                (dict(order, Quantity="0.0004"), "exchange.volume_below_contract"),
                (dict(order, Market="Spot", Symbol="ETH-USDT", Kind="stop", Price=2000, Side="buy",
                      StopLoss=None, TakeProfit=None), "exchange.buy_stop_side"),
                (dict(order, Market="Spot", Symbol="ETH-USDT", Kind="market", Quantity="0.0005",
                      StopLoss=None, TakeProfit=None), "exchange.volume_below_minimum"),
            ]
            for body, code in refusals:
                status, answer = place(body)
                self.assertEqual((status, answer.get("code")), (400, code), body)
            self.assertEqual(len(self.fake.state.placed), 1, "a refused order is never sent")

            status, answer = place(dict(order, Market="spot", Symbol="BTC-USDT", Kind="stop", Side="sell",
                                        Price="85000.07", Quantity="0.123456", StopLoss=None, TakeProfit=None))
            self.assertTrue(answer["Success"], answer)
            stop = next(o for o in self.fake.state.placed.values() if o["kind"] == "spot-stop")
            self.assertEqual((stop["stop"], stop["stopPrice"], stop["size"]), ("loss", "85000", "0.12345"))

            # Moving a futures order: cancelled, then placed again for what is left at the new price.
            status, answer = post("/api/crypto/ModifyOrderPrice?orderId=f-order-1&newPrice=98000", token)
            self.assertTrue(answer["Success"], answer)
            self.assertNotIn("f-order-1", self.fake.state.futures_orders)
            moved = [o for o in self.fake.state.placed.values() if o.get("price") == "98000"]
            self.assertEqual([(o["side"], o["size"], o["kind"]) for o in moved], [("sell", 3, "futures")])
            status, answer = post("/api/crypto/ModifyOrderPrice?orderId=s-order-1&newPrice=2400.5", token)
            self.assertTrue(answer["Success"], answer)
            moved = next(o for o in self.fake.state.placed.values() if o.get("price") == "2400.5")
            self.assertEqual((moved["symbol"], moved["size"], moved["kind"]), ("ETH-USDT", "0.4", "spot"))
            status, answer = post("/api/crypto/ModifyOrderPrice?orderId=s-stop-1&newPrice=79000", token)
            self.assertTrue(answer["Success"], answer)
            moved = next(o for o in self.fake.state.placed.values() if o.get("stopPrice") == "79000")
            self.assertEqual((moved["kind"], moved["stop"], moved["size"]), ("spot-stop", "loss", "0.1"))
            self.assertNotIn("s-stop-1", self.fake.state.spot_stop_orders)
            status, answer = post("/api/crypto/ModifyOrderPrice?orderId=gone&newPrice=1", token)
            self.assertEqual((status, answer["Success"]), (200, False))
            self.assertEqual(post("/api/crypto/ModifyOrderPrice?orderId=x&newPrice=-1", token)[0], 400)

    def test_lost_placement_answer_is_looked_up_not_resent(self):
        with self.trusted():
            token = self.open_vault()
            put_settings(self.fake.settings_changes(), token)
            self.fake.state.drop_next_order = True
            status, answer = post("/api/crypto/ReducePosition?symbol=XBTUSDTM&currentQuantity=-9&parts=3", token)
            self.assertEqual(status, 200, answer)
            self.assertTrue(answer["Success"], answer)
            self.assertTrue(answer["ConfirmedByLookup"])
            self.assertEqual(self.fake.state.count("futures", "POST", "/api/v1/orders"), 1)
            self.assertEqual(self.fake.state.count("futures", "GET", "/api/v1/orders/byClientOid"), 1)
            self.assertEqual(len(self.fake.state.placed), 1)
            self.assertEqual(next(iter(self.fake.state.placed.values()))["side"], "buy")

            # A gateway error after the order was taken is no proof it failed either.
            self.fake.state.gateway_error_next_order = True
            status, answer = post("/api/crypto/ReduceSpotPosition?asset=ETH&currentQuantity=3&parts=2", token)
            self.assertTrue(answer["Success"], answer)
            self.assertTrue(answer["ConfirmedByLookup"])
            self.assertEqual(self.fake.state.count("spot", "POST", "/api/v1/orders"), 1)

    def test_rate_limit_answer_and_clock_skew(self):
        with self.trusted():
            token = self.open_vault()
            put_settings(self.fake.settings_changes(), token)
            self.fake.state.skew_ms = 60_000  # the exchange's clock runs a minute ahead
            self.assertEqual(get_json("/api/crypto/CryptoExchangeHealth", token=token)["status"], "online")

            self.fake.state.skew_ms = -30_000  # and then jumps back: the next signature is refused once
            self.fake.state.rate_limit_next.add(("futures", "/api/v1/positions"))
            rows = get_json("/api/crypto/multi/LoadPositions?kind=futures", token=token)["KuCoin"]
            self.assertEqual(rows[0]["Symbol"], "XBTUSDTM")
            # 429, then the refused timestamp, then the answer.
            self.assertEqual(self.fake.state.count("futures", "GET", "/api/v1/positions"), 3)
            self.assertGreaterEqual(self.fake.state.count("spot", "GET", "/api/v1/timestamp"), 2)


if __name__ == "__main__":
    unittest.main()
