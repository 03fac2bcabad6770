"""Backtest runs over the real engine: imports by folder scan and by upload (upsert by run key,
broken files listed, nothing half-written), the runs page with filter, sort and paging, the run,
its ".set" file and the save into the tester profiles folder, Monte Carlo stored with the run,
deletion, and the walk-forward answers."""
import json
import os
import shutil
import socket
import sqlite3
import unittest

from engine_harness import FIXTURES, EngineTestCase, WebSocket, get_json, post_json, request, sign_in

RUNS = os.path.join(FIXTURES, "backtest")


def upload(name, data, token, expect=200, field="file"):
    boundary = "----BrevantTestBoundary7d2"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{name}\"\r\n"
            f"Content-Type: application/octet-stream\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    status, _, payload = request("POST", "/api/backtest/import/file", body=body, token=token,
                                 headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
    assert status == expect, (status, payload)
    return json.loads(payload) if payload else None


def rounded(value):
    if isinstance(value, float):
        return round(value, 9)
    if isinstance(value, list):
        return [rounded(v) for v in value]
    if isinstance(value, dict):
        return {k: rounded(v) for k, v in value.items()}
    return value


def too_large_upload(token):
    """Announces 200 MB and sends the start of it; the engine answers before reading the rest."""
    sock = socket.create_connection(("127.0.0.1", 2020), timeout=10)
    sock.sendall((f"POST /api/backtest/import/file HTTP/1.1\r\nHost: 127.0.0.1:2020\r\n"
                  f"Authorization: Bearer {token}\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                  f"Content-Length: {200 * 1024 * 1024}\r\n\r\n").encode())
    try:
        sock.sendall(b"--x\r\n" + b"y" * (2 * 1024 * 1024))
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


def fixture_bytes(name):
    with open(os.path.join(RUNS, name), "rb") as f:
        return f.read()


class Backtests(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.scan_dir = os.path.join(self.tmp, "scan")
        self.profiles = os.path.join(self.tmp, "Profiles", "Tester")
        os.makedirs(self.scan_dir)
        os.makedirs(self.profiles)

    def start(self):
        engine = self.engine(env={"BREVANT_BACKTEST_FOLDERS": self.scan_dir,
                                  "BREVANT_TESTER_PROFILES_DIR": self.profiles})
        engine.__enter__()
        self.addCleanup(engine.__exit__, None, None, None)
        self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
        return sign_in("me@home.test", "pw-1")["access_token"]

    def run_count(self):
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            return db.execute("SELECT COUNT(*) FROM backtest_run").fetchone()[0]

    def test_folder_scan_imports_good_files_and_lists_the_broken_ones(self):
        token = self.start()
        for name in ("run-us100-h4.json", "run-no-deals.json", "tester-report-xauusd-h4.html",
                     "tester-report-eurusd-h1.xml", "run-truncated.json"):
            shutil.copy(os.path.join(RUNS, name), self.scan_dir)
        with open(os.path.join(self.scan_dir, "notes.txt"), "w") as f:
            f.write("not a run")
        result = post_json("/api/backtest/import", {"folder": None}, token=token)
        self.assertEqual((result["inserted"], result["updated"], result["failed"], result["scanned"]), (3, 0, 2, 5))
        self.assertEqual(sorted(e.split(":")[0] for e in result["errors"]), ["run-no-deals.json", "run-truncated.json"])
        self.assertIn("The run has no deals.", " ".join(result["errors"]))
        # Each listed file also carries its refusal's code and values.
        problems = sorted(result["problems"], key=lambda p: p["File"])
        self.assertEqual([(p["File"], p["Code"]) for p in problems],
                         [("run-no-deals.json", "backtest.file.no_deals"), ("run-truncated.json", "backtest.file.not_json")])
        self.assertEqual(problems[0]["Params"], {"file": "run-no-deals.json"})
        self.assertEqual(problems[0]["Reason"], "The run has no deals.")
        self.assertTrue(problems[1]["Params"]["reason"])
        self.assertEqual(result["folders"], [{"path": self.scan_dir, "exists": True}])
        # The same files again update the stored runs by their keys.
        again = post_json("/api/backtest/import", {"folder": self.scan_dir}, token=token)
        self.assertEqual((again["inserted"], again["updated"], again["failed"]), (0, 3, 2))
        self.assertEqual(self.run_count(), 3)
        status, _, body = request("POST", "/api/backtest/import", body={"folder": "/no/such/folder"}, token=token)
        self.assertEqual(status, 400)
        refused = json.loads(body)
        self.assertEqual(refused["detail"], "The folder /no/such/folder does not exist.")
        self.assertEqual((refused["code"], refused["params"]), ("backtest.folder_missing", {"folder": "/no/such/folder"}))

    def test_upload_refuses_bad_files_and_writes_nothing(self):
        token = self.start()
        cases = [("run-no-deals.json", "The run has no deals.", "no_deals"),
                 ("run-infinite.json", "not finite", "not_finite"),
                 ("run-deposit-zero.json", "deposit must be above 0", "deposit_not_positive"),
                 ("run-truncated.json", "not valid JSON", "not_json")]
        for name, sentence, code in cases:
            reply = upload(name, fixture_bytes(name), token, expect=400)
            self.assertIn(sentence, reply["detail"])
            self.assertTrue(reply["detail"].startswith(name + ": "))
            self.assertEqual(reply["code"], "backtest.file." + code)
            self.assertEqual(reply["params"]["file"], name)
        # The JSON parser's own words travel as the reason, as the sentence has them.
        truncated = upload("run-truncated.json", fixture_bytes("run-truncated.json"), token, expect=400)
        self.assertIn(f"({truncated['params']['reason']}).", truncated["detail"])
        reply = upload("photo.png", b"\x89PNG\r\n\x1a\n....", token, expect=400)
        self.assertIn("neither a run document", reply["detail"])
        self.assertEqual((reply["code"], reply["params"]), ("backtest.file.unknown_kind", {"file": "photo.png"}))
        reply = upload("report.xlsx", b"PK\x03\x04rest", token, expect=400)
        self.assertIn("zip structure could not be read", reply["detail"])
        self.assertEqual(reply["code"], "backtest.file.workbook_damaged")
        reply = upload("bomb.xlsx", fixture_bytes("workbook-bomb.xlsx"), token, expect=400)
        self.assertEqual(reply["detail"], "bomb.xlsx: The workbook unpacks to more than 64 MB.")
        self.assertEqual((reply["code"], reply["params"]),
                         ("backtest.file.workbook_unpacks_too_large", {"file": "bomb.xlsx", "size": 64}))
        reply = upload("run.json", fixture_bytes("run-us100-h4.json"), token, field="other", expect=400)
        self.assertEqual((reply["detail"], reply["code"]),
                         ("The upload is not a multipart form with a file.", "upload.not_multipart"))
        # A body far above the limit is refused before it is read.
        self.assertEqual(too_large_upload(token), 413)
        self.assertEqual(self.run_count(), 0)

    def shared_report(self, name):
        for up in range(4, 7):
            path = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * up, "shared", "reports", name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    return f.read()
        self.skipTest("shared/reports is not beside the source tree")

    def test_the_testers_excel_workbook_imports_with_its_deals(self):
        data = self.shared_report("ReportTester-2MACDSTO-NZDUSD-H3.xlsx")
        token = self.start()
        reply = upload("ReportTester-2MACDSTO-NZDUSD-H3.xlsx", data, token)
        self.assertEqual((reply["inserted"], reply["failed"]), (1, 0))
        listed = get_json("/api/backtest/runs", token=token)
        (row,) = listed["items"]
        run = get_json(f"/api/backtest/runs/{row['id']}", token=token)
        self.assertEqual(run["symbol"], "NZDUSD_i")
        self.assertEqual(run["netProfit"], 164015.67)
        self.assertEqual(run["deposit"], 10000)
        self.assertEqual(len(run["results"]["Deals"]), 593)
        # A cut copy is refused and leaves the stored run alone.
        reply = upload("cut.xlsx", data[: len(data) // 3], token, expect=400)
        self.assertIn("damaged", reply["detail"])
        self.assertEqual(self.run_count(), 1)

    def test_an_upload_larger_than_ordinary_requests_is_taken(self):
        token = self.start()
        run = json.loads(fixture_bytes("run-us100-h4.json"))
        # A long journal makes the file several times the size of an ordinary request body.
        run["journal"]["tail"] = [f"2022.03.28 20:00 line {i} " + "x" * 80 for i in range(30000)]
        data = json.dumps(run).encode()
        self.assertGreater(len(data), 2 * 1024 * 1024)
        upload("run-with-journal.json", data, token)
        self.assertEqual(self.run_count(), 1)

    def test_runs_page_filters_sorts_and_pages_in_the_engine(self):
        token = self.start()
        for name in ("run-us100-h4.json", "run-us100-h4-fast.json", "tester-report-xauusd-h4.html",
                     "tester-report-eurusd-h1.xml"):
            self.assertEqual(upload(name, fixture_bytes(name), token)["inserted"], 1)
        page = get_json("/api/backtest/runs?page=1&pageSize=50&sort=netProfit&desc=true", token=token)
        self.assertEqual(page["total"], 4)
        self.assertEqual([r["netProfit"] for r in page["items"]], [410.5, 55.2, 23.06, -120])
        us100 = get_json("/api/backtest/runs?symbol=us100&sort=netProfit&desc=false", token=token)
        self.assertEqual([r["runName"] for r in us100["items"]], ["us100 fast", "us100 base"])
        self.assertEqual(us100["items"][1]["setOverrides"], {"RiskPercent": 0.5})
        self.assertEqual(us100["items"][1]["decisionTimeouts"], 1)
        second = get_json("/api/backtest/runs?page=2&pageSize=3&sort=id&desc=false", token=token)
        self.assertEqual((second["page"], len(second["items"]), second["total"]), (2, 1, 4))
        gate = get_json("/api/backtest/runs?mode=GATE", token=token)
        self.assertEqual(gate["total"], 1)
        for bad in ("sort=Id;DROP", "pageSize=0", "page=x", "desc=maybe"):
            status, _, body = request("GET", "/api/backtest/runs?" + bad, token=token)
            self.assertEqual(status, 400, bad)
        status, _, _ = request("GET", "/api/backtest/runs")
        self.assertEqual(status, 401)
        engines = get_json("/api/backtest/engines", token=token)
        self.assertIn({"name": "breakout", "timeframe": "H4", "runs": 2}, engines)
        decisions = get_json("/api/backtest/decisions?symbol=US100", token=token)
        self.assertEqual(len(decisions["items"]), 2)

    def test_run_detail_set_file_save_and_delete(self):
        token = self.start()
        upload("run.json", fixture_bytes("run-us100-h4.json"), token)
        run_id = get_json("/api/backtest/runs", token=token)["items"][0]["id"]
        run = get_json(f"/api/backtest/runs/{run_id}", token=token)
        self.assertEqual(run["runKey"], "US100-H4-20220101-20240101-base-7f3a")
        self.assertEqual(run["results"]["Deposit"], 10000)
        self.assertEqual(len(run["results"]["Deals"]), 9)
        self.assertEqual(run["results"]["setParams"]["BreakoutBars"], 20)
        status, headers, text = request("GET", f"/api/backtest/runs/{run_id}/set", token=token)
        self.assertEqual(status, 200)
        self.assertIn("text/plain", headers["content-type"])
        self.assertIn("RiskPercent=0.5\n", text.decode())
        saved = post_json(f"/api/backtest/runs/{run_id}/save-set", {"fileName": None}, token=token)
        self.assertEqual((saved["fileName"], saved["paramCount"]), ("base.set", 4))
        path = os.path.join(self.profiles, "base.set")
        self.assertEqual(saved["savedPaths"], [path])
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xff\xfe"))
        self.assertIn("BreakoutBars=20\r\n", data[2:].decode("utf-16-le"))
        # No silent overwrite, no paths from the client.
        status, _, body = request("POST", f"/api/backtest/runs/{run_id}/save-set", body={"fileName": "base.set"}, token=token)
        self.assertEqual(status, 409)
        refused = json.loads(body)
        self.assertEqual(refused["detail"], "base.set already exists in the tester profiles folder.")
        self.assertEqual((refused["code"], refused["params"]), ("backtest.set_exists", {"file": "base.set"}))
        post_json(f"/api/backtest/runs/{run_id}/save-set", {"fileName": "base.set", "overwrite": True}, token=token)
        for bad in ("../escape.set", "/tmp/x.set", "sub/dir.set"):
            status, _, body = request("POST", f"/api/backtest/runs/{run_id}/save-set", body={"fileName": bad}, token=token)
            self.assertEqual(status, 400, bad)
            self.assertEqual(json.loads(body)["code"], "backtest.set_name_not_plain", bad)
        self.assertEqual(sorted(os.listdir(self.profiles)), ["base.set"])
        self.assertEqual(request("DELETE", f"/api/backtest/runs/{run_id}", token=token)[0], 204)
        status, _, body = request("GET", f"/api/backtest/runs/{run_id}", token=token)
        self.assertEqual(status, 404)
        self.assertEqual((json.loads(body)["code"], json.loads(body)["params"]), ("backtest.run_unknown", {"id": run_id}))
        self.assertEqual(request("DELETE", f"/api/backtest/runs/{run_id}", token=token)[0], 404)
        self.assertEqual(request("GET", "/api/backtest/runs/abc", token=token)[0], 400)

    def test_monte_carlo_is_reproducible_and_stored_with_the_run(self):
        token = self.start()
        upload("report.html", fixture_bytes("tester-report-xauusd-h4.html"), token)
        run_id = get_json("/api/backtest/runs", token=token)["items"][0]["id"]
        form = {"nSims": 2000, "method": "shuffle", "ruinDrawdown": 0.1, "seed": 42}
        first = post_json(f"/api/backtest/runs/{run_id}/montecarlo", form, token=token)
        self.assertEqual((first["n_sims"], first["n_trades"], first["seed"], first["deposit"]), (2000, 30, 42, 1000))
        self.assertEqual(sorted(first["fan"]), ["p25", "p5", "p50", "p75", "p95", "x"])
        self.assertEqual(first["fan"]["x"][0], 0)
        self.assertEqual(first["fan"]["x"][-1], 30)
        self.assertEqual(sum(first["drawdown_histogram"]["counts"]), 2000)
        self.assertEqual(len(first["drawdown_histogram"]["edges"]), len(first["drawdown_histogram"]["counts"]) + 1)
        # A shuffle keeps the trades, so every order ends where the run ended.
        self.assertAlmostEqual(first["final_equity"]["p5"], 1023.06, places=6)
        self.assertAlmostEqual(first["actual"]["final_equity"], 1023.06, places=6)
        self.assertEqual(post_json(f"/api/backtest/runs/{run_id}/montecarlo", form, token=token), first)
        stored = get_json(f"/api/backtest/runs/{run_id}", token=token)["results"]["monteCarlo"]
        # The stored copy is read back by a JSON parser that may differ in the last bit.
        self.assertEqual(rounded(stored), rounded(first))
        boot = post_json(f"/api/backtest/runs/{run_id}/montecarlo", dict(form, method="bootstrap", seed=None), token=token)
        self.assertEqual(boot["seed"], 42)
        self.assertGreater(boot["final_equity"]["p95"], boot["final_equity"]["p5"])
        simulations = ("The number of simulations must be between 1 and 20000.", "backtest.mc.simulations")
        ruin = ("The ruin drawdown must be above 0 and at most 1.", "backtest.mc.ruin_drawdown")
        for bad, (detail, code) in (
                ({"nSims": 0}, simulations), ({"nSims": 20001}, simulations), ({"nSims": 1e300}, simulations),
                ({"nSims": 10.5}, ("nSims must be a whole number.", "backtest.mc.simulations_whole")),
                ({"ruinDrawdown": 0}, ruin), ({"ruinDrawdown": 1.5}, ruin),
                ({"ruinDrawdown": "x"}, ("The ruin drawdown must be a number.", "backtest.mc.ruin_number")),
                ({"method": "other"}, ("The method must be shuffle or bootstrap.", "backtest.mc.method")),
                ({"seed": -1}, ("The seed must be a whole number of 0 or more.", "backtest.mc.seed")),
                ({"seed": "x"}, ("The seed must be a whole number of 0 or more.", "backtest.mc.seed"))):
            status, _, body = request("POST", f"/api/backtest/runs/{run_id}/montecarlo", body=dict(form, **bad), token=token)
            self.assertEqual(status, 400, bad)
            reply = json.loads(body)
            self.assertEqual((reply["detail"], reply["code"]), (detail, code), bad)
        self.assertEqual(json.loads(request("POST", f"/api/backtest/runs/{run_id}/montecarlo",
                                            body=dict(form, nSims=0), token=token)[2])["params"],
                         {"min": 1, "max": 20000})
        self.assertEqual(request("POST", "/api/backtest/runs/999/montecarlo", body=form, token=token)[0], 404)

    def test_walk_forward_cannot_start_but_stored_studies_are_shown(self):
        token = self.start()
        status, _, body = request("POST", "/api/backtest/walkforward", body={"symbols": ["US100"]}, token=token)
        self.assertEqual(status, 409)
        self.assertEqual(json.loads(body)["detail"], "No Strategy Tester is reachable from this installation.")
        study = {"kind": "walkforward", "wfId": "3f2a9c1e-aa", "status": "Completed", "progress": 1,
                 "symbol": "US100", "plan": [{"index": 0, "isFrom": "2022-01-01", "isTo": "2022-07-01",
                                              "oosFrom": "2022-07-01", "oosTo": "2022-09-01"}],
                 "summary": {"segments": [], "walkForwardEfficiency": 0.61, "profitableOosShare": 0.5,
                             "Deposit": 10000, "parameterStability": []}}
        self.assertEqual(upload("wf.json", json.dumps(study).encode(), token)["inserted"], 1)
        listed = get_json("/api/backtest/walkforward", token=token)
        self.assertEqual([(s["wfId"], s["status"]) for s in listed], [("3f2a9c1e-aa", "Completed")])
        shown = get_json("/api/backtest/walkforward/3f2a9c1e-aa", token=token)
        self.assertEqual(shown["summary"]["walkForwardEfficiency"], 0.61)
        self.assertEqual(len(shown["plan"]), 1)
        self.assertEqual(request("GET", "/api/backtest/walkforward/nope", token=token)[0], 404)

    def test_an_imported_study_is_pushed_on_the_hub(self):
        token = self.start()
        ws = WebSocket("/hub/dashboard?access_token=" + token)
        self.assertEqual(ws.status, 101)
        self.addCleanup(ws.close)
        # One round trip, so the connection is known to the hub before the import.
        ws.send_json({"Type": 2, "From": "", "Message": "", "Key": ""})
        ws.recv_json_until(lambda f: f["Type"] == 2)
        study = {"kind": "walkforward", "wfId": "5b7d-01", "status": "Running", "progress": 0.5,
                 "message": "1 of 2 segments tested", "symbol": "US100", "plan": [], "summary": {}}
        upload("wf.json", json.dumps(study).encode(), token)
        frame = ws.recv_json_until(lambda f: f["Type"] == 15)
        self.assertEqual(frame["From"], "Brevant")
        self.assertEqual(json.loads(frame["Message"]),
                         {"wfId": "5b7d-01", "status": "Running", "progress": 0.5,
                          "message": "1 of 2 segments tested"})
        # A folder scan that brings the study's final state pushes it too; runs push nothing.
        shutil.copy(os.path.join(RUNS, "walkforward-us100.json"), self.scan_dir)
        shutil.copy(os.path.join(RUNS, "run-us100-h4.json"), self.scan_dir)
        post_json("/api/backtest/import", {"folder": None}, token=token)
        frame = ws.recv_json_until(lambda f: f["Type"] == 15)
        self.assertEqual(json.loads(frame["Message"])["wfId"], "7c1e2b9a-5d40-4f6e-9a11-3b2c8d7e6f01")
        self.assertEqual(json.loads(frame["Message"])["status"], "Completed")
        with self.assertRaises((AssertionError, TimeoutError)):
            ws.recv_json_until(lambda f: f["Type"] == 15, timeout=1)


if __name__ == "__main__":
    unittest.main()
