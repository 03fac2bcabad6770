"""The household ledger over the real endpoints on a real vault: bookings and their USD base,
transfers between currencies, voiding and the totals, pending occurrences, budget alerts on the
answer and the hub, paging and filters, CSV export, categories, the month overview, and refusals
that write nothing."""
import datetime
import json
import sqlite3
import unittest
import urllib.parse

from engine_harness import EngineTestCase, WebSocket, get_json, post_json, request, sign_in

EMAIL = "home@ledger.test"
TODAY = datetime.date.today()
MONTH = TODAY.strftime("%Y-%m")


def seed_reference_records(vault, wallets, accounts, rates=(), states=()):
    """Writes wallets, accounts, rates and account states into a vault file the engine is not
    holding open."""
    with sqlite3.connect(vault) as db:
        for wid, name in wallets:
            db.execute("INSERT INTO wallet (Id, Name, Shortname) VALUES (?, ?, ?)", (wid, name, name[:2]))
        for aid, wid, desc, currency_id, typ in accounts:
            db.execute("INSERT INTO account (Id, WalletId, Description, CurrencyId, Typ) VALUES (?, ?, ?, ?, ?)",
                       (aid, wid, desc, currency_id, typ))
        for c1, c2, bid, ask, updated in rates:
            db.execute("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES (?, ?, ?, ?, ?, ?)",
                       (c1 + c2, c1, c2, bid, ask, updated))
        for aid, date, balance in states:
            db.execute("INSERT INTO account_state (AccountId, Date, Balance) VALUES (?, ?, ?)", (aid, date, balance))


CHECKING_USD, CHECKING_EUR, STABLE, TRADING, CHECKING_GBP = 1, 2, 3, 4, 5


def q(params):
    return "?" + urllib.parse.urlencode(params) if params else ""


class Ledger(EngineTestCase):
    def open_ledger(self, states=()):
        """A vault with one wallet of five accounts and an EUR rate; returns the running engine
        and a token."""
        with self.engine():
            self.create_vault("home.sqlite", email=EMAIL)
        seed_reference_records(
            self.vault_path("home.sqlite"),
            wallets=[(1, "Home")],
            accounts=[(CHECKING_USD, 1, "Checking", 1, 0), (CHECKING_EUR, 1, "Euro", 2, 0),
                      (STABLE, 1, "Stable", 1, 2), (TRADING, 1, "Broker", 1, 1),
                      (CHECKING_GBP, 1, "Pounds", 3, 0)],
            rates=[("EUR", "USD", "1.08", "1.10", "2020-01-01 00:00:00"),
                   ("USD", "EUR", "0.5", "0.5", "2099-01-01 00:00:00")],
            states=states)
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]
        return engine

    def get(self, path, params=None, expect=200):
        return get_json("/api/spending" + path + q(params), token=self.token, expect=expect)

    def post(self, path, body=None, expect=200):
        return post_json("/api/spending" + path, body, token=self.token, expect=expect)

    def put(self, path, body, expect=200):
        status, _, data = request("PUT", "/api/spending" + path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data)

    def category(self, key):
        return next(c["Id"] for c in self.get("/categories", {"includeArchived": "true"}) if c["SystemKey"] == key)

    def book(self, **fields):
        body = {"Kind": 1, "AccountId": CHECKING_USD, "Amount": "10", "OccurredOn": TODAY.isoformat()}
        body.update(fields)
        return self.post("/transactions", body)

    def count(self):
        return self.get("/transactions", {"includeVoided": "true"})["Total"]

    def test_accounts_are_the_manual_checking_and_stablecoin_ones(self):
        self.open_ledger()
        accounts = self.get("/accounts")
        self.assertEqual(sorted(a["Id"] for a in accounts), [CHECKING_USD, CHECKING_EUR, STABLE, CHECKING_GBP])
        euro = next(a for a in accounts if a["Id"] == CHECKING_EUR)
        self.assertEqual((euro["Name"], euro["WalletName"], euro["Currency"], euro["CurrencyId"]),
                         ("Euro", "Home", "EUR", 2))

    def test_a_booking_carries_its_usd_base_from_the_rate_of_its_day(self):
        self.open_ledger()
        groceries = self.category("groceries")
        # Mid of 1.08 and 1.10 is 1.09; 12.35 × 1.09 = 13.4615. The USD/EUR quote dated later is
        # not used while one on or before the day exists.
        made = self.book(AccountId=CHECKING_EUR, Amount="12.35", CategoryId=groceries, Payee="  Market ")
        self.assertEqual(made["Alerts"], [])
        item = self.get("/transactions")["Items"][0]
        self.assertEqual((item["Id"], item["Amount"], item["AmountBase"], item["Payee"], item["Currency"]),
                         (made["Id"], "12.35", "13.4615", "Market", "EUR"))
        self.assertEqual((item["Status"], item["Voided"], item["AccountName"]), (1, False, "Home / Euro"))
        # A JSON number is read as the decimal it was written as.
        self.book(Amount=0.1, OccurredOn="2021-03-04")
        self.assertEqual(self.get("/transactions", {"from": "2021-03-04", "to": "2021-03-04"})["Items"][0]["Amount"],
                         "0.10")

    def test_a_currency_without_a_rate_is_refused_by_name(self):
        self.open_ledger()
        status, _, body = request("POST", "/api/spending/transactions", token=self.token,
                                  body={"Kind": 1, "AccountId": CHECKING_GBP, "Amount": "5", "OccurredOn": "2024-05-01"})
        self.assertEqual(status, 400)
        problem = json.loads(body)
        self.assertIn("GBP", problem["detail"])
        self.assertEqual((problem["code"], problem["params"]), ("spending.no_rate", {"currency": "GBP"}))
        self.assertEqual(self.count(), 0)

    def test_transfers_between_currencies_take_or_derive_the_amount_received(self):
        self.open_ledger()
        given = self.post("/transactions", {"Kind": 3, "AccountId": CHECKING_EUR, "TargetAccountId": CHECKING_USD,
                                            "Amount": "100", "TargetAmount": "107.5", "OccurredOn": "2024-02-01",
                                            "CategoryId": self.category("groceries")})
        derived = self.post("/transactions", {"Kind": 3, "AccountId": CHECKING_EUR, "TargetAccountId": CHECKING_USD,
                                              "Amount": "100", "OccurredOn": "2024-02-02"})
        same = self.post("/transactions", {"Kind": 3, "AccountId": CHECKING_USD, "TargetAccountId": STABLE,
                                           "Amount": "40", "TargetAmount": "39", "OccurredOn": "2024-02-03"})
        items = {i["Id"]: i for i in self.get("/transactions", {"kind": 3})["Items"]}
        self.assertEqual((items[given["Id"]]["TargetAmount"], items[given["Id"]]["AmountBase"],
                          items[given["Id"]]["CategoryId"]), ("107.50", "109.00", None))
        self.assertEqual(items[derived["Id"]]["TargetAmount"], "109.00")
        self.assertEqual(items[same["Id"]]["TargetAmount"], "40.00")  # one currency: what leaves arrives
        # Transfers are neither income nor expense.
        self.assertEqual(self.get("/overview", {"month": "2024-02"})["Expense"], "0.00")

    def test_void_keeps_the_row_and_drops_it_from_the_totals(self):
        self.open_ledger()
        keep = self.book(Amount="30")
        gone = self.book(Amount="20")
        self.book(Kind=2, Amount="100", CategoryId=self.category("salary"))
        self.assertEqual(self.get("/transactions")["Totals"], {"Income": "100.00", "Expense": "50.00", "Net": "50.00"})
        self.post(f"/transactions/{gone['Id']}/void")
        page = self.get("/transactions")
        self.assertEqual((page["Total"], page["Totals"]["Expense"]), (2, "30.00"))
        with_voided = self.get("/transactions", {"includeVoided": "true"})
        self.assertEqual(with_voided["Total"], 3)
        self.assertTrue(next(i for i in with_voided["Items"] if i["Id"] == gone["Id"])["Voided"])
        self.assertEqual(with_voided["Totals"]["Expense"], "30.00")
        self.assertEqual(self.post(f"/transactions/{gone['Id']}/void", expect=409)["code"], "spending.txn_voided")
        self.put(f"/transactions/{gone['Id']}", {"Kind": 1, "AccountId": 1, "Amount": "5", "OccurredOn": "2024-01-01"},
                 expect=409)
        self.assertEqual(self.get("/overview", {"month": MONTH})["Expense"], "30.00")
        self.assertEqual(self.post("/transactions/999/void", expect=404)["code"], "spending.txn_unknown")
        self.assertTrue(keep["Id"])

    def test_an_update_keeps_a_sent_base_and_recomputes_a_missing_one(self):
        self.open_ledger()
        made = self.book(AccountId=CHECKING_EUR, Amount="50", OccurredOn="2024-03-01")
        body = {"Kind": 1, "AccountId": CHECKING_EUR, "Amount": "100", "OccurredOn": "2024-03-01", "AmountBase": "110"}
        self.put(f"/transactions/{made['Id']}", body)
        self.assertEqual(self.get("/transactions")["Items"][0]["AmountBase"], "110.00")
        body["AmountBase"] = None
        self.put(f"/transactions/{made['Id']}", body)
        self.assertEqual(self.get("/transactions")["Items"][0]["AmountBase"], "109.00")

    def test_a_due_recurring_item_waits_as_pending_until_confirmed_or_skipped(self):
        self.open_ledger()
        utilities = self.category("utilities")
        item = {"Kind": 1, "AccountId": CHECKING_USD, "CategoryId": utilities, "Amount": "60", "Payee": "Power",
                "Frequency": 3, "Interval": 1, "StartOn": TODAY.isoformat(), "AutoPost": False, "Active": True}
        self.post("/recurring", item)
        self.post("/recurring", dict(item, Payee="Water", Amount="15"))
        pending = self.get("/transactions", {"status": 2})["Items"]
        self.assertEqual(sorted(p["Payee"] for p in pending), ["Power", "Water"])
        self.assertEqual(self.get("/transactions", {"status": 1})["Total"], 0)  # not in the ledger yet
        recurring = self.get("/recurring")
        self.assertTrue(all(r["NextDueOn"] > TODAY.isoformat() for r in recurring))
        power = next(p for p in pending if p["Payee"] == "Power")
        water = next(p for p in pending if p["Payee"] == "Water")
        self.assertEqual(self.post(f"/transactions/{power['Id']}/confirm")["Alerts"], [])
        self.post(f"/transactions/{water['Id']}/skip")
        booked = self.get("/transactions", {"status": 1})["Items"]
        self.assertEqual([b["Payee"] for b in booked], ["Power"])
        self.assertEqual(self.get("/transactions", {"status": 2})["Total"], 0)
        self.post(f"/transactions/{power['Id']}/confirm", expect=409)
        self.post(f"/transactions/{water['Id']}/skip", expect=409)
        # Saving again does not bring today's occurrences back.
        self.post("/recurring", dict(recurring[0]))
        self.assertEqual(self.get("/transactions", {"status": 2})["Total"], 0)
        upcoming = self.get("/recurring/upcoming", {"days": 40})
        self.assertEqual(len(upcoming), 2)

    def test_an_auto_posted_item_books_itself(self):
        self.open_ledger()
        self.post("/recurring", {"Kind": 1, "AccountId": CHECKING_USD, "Amount": "9.99", "Payee": "Music",
                                 "Frequency": 3, "Interval": 1, "StartOn": TODAY.isoformat(), "AutoPost": True})
        self.assertEqual([i["Payee"] for i in self.get("/transactions", {"status": 1})["Items"]], ["Music"])

    def test_recurring_items_are_checked_and_deleting_keeps_booked_payments(self):
        self.open_ledger()
        base = {"Kind": 1, "AccountId": CHECKING_USD, "Amount": "20", "Payee": "Gym", "Frequency": 3,
                "Interval": 1, "StartOn": TODAY.isoformat(), "AutoPost": False}
        cases = [({"Payee": " "}, "Enter a name"), ({"Amount": "0"}, "Enter an amount greater than zero"),
                 ({"AccountId": TRADING}, "This account cannot take bookings. Only manual checking and stablecoin accounts can."),
                 ({"Interval": 0}, "The interval must be at least 1"), ({"StartOn": "2024-02-31"}, "Choose a date"),
                 ({"StartOn": "2024-05-10", "EndOn": "2024-05-09"}, "The end date is before the start date"),
                 ({"CategoryId": self.category("salary")}, "Choose an expense category.")]
        for change, sentence in cases:
            self.assertEqual(self.post("/recurring", dict(base, **change), expect=400)["detail"], sentence, change)
        self.assertEqual(self.get("/recurring"), [])
        gym = self.post("/recurring", base)["Id"]
        pending = self.get("/transactions", {"status": 2})["Items"][0]
        self.post(f"/transactions/{pending['Id']}/confirm")
        self.post("/recurring", dict(base, Payee="Pool", StartOn=TODAY.isoformat()))
        status, _, _ = request("DELETE", f"/api/spending/recurring/{gym}", token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual([i["Payee"] for i in self.get("/recurring")], ["Pool"])
        self.assertEqual([i["Payee"] for i in self.get("/transactions", {"status": 1})["Items"]], ["Gym"])
        self.assertEqual(request("DELETE", f"/api/spending/recurring/{gym}", token=self.token)[0], 404)

    def test_budget_alerts_at_80_and_100_percent_on_the_answer_and_the_hub(self):
        self.open_ledger()
        groceries = self.category("groceries")
        self.assertEqual(len(self.post("/budgets", {"CategoryId": groceries, "Month": MONTH, "Limit": "100"})) > 0, True)
        hub = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(hub.close)
        self.assertEqual(hub.status, 101)
        self.assertEqual(self.book(Amount="50", CategoryId=groceries)["Alerts"], [])
        warn = self.book(Amount="35", CategoryId=groceries)["Alerts"]
        self.assertEqual([(a["Threshold"], a["Percent"], a["Spent"], a["Limit"], a["SystemKey"], a["Month"])
                          for a in warn], [(80, 85.0, "85.00", "100.00", "groceries", MONTH)])
        frame = hub.recv_json_until(lambda f: f["Type"] == 16)
        self.assertEqual(json.loads(frame["Message"])[0]["Threshold"], 80)
        self.assertEqual(self.book(Amount="5", CategoryId=groceries)["Alerts"], [])  # 90 %: nothing new
        over = self.book(Amount="20", CategoryId=groceries)["Alerts"]
        self.assertEqual([(a["Threshold"], a["Percent"]) for a in over], [(100, 110.0)])
        frame = hub.recv_json_until(lambda f: f["Type"] == 16)
        self.assertEqual(json.loads(frame["Message"])[0]["Threshold"], 100)
        rows = {r["CategoryId"]: r for r in self.get("/budgets", {"month": MONTH})}
        self.assertEqual((rows[groceries]["Spent"], rows[groceries]["Percent"], rows[groceries]["IsDefault"]),
                         ("110.00", 110.0, False))

    def test_budget_limits_default_and_copied(self):
        self.open_ledger()
        fuel = self.category("fuel")
        self.post("/budgets", {"CategoryId": fuel, "Month": None, "Limit": "40"})
        self.assertEqual(next(r for r in self.get("/budgets", {"month": "2030-01"}) if r["CategoryId"] == fuel)["IsDefault"], True)
        self.post("/budgets", {"CategoryId": fuel, "Month": "2030-01", "Limit": "70"})
        self.post("/budgets/copy-last?month=2030-02")
        row = next(r for r in self.get("/budgets", {"month": "2030-02"}) if r["CategoryId"] == fuel)
        self.assertEqual((row["Limit"], row["IsDefault"]), ("70.00", False))
        self.assertEqual(self.post("/budgets", {"CategoryId": fuel, "Month": None, "Limit": "0"}, expect=400)["detail"],
                         "Enter a limit greater than zero")
        self.post("/budgets", {"CategoryId": self.category("salary"), "Limit": "5"}, expect=400)

    def test_paging_and_filters(self):
        self.open_ledger()
        fuel, salary = self.category("fuel"), self.category("salary")
        for day in range(1, 26):
            self.book(Amount=str(day), OccurredOn=f"2024-04-{day:02}", CategoryId=fuel, Payee=f"Station {day}")
        self.book(Kind=2, Amount="1000", OccurredOn="2024-04-15", CategoryId=salary, AccountId=CHECKING_EUR,
                  Payee="Employer", Memo="April 100% paid")
        page = self.get("/transactions", {"from": "2024-04-01", "to": "2024-04-30", "skip": 5, "take": 10})
        self.assertEqual(page["Total"], 26)
        self.assertEqual(len(page["Items"]), 10)
        days = [i["OccurredOn"] for i in page["Items"]]
        self.assertEqual(days, sorted(days, reverse=True))
        self.assertEqual(page["Items"][0]["OccurredOn"], "2024-04-20")
        cases = [({"accountIds": f"{CHECKING_EUR}"}, 1), ({"categoryIds": f"{fuel},{salary}"}, 26),
                 ({"categoryIds": str(salary)}, 1), ({"kind": 2}, 1), ({"text": "station 1"}, 11),
                 ({"text": "100%"}, 1), ({"text": "_"}, 0), ({"from": "2024-04-10", "to": "2024-04-12"}, 3)]
        for params, total in cases:
            self.assertEqual(self.get("/transactions", params)["Total"], total, params)
        for params in [{"from": "2024-13-01"}, {"kind": 4}, {"take": 0}, {"accountIds": "1,x"}]:
            self.assertEqual(request("GET", "/api/spending/transactions" + q(params), token=self.token)[0], 400, params)

    def test_export_quotes_as_rfc_4180(self):
        self.open_ledger()
        self.book(Payee='Bob "the" Baker, Ltd', Memo="line one\nline two", OccurredOn="2024-01-02",
                  CategoryId=self.category("groceries"))
        status, headers, body = request("GET", "/api/spending/export", token=self.token)
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/csv"))
        text = body.decode()
        lines = text.split("\r\n")
        self.assertEqual(lines[0], "Date,Kind,Account,Currency,Amount,Target account,Target currency,Target amount,"
                                   "USD,Category,Payee,Memo,Status,Voided")
        self.assertEqual(text, lines[0] + "\r\n" + '2024-01-02,Expense,Home / Checking,USD,10.00,,,,10.00,Groceries,'
                               '"Bob ""the"" Baker, Ltd","line one\nline two",Booked,No\r\n')

    def test_bad_input_is_refused_with_its_sentence_and_nothing_is_written(self):
        self.open_ledger()
        salary = self.category("salary")
        base = {"Kind": 1, "AccountId": CHECKING_USD, "Amount": "10", "OccurredOn": "2024-01-01"}
        cases = [
            ({"AccountId": 999}, "This account cannot take bookings. Only manual checking and stablecoin accounts can."),
            ({"AccountId": TRADING}, "This account cannot take bookings. Only manual checking and stablecoin accounts can."),
            ({"AccountId": None}, "Choose an account"),
            ({"CategoryId": 999}, "The category does not exist."),
            ({"CategoryId": salary}, "Choose an expense category."),
            ({"Amount": "-5"}, "Enter an amount greater than zero"),
            ({"Amount": 0}, "Enter an amount greater than zero"),
            ({"Amount": "ten"}, "The field Amount must be an amount."),
            ({"Kind": 3, "TargetAccountId": CHECKING_USD}, "Source and target accounts must differ"),
            ({"Kind": 3}, "Choose the target account"),
            ({"Kind": 3, "TargetAccountId": CHECKING_EUR, "TargetAmount": "-1"}, "Enter the amount received"),
            ({"OccurredOn": "2024-02-30"}, "Choose a date"),
            ({"OccurredOn": "01/02/2024"}, "Choose a date"),
            ({"Payee": "x" * 100_000}, "The Payee can be at most 200 characters."),
            ({"Kind": 7}, "Choose the kind of the transaction."),
        ]
        for change, sentence in cases:
            status, _, body = request("POST", "/api/spending/transactions", body=dict(base, **change), token=self.token)
            self.assertEqual((status, json.loads(body)["detail"]), (400, sentence), change)
        status, _, _ = request("POST", "/api/spending/transactions", body="[1, 2", token=self.token)
        self.assertEqual(status, 400)
        self.assertEqual(self.count(), 0)
        made = self.book()
        status, _, _ = request("PUT", f"/api/spending/transactions/{made['Id']}", body=dict(base, Amount="0"),
                               token=self.token)
        self.assertEqual(status, 400)
        self.assertEqual(self.get("/transactions")["Items"][0]["Amount"], "10.00")
        self.assertEqual(request("GET", "/api/spending/transactions")[0], 401)

    def test_system_categories_keep_their_key_through_renames_archive_and_reorder(self):
        self.open_ledger()
        categories = self.get("/categories")
        keys = [c["SystemKey"] for c in categories]
        self.assertEqual(len(keys), 20)
        self.assertEqual(keys[:2], ["groceries", "eating_out"])
        self.assertEqual({c["Kind"] for c in categories if c["SystemKey"] == "salary"}, {2})
        groceries = self.category("groceries")
        self.post("/categories", {"Id": groceries, "Kind": 1, "Name": "Food", "Color": "#112233"})
        renamed = next(c for c in self.get("/categories") if c["Id"] == groceries)
        self.assertEqual((renamed["Name"], renamed["SystemKey"], renamed["Color"]), ("Food", "groceries", "#112233"))
        # A system category may lose its name again; a user one may not be nameless.
        self.post("/categories", {"Id": groceries, "Kind": 1, "Name": "  "})
        self.assertEqual(self.post("/categories", {"Kind": 1, "Name": " "}, expect=400)["detail"], "Enter a name")
        child = self.post("/categories", {"Kind": 2, "ParentId": groceries, "Name": "Bakery"})["Id"]
        self.assertEqual(next(c for c in self.get("/categories") if c["Id"] == child)["Kind"], 1)  # the parent's kind
        self.post(f"/categories/{child}/archive?archived=true")
        self.assertNotIn(child, [c["Id"] for c in self.get("/categories")])
        self.assertIn(child, [c["Id"] for c in self.get("/categories", {"includeArchived": "true"})])
        ids = [c["Id"] for c in self.get("/categories", {"includeArchived": "true"})]
        reordered = self.post("/categories/reorder", list(reversed(ids)))
        self.assertEqual([c["Id"] for c in reordered], list(reversed(ids)))
        self.post("/categories/reorder", ids[1:], expect=400)
        self.post("/categories", {"Kind": 1, "Name": "Bad", "Color": "red"}, expect=400)

    def test_overview_of_a_month_with_the_unexplained_balance_change(self):
        self.open_ledger(states=[(CHECKING_USD, "2024-04-30", "1000"), (CHECKING_USD, "2024-05-31", "1850")])
        salary, fuel = self.category("salary"), self.category("fuel")
        self.book(Kind=2, Amount="1000", OccurredOn="2024-05-01", CategoryId=salary)
        self.book(Amount="120", OccurredOn="2024-05-10", CategoryId=fuel)
        self.book(Amount="80", OccurredOn="2024-05-11")
        self.book(Amount="55", OccurredOn="2024-06-01", CategoryId=fuel)  # another month
        view = self.get("/overview", {"month": "2024-05"})
        self.assertEqual((view["Income"], view["Expense"], view["Net"], view["SavingsRate"]),
                         ("1000.00", "200.00", "800.00", 80.0))
        self.assertEqual([(c["SystemKey"], c["Amount"]) for c in view["ByCategory"]], [("fuel", "120.00"), (None, "80.00")])
        # Balances moved 850, the ledger explains 800.
        self.assertEqual((view["LedgerChange"], view["Unexplained"]), ("800.00", "50.00"))
        self.assertIsNone(self.get("/overview", {"month": "2023-01"})["SavingsRate"])
        self.get("/overview", {"month": "2024-13"}, expect=400)

    def test_suggest_takes_the_latest_category_used_for_the_payee(self):
        self.open_ledger()
        self.book(Payee="Corner Shop", CategoryId=self.category("groceries"), OccurredOn="2024-01-01")
        self.book(Payee="corner shop", CategoryId=self.category("eating_out"), OccurredOn="2024-02-01")
        self.assertEqual(self.get("/suggest", {"payee": " CORNER SHOP "})["CategoryId"], self.category("eating_out"))
        self.assertIsNone(self.get("/suggest", {"payee": "Nobody"})["CategoryId"])


if __name__ == "__main__":
    unittest.main()
