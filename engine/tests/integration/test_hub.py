"""The hub /hub/dashboard over a real WebSocket: token check, log subscription, malformed frames,
heartbeats."""
import json
import unittest

from engine_harness import EngineTestCase, WebSocket, get_json, request, sign_in

HEARTBEAT = 99


class Hub(EngineTestCase):
    def engine(self, env=None, args=()):
        return super().engine(env={"BREVANT_HUB_HEARTBEAT_MS": "200", **(env or {})}, args=args)

    def signed_in_token(self):
        self.create_vault("hub.sqlite")
        return get_json("/api/token/bootstrap")["access_token"]

    def test_a_bad_token_is_refused_before_the_upgrade(self):
        with self.engine():
            token = self.signed_in_token()
            for query in ["", "?access_token=garbage", "?access_token=" + token[:-3] + "AAA"]:
                ws = WebSocket("/hub/dashboard" + query)
                self.assertEqual(ws.status, 401, query)
                ws.close()
            ws = WebSocket("/hub/dashboard?access_token=" + token, host="evil.example:2020")
            self.assertEqual(ws.status, 403)
            ws.close()

    def test_a_subscriber_gets_the_stream_then_new_lines(self):
        with self.engine():
            token = self.signed_in_token()
            ws = WebSocket("/hub/dashboard?access_token=" + token)
            self.assertEqual(ws.status, 101)
            ws.send_json({"Type": 2, "From": "", "Message": "", "Key": ""})
            snapshot = ws.recv_json_until(lambda f: f["Type"] == 2)
            self.assertEqual(snapshot["From"], "Brevant")
            self.assertIn("[Vault] Created hub.sqlite", snapshot["Message"])
            sign_in("nobody@x.test", "nope", expect=401)  # logs a line
            line = ws.recv_json_until(lambda f: f["Type"] == 0 and "Sign-in refused" in f["Message"])
            self.assertEqual(line["Key"], "")
            # Clearing empties the stream a later subscriber receives.
            ws.send_json({"Type": 1, "From": "", "Message": ""})
            ws2 = WebSocket("/hub/dashboard?access_token=" + token)
            ws2.send_json({"Type": 2, "From": "", "Message": ""})
            self.assertNotIn("Created hub.sqlite", ws2.recv_json_until(lambda f: f["Type"] == 2)["Message"])
            ws.close()
            ws2.close()

    def test_malformed_frames_are_dropped_and_the_connection_lives_on(self):
        with self.engine():
            token = self.signed_in_token()
            ws = WebSocket("/hub/dashboard?access_token=" + token)
            for frame in ["not json", "[1,2]", "{}", '{"Type":"2"}', '{"Type":2,"Message":{}}', '{"Type":77}']:
                ws.send(frame)
            ws.send(b"\x00\x01binary", opcode=2)
            ws.send_json({"Type": 2, "From": "", "Message": ""})
            stream = ws.recv_json_until(lambda f: f["Type"] == 2)
            self.assertIn("Malformed frame dropped", stream["Message"])
            ws.close()
            self.assertEqual(request("GET", "/api/health")[0], 200)

    def test_an_idle_connection_gets_heartbeats(self):
        with self.engine():
            token = self.signed_in_token()
            ws = WebSocket("/hub/dashboard?access_token=" + token)
            beats = [ws.recv_json_until(lambda f: f["Type"] == HEARTBEAT, timeout=5) for _ in range(2)]
            self.assertEqual(beats[0], {"Type": HEARTBEAT, "From": "Brevant", "Message": "", "Key": ""})
            ws.close()


if __name__ == "__main__":
    unittest.main()
