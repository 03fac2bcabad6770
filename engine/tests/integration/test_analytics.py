"""The performance and capital series of the analytics screens, computed from the account states of
a real vault and streamed over a real hub connection."""
import json
import unittest

from engine_harness import EngineTestCase, WebSocket, request, sign_in


def call(method, path, body=None, token=None):
    status, _, data = request(method, path, body=body, token=token)
    return status, (json.loads(data) if data else None)


class AnalyticsSeries(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.eng = self.engine().start().wait_ready()
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        self.token = sign_in("me@home.test", "pw-1")["access_token"]
        self.ws = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(self.ws.close)

    def tearDown(self):
        self.eng.stop()
        super().tearDown()

    def insert(self, type_, body):
        status, answer = call("POST", f"/api/wallets/InsertObject/{type_}", body, self.token)
        self.assertEqual(status, 200, answer)
        return answer

    def state(self, account, date, balance):
        status, answer = call("PUT", "/api/wallets/Put",
                              {"AccountId": account, "Balance": balance, "Date": date}, self.token)
        self.assertEqual(status, 200, answer)

    def stream(self, frame):
        """Every frame the engine sends back for one request, up to and including its end."""
        self.ws.send_json({"From": "me@home.test", "Key": "analytics-test", **frame})
        frames = []

        def until_end(f):
            if f["Type"] in (7, 8, 9, 10):
                self.assertEqual(f["Key"], "analytics-test")
                frames.append(f)
            return f["Type"] == 9

        self.ws.recv_json_until(until_end)
        return frames

    def accounts(self):
        home = self.insert(10, {"Name": "Home"})
        trading = self.insert(1, {"WalletId": home, "CurrencyId": 1, "Typ": 1})
        crypto = self.insert(1, {"WalletId": home, "CurrencyId": 1, "Typ": 3})
        checking = self.insert(1, {"WalletId": home, "CurrencyId": 2, "Typ": 0})  # EUR
        pounds = self.insert(1, {"WalletId": home, "CurrencyId": 3, "Typ": 0})  # no GBP rate
        self.insert(12, {"Symbol": "EURUSD", "C1": "EUR", "C2": "USD", "Ratebid": "1.1", "Rateask": "1.1"})
        self.state(trading, "2025-02-27T21:00:00Z", "1000")
        self.state(crypto, "2025-02-27T21:00:00Z", "500.10")
        self.state(checking, "2025-02-27T21:00:00Z", "100")
        self.state(pounds, "2025-02-27T21:00:00Z", "999")
        self.state(trading, "2025-03-01T21:00:00Z", "1012.35")
        self.state(crypto, "2025-03-03T21:00:00Z", "450.10")
        self.state(checking, "2025-03-03T09:00:00Z", "90")
        self.state(checking, "2025-03-03T18:00:00Z", "80")  # 20 EUR less: -22.00 USD
        return trading, crypto, checking

    def test_the_month_streams_a_point_per_day_between_its_start_and_end(self):
        self.accounts()
        frames = self.stream({"Type": 7, "Message": "2:2025"})
        self.assertEqual(frames[0], {**frames[0], "Type": 7, "Message": "2:2025"})
        self.assertEqual((frames[-1]["Type"], frames[-1]["Message"]), (9, ""))
        points = [json.loads(f["Message"]) for f in frames if f["Type"] == 8]
        self.assertEqual([p["X"] for p in points], list(range(1, 32)))
        first, third = points[0], points[2]
        self.assertEqual((first["TradingChange"], first["TradingValue"]), ("12.35", "1012.35"))
        self.assertEqual((third["CryptoChange"], third["CryptoValue"]), ("-50.00", "450.10"))
        self.assertEqual(third["CheckingChange"], "-22.00")
        self.assertEqual(points[10]["TradingChange"], "0.00")

    def test_the_year_arrives_as_one_array_then_the_end(self):
        self.accounts()
        frames = self.stream({"Type": 10, "Message": json.dumps(
            {"WalletId": 0, "from": "2025-01-02T00:00:00Z", "to": "2025-12-31T00:00:00Z"})})
        self.assertEqual([f["Type"] for f in frames], [10, 9])
        points = json.loads(frames[0]["Message"])
        self.assertEqual(points[0], {"Date": "2025-02-27", "Balance": "1610.10"})
        self.assertEqual(points[-1]["Date"], "2025-12-31")
        self.assertEqual(len(points), 308)
        by_day = {p["Date"]: p["Balance"] for p in points}
        self.assertEqual(by_day["2025-03-03"], "1550.45")  # 1012.35 + 450.10 + 80 × 1.1

    def test_a_wallet_of_its_own_and_refused_requests(self):
        self.accounts()
        other = self.insert(10, {"Name": "Other"})
        self.state(self.insert(1, {"WalletId": other, "CurrencyId": 1, "Typ": 0}),
                   "2025-06-01T12:00:00Z", "7")
        frames = self.stream({"Type": 10, "Message": json.dumps(
            {"WalletId": other, "from": "2025-01-02", "to": "2025-06-02"})})
        self.assertEqual(json.loads(frames[0]["Message"]),
                         [{"Date": "2025-06-01", "Balance": "7.00"}, {"Date": "2025-06-02", "Balance": "7.00"}])
        for frame, reason in [
            ({"Type": 7, "Message": "12:2025"},
             "The month must be given as its number from 0 to 11, a colon and the year."),
            ({"Type": 10, "Message": "{}"}, "The capital request needs the dates from and to."),
        ]:
            frames = self.stream(frame)
            self.assertEqual([f["Type"] for f in frames], [frame["Type"], 9])
            self.assertEqual(frames[-1]["Message"], reason)

    def test_a_month_without_states_is_all_zero(self):
        frames = self.stream({"Type": 7, "Message": "0:2024"})
        points = [json.loads(f["Message"]) for f in frames if f["Type"] == 8]
        self.assertEqual(len(points), 31)
        self.assertTrue(all(p["TradingValue"] == "0.00" and p["CheckingChange"] == "0.00" for p in points))


    def test_the_simulation_lists_currencies_and_the_symbols_that_rate_them(self):
        status, currencies = call("GET", "/api/wallets/GetCurrencies", token=self.token)
        self.assertEqual(status, 200)
        self.assertIn({"Id": 2, "Name": "EUR", "Retired": False}, currencies)
        eurusd = self.insert(4, {"Name": "EURUSD", "C1": "EUR", "C2": "USD"})
        usdjpy = self.insert(4, {"Name": "USDJPY", "C1": "USD", "C2": "JPY"})
        eurgbp = self.insert(4, {"Name": "EURGBP", "C1": "EUR", "C2": "GBP"})
        self.insert(5, {"MetaSymbolId": eurusd, "Name": "EURUSD.x"})
        self.insert(5, {"MetaSymbolId": eurgbp, "Name": "EURGBP"})
        self.insert(5, {"MetaSymbolId": usdjpy, "Name": "USDJPY"})
        status, euro = call("GET", "/api/wallets/GetCurrencySymbols?currency=eur", token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual([(s["Name"], s["MetaSymbol"], s["QuotesUsd"], s["Inverted"]) for s in euro],
                         [("EURGBP", "EURGBP", False, False), ("EURUSD.x", "EURUSD", True, False)])
        status, yen = call("GET", "/api/wallets/GetCurrencySymbols?currency=JPY", token=self.token)
        self.assertEqual([(s["Name"], s["QuotesUsd"], s["Inverted"]) for s in yen], [("USDJPY", True, True)])
        status, answer = call("GET", "/api/wallets/GetCurrencySymbols", token=self.token)
        self.assertEqual((status, answer["code"]), (400, "analytics.no_currency"))


if __name__ == "__main__":
    unittest.main()
