"""The logs screen's files and the support endpoints over real HTTP: names from the list only,
the last lines of a file, and honest answers without a support service."""
import json
import os
import unittest

from engine_harness import EngineTestCase, get_json, request, sign_in


class LogsAndSupport(EngineTestCase):
    def test_log_list_content_by_name_only_and_no_support_service(self):
        host_log = os.path.join(self.tmp, "host.log")
        with open(host_log, "w") as f:
            f.write("".join(f"host line {i}\n" for i in range(1000)))
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            request("PUT", "/api/settings", body={"Changes": [{"Key": "Logs.HostLogFile", "Value": host_log}]},
                    token=token)
            entries = get_json("/api/wallets/LogList", token=token)
            self.assertEqual([(e["Name"], e["LogType"]) for e in entries][:2], [("ui", "ui"), ("engine", "server")])
            self.assertIn(("host", "system"), [(e["Name"], e["LogType"]) for e in entries])
            status, _, body = request("GET", "/api/wallets/GetLogContent?logName=host&size=3", token=token)
            self.assertEqual((status, body.decode()), (200, "host line 997\nhost line 998\nhost line 999\n"))
            status, _, body = request("GET", "/api/wallets/GetLogContent?logName=engine&size=500", token=token)
            self.assertEqual(status, 200)
            self.assertIn("Brevant engine", body.decode())
            for query, expect, detail in [
                ("logName=../../etc/passwd", 404, "There is no log named ../../etc/passwd."),
                ("logName=" + host_log, 404, f"There is no log named {host_log}."),
                ("logName=host&size=0", 400, "size must be between 1 and 20000 lines."),
                ("logName=ui", 400, "The UI log is a live stream; it is read through the hub."),
                ("size=10", 400, "Name the log with logName."),
            ]:
                status, _, body = request("GET", "/api/wallets/GetLogContent?" + query, token=token)
                self.assertEqual((status, json.loads(body)["detail"]), (expect, detail), query)

            account = get_json("/api/support/account", token=token)
            self.assertEqual((account["Configured"], account["Email"]), (False, None))
            status, _, body = request("POST", "/api/support/bug-report",
                                      body={"subject": "Crash", "message": "It crashed on start."}, token=token)
            self.assertEqual((status, json.loads(body)["detail"]),
                             (503, "No support service is configured; the report was not sent."))
            status, _, body = request("POST", "/api/support/bug-report", body={"subject": "x", "message": "long enough"},
                                      token=token)
            self.assertEqual((status, json.loads(body)["detail"]),
                             (400, "The subject must be 3 to 120 characters long."))


if __name__ == "__main__":
    unittest.main()
