"""What the host relies on: the start-up lines, health, exit codes, exit on closed stdin or a
vanished parent, the loopback Host and the UI's origins only, bounded bodies."""
import json
import socket
import subprocess
import time
import unittest

from engine_harness import EngineTestCase, request

EXPECTED_LINES = ["BREVANT_PHASE config", "BREVANT_LISTENING port=2020", "BREVANT_PHASE init",
                  "BREVANT_PHASE scheduler", "BREVANT_READY"]


class Contract(EngineTestCase):
    def test_start_up_lines_in_order_then_healthy(self):
        with self.engine() as e:
            self.assertEqual(e.protocol_lines(), EXPECTED_LINES)
            status, headers, body = request("GET", "/api/health")
            self.assertEqual(status, 200)
            self.assertEqual(json.loads(body), {"status": "Healthy"})
        self.assertEqual(e.proc.returncode, 0)

    def test_exit_code_10_when_the_port_is_taken(self):
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", 2020))
        holder.listen()
        try:
            e = self.engine().start()
            self.assertEqual(e.proc.wait(10), 10)
            self.assertNotIn("BREVANT_READY", e.lines)
        finally:
            holder.close()

    def test_exits_within_a_second_of_stdin_closing(self):
        e = self.engine().start().wait_ready()
        e.proc.stdin.close()
        self.assertEqual(e.proc.wait(1.0), 0)

    def test_sigterm_stops_in_order(self):
        e = self.engine().start().wait_ready()
        e.proc.terminate()
        self.assertEqual(e.proc.wait(5), 0)
        e.wait_for_line(lambda l: l.endswith("Stopping: signal received"))

    def test_exits_when_the_parent_process_is_gone(self):
        parent = subprocess.Popen(["sleep", "60"])
        e = self.engine(env={"BREVANT_PARENT_PID": str(parent.pid)}).start().wait_ready()
        try:
            self.assertIsNone(e.proc.poll())
            parent.kill()
            parent.wait()
            self.assertEqual(e.proc.wait(5), 0)
        finally:
            e.stop()

    def test_foreign_host_and_origin_are_refused(self):
        with self.engine():
            for host in ["evil.example:2020", "127.0.0.1:2021", "127.0.0.1"]:
                status, _, body = request("GET", "/api/health", host=host)
                self.assertEqual(status, 403, host)
                self.assertIn("detail", json.loads(body))
            self.assertEqual(request("GET", "/api/health", host="localhost:2020")[0], 200)
            status, _, _ = request("GET", "/api/health", headers={"Origin": "https://evil.example"})
            self.assertEqual(status, 403)

    def test_cors_only_for_the_ui_origins(self):
        with self.engine():
            for origin in ["brevant://app", "http://127.0.0.1:2020", "http://localhost:2020", "http://localhost:4200"]:
                status, headers, _ = request("GET", "/api/health", headers={"Origin": origin})
                self.assertEqual(status, 200, origin)
                self.assertEqual(headers.get("access-control-allow-origin"), origin)
            status, headers, _ = request("OPTIONS", "/api/vault/SwitchVault", headers={
                "Origin": "brevant://app", "Access-Control-Request-Method": "POST",
                "Access-Control-Request-Headers": "authorization,content-type"})
            self.assertEqual(status, 204)
            self.assertIn("Authorization", headers.get("access-control-allow-headers", ""))
            status, headers, _ = request("GET", "/api/health")
            self.assertNotIn("access-control-allow-origin", headers)

    def test_dev_origin_is_refused_in_production(self):
        with self.engine(env={"ASPNETCORE_ENVIRONMENT": "Production"}):
            self.assertEqual(request("GET", "/api/health", headers={"Origin": "http://localhost:4200"})[0], 403)

    def test_bad_requests_get_error_answers_and_the_engine_stays_up(self):
        with self.engine():
            # The announced size alone is refused, before the body is read.
            with socket.create_connection(("127.0.0.1", 2020), timeout=10) as s:
                s.sendall(b"POST /api/vault/CreateVault HTTP/1.1\r\nHost: 127.0.0.1:2020\r\n"
                          b"Content-Type: application/json\r\nContent-Length: 2097152\r\n\r\n{")
                self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 413"))
            for method, path, body in [("GET", "/api/nothing", None), ("DELETE", "/api/health", None),
                                       ("POST", "/api/vault/SwitchVault", "not json"),
                                       ("POST", "/api/vault/SwitchVault", '{"path": 5}'),
                                       ("GET", "/api/%zz", None)]:
                status, headers, data = request(method, path, body=body)
                self.assertIn(status, (400, 404, 405), (method, path))
                self.assertTrue(json.loads(data)["detail"], (method, path))
            self.assertEqual(request("GET", "/api/health")[0], 200)


if __name__ == "__main__":
    unittest.main()
