"""The engine under attack from its own machine: guesses sent all at once, floods of wrong vault
passwords, oversized names, crafted vault paths, slow readers of large files, hub sockets that
outlive their vault, and what answer times tell about user names."""
import http.client
import json
import os
import socket
import stat
import statistics
import threading
import time
import unittest

from engine_harness import EngineTestCase, WebSocket, get_json, post_json, request, sign_in

# The host gives up on a health probe after this long (and restarts the engine after three).
HEALTH_PROBE_LIMIT = 5.0


def at_once(count, call):
    """Runs `call(i)` on `count` threads released together; returns the results in order."""
    results = [None] * count
    gate = threading.Barrier(count)

    def run(i):
        gate.wait()
        results[i] = call(i)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def post_raw(path, body):
    status, headers, data = request("POST", path, body=body)
    return status, headers, json.loads(data) if data else None


class Abuse(EngineTestCase):
    def assert_throttled(self, status, headers, body):
        self.assertEqual(status, 429)
        seconds = int(headers["retry-after"])
        self.assertGreaterEqual(seconds, 1)
        self.assertEqual(body["code"], "auth.throttled")
        self.assertEqual(body["params"], {"seconds": seconds})
        self.assertEqual(body["detail"], f"Too many attempts — try again in {seconds} s")

    def test_wrong_passwords_sent_at_once_are_throttled_like_sequential_ones(self):
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="right-pw")
            started = time.monotonic()
            replies = at_once(100, lambda i: post_raw(
                "/api/token", {"username": "me@home.test", "password": f"guess-{i}"}))
            elapsed = time.monotonic() - started
            statuses = [r[0] for r in replies]
            self.assertLessEqual(statuses.count(401), 3, statuses)
            self.assertEqual(statuses.count(401) + statuses.count(429), 100, statuses)
            for status, headers, body in replies:
                if status == 429:
                    self.assert_throttled(status, headers, body)
            # Refusals are answered at once rather than held.
            self.assertLess(elapsed, 10)
            # The right password is refused too while the pause lasts, then accepted.
            status, headers, body = post_raw("/api/token", {"username": "me@home.test", "password": "right-pw"})
            self.assert_throttled(status, headers, body)
            time.sleep(int(headers["retry-after"]))
            self.assertEqual(sign_in("me@home.test", "right-pw")["userName"], "me@home.test")

    def test_a_flood_of_wrong_vault_passwords_is_throttled_and_health_stays_up(self):
        safe = self.vault_path("safe.brvdb")
        with self.engine():
            self.create_vault("safe.brvdb", secured=True, email="me@safe.test", cred="vault-pw")
            self.create_vault("other.sqlite")
            health_times = []
            stop = threading.Event()

            def probe():
                while not stop.is_set():
                    started = time.monotonic()
                    conn = http.client.HTTPConnection("127.0.0.1", 2020, timeout=30)
                    conn.request("GET", "/api/health", headers={"Host": "127.0.0.1:2020"})
                    self.assertEqual(conn.getresponse().status, 200)
                    conn.close()
                    health_times.append(time.monotonic() - started)
                    time.sleep(0.05)

            prober = threading.Thread(target=probe)
            prober.start()
            try:
                replies = at_once(24, lambda i: post_raw("/api/vault/SwitchVault", {"path": safe, "pwd": f"no-{i}"}))
            finally:
                stop.set()
                prober.join()
            statuses = [r[0] for r in replies]
            self.assertLessEqual(statuses.count(400), 3, statuses)
            for status, headers, body in replies:
                if status == 429:
                    self.assert_throttled(status, headers, body)
            self.assertTrue(health_times)
            self.assertLess(max(health_times), HEALTH_PROBE_LIMIT, health_times)
            # The refused attempts changed nothing: the plain vault is still the open one.
            self.assertEqual(get_json("/api/vault/RecentVault")["name"], "other.sqlite")

    def test_huge_user_names_are_refused_at_the_door(self):
        with self.engine() as e:
            self.create_vault("home.sqlite", email="me@home.test", cred="pw")
            before = rss_kib(e.proc.pid)
            for i in range(200):
                status, _, body = post_raw("/api/token", {"username": f"{i}-" + "x" * 500_000, "password": "p"})
                self.assertEqual(status, 400)
                self.assertEqual(body["detail"], "The email is too long.")
            self.assertLess(rss_kib(e.proc.pid) - before, 30_000)
            # A name of the longest allowed length is an ordinary wrong sign-in.
            self.assertEqual(post_raw("/api/token", {"username": "a" * 241 + "@example.test", "password": "p"})[0], 401)

    def test_vault_paths_with_control_characters_are_refused(self):
        with self.engine():
            self.create_vault("first.sqlite")
            for name in ["notes.conf\u0000.sqlite", "a\nb.sqlite", "tab\t.brvdb"]:
                body = {"path": self.vault_path(name), "secured": name.endswith(".brvdb"), "cred": "pw"}
                status, _, reply = post_raw("/api/vault/CreateVault", body)
                self.assertEqual(status, 400, name)
                self.assertTrue(reply["detail"].endswith("."), reply)
                status, _, _ = post_raw("/api/vault/SwitchVault", {"path": self.vault_path(name), "pwd": "pw"})
                self.assertEqual(status, 400, name)
            self.assertEqual(sorted(os.listdir(self.vault_dir)), ["first.sqlite", "first.sqlite-shm", "first.sqlite-wal"])
            self.assertEqual(get_json("/api/vault/RecentVault")["name"], "first.sqlite")

    def test_vault_paths_are_kept_in_their_normal_form(self):
        os.makedirs(self.vault_path("sub"))
        crooked = os.path.join(self.vault_dir, "sub", "..", ".", "home.sqlite")
        with self.engine():
            reply = post_json("/api/vault/CreateVault", {"path": crooked, "secured": False})
            self.assertEqual(reply["path"], self.vault_path("home.sqlite"))
            self.assertEqual(get_json("/api/vault/RecentVault")["path"], self.vault_path("home.sqlite"))
            reply = post_json("/api/vault/SwitchVault", {"path": self.vault_dir + "//sub/../home.sqlite"})
            self.assertEqual(reply["path"], self.vault_path("home.sqlite"))

    def test_new_vault_files_are_private_to_their_owner(self):
        with self.engine():
            self.create_vault("safe.brvdb", secured=True, email="me@safe.test", cred="pw-1")
            self.create_vault("plain.sqlite", email="me@plain.test")
            for name in os.listdir(self.vault_dir):
                mode = stat.S_IMODE(os.stat(self.vault_path(name)).st_mode)
                self.assertEqual(mode & 0o077, 0, (name, oct(mode)))

    def test_sign_in_takes_as_long_for_an_unknown_name_as_for_a_known_one(self):
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="right-pw")

            def median_time(user):
                samples = []
                for i in range(3):
                    started = time.monotonic()
                    sign_in(user, f"wrong-{i}", expect=401)
                    samples.append(time.monotonic() - started)
                    time.sleep(0.05)
                return statistics.median(samples)

            known = median_time("me@home.test")
            unknown = median_time("nobody@home.test")
            # Both check one password; without that the unknown name answers a hundred times faster.
            self.assertGreater(unknown, known * 0.3, (known, unknown))

    def test_hub_connections_end_when_the_vault_is_switched(self):
        with self.engine(env={"BREVANT_HUB_HEARTBEAT_MS": "100"}):
            self.create_vault("a.sqlite")
            token = get_json("/api/token/bootstrap")["access_token"]
            ws = WebSocket("/hub/dashboard?access_token=" + token)
            self.assertEqual(ws.status, 101)
            ws.recv_json_until(lambda f: f["Type"] == 99)
            self.create_vault("b.sqlite")
            deadline = time.monotonic() + 5
            ended = False
            while time.monotonic() < deadline and not ended:
                ws.sock.settimeout(max(0.05, deadline - time.monotonic()))
                try:
                    opcode, payload = ws.recv()
                except socket.timeout:
                    continue
                except (ConnectionError, OSError):
                    ended = True
                    break
                if opcode == 8:
                    self.assertEqual(int.from_bytes(payload[:2], "big"), 1008)
                    ended = True
            self.assertTrue(ended, "the hub went on streaming after the switch")
            ws.close()
            # The old token opens no new connection either.
            ws = WebSocket("/hub/dashboard?access_token=" + token)
            self.assertEqual(ws.status, 401)
            ws.close()


class SlowReaders(EngineTestCase):
    def setUp(self):
        super().setUp()
        self.site = os.path.join(self.tmp, "browser")
        os.makedirs(self.site)
        with open(os.path.join(self.site, "index.html"), "w") as f:
            f.write("<!doctype html><title>Brevant Web Admin</title>")
        with open(os.path.join(self.site, "main-BIG.js"), "wb") as f:
            f.write(os.urandom(191 * 1024))

    def test_clients_that_never_read_a_large_file_do_not_grow_the_engine(self):
        # A busy machine gives each socket little buffer space; this namespace is ours to set so.
        with open("/proc/sys/net/ipv4/tcp_wmem", "w") as f:
            f.write("4096 16384 65536")
        with self.engine(args=["--web-root", self.site]) as e:
            request("GET", "/main-BIG.js")  # read once, so the file is loaded before measuring
            before = rss_kib(e.proc.pid)
            clients = []
            for _ in range(400):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # a small window, never read
                s.connect(("127.0.0.1", 2020))
                s.sendall(b"GET /main-BIG.js HTTP/1.1\r\nHost: 127.0.0.1:2020\r\n\r\n")
                clients.append(s)
            time.sleep(1)
            started = time.monotonic()
            self.assertEqual(request("GET", "/api/health")[0], 200)
            self.assertLess(time.monotonic() - started, HEALTH_PROBE_LIMIT)
            # One shared copy of the file, not one per waiting reader (400 copies would be 76 MB).
            self.assertLess(rss_kib(e.proc.pid) - before, 30_000)
            for s in clients:
                s.close()


if __name__ == "__main__":
    unittest.main()
