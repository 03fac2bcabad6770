"""Pieces for running the real host with the scripted test engine as its Brevant: a private
network namespace (port 2020 is the test's own) and a copy of the host with the engine beside it."""
import os
import shutil
import sys

import harness

TEST_ENGINE = os.path.join(harness.BUILD_DIR, "tools", "test_engine")


def reenter_in_private_network(script):
    """Runs `script` again inside a new user and network namespace with loopback up."""
    if os.environ.get("BREVANT_PRIVATE_NETWORK") == "1":
        return
    os.environ["BREVANT_PRIVATE_NETWORK"] = "1"
    command = 'ip link set lo up && exec "$0" "$@"'
    os.execvp("unshare", ["unshare", "-rn", "sh", "-c", command, sys.executable, os.path.abspath(script)]
              + sys.argv[1:])


def place_host_with_test_engine(home, engine_script):
    """Copies the host into the test's home with the test engine beside it as Brevant, tells the
    engine what to do, and makes the WebDriver launch that copy."""
    app = os.path.join(home.root, "app")
    os.makedirs(app)
    host = os.path.join(app, "brevant-desktop")
    shutil.copy2(harness.HOST, host)
    shutil.copy2(TEST_ENGINE, os.path.join(app, "Brevant"))
    home.env["BREVANT_TEST_ENGINE"] = engine_script
    harness.HOST = host
    return host
