"""The events calendar over the real endpoints on a real vault: event types added, updated,
retired and removed, events in a UTC range by type, and refusals that write nothing."""
import json
import sqlite3
import unittest
import urllib.parse

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in

EMAIL = "calendar@events.test"


class Calendar(EngineTestCase):
    def setUp(self):
        super().setUp()
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.create_vault("events.sqlite", email=EMAIL)
        self.token = sign_in(EMAIL, "")["access_token"]

    def get(self, path, params=None, expect=200):
        q = "?" + urllib.parse.urlencode(params) if params else ""
        return get_json("/api/bots/" + path + q, token=self.token, expect=expect)

    def post(self, path, body, expect=200):
        return post_json("/api/bots/" + path, body, token=self.token, expect=expect)

    def delete(self, path, body=None, expect=200):
        status, _, data = request("DELETE", "/api/bots/" + path, body=body, token=self.token)
        self.assertEqual(status, expect, data)
        return json.loads(data)

    def rows(self, table):
        with sqlite3.connect(self.vault_path("events.sqlite")) as db:
            return db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]

    def test_event_types_are_added_updated_retired_and_removed(self):
        self.assertEqual(self.get("EventTypes", {"showRetired": "true"}), [])
        status, headers, data = request("POST", "/api/bots/AddEventType",
                                        body={"Name": "Earnings", "Color": "#e15759"}, token=self.token)
        self.assertEqual(status, 200, data)
        self.assertTrue(headers["content-type"].startswith("text/plain"))
        earnings = int(data)
        # Stored types never take the numbers of the two built-in ones.
        self.assertGreater(earnings, 1)
        news = self.post("AddEventType", {"Name": "Central banks", "Color": "#4e79a7", "Description": "Rates"})
        self.assertEqual(self.post("UpdateEventType", {"Id": news, "Name": "Central banks", "Color": "#4e79a7",
                                                       "Description": "Rate decisions", "Retired": True})["Retired"],
                         True)
        self.assertEqual([t["Name"] for t in self.get("EventTypes", {"showRetired": "false"})], ["Earnings"])
        every = self.get("EventTypes", {"showRetired": "true"})
        self.assertEqual([(t["Id"], t["Name"], t["Retired"]) for t in every],
                         [(news, "Central banks", True), (earnings, "Earnings", False)])
        self.assertEqual(every[0]["Description"], "Rate decisions")

        self.post("AddEvent", {"Name": "Q4 results", "Happentime": "2026-12-10T14:00:00Z", "Typ": earnings})
        refused = self.delete(f"RemoveEventType/{earnings}", expect=409)
        self.assertEqual(refused["code"], "events.type_in_use")
        self.assertEqual(self.delete(f"RemoveEventType/{news}"), {"Id": news})
        self.delete(f"RemoveEventType/{news}", expect=404)
        self.assertEqual(self.rows("event_type"), 1)

    def test_events_of_a_range_and_a_type(self):
        earnings = self.post("AddEventType", {"Name": "Earnings", "Color": "#e15759"})
        nfp = self.post("AddEvent", {"Name": "NFP", "Happentime": "2026-12-04T13:30:00.000Z", "Typ": 1,
                                     "Importance": 3, "Params": "{\"country\":\"US\"}"})
        results = self.post("AddEvent", {"Name": "Q4 results", "Happentime": "2026-12-10T16:00:00+02:00",
                                         "Typ": earnings, "Importance": 2, "Raised": True})
        self.post("AddEvent", {"Name": "Old", "Happentime": "2026-09-01T09:00:00Z"})

        shown = self.get("Events", {"typ": 0, "from": "2026-11-17T00:00:00.000Z", "to": "2027-01-15T00:00:00.000Z"})
        self.assertEqual([(e["Id"], e["Happentime"]) for e in shown],
                         [(nfp, "2026-12-04T13:30:00Z"), (results, "2026-12-10T14:00:00Z")])
        self.assertEqual(shown[0], {"Id": nfp, "Name": "NFP", "Happentime": "2026-12-04T13:30:00Z", "Typ": 1,
                                    "Importance": 3, "Raised": False, "Params": "{\"country\":\"US\"}"})
        self.assertTrue(shown[1]["Raised"])
        only = self.get("Events", {"typ": earnings, "from": "2026-11-17T00:00:00Z", "to": "2027-01-15T00:00:00Z"})
        self.assertEqual([e["Id"] for e in only], [results])
        # The end of the range is not in it.
        self.assertEqual(self.get("Events", {"from": "2026-12-01T00:00:00Z", "to": "2026-12-04T13:30:00Z"}), [])
        self.assertEqual(len(self.get("Events")), 3)

        moved = self.post("UpdateEvent", {"Id": nfp, "Name": "NFP", "Happentime": "2027-01-08T13:30:00Z",
                                          "Typ": 1, "Importance": 3})
        self.assertEqual(moved["Happentime"], "2027-01-08T13:30:00Z")
        self.assertEqual(self.delete("RemoveEvent", {**moved, "Id": results}), {"Id": results})
        self.assertEqual([e["Name"] for e in self.get("Events", {"from": "2026-11-17T00:00:00Z"})], ["NFP"])
        self.delete("RemoveEvent", {"Id": results}, expect=404)

    def test_bad_input_answers_a_sentence_and_writes_nothing(self):
        kept = self.post("AddEvent", {"Name": "Kept", "Happentime": "2026-12-04T13:30:00Z"})
        cases = [
            ("AddEventType", {"Name": "", "Color": "#ffffff"}, 400, "events.name"),
            ("AddEventType", {"Name": "Red", "Color": "red"}, 400, "events.color"),
            ("UpdateEventType", {"Id": 999, "Name": "Gone"}, 404, "events.type_unknown"),
            ("AddEvent", {"Name": "No time"}, 400, "events.time"),
            ("AddEvent", {"Name": "Bad day", "Happentime": "2026-02-30T10:00:00Z"}, 400, "events.time"),
            ("AddEvent", {"Name": "Unknown type", "Happentime": "2026-12-04T13:30:00Z", "Typ": 77}, 400,
             "events.type_unknown"),
            ("AddEvent", {"Name": "Too important", "Happentime": "2026-12-04T13:30:00Z", "Importance": 9}, 400,
             "events.importance"),
            ("UpdateEvent", {"Id": kept, "Name": "", "Happentime": "2026-12-04T13:30:00Z"}, 400, "events.name"),
            ("UpdateEvent", {"Id": 999, "Name": "Gone", "Happentime": "2026-12-04T13:30:00Z"}, 404,
             "events.event_unknown"),
        ]
        for path, body, status, code in cases:
            with self.subTest(path=path, body=body):
                answer = self.post(path, body, expect=status)
                self.assertEqual(answer["code"], code)
                self.assertTrue(answer["detail"].endswith("."))
        status, _, data = request("POST", "/api/bots/AddEvent", body="not json", token=self.token)
        self.assertEqual(status, 400, data)
        for params, code in [({"from": "2026-12-02T00:00:00Z", "to": "2026-12-01T00:00:00Z"}, "events.range"),
                             ({"from": "yesterday"}, "events.range_time"),
                             ({"typ": "-1"}, "events.typ")]:
            with self.subTest(params=params):
                self.assertEqual(self.get("Events", params, expect=400)["code"], code)
        self.assertEqual(self.rows("event"), 1)
        self.assertEqual(self.rows("event_type"), 0)
        self.assertEqual(self.get("Events")[0]["Name"], "Kept")

    def test_the_calendar_needs_a_sign_in(self):
        status, _, _ = request("GET", "/api/bots/Events")
        self.assertEqual(status, 401)
        status, _, _ = request("POST", "/api/bots/AddEvent", body={"Name": "x", "Happentime": "2026-12-04T13:30Z"})
        self.assertEqual(status, 401)
        self.assertEqual(self.rows("event"), 0)


if __name__ == "__main__":
    unittest.main()
