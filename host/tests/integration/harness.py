"""Shared pieces for tests that run the real host: a private X display, a private home with its
XDG folders, WebKitWebDriver driving the host, and helpers to read the host's log."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BUILD_DIR = os.environ.get("BREVANT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../../build"))
HOST = os.path.join(BUILD_DIR, "bin", "brevant-desktop")


def build_version():
    """The version the build gave the host: from the test's environment, else the CMake cache."""
    if os.environ.get("BREVANT_VERSION"):
        return os.environ["BREVANT_VERSION"]
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise RuntimeError("the build's version is unknown")


def reenter_in_private_network(script):
    """Runs `script` again inside a new user and network namespace with loopback up."""
    if os.environ.get("BREVANT_PRIVATE_NETWORK") == "1":
        return
    os.environ["BREVANT_PRIVATE_NETWORK"] = "1"
    command = 'ip link set lo up && exec "$0" "$@"'
    os.execvp("unshare", ["unshare", "-rn", "sh", "-c", command, sys.executable, os.path.abspath(script)]
              + sys.argv[1:])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class Xvfb:
    """A display of our own, so tests never need or disturb a desktop."""

    def __enter__(self):
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.display = ":" + self.proc.stdout.readline().decode().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class HostEnvironment:
    """A temporary home: host data, logs, web view profile and the instance socket all live here."""

    def __init__(self, display, extra=None):
        self.root = tempfile.mkdtemp(prefix="brevant-host-")
        self.env = dict(os.environ)
        for key in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            self.env.pop(key, None)
        runtime = os.path.join(self.root, "run")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "HOME": self.root,
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": display,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        # WebKit's sandbox needs user namespaces, which CI's root containers may not grant.
        if os.geteuid() == 0:
            self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        if extra:
            self.env.update(extra)

    @property
    def log_file(self):
        return os.path.join(self.root, ".local", "state", "com.brevant.desktop", "logs", "Brevant.log")

    @property
    def data_dir(self):
        return os.path.join(self.root, ".local", "share", "Brevant")

    def log_text(self):
        try:
            with open(self.log_file, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class WebDriver:
    """A minimal W3C WebDriver client for WebKitWebDriver, which launches the host itself."""

    SESSION_ATTEMPTS = 2
    SESSION_TIMEOUT = 45

    def __init__(self, env, args=("--automation",)):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": HOST, "args": list(args)}}}}
        for attempt in range(1, self.SESSION_ATTEMPTS + 1):
            self.port = free_port()
            self.stderr = tempfile.TemporaryFile()
            self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)
            wait_for(self._listening, what="WebKitWebDriver")
            try:
                self.session = self.request("POST", "/session", caps, timeout=self.SESSION_TIMEOUT)["sessionId"]
                return
            except (OSError, AssertionError) as error:
                # A session that never comes up is reported with what we know, then tried once more,
                # so one stuck start of the web view does not hide every later check.
                self._report_stuck_session(env, attempt, error)
                if attempt == self.SESSION_ATTEMPTS:
                    raise

    def _report_stuck_session(self, env, attempt, error):
        self.proc.kill()
        self.proc.wait()
        self.stderr.seek(0)
        lines = [f"WebDriver session attempt {attempt} failed: {error!r}",
                 "WebKitWebDriver said: " + self.stderr.read().decode(errors="replace")[-4000:]]
        for pid in host_pids(env["HOME"]):
            try:
                with open(f"/proc/{pid}/wchan") as f:
                    lines.append(f"host pid {pid} waits in {f.read()}")
            except OSError:
                pass
            os.kill(pid, signal.SIGKILL)
        log = os.path.join(env["HOME"], ".local", "state", "com.brevant.desktop", "logs", "Brevant.log")
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                lines.append("host log: " + f.read()[-4000:])
        print("\n".join(lines), file=sys.stderr)

    def _listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"WebDriver {method} {path}: {e.code} {e.read().decode()}") from None

    def title(self):
        return self.request("GET", f"/session/{self.session}/title")

    def run_async(self, script, *args):
        """Runs `script` with the arguments and a `done` callback as its last argument."""
        return self.request("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls a host command through the page's bridge: {'ok': value} or {'error': text}."""
        return self.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__BREVANT__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v}), e => done({error: e}));", command, args or {})

    def close_window(self):
        try:
            self.request("DELETE", f"/session/{self.session}/window", timeout=30)
        except (AssertionError, OSError):
            pass

    def quit(self):
        try:
            self.request("DELETE", f"/session/{self.session}", timeout=30)
        except (AssertionError, OSError):
            pass
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.stderr.close()


def host_pids(env_root):
    """Pids of host processes started with this test's home."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if exe.endswith("brevant-desktop") and f"HOME={env_root}".encode() in environ.split(b"\0"):
            pids.append(int(pid))
    return pids
