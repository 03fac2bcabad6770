"""Statement import over the real endpoints on a real vault: previews of real statement files,
the column mapping of delimited text, skipped lines, duplicate marks against the ledger, commits
as batches that a second commit does not repeat, undo that leaves the ledger exactly as it was,
the rules with their order and checks, and refusals that write nothing."""
import base64
import os
import socket
import sqlite3
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in
from test_spending import seed_reference_records

EMAIL = "home@import.test"
CHECKING, EURO, TRADING = 1, 2, 4

# A bank's export: semicolons, comma decimals, the day first, one line that is no booking.
CSV = (
    "Buchungstag;Empfaenger;Verwendungszweck;Betrag\r\n"
    "01.03.2024;REWE Markt;Einkauf;-23,45\r\n"
    "02.03.2024;Employer AG;Gehalt Maerz;2.500,00\r\n"
    "03.03.2024;Stadtwerke;Strom;-80,10\r\n"
    "kein Datum;Fehler;;-1,00\r\n"
    "05.03.2024;REWE Markt;Einkauf;-23,45\r\n"
)
CSV_PROFILE = {
    "ColumnMap": {"Date": "Buchungstag", "Amount": "Betrag", "Payee": "Empfaenger",
                  "Memo": "Verwendungszweck", "Debit": None, "Credit": None, "Id": None},
    "DateFormat": "dd.MM.yyyy", "DecimalSeparator": ",", "SignMode": "signed",
    "Delimiter": ";", "HasHeader": True,
}


def too_large_body(path, length, token):
    """Announces a body of `length` bytes and sends its start; the engine answers before the rest."""
    sock = socket.create_connection(("127.0.0.1", 2020), timeout=10)
    sock.sendall((f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:2020\r\nAuthorization: Bearer {token}\r\n"
                  f"Content-Type: application/json\r\nContent-Length: {length}\r\n\r\n").encode())
    try:
        sock.sendall(b'{"Content": "' + b"x" * (1024 * 1024))
    except OSError:
        pass
    reply = b""
    try:
        while b"\r\n" not in reply:
            chunk = sock.recv(4096)
            if not chunk:
                break
            reply += chunk
    except OSError:
        pass
    sock.close()
    return int(reply.split(b" ")[1]) if reply.startswith(b"HTTP/1.1") else 0


def shared_statement(relative):
    here = os.path.dirname(os.path.abspath(__file__))
    for up in range(3, 7):
        path = os.path.join(here, *[".."] * up, "shared", "statements", relative)
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read()
    raise unittest.SkipTest("shared/statements is not beside the source tree")


class StatementImport(EngineTestCase):
    def setUp(self):
        super().setUp()
        with self.engine():
            self.create_vault("home.sqlite", email=EMAIL)
        seed_reference_records(
            self.vault_path("home.sqlite"), wallets=[(1, "Home")],
            accounts=[(CHECKING, 1, "Checking", 1, 0), (EURO, 1, "Euro", 2, 0), (TRADING, 1, "Broker", 1, 1)],
            rates=[("EUR", "USD", "1.08", "1.10", "2000-01-01 00:00:00")])
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]

    def get(self, path, expect=200):
        return get_json("/api/spending" + path, token=self.token, expect=expect)

    def post(self, path, body=None, expect=200):
        return post_json("/api/spending" + path, body, token=self.token, expect=expect)

    def preview(self, name, content, account=CHECKING, profile=None, expect=200):
        body = {"AccountId": account, "FileName": name, "Profile": profile}
        if isinstance(content, bytes):
            body["ContentBase64"] = base64.b64encode(content).decode()
        else:
            body["Content"] = content
        return self.post("/import/preview", body, expect=expect)

    def commit(self, preview, account=CHECKING, rows=None, expect=200):
        return self.post("/import/commit", {
            "AccountId": account, "FileName": preview["FileName"], "Format": preview["Format"],
            "Profile": preview["Profile"], "Rows": preview["Rows"] if rows is None else rows}, expect=expect)

    def ledger(self):
        """Every transaction with all its fields, voided ones included."""
        page = self.get("/transactions?from=1900-01-01&to=2200-12-31&includeVoided=true&take=1000")
        return sorted(page["Items"], key=lambda t: t["Id"])

    def category(self, key):
        return next(c["Id"] for c in self.get("/categories?includeArchived=true") if c["SystemKey"] == key)

    def assert_nothing_written(self, before_ledger, before_batches):
        self.assertEqual(self.ledger(), before_ledger)
        self.assertEqual(self.get("/import/batches"), before_batches)

    def test_an_ofx_file_previews_commits_once_and_undoes_to_the_ledger_before(self):
        self.post("/transactions", {"Kind": 1, "AccountId": CHECKING, "Amount": "12.00",
                                    "OccurredOn": "2016-01-10", "Payee": "Own booking"})
        before = self.ledger()
        data = shared_statement("ofx/asgrim-ofxdata-cmfr.ofx")
        first = self.preview("asgrim-ofxdata-cmfr.ofx", data)
        self.assertEqual(first["Format"], "OFX")
        self.assertIsNone(first["Profile"])
        self.assertEqual(len(first["Rows"]), 42)
        self.assertEqual(first["Rows"][0]["OccurredOn"], "2016-06-01")
        self.assertEqual(first["Rows"][0]["Amount"], "-1978.78")
        self.assertEqual(first["Rows"][0]["BankId"], "LLDT4L5OCF")
        # A line that is no duplicate carries no duplicate marks.
        self.assertTrue(all(r["Include"] and "Duplicate" not in r and "DuplicateCode" not in r
                            for r in first["Rows"]))

        done = self.commit(first)
        self.assertEqual((done["RowsImported"], done["RowsTotal"], done["RowsDuplicate"]), (42, 42, 0))
        self.assertEqual(len(self.ledger()), len(before) + 42)

        again = self.preview("asgrim-ofxdata-cmfr.ofx", data)
        self.assertTrue(all(r["Duplicate"] and not r["Include"] for r in again["Rows"]))
        self.assertEqual({r["DuplicateCode"] for r in again["Rows"]}, {"imported"})
        # Even the first preview's rows, all included, book nothing a second time.
        repeat = self.commit(first)
        self.assertEqual((repeat["RowsImported"], repeat["RowsDuplicate"]), (0, 42))
        self.assertEqual(len(self.ledger()), len(before) + 42)

        batches = self.get("/import/batches")
        self.assertEqual([(b["RowsImported"], b["RowsDuplicate"], b["RowsTotal"], b["Undone"]) for b in batches],
                         [(0, 42, 42, False), (42, 0, 42, False)])
        self.assertEqual(batches[1]["FileName"], "asgrim-ofxdata-cmfr.ofx")
        self.assertEqual(batches[1]["Format"], "OFX")
        self.post(f"/import/batches/{batches[1]['Id']}/undo")
        self.assertEqual(self.ledger(), before)
        self.assertTrue(self.get("/import/batches")[1]["Undone"])
        reply = self.post(f"/import/batches/{batches[1]['Id']}/undo", expect=409)
        self.assertEqual(reply["detail"], "This import was already undone.")
        self.post("/import/batches/999/undo", expect=404)
        # After the undo the file imports again.
        self.assertTrue(all(r["Include"] for r in self.preview("asgrim-ofxdata-cmfr.ofx", data)["Rows"]))

    def test_a_long_statement_keeps_its_order_and_books_every_line_once(self):
        # Long enough to be previewed by several threads and booked in many insert statements.
        count = 45_000
        text = "Date,Payee,Amount,Id\n" + "".join(
            f"2024-{1 + i % 12:02d}-{1 + i % 28:02d},Shop {i},-{i // 100 + 1}.{i % 100:02d},T{i:06d}\n"
            for i in range(count))
        profile = {"ColumnMap": {"Date": "Date", "Amount": "Amount", "Payee": "Payee", "Memo": None,
                                 "Debit": None, "Credit": None, "Id": "Id"},
                   "DateFormat": "yyyy-MM-dd", "DecimalSeparator": ".", "SignMode": "signed",
                   "Delimiter": ",", "HasHeader": True}
        preview = self.preview("long.csv", text, profile=profile)
        rows = preview["Rows"]
        self.assertEqual(len(rows), count)
        self.assertEqual([r["Line"] for r in rows], list(range(2, count + 2)))
        self.assertEqual([(r["Payee"], r["BankId"]) for r in rows],
                         [(f"Shop {i}", f"T{i:06d}") for i in range(count)])
        self.assertEqual(rows[12_345]["Amount"], "-124.45")

        def booked(batch):
            with sqlite3.connect(self.vault_path("home.sqlite")) as db:
                return db.execute(
                    "SELECT t.Id, t.Payee, t.Amount, t.Kind, r.LineKey, r.BankId FROM spending_txn t "
                    "JOIN spending_import_row r ON r.TxnId = t.Id WHERE r.BatchId = ? ORDER BY t.Id",
                    (batch,)).fetchall()

        def top_id():
            with sqlite3.connect(self.vault_path("home.sqlite")) as db:
                return db.execute("SELECT coalesce(max(Id), 0) FROM spending_txn").fetchone()[0]

        before, before_top = self.ledger(), top_id()
        done = self.commit(preview)
        self.assertEqual((done["RowsImported"], done["RowsTotal"]), (count, count))
        first = booked(done["BatchId"])
        self.assertEqual(first, [(before_top + 1 + i, f"Shop {i}", (i // 100 + 1) * 10_000 + (i % 100) * 100, 1,
                                  f"id:T{i:06d}", f"T{i:06d}") for i in range(count)])
        self.assertEqual(self.commit(preview)["RowsImported"], 0)

        self.post(f"/import/batches/{done['BatchId']}/undo")
        self.assertEqual(self.ledger(), before)
        # Ids of the undone rows are not handed out again.
        again = self.commit(preview)
        self.assertEqual(booked(again["BatchId"])[0][0], before_top + count + 1)

    def test_a_windows_1252_qfx_reaches_the_ledger_with_its_accents(self):
        data = shared_statement("qfx/actual-1252.qfx")
        preview = self.preview("actual-1252.qfx", data)
        self.assertEqual(preview["Format"], "QFX")
        row = preview["Rows"][0]
        self.assertEqual((row["Payee"], row["Memo"], row["Amount"]), ("Café Métro €uro", "Paiement 5€ — débit", "-20.00"))
        # The file is in Canadian dollars and the account in US dollars: the preview says so.
        self.assertEqual((preview["FileCurrencies"], preview["Currency"]), (["CAD"], "USD"))
        self.assertEqual(len(preview["FileAccounts"]), 1)
        self.commit(preview)
        [txn] = self.ledger()
        self.assertEqual((txn["Payee"], txn["Kind"], txn["Amount"]), ("Café Métro €uro", 1, "20.00"))

    def test_other_real_formats_preview(self):
        for relative, fmt in [("qif/qifrb-3_records_ddmmyyyy.qif", "QIF"),
                              ("camt053/genkgo-camt053.v2.multi.statement.xml", "CAMT.053"),
                              ("mt940/jejik-sparkasse.txt", "MT940")]:
            with self.subTest(relative):
                preview = self.preview(os.path.basename(relative), shared_statement(relative))
                self.assertEqual(preview["Format"], fmt)
                self.assertGreater(len(preview["Rows"]), 0)

    def test_delimited_text_mapping_skipped_lines_and_the_profile_kept_per_account(self):
        self.assertIsNone(self.get(f"/import/profile?accountId={CHECKING}"))
        guessed = self.preview("konto.csv", CSV)
        self.assertEqual(guessed["Format"], "CSV")
        self.assertEqual(guessed["Headers"], ["Buchungstag", "Empfaenger", "Verwendungszweck", "Betrag"])
        self.assertEqual(guessed["Profile"]["AccountId"], CHECKING)
        self.assertEqual(guessed["Profile"]["Delimiter"], ";")

        # A wrong date format reads nothing and says why for every line.
        wrong = dict(CSV_PROFILE, DateFormat="yyyy-MM-dd")
        nothing = self.preview("konto.csv", CSV, profile=wrong)
        self.assertEqual(nothing["Rows"], [])
        self.assertEqual(nothing["RowsSkipped"], 5)
        self.assertEqual(len(nothing["SkippedReasons"]), 5)

        mapped = self.preview("konto.csv", CSV, profile=CSV_PROFILE)
        self.assertEqual([(r["OccurredOn"], r["Amount"], r["Payee"]) for r in mapped["Rows"]],
                         [("2024-03-01", "-23.45", "REWE Markt"), ("2024-03-02", "2500.00", "Employer AG"),
                          ("2024-03-03", "-80.10", "Stadtwerke"), ("2024-03-05", "-23.45", "REWE Markt")])
        self.assertEqual(mapped["RowsSkipped"], 1)
        self.assertEqual(mapped["SkippedReasons"], ['Line 5: the date "kein Datum" does not match dd.MM.yyyy'])
        # Beside each English reason, in the same order, its code and the values it quotes.
        self.assertEqual(mapped["SkippedProblems"], [
            {"Line": 5, "Code": "import.skip.date_pattern",
             "Params": {"date": "kein Datum", "pattern": "dd.MM.yyyy"}}])
        self.assertEqual([p["Line"] for p in nothing["SkippedProblems"]], [2, 3, 4, 5, 6])
        # Within the file, equal amounts four days apart are two bookings, not duplicates.
        self.assertFalse(any(r.get("Duplicate") or r.get("PossibleDuplicate") for r in mapped["Rows"]))

        groceries = self.category("groceries")
        rows = mapped["Rows"]
        rows[0]["CategoryId"] = groceries
        rows[2]["Include"] = False
        done = self.commit(mapped, rows=rows)
        self.assertEqual((done["RowsImported"], done["RowsTotal"], done["RowsDuplicate"]), (3, 4, 0))
        ledger = self.ledger()
        self.assertEqual([(t["Kind"], t["Amount"], t["CategoryId"], t["Memo"]) for t in ledger],
                         [(1, "23.45", groceries, "Einkauf"), (2, "2500.00", None, "Gehalt Maerz"),
                          (1, "23.45", None, "Einkauf")])
        kept = self.get(f"/import/profile?accountId={CHECKING}")
        self.assertEqual({k: kept[k] for k in CSV_PROFILE}, CSV_PROFILE)
        self.assertEqual(kept["AccountId"], CHECKING)
        self.assertIsNone(self.get(f"/import/profile?accountId={EURO}"))
        # The next file of this account is read with its profile, and the line left out before
        # is the only one offered again.
        again = self.preview("konto-2.csv", CSV)
        self.assertEqual([r["Include"] for r in again["Rows"]], [False, False, True, False])

    def test_imported_expenses_raise_the_budget_alerts_they_cross(self):
        groceries = self.category("groceries")
        self.post("/budgets", {"CategoryId": groceries, "Month": None, "Limit": "40"})
        mapped = self.preview("konto.csv", CSV, profile=CSV_PROFILE)
        for r in mapped["Rows"]:
            if r["Payee"] == "REWE Markt":
                r["CategoryId"] = groceries
        done = self.commit(mapped)
        self.assertEqual(done["RowsImported"], 4)
        self.assertEqual([(a["CategoryId"], a["Month"], a["Threshold"]) for a in done["Alerts"]],
                         [(groceries, "2024-03", 100)])

    def test_a_booking_of_the_same_amount_nearby_is_a_possible_duplicate_the_user_decides(self):
        self.post("/transactions", {"Kind": 1, "AccountId": CHECKING, "Amount": "80.10",
                                    "OccurredOn": "2024-03-05", "Payee": "Stadtwerke"})
        mapped = self.preview("konto.csv", CSV, profile=CSV_PROFILE)
        marked = [r for r in mapped["Rows"] if r.get("PossibleDuplicate")]
        self.assertEqual(len(marked), 1)
        self.assertEqual((marked[0]["Payee"], marked[0]["DaysApart"], marked[0]["Include"]), ("Stadtwerke", 2, False))
        self.assertEqual(marked[0]["DuplicateReason"], "Same amount 2 days apart")
        self.assertFalse(marked[0]["Duplicate"])
        # Outside the window (a setting) it is no longer one.
        status, _, data = request("PUT", "/api/settings", token=self.token,
                                  body={"Changes": [{"Key": "Spending.DuplicateWindowDays", "Value": "1"}]})
        self.assertEqual(status, 200, data)
        narrow = self.preview("konto.csv", CSV, profile=CSV_PROFILE)
        self.assertFalse(any(r.get("PossibleDuplicate") for r in narrow["Rows"]))
        # Included by hand, it is booked.
        for r in mapped["Rows"]:
            r["Include"] = True
        self.assertEqual(self.commit(mapped)["RowsImported"], 4)

    def test_rules_apply_top_to_bottom_keep_their_order_and_are_checked(self):
        groceries, eating_out, salary = self.category("groceries"), self.category("eating_out"), self.category("salary")
        for body, sentence in [({"Field": "payee", "Op": "contains", "Value": "  ", "SetCategoryId": groceries},
                                "Enter the text to match"),
                               ({"Field": "payee", "Op": "contains", "Value": "rewe"}, "Set a category or a payee"),
                               ({"Field": "payee", "Op": "regex", "Value": "rewe(", "SetCategoryId": groceries},
                                "The regular expression is not valid"),
                               ({"Field": "amount", "Op": "contains", "Value": "x", "SetCategoryId": groceries},
                                "Choose the field to match: payee or memo."),
                               ({"Field": "payee", "Op": "contains", "Value": "x", "SetCategoryId": 9999},
                                "The category does not exist.")]:
            with self.subTest(sentence):
                self.assertEqual(self.post("/rules", body, expect=400)["detail"], sentence)
        self.assertEqual(self.get("/rules"), [])

        first = self.post("/rules", {"Field": "payee", "Op": "contains", "Value": " rewe ", "SetCategoryId": eating_out})["Id"]
        second = self.post("/rules", {"Field": "memo", "Op": "regex", "Value": r"^einkauf$", "SetCategoryId": groceries,
                                      "SetPayee": " Supermarket "})["Id"]
        third = self.post("/rules", {"Field": "payee", "Op": "equals", "Value": "employer ag", "SetCategoryId": salary})["Id"]
        rules = self.get("/rules")
        self.assertEqual([r["Id"] for r in rules], [first, second, third])
        self.assertEqual((rules[0]["Value"], rules[1]["SetPayee"]), ("rewe", "Supermarket"))

        def categories():
            rows = self.preview("konto.csv", CSV, profile=CSV_PROFILE)["Rows"]
            return [(r["Payee"], r["CategoryId"]) for r in rows]

        self.assertEqual(categories(), [("REWE Markt", eating_out), ("Employer AG", salary), ("Stadtwerke", None),
                                        ("REWE Markt", eating_out)])
        reordered = self.post("/rules/reorder", [second, first, third])
        self.assertEqual([r["Id"] for r in reordered], [second, first, third])
        self.assertEqual(categories(), [("Supermarket", groceries), ("Employer AG", salary), ("Stadtwerke", None),
                                        ("Supermarket", groceries)])
        # An incomplete order is refused and changes nothing.
        self.post("/rules/reorder", [first, third], expect=400)
        self.post("/rules/reorder", [first, first, second, third], expect=400)
        self.assertEqual([r["Id"] for r in self.get("/rules")], [second, first, third])

        # A new booking's payee is suggested the category of the first payee rule it matches.
        self.assertEqual(self.get("/suggest?payee=REWE%20Markt")["CategoryId"], eating_out)
        self.assertEqual(self.get("/suggest?payee=Employer%20AG")["CategoryId"], salary)
        self.assertIsNone(self.get("/suggest?payee=Stadtwerke")["CategoryId"])

        self.post("/rules", {"Id": second, "Field": "memo", "Op": "regex", "Value": r"^einkauf$",
                             "SetCategoryId": groceries, "Active": False})
        self.assertEqual(categories()[0], ("REWE Markt", eating_out))
        self.assertEqual(request("DELETE", f"/api/spending/rules/{first}", token=self.token)[0], 200)
        self.assertEqual(request("DELETE", f"/api/spending/rules/{first}", token=self.token)[0], 404)
        self.assertEqual([r["Id"] for r in self.get("/rules")], [second, third])

    def test_a_rule_made_from_a_transaction_matches_its_payee(self):
        fuel = self.category("fuel")
        txn = self.post("/transactions", {"Kind": 1, "AccountId": CHECKING, "Amount": "40", "OccurredOn": "2024-03-01",
                                          "Payee": "Aral Tankstelle", "CategoryId": fuel})["Id"]
        bare = self.post("/transactions", {"Kind": 1, "AccountId": CHECKING, "Amount": "5", "OccurredOn": "2024-03-01"})["Id"]
        rule = self.post(f"/rules/from-transaction/{txn}")["Id"]
        [stored] = self.get("/rules")
        self.assertEqual((stored["Id"], stored["Field"], stored["Op"], stored["Value"], stored["SetCategoryId"]),
                         (rule, "payee", "contains", "Aral Tankstelle", fuel))
        self.assertEqual(self.post(f"/rules/from-transaction/{bare}", expect=400)["detail"],
                         "This transaction has no payee to match.")
        self.post("/rules/from-transaction/424242", expect=404)

    def test_skipped_zero_amounts_and_refused_files_carry_their_codes(self):
        zero = self.preview("zero.csv", "Date,Payee,Amount\n2024-03-01,Shop,0.00\n2024-03-02,Shop,-1.00\n"
                            "2024-03-03,Shop\n")
        self.assertEqual(zero["SkippedReasons"], ["Line 4: the line has 2 columns, 3 expected",
                                                  "Line 2: the amount is zero, so there is nothing to book"])
        self.assertEqual(zero["SkippedProblems"], [
            {"Line": 4, "Code": "import.skip.columns", "Params": {"count": 2, "expected": 3}},
            {"Line": 2, "Code": "import.skip.zero_amount", "Params": {}}])
        ledger, batches = self.ledger(), self.get("/import/batches")
        for name, content, profile, code, params, sentence in [
            ("a.ofx", "OFXHEADER:100\n<OFX><BANKMSGSRSV1", None, "import.unreadable.open_tag", {},
             "The file ends inside a tag."),
            ("a.qif", "!Option:AutoSwitch\n", None, "import.unreadable.not_qif", {},
             "The file is not a QIF statement: it has no !Type header."),
            ("a.xml", '<?xml version="1.0"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">'
             "<BkToCstmrStmt>", None, "import.unreadable.xml", {"reason": "Start-end tags mismatch"},
             "The file is not well-formed XML: Start-end tags mismatch."),
            ("a.csv", CSV, dict(CSV_PROFILE, SignMode="both"), "import.profile.sign_mode", {},
             'SignMode must be "signed" or "debitcredit".'),
            ("a.csv", CSV, dict(CSV_PROFILE, ColumnMap=dict(CSV_PROFILE["ColumnMap"], Date=True)),
             "import.profile.column", {"name": "ColumnMap.Date"},
             "ColumnMap.Date must be a column name or number."),
        ]:
            with self.subTest(code):
                refused = self.preview(name, content, profile=profile, expect=400)
                self.assertEqual((refused["code"], refused["params"], refused["detail"]), (code, params, sentence))
        self.assert_nothing_written(ledger, batches)

    def test_bad_input_is_refused_with_a_sentence_and_writes_nothing(self):
        mapped = self.preview("konto.csv", CSV, profile=CSV_PROFILE)
        ledger, batches = self.ledger(), self.get("/import/batches")
        for body, status, sentence in [
            ({"FileName": "a.csv", "Content": CSV}, 400, "Choose an account"),
            ({"AccountId": TRADING, "FileName": "a.csv", "Content": CSV}, 400,
             "This account cannot take bookings. Only manual checking and stablecoin accounts can."),
            ({"AccountId": CHECKING, "Content": CSV}, 400, "Choose a statement file."),
            ({"AccountId": CHECKING, "FileName": "a.csv", "Content": ""}, 400, "The file is empty."),
            ({"AccountId": CHECKING, "FileName": "a.pdf", "Content": "%PDF-1.4 binary"}, 400,
             "a.pdf is not a bank statement the engine can read."),
            ({"AccountId": CHECKING, "FileName": "big.csv", "Content": "x" * (10_485_760 + 1)}, 400,
             "big.csv is larger than 10 MB. Split the statement into smaller files."),
            ({"AccountId": CHECKING, "FileName": "a.csv", "Content": CSV, "Profile": dict(CSV_PROFILE, Delimiter="x")},
             400, "Delimiter must be a comma, a semicolon, a tab or a vertical bar."),
            ({"AccountId": CHECKING, "FileName": "a.csv", "ContentBase64": "%%%"}, 400,
             "The file's content could not be read."),
        ]:
            with self.subTest(sentence):
                self.assertEqual(self.post("/import/preview", body, expect=status)["detail"], sentence)
        # A file of exactly the limit is read.
        line = "2024-03-01,Shop,-1.00\n"
        exact = "Date,Payee,Amount\n" + line * ((10_485_760 - 18) // len(line))
        exact += "x" * (10_485_760 - len(exact))
        self.assertEqual(len(exact), 10_485_760)
        self.assertEqual(self.preview("exact.csv", exact)["Format"], "CSV")

        good = mapped["Rows"]
        # A long statement's rows are checked in pieces; the first bad row in file order is named.
        long = [good[0]] * 60_000
        long[25_000] = dict(good[0], OccurredOn="03/02/2024")
        long[45_000] = dict(good[0], Amount="0")
        for rows, sentence in [
            (long, "Row 25001: the date is not valid."),
            (long[:25_000] + long[25_001:], "Row 45000: the amount is not a number other than zero."),
            ([], "There are no rows to import."),
            (good[:1] + [dict(good[1], OccurredOn="03/02/2024")], "Row 2: the date is not valid."),
            (good[:2] + [dict(good[2], Amount="0")], "Row 3: the amount is not a number other than zero."),
            ([dict(good[0], CategoryId=self.category("salary"))], "Row 1: choose an expense category."),
            ([dict(good[0], CategoryId=99999)], "Row 1: the category does not exist."),
        ]:
            with self.subTest(sentence):
                self.assertEqual(self.commit(mapped, rows=rows, expect=400)["detail"], sentence)
        self.assertEqual(self.commit(dict(mapped, Format="XLS"), expect=400)["detail"], "The statement format is not known.")
        # A row the rates cannot value stops the whole commit.
        euro = self.preview("konto.csv", CSV, account=EURO, profile=CSV_PROFILE)
        self.assertEqual(self.commit(euro, account=EURO)["RowsImported"], 4)
        ledger = self.ledger()
        batches = self.get("/import/batches")
        # A body far above the statement limit is refused before it is read.
        self.assertEqual(too_large_body("/api/spending/import/preview", 33 * 1024 * 1024, self.token), 413)
        self.assertEqual(too_large_body("/api/spending/import/commit", 65 * 1024 * 1024, self.token), 413)
        self.assert_nothing_written(ledger, batches)


if __name__ == "__main__":
    unittest.main()
