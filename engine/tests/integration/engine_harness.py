"""Runs the real engine for the integration tests: its own stdin pipe, its stdout lines collected,
HTTP through http.client and a small WebSocket client on a plain socket. Each test script runs in a
private network namespace, so port 2020 is always ours."""
import base64
import http.client
import http.server
import json
import os
import queue
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

BUILD_DIR = os.environ.get("BREVANT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../../build"))
SOURCE_DIR = os.environ.get("BREVANT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../../.."))
ENGINE = os.path.join(BUILD_DIR, "bin", "Brevant")
FIXTURES = os.path.join(SOURCE_DIR, "engine", "tests", "fixtures")
HOST = "127.0.0.1:2020"


class Engine:
    def __init__(self, data_dir, env=None, args=()):
        self.data_dir = data_dir
        self.env = dict(os.environ)
        self.env.update({"BREVANT_DATA_DIR": data_dir, "ASPNETCORE_ENVIRONMENT": "Desktop"})
        self.env.update(env or {})
        self.args = list(args)
        self.lines = []
        self._cond = threading.Condition()
        self._output_ended = False
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([ENGINE, *self.args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=self.env, cwd=self.data_dir)
        threading.Thread(target=self._read, daemon=True).start()
        return self

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._output_ended = True
            self._cond.notify_all()

    def wait_for_line(self, predicate, timeout=15):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self._output_ended:
                    raise AssertionError("line not seen; output so far:\n" + "\n".join(self.lines))
                self._cond.wait(min(left, 0.1))

    def wait_ready(self):
        self.wait_for_line(lambda l: l == "BREVANT_READY")
        return self

    def protocol_lines(self):
        return [l for l in self.lines if l.startswith("BREVANT_")]

    def stop(self, timeout=5):
        if self.proc and self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def __enter__(self):
        return self.start().wait_ready()

    def __exit__(self, *exc):
        self.stop()


def serve_http(test, handler):
    """Serves `handler` on a free local port for as long as `test` runs; returns the port."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test.addCleanup(server.server_close)
    test.addCleanup(server.shutdown)
    return server.server_address[1]


def request(method, path, body=None, token=None, headers=None, host=HOST):
    """Returns (status, headers dict with lower-case names, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", 2020, timeout=30)
    h = {"Host": host}
    if body is not None and not isinstance(body, (bytes, str)):
        body = json.dumps(body)
        h["Content-Type"] = "application/json"
    if token:
        h["Authorization"] = "Bearer " + token
    h.update(headers or {})
    conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    for k, v in h.items():
        conn.putheader(k, v)
    data = body.encode() if isinstance(body, str) else body
    if data is not None:
        conn.putheader("Content-Length", str(len(data)))
    conn.endheaders(data)
    resp = conn.getresponse()
    payload = resp.read()
    conn.close()
    return resp.status, {k.lower(): v for k, v in resp.getheaders()}, payload


def get_json(path, token=None, expect=200):
    status, _, body = request("GET", path, token=token)
    assert status == expect, (path, status, body)
    return json.loads(body)


def post_json(path, body, token=None, expect=200):
    status, _, data = request("POST", path, body=body, token=token)
    assert status == expect, (path, status, data)
    return json.loads(data) if data else None


def sign_in(username, password, expect=200):
    return post_json("/api/token", {"username": username, "password": password}, expect=expect)


class WebSocket:
    """Just enough of RFC 6455 for the hub: a masked text client that answers pings."""

    def __init__(self, path, host=HOST):
        self.sock = socket.create_connection(("127.0.0.1", 2020), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            head += chunk
        header, _, self.buffer = head.partition(b"\r\n\r\n")
        self.status = int(header.split(b" ")[1]) if header else 0

    def send(self, payload, opcode=1):
        data = payload.encode() if isinstance(payload, str) else payload
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x80 | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def send_json(self, obj):
        self.send(json.dumps(obj))

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def recv(self):
        """Next (opcode, payload) that is not a ping; a fragmented message comes back whole."""
        message_opcode, parts = None, []
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(n)
            opcode = b0 & 0x0F
            if opcode == 9:
                self.send(payload, opcode=10)
                continue
            if opcode >= 8:
                return opcode, payload
            if opcode != 0:
                message_opcode = opcode
            parts.append(payload)
            if b0 & 0x80:
                return message_opcode, b"".join(parts)

    def recv_json_until(self, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            opcode, payload = self.recv()
            if opcode == 1:
                frame = json.loads(payload)
                if predicate(frame):
                    return frame
        raise AssertionError("frame not received")

    def close(self):
        self.sock.close()


class EngineTestCase(unittest.TestCase):
    """A fresh data folder and a work folder for vault files per test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brevant-engine-test-")
        self.data_dir = os.path.join(self.tmp, "data")
        self.vault_dir = os.path.join(self.tmp, "vaults")
        os.makedirs(self.data_dir)
        os.makedirs(self.vault_dir)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def engine(self, env=None, args=()):
        return Engine(self.data_dir, env=env, args=args)

    def vault_path(self, name):
        return os.path.join(self.vault_dir, name)

    def create_vault(self, name, secured=False, email=None, cred=None, expect=200):
        return post_json("/api/vault/CreateVault",
                         {"path": self.vault_path(name), "secured": secured, "email": email, "cred": cred},
                         expect=expect)
