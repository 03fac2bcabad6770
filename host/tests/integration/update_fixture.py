"""Shared parts of the update flow tests: a local HTTPS release server with a certificate made at
test time, real minisign keys, bundles made by tools/make_update_bundle.sh, and the update flow
driver (the real update commands) read through its JSON lines."""
import base64
import http.server
import json
import os
import queue
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import build_version

BUILD_DIR = os.environ.get("BREVANT_BUILD_DIR", "build")
SOURCE_DIR = os.environ.get("BREVANT_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))))
DRIVER = os.path.join(BUILD_DIR, "bin", "update_flow_driver")
BUNDLE_TOOL = os.path.join(SOURCE_DIR, "tools", "make_update_bundle.sh")

CURRENT = build_version()
_MAJOR, _MINOR, _PATCH = (int(part) for part in CURRENT.split("."))
NEWER = f"{_MAJOR}.{_MINOR}.{_PATCH + 1}"
PER_PLATFORM = "/brevant/releases/latest-{{target}}-{{arch}}.json"
GENERIC = "/brevant/releases/latest.json"
PER_PLATFORM_PATH = f"/brevant/releases/latest-linux-{os.uname().machine}.json"
NETWORK_TEXT = "Could not reach the update server. Check your internet connection. ("
SIGNATURE_TEXT = "The downloaded update failed signature verification and was discarded. ("
UPDATER = "[brevant_desktop_lib::updater] [Updater] "


def run(*args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Route:
    """What the server answers for one path."""

    def __init__(self, status=200, body=b"", length=True, pieces=1, pause=0.0, hang=False):
        self.status, self.body, self.length = status, body, length
        self.pieces, self.pause, self.hang = pieces, pause, hang


class ReleaseServer:
    def __init__(self, cert, key):
        self.routes = {}
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"  # no length means the body ends with the connection

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append((self.path, self.headers.get("Accept")))
                route = server.routes.get(self.path, Route(status=404, body=b"not here"))
                if route.hang:
                    time.sleep(30)
                    return
                self.send_response(route.status)
                if route.length:
                    self.send_header("Content-Length", str(len(route.body)))
                self.end_headers()
                step = max(1, len(route.body) // route.pieces)
                for i in range(0, len(route.body), step):
                    self.wfile.write(route.body[i:i + step])
                    self.wfile.flush()
                    time.sleep(route.pause)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def is_reply(command):
    return lambda line: isinstance(line, dict) and line.get("reply") == command


def is_log(text):
    return lambda line: isinstance(line, str) and text in line


class Driver:
    """The update flow driver: send commands, wait for lines."""

    def __init__(self, args, env=None, prefix=()):
        self.process = subprocess.Popen([*prefix, DRIVER, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, *commands):
        for command in commands:
            self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def wait_for(self, predicate, timeout=20.0):
        """The first line (old or new) that predicate accepts; JSON lines are given parsed."""
        for line in self.seen:
            if predicate(line):
                return line
        deadline = time.monotonic() + timeout
        while True:
            try:
                raw = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"timed out; output so far:\n" + "\n".join(map(str, self.seen)))
            if raw is None:
                raise AssertionError("driver ended; output:\n" + "\n".join(map(str, self.seen)))
            line = raw
            if raw.startswith("{"):
                line = json.loads(raw)
                line["raw"] = raw
            self.seen.append(line)
            if predicate(line):
                return line

    def wait_count(self, predicate, count, timeout=20.0):
        """Waits until `count` lines in all have matched; answers the last of them."""
        self.wait_for(lambda l: sum(1 for x in self.seen if predicate(x)) >= count, timeout)
        return [l for l in self.seen if predicate(l)][count - 1]

    def reply(self, command, timeout=20.0):
        return self.wait_for(lambda l: isinstance(l, dict) and l.get("reply") == command, timeout)

    def events(self, name):
        return [l for l in self.seen if isinstance(l, dict) and l.get("event") == name]

    def log_lines(self):
        return [l for l in self.seen if isinstance(l, str)]

    def finish(self, timeout=20.0):
        """Closes standard input and answers the exit code once every line has been read."""
        if not self.process.stdin.closed:
            self.process.stdin.close()
        code = self.process.wait(timeout=timeout)
        while True:
            try:
                self.wait_for(lambda l: False, timeout=5)
            except AssertionError:
                return code

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


def members_in_order(line, member):
    """The member names of line[member] as they stand on the wire."""
    pairs = json.loads(line["raw"], object_pairs_hook=lambda p: p)
    return [name for name, _ in dict(pairs)[member]]


class UpdateTestCase(unittest.TestCase):
    """Makes a certificate, two minisign keys and a release server per test class."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="brevant-update-test-")
        cls.cert = os.path.join(cls.dir, "cert.pem")
        cls.key = os.path.join(cls.dir, "key.pem")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", cls.key, "-out", cls.cert, "-days", "1", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1")
        for name in ("release", "other"):
            run("minisign", "-G", "-W", "-p", f"{name}.pub", "-s", f"{name}.key", cwd=cls.dir)
        with open(os.path.join(cls.dir, "release.pub"), "rb") as f:
            cls.public_key = base64.b64encode(f.read()).decode()
        cls.server = ReleaseServer(cls.cert, cls.key)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.server.routes.clear()
        self.server.requests.clear()
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.kill()

    def driver(self, endpoints=None, extra=(), env=None, prefix=(), trust_server=True):
        endpoints = endpoints or [self.server.url(PER_PLATFORM), self.server.url(GENERIC)]
        args = ["--pubkey", self.public_key] + (["--ca-file", self.cert] if trust_server else [])
        for endpoint in endpoints:
            args += ["--endpoint", endpoint]
        d = Driver(args + list(extra), env=env, prefix=prefix)
        self.drivers.append(d)
        return d

    def program_folder(self, name, programs=("brevant-desktop", "Brevant"), payload_bytes=0, script=None):
        """A folder of stand-in programs (shell scripts) to bundle or to install over."""
        folder = os.path.join(self.dir, name)
        os.makedirs(folder, exist_ok=True)
        for program in programs:
            path = os.path.join(folder, program)
            with open(path, "w") as f:
                f.write(script or f"#!/bin/sh\necho {name}\n")
            os.chmod(path, 0o755)
        if payload_bytes:
            with open(os.path.join(folder, "resources.bin"), "wb") as f:
                f.write(os.urandom(payload_bytes))
        return folder

    def publish(self, folder, version=NEWER, key="release", comment_version=None, notes="Faster charts",
                path=GENERIC, length=True, pieces=1, pause=0.0):
        """Bundles `folder` with the bundle tool and serves its manifest at `path`. Answers the bundle."""
        out = tempfile.mkdtemp(dir=self.dir)
        args = ["bash", BUNDLE_TOOL, "--from-folder", folder, "--version", version,
                "--secret-key", os.path.join(self.dir, f"{key}.key"),
                "--url-base", self.server.url("/brevant/releases"), "--out", out, "--notes", notes]
        if comment_version:
            args += ["--comment-version", comment_version]
        bundle = subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()
        with open(bundle, "rb") as f:
            data = f.read()
        self.server.routes["/brevant/releases/" + os.path.basename(bundle)] = Route(
            body=data, length=length, pieces=pieces, pause=pause)
        with open(os.path.join(out, "latest.json"), "rb") as f:
            self.server.routes[path] = Route(body=f.read())
        return bundle, data

    def publish_bytes(self, data, version=NEWER, name="bundle.tar.gz"):
        """Signs any bytes as a release package (minisign, trusted comment naming the version)."""
        path = os.path.join(tempfile.mkdtemp(dir=self.dir), name)
        with open(path, "wb") as f:
            f.write(data)
        run("minisign", "-S", "-s", os.path.join(self.dir, "release.key"), "-m", path, "-x", path + ".minisig",
            "-t", f"version:{version}")
        with open(path + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        self.server.routes["/brevant/releases/" + name] = Route(body=data)
        self.serve_manifest({"version": version, "platforms": {
            f"linux-{os.uname().machine}": {"url": self.server.url("/brevant/releases/" + name),
                                            "signature": signature}}})

    def serve_manifest(self, manifest, path=GENERIC):
        self.server.routes[path] = Route(body=json.dumps(manifest).encode())


def free_port():
    """A port nobody listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
