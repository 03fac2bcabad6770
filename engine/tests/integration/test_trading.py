"""Trading records over the real endpoints on a real vault: account history imports (the terminal's
HTML report for hedging and netting accounts, the deals history's CSV forms), duplicates, refusals
that write nothing, the ranges of the deal and position lists, today's figures, per-symbol
statistics, terminal-only actions, and the balance message on the hub."""
import datetime
import json
import os
import sqlite3
import unittest
import urllib.parse

from engine_harness import SOURCE_DIR, EngineTestCase, WebSocket, get_json, request, sign_in

EMAIL = "trader@desk.test"
REPORTS = os.path.join(SOURCE_DIR, "..", "shared", "reports")
if not os.path.isdir(REPORTS):
    REPORTS = "/work/shared/reports"
TODAY = datetime.date.today()
T = TODAY.strftime("%Y.%m.%d")
ISO = TODAY.isoformat()
HEDGE, NETTING, MANUAL = 1, 2, 3

# A netting account's report as the terminal writes it (UTF-16LE with a byte-order mark): a deposit,
# a buy of 1 lot closed half today, the other half still open.
NETTING_REPORT = f"""<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html><head><title>1234567: Demo Trader - Trade History Report</title><meta name="generator" content="client terminal"></head>
<body><div align="center"><table cellspacing="1" cellpadding="3" border="0">
<tr align="left"><th colspan="4">Name:</th><th colspan="10"><b>Demo Trader</b></th></tr>
<tr align="left"><th colspan="4">Account:</th><th colspan="10"><b>1234567&nbsp;(USD,&nbsp;Broker-Server,&nbsp;real,&nbsp;Netting)</b></th></tr>
<tr align="left"><th colspan="4">Company:</th><th colspan="10"><b>Broker Ltd.</b></th></tr>
<tr align="left"><th colspan="4">Date:</th><th colspan="10"><b>{T} 18:30</b></th></tr>
<tr align="center"><th colspan="14"><div><b>Positions</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td>Price</td><td>Commission</td><td>Swap</td><td colspan="2">Profit</td></tr>
<tr><td>{T} 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td class="hidden" colspan="8">scalp</td><td class="">0.5</td><td class="">2 301.50</td><td class="">2 290.00</td><td class=""></td><td class="">{T} 15:45:10</td><td class="">2 310.25</td><td class="">-3.50</td><td class="">0.00</td><td colspan="2">437.50</td></tr>
<tr align="center"><th colspan="14"><div><b>Orders</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Open Time</td><td>Order</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td colspan="2">State</td><td colspan="3">Comment</td></tr>
<tr><td>{T} 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td>1 / 1</td><td>2 301.50</td><td>2 290.00</td><td></td><td>{T} 09:00:00</td><td colspan="2">filled</td><td colspan="3">scalp</td></tr>
<tr><td>{T} 15:45:10</td><td>502</td><td>XAUUSD</td><td>sell</td><td>0.5 / 0.5</td><td>2 310.25</td><td></td><td></td><td>{T} 15:45:10</td><td colspan="2">filled</td><td colspan="3"></td></tr>
<tr align="center"><th colspan="14"><div><b>Deals</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td><td>Price</td><td>Order</td><td class="hidden">Cost</td><td>Commission</td><td>Fee</td><td>Swap</td><td>Profit</td><td>Balance</td><td>Comment</td></tr>
<tr><td>{T} 08:00:00</td><td>900</td><td></td><td>balance</td><td></td><td></td><td></td><td></td><td class="hidden"></td><td>0.00</td><td>0.00</td><td>0.00</td><td>5 000.00</td><td>5 000.00</td><td>Deposit</td></tr>
<tr><td>{T} 09:00:00</td><td>901</td><td>XAUUSD</td><td>buy</td><td>in</td><td>1</td><td>2 301.50</td><td>501</td><td class="hidden"></td><td>-3.50</td><td>0.00</td><td>0.00</td><td>0.00</td><td>4 996.50</td><td>scalp</td></tr>
<tr><td>{T} 15:45:10</td><td>902</td><td>XAUUSD</td><td>sell</td><td>out</td><td>0.5</td><td>2 310.25</td><td>502</td><td class="hidden"></td><td>0.00</td><td>-0.25</td><td>0.00</td><td>437.50</td><td>5 433.75</td><td></td></tr>
<tr align="right"><td colspan="8"></td><td><b>-3.50</b></td><td><b>-0.25</b></td><td><b>0.00</b></td><td><b>5 437.50</b></td><td><b>5 433.75</b></td><td></td></tr>
<tr align="center"><th colspan="14"><div><b>Open Positions</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Market Price</td><td>Swap</td><td>Profit</td><td colspan="3">Comment</td></tr>
<tr><td>{T} 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td>0.5</td><td>2 301.50</td><td>2 290.00</td><td></td><td>2 305.00</td><td>-1.20</td><td>175.00</td><td colspan="3">scalp</td></tr>
</table></div></body></html>
""".encode("utf-16-le")
NETTING_REPORT = b"\xff\xfe" + NETTING_REPORT

POSITIONS_CSV = (
    '"PositionId","Account","Broker","Symbol","Type","Lots","OpenTime","OpenPrice","CloseTime","ClosePrice",'
    '"Duration","Profit","Commission","Swap","Fee","NetProfit","CloseReason","Magic","Comment"\r\n'
    f'"P1","777","Manual","EURUSD","BUY",0.1,"{ISO}T01:00:00",1.1,"{ISO}T02:00:00",1.101,"1h 0m",10,-1,0,0,9,"","",""\r\n'
    f'"P2","777","Manual","EURUSD","SELL",0.2,"{ISO}T03:00:00",1.1,"{ISO}T04:00:00",1.102,"1h 0m",-40,0,0,0,-40,"","",""\r\n'
    f'"P3","777","Manual","GBPUSD","BUY",0.3,"{ISO}T03:00:00",1.3,"{ISO}T05:00:00",1.31,"2h 0m",30,0,0,0,30,"","",""\r\n'
    '"P4","777","Manual","GBPUSD","BUY",oops,"x",1.3,"y",1.31,"",30,0,0,0,30,"","",""\r\n'
).encode()


def q(params):
    return "?" + urllib.parse.urlencode(params)


def upload(account, name, data, token, expect=200):
    boundary = "----BrevantTrading3f1"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            f"Content-Type: application/octet-stream\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    status, _, payload = request("POST", f"/api/deals/Import/{account}", body=body, token=token,
                                 headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
    assert status == expect, (status, payload)
    return json.loads(payload) if payload else None


def as_spreadsheet_xml(html_bytes):
    """The HTML report's rows in the terminal's XML spreadsheet form (UTF-16LE with a BOM):
    a row per table row, merged cells for spans, the hidden comment cells left out."""
    from html import escape
    from html.parser import HTMLParser

    class Rows(HTMLParser):
        def __init__(self):
            super().__init__()
            self.rows, self.cell = [], None

        def handle_starttag(self, tag, attrs):
            a = dict(attrs)
            if tag == "tr":
                self.rows.append([])
            elif tag in ("td", "th") and self.rows:
                self.cell = {"text": "", "span": int(a.get("colspan") or 1),
                             "hidden": "hidden" in (a.get("class") or "")}

        def handle_endtag(self, tag):
            if tag in ("td", "th") and self.cell is not None:
                if not self.cell["hidden"]:
                    self.rows[-1].append(self.cell)
                self.cell = None

        def handle_data(self, data):
            if self.cell is not None:
                self.cell["text"] += data

    text = html_bytes.decode("utf-16") if html_bytes[:2] == b"\xff\xfe" else html_bytes.decode()
    parser = Rows()
    parser.feed(text)
    out = ['<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>\n'
           '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" '
           'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">\n'
           '<DocumentProperties xmlns="urn:schemas-microsoft-com:office:office">'
           '<Title>Trade History Report</Title></DocumentProperties>\n'
           '<Worksheet ss:Name="Sheet1"><Table>\n']
    for row in parser.rows:
        cells = ""
        for c in row:
            merge = f' ss:MergeAcross="{c["span"] - 1}"' if c["span"] > 1 else ""
            data = escape(" ".join(c["text"].split()))
            cells += f'<Cell{merge}><Data ss:Type="String">{data}</Data></Cell>'
        out.append(f"<Row>{cells}</Row>\n")
    out.append("</Table></Worksheet></Workbook>\n")
    return "\ufeff".encode("utf-16-le") + "".join(out).encode("utf-16-le")


def report(name):
    with open(os.path.join(REPORTS, name), "rb") as f:
        return f.read()


class Trading(EngineTestCase):
    def setUp(self):
        super().setUp()
        with self.engine():
            self.create_vault("desk.sqlite", email=EMAIL)
        with sqlite3.connect(self.vault_path("desk.sqlite")) as db:
            db.execute("INSERT INTO wallet (Id, Name) VALUES (1, 'Broker')")
            for aid, desc, number in [(HEDGE, "Hedge demo", 70358000), (NETTING, "Netting real", 1234567),
                                      (MANUAL, "Manual", 0)]:
                db.execute("INSERT INTO account (Id, WalletId, Description, Number, Typ) VALUES (?, 1, ?, ?, 1)",
                           (aid, desc, number))
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]

    def get(self, path, params=None, expect=200):
        return get_json(path + (q(params) if params else ""), token=self.token, expect=expect)

    def all_rows(self):
        return len(self.get("/api/deals")), len(self.get("/api/deals/Positions"))

    def test_hedge_report_imports_once(self):
        first = upload(HEDGE, "ReportHistory-70358000.html", report("ReportHistory-70358000.html"), self.token)
        self.assertGreater(first["DealsAdded"], 100)
        self.assertGreater(first["PositionsAdded"], 50)
        self.assertEqual(first["DealsDuplicate"], 0)
        deals, positions = self.all_rows()
        self.assertEqual((deals, positions), (first["DealsAdded"], first["PositionsAdded"]))
        again = upload(HEDGE, "ReportHistory-70358000.html", report("ReportHistory-70358000.html"), self.token)
        self.assertEqual((again["DealsAdded"], again["PositionsAdded"]), (0, 0))
        self.assertEqual(again["DealsDuplicate"], deals)
        self.assertEqual(self.all_rows(), (deals, positions))
        rows = self.get("/api/deals/Positions")
        self.assertEqual(rows, sorted(rows, key=lambda r: r["CloseTime"]))
        self.assertTrue(all(r["Account"] == "70358000" for r in rows))
        # A range keeps the positions closed inside it, the end excluded.
        mid = rows[len(rows) // 2]["CloseTime"]
        before = self.get("/api/deals/Positions", {"to": mid})
        after = self.get("/api/deals/Positions", {"from": mid})
        self.assertEqual(len(before) + len(after), len(rows))
        self.assertTrue(all(r["CloseTime"] < mid for r in before))
        balance_ops = [d for d in self.get("/api/deals") if d["Type"] == 2]
        self.assertTrue(balance_ops and all(d["Entry"] is None for d in balance_ops))

    def test_the_xml_spreadsheet_form_reads_as_the_html_report(self):
        html = report("ReportHistory-70358000.html")
        first = upload(HEDGE, "ReportHistory-70358000.xml", as_spreadsheet_xml(html), self.token)
        self.assertGreater(first["DealsAdded"], 100)
        self.assertGreater(first["PositionsAdded"], 50)
        # The HTML report of the same account then brings nothing new: the same ids were read.
        again = upload(HEDGE, "ReportHistory-70358000.html", html, self.token)
        self.assertEqual((again["DealsAdded"], again["PositionsAdded"]), (0, 0))
        self.assertEqual((again["DealsDuplicate"], again["PositionsDuplicate"]),
                         (first["DealsAdded"], first["PositionsAdded"]))

    def test_netting_report_partial_close_open_position_and_today(self):
        ws = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(ws.close)
        result = upload(NETTING, "ReportHistory-1234567.html", NETTING_REPORT, self.token)
        self.assertEqual((result["DealsAdded"], result["PositionsAdded"], result["OpenPositions"]), (3, 1, 1))
        message = ws.recv_json_until(lambda m: m.get("Type") == 14)
        state = json.loads(message["Message"])
        self.assertEqual((state["AccountId"], state["Balance"], state["Equity"]), (NETTING, "5433.75", "5607.55"))

        positions = self.get("/api/deals/Positions", {"from": f"{ISO}T00:00:00"})
        self.assertEqual(len(positions), 1)
        p = positions[0]
        self.assertEqual((p["Symbol"], p["Lots"], p["OpenPrice"], p["ClosePrice"], p["Profit"]),
                         ("XAUUSD", "0.50", "2301.50", "2310.25", "437.50"))
        today = self.get("/api/deals/GetToday")
        self.assertEqual([d["DealId"] for d in today], ["900", "901", "902"])
        stat = self.get("/api/deals/GetTodayStat", {"isCrypto": "false"})
        # The deposit is no gain: 437.50 - 3.50 - 0.25.
        self.assertEqual(stat["TodayGainReal"], "433.75")
        account = next(a for a in stat["Accounts"] if a["Id"] == NETTING)
        self.assertEqual((account["Balance"], account["Equity"], account["DailyProfitPercent"]),
                         ("5433.75", "5607.55", "8.68"))
        perf = self.get("/api/wallets/TodayPerformance")
        self.assertEqual(perf["TradingChange"], "433.75")
        self.assertEqual(perf["TotalChange"], "433.75")

        ws.send_json({"Type": 6, "Message": ""})
        open_set = json.loads(ws.recv_json_until(lambda m: m.get("Type") == 6)["Message"])
        self.assertEqual([(o["Ticket"], o["Lots"], o["Profit"]) for o in open_set], [("501", "0.50", "175.00")])
        open_set[0]["Realsl"] = 2295.5  # the property panel edits the level as a number
        ws.send_json({"Type": 4, "Message": json.dumps(open_set[0])})
        edited = json.loads(ws.recv_json_until(lambda m: m.get("Type") == 4)["Message"])
        self.assertEqual(edited["StopLoss"], "2295.50")
        self.assertEqual(self.get("/api/deals/OpenPositions")[0]["StopLoss"], "2295.50")

    def test_csv_export_imports_again_without_duplicates(self):
        first = upload(MANUAL, "Positions_History_1Month.csv", POSITIONS_CSV, self.token)
        self.assertEqual((first["PositionsAdded"], first["RowsSkipped"]), (3, 1))
        # The English reason, and its code with the values as the file wrote them, for the screen.
        self.assertEqual(first["Problems"], [{"Line": 5, "Reason": 'Lots: "oops" is not a number',
                                              "Code": "trading.history.skip.csv_number",
                                              "Params": {"column": "Lots", "value": "oops"}}])
        again = upload(MANUAL, "Positions_History_1Month.csv", POSITIONS_CSV, self.token)
        self.assertEqual((again["PositionsAdded"], again["PositionsDuplicate"]), (0, 3))
        stats = self.get("/api/deals/MetaSymbolStatistics", {"count": 18, "option": 0})
        self.assertEqual(stats["DaysBack"], 365)
        self.assertEqual([(s["Symbol"], s["Profit"], s["Trades"]) for s in stats["Symbols"]],
                         [("GBPUSD", "30.00", 1), ("EURUSD", "-31.00", 2)])
        self.assertEqual(self.get("/api/deals/MetaSymbolStatistics", {"option": 1})["Symbols"], [])
        self.assertEqual(len(self.get("/api/deals/MetaSymbolStatistics", {"count": 1, "option": 0})["Symbols"]), 1)

    def test_a_report_row_that_cannot_be_read_is_skipped_with_its_code(self):
        text = NETTING_REPORT[2:].decode("utf-16-le").replace(
            "<td>902</td><td>XAUUSD</td><td>sell</td><td>out</td>",
            "<td>902</td><td>XAUUSD</td><td>sell</td><td>sideways</td>")
        result = upload(NETTING, "ReportHistory-1234567.html", b"\xff\xfe" + text.encode("utf-16-le"), self.token)
        self.assertEqual((result["DealsAdded"], result["RowsSkipped"]), (2, 1))
        [problem] = result["Problems"]
        self.assertEqual(problem["Reason"], 'Deals: the direction "sideways" is not known')
        self.assertEqual(problem["Code"], "trading.history.skip.direction")
        # The section is the engine's own word, the value the file's.
        self.assertEqual(problem["Params"], {"section": "Deals", "value": "sideways"})
        self.assertGreater(problem["Line"], 0)

    def test_refusals_write_nothing(self):
        html = report("ReportHistory-70358000.html")
        unreadable = "trading.history.unreadable."
        cases = [
            (99, "ReportHistory-70358000.html", html, 404, "The trading account does not exist.", "trading.account_unknown"),
            (NETTING, "ReportHistory-70358000.html", html, 422, "The report is for account 70358000, not for account 1234567.",
             "trading.account_mismatch"),
            (HEDGE, "ReportTester-323911682.html", report("ReportTester-323911682.html"), 422, "strategy tester report",
             unreadable + "tester"),
            (HEDGE, "cut.html", html[: len(html) // 2], 422, "incomplete", unreadable + "incomplete"),
            (HEDGE, "report.xlsx", report("ReportTester-2MACDSTO-NZDUSD-H3.xlsx"), 422, "Excel workbooks",
             unreadable + "workbook"),
            (HEDGE, "empty.csv", b"", 422, "empty", unreadable + "empty"),
            (HEDGE, "other.csv", b"Date,Amount\n2024-01-01,1\n", 422, "not a deals or positions export",
             unreadable + "not_export"),
        ]
        for account, name, data, status, sentence, code in cases:
            with self.subTest(name=name, account=account):
                answer = upload(account, name, data, self.token, expect=status)
                self.assertIn(sentence, answer["detail"])
                self.assertEqual(answer.get("code"), code)
                if code.startswith(unreadable):
                    # The file named, as the English sentence names it.
                    self.assertEqual(answer["params"]["file"], name)
                    self.assertTrue(answer["detail"].startswith(name + ": "))
        self.assertEqual(self.all_rows(), (0, 0))
        bad = self.get("/api/deals/Positions", {"from": f"{ISO}T10:00:00", "to": f"{ISO}T09:00:00"}, expect=400)
        self.assertEqual(bad["detail"], "The start of the period is after its end.")
        self.get("/api/deals", {"from": "yesterday"}, expect=400)
        self.get("/api/deals/MetaSymbolStatistics", {"count": 0}, expect=400)

    def test_a_guest_only_looks(self):
        upload(NETTING, "ReportHistory-1234567.html", NETTING_REPORT, self.token)
        status, _, _ = request("POST", "/api/wallets/InsertObject/16",
                               body=json.dumps({"Mail": "guest@desk.test", "Credential": "pw-guest",
                                                "Privilege": "GUEST"}).encode(),
                               token=self.token, headers={"Content-Type": "application/json"})
        self.assertEqual(status, 200)
        guest = sign_in("guest@desk.test", "pw-guest")["access_token"]
        self.assertEqual(len(self.get("/api/deals/OpenPositions")), 1)
        refused = upload(MANUAL, "Positions_History_1Month.csv", POSITIONS_CSV, guest, expect=403)
        self.assertIn("A guest can only look", refused["detail"])
        ws = WebSocket("/hub/dashboard?access_token=" + guest)
        self.addCleanup(ws.close)
        ws.send_json({"Type": 6, "Message": ""})
        position = json.loads(ws.recv_json_until(lambda m: m.get("Type") == 6)["Message"])[0]
        position["Realsl"] = 1.0
        ws.send_json({"Type": 4, "Message": json.dumps(position)})
        # The set asked again comes after the edit was handled: still the old level.
        ws.send_json({"Type": 6, "Message": ""})
        again = json.loads(ws.recv_json_until(lambda m: m.get("Type") == 6)["Message"])[0]
        self.assertEqual(again["StopLoss"], "2290.00")

    def test_terminal_only_actions_answer_plainly(self):
        upload(NETTING, "ReportHistory-1234567.html", NETTING_REPORT, self.token)
        for path, params in [("/api/deals/ClosePosition", {"ticket": "501", "volume": 0}),
                             ("/api/deals/RefreshAll", None)]:
            answer = self.get(path, params, expect=503)
            self.assertEqual(answer["detail"], "No trading terminal is connected; nothing was changed.")
        self.assertEqual(len(self.get("/api/deals/OpenPositions")), 1)
        health = self.get("/api/mt/Health")
        self.assertEqual(health["Status"], "offline")
        self.assertIn("No trading terminal", health["Error"])
        status, _, _ = request("GET", "/api/deals")
        self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
