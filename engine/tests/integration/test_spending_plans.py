"""Planning money ahead over the real endpoints on a real vault: the month-by-month report with
its exact sums, the budget limits for every month and for one month, and a monthly bill turning
into its occurrences."""
import datetime
import sqlite3
import unittest

from engine_harness import EngineTestCase, get_json, post_json, sign_in
from test_spending import CHECKING_EUR, CHECKING_USD, q, seed_reference_records

EMAIL = "plans@ledger.test"
TODAY = datetime.date.today()



def month_text(day):
    return day.strftime("%Y-%m")


class Plans(EngineTestCase):
    def setUp(self):
        super().setUp()
        with self.engine():
            self.create_vault("plans.sqlite", email=EMAIL)
        seed_reference_records(
            self.vault_path("plans.sqlite"),
            wallets=[(1, "Home")],
            accounts=[(CHECKING_USD, 1, "Checking", 1, 0), (CHECKING_EUR, 1, "Euro", 2, 0)],
            rates=[("EUR", "USD", "1.08", "1.10", "2020-01-01 00:00:00")])
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]

    def get(self, path, params=None, expect=200):
        return get_json("/api/spending" + path + q(params), token=self.token, expect=expect)

    def post(self, path, body=None, expect=200):
        return post_json("/api/spending" + path, body, token=self.token, expect=expect)

    def category(self, key):
        return next(c["Id"] for c in self.get("/categories", {"includeArchived": "true"}) if c["SystemKey"] == key)

    def book(self, day, amount, kind=1, key="groceries", account=CHECKING_USD):
        body = {"Kind": kind, "AccountId": account, "Amount": amount, "OccurredOn": day.isoformat(),
                "CategoryId": self.category(key) if key else None}
        return self.post("/transactions", body)["Id"]

    def table_counts(self):
        with sqlite3.connect(self.vault_path("plans.sqlite")) as db:
            return [db.execute(f"SELECT COUNT(*) FROM {t}").fetchone()[0]
                    for t in ("spending_txn", "spending_budget", "spending_recurring")]

    def test_the_report_sums_each_month_exactly_and_leaves_out_voided_bookings(self):
        jan = datetime.date(2024, 1, 10)
        mar = datetime.date(2024, 3, 5)
        self.book(jan, "3000", kind=2, key="salary")
        self.book(jan, "0.1")
        self.book(jan, "0.2")
        self.book(mar, "100", account=CHECKING_EUR)  # 109 USD at the mid rate
        self.book(mar, "10", key=None)
        voided = self.book(mar, "500")
        self.post(f"/transactions/{voided}/void")

        report = self.get("/reports/trends", {"from": "2024-01", "to": "2024-04"})
        self.assertEqual([(m["Month"], m["Income"], m["Expense"], m["SavingsRate"]) for m in report["Months"]],
                         [("2024-01", "3000.00", "0.30", 100.0), ("2024-02", "0.00", "0.00", None),
                          ("2024-03", "0.00", "119.00", None), ("2024-04", "0.00", "0.00", None)])
        rows = {(c["Kind"], c["SystemKey"]): c for c in report["Categories"]}
        self.assertEqual(rows[(1, "groceries")]["Amounts"], ["0.30", "0.00", "109.00", "0.00"])
        self.assertEqual(rows[(1, None)]["CategoryId"], None)
        self.assertEqual(rows[(1, None)]["Amounts"], ["0.00", "0.00", "10.00", "0.00"])
        self.assertEqual(rows[(2, "salary")]["Amounts"], ["3000.00", "0.00", "0.00", "0.00"])
        self.assertRegex(rows[(1, "groceries")]["Color"], r"^#[0-9a-f]{6}$")

    def test_a_range_without_bookings_has_no_months_and_bad_ranges_are_refused(self):
        self.assertEqual(self.get("/reports/trends", {"from": "2019-01", "to": "2019-12"}),
                         {"Months": [], "Categories": []})
        cases = [({"from": "2024-05", "to": "2024-01"}, "The first month is after the last month."),
                 ({"from": "2000-01", "to": "2024-01"}, "Choose at most 240 months."),
                 ({"from": "2024-13", "to": "2024-12"}, "Choose a month"),
                 ({"to": "2024-12"}, "Choose a month")]
        for params, sentence in cases:
            with self.subTest(params=params):
                self.assertEqual(self.get("/reports/trends", params, expect=400)["detail"], sentence)

    def test_a_default_limit_applies_to_every_month_without_its_own(self):
        fuel = self.category("fuel")
        rows = self.post("/budgets", {"CategoryId": fuel, "Month": None, "Limit": "50"})
        self.assertTrue(next(r for r in rows if r["CategoryId"] == fuel)["IsDefault"])
        self.post("/budgets", {"CategoryId": fuel, "Month": "2031-03", "Limit": "80"})

        def row(month):
            return next(r for r in self.get("/budgets", {"month": month}) if r["CategoryId"] == fuel)
        self.assertEqual((row("2031-02")["Limit"], row("2031-02")["IsDefault"]), ("50.00", True))
        self.assertEqual((row("2031-03")["Limit"], row("2031-03")["IsDefault"]), ("80.00", False))
        # Clearing the default keeps the month's own limit.
        self.post("/budgets", {"CategoryId": fuel, "Month": None, "Limit": None})
        self.assertEqual(row("2031-02")["Limit"], None)
        self.assertEqual(row("2031-03")["Limit"], "80.00")
        # Copying into the next month takes the month's own limits.
        copied = self.post("/budgets/copy-last?month=2031-04")
        self.assertEqual(next(r for r in copied if r["CategoryId"] == fuel)["Limit"], "80.00")

    def test_spending_shows_in_the_budget_row_and_a_refused_limit_writes_nothing(self):
        groceries = self.category("groceries")
        month = month_text(TODAY)
        self.post("/budgets", {"CategoryId": groceries, "Month": month, "Limit": "200"})
        self.book(TODAY, "170")
        row = next(r for r in self.get("/budgets", {"month": month}) if r["CategoryId"] == groceries)
        self.assertEqual((row["Spent"], row["Percent"]), ("170.00", 85.0))
        before = self.table_counts()
        for limit in ("-1", "0", "abc"):
            with self.subTest(limit=limit):
                self.post("/budgets", {"CategoryId": groceries, "Month": month, "Limit": limit}, expect=400)
        self.assertEqual(self.table_counts(), before)

    def test_a_monthly_bill_due_today_waits_as_pending_and_moves_to_its_next_date(self):
        self.post("/recurring", {"Kind": 1, "AccountId": CHECKING_USD, "Amount": 19.99, "Payee": "Cloud",
                                 "Frequency": 3, "Interval": 1, "StartOn": TODAY.isoformat(),
                                 "RemindDaysBefore": 3, "AutoPost": False, "Active": True})
        item = self.get("/recurring")[0]
        self.assertEqual(item["Amount"], "19.99")
        pending = self.get("/transactions", {"status": 2})["Items"]
        self.assertEqual([(t["Payee"], t["OccurredOn"], t["Amount"]) for t in pending],
                         [("Cloud", TODAY.isoformat(), "19.99")])
        self.assertGreater(item["NextDueOn"], TODAY.isoformat())
        # A pending occurrence is no spending yet.
        report = self.get("/reports/trends", {"from": month_text(TODAY), "to": month_text(TODAY)})
        self.assertEqual(report["Months"], [])

    def test_an_end_before_the_start_is_refused_and_nothing_is_written(self):
        before = self.table_counts()
        refused = self.post("/recurring", {"Kind": 1, "AccountId": CHECKING_USD, "Amount": "5", "Payee": "Gym",
                                           "Frequency": 3, "StartOn": "2030-05-05", "EndOn": "2030-05-01"},
                            expect=400)
        self.assertEqual(refused["detail"], "The end date is before the start date")
        self.assertEqual(self.table_counts(), before)


if __name__ == "__main__":
    unittest.main()
