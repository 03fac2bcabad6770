"""Pieces for running the real host with the scripted test engine as its Brevant: a private
network namespace (port 2020 is the test's own) and a copy of the host with the engine beside it."""
import os
import shutil

import harness
from harness import reenter_in_private_network  # noqa: F401  (kept for the supervision tests)

TEST_ENGINE = os.path.join(harness.BUILD_DIR, "tools", "test_engine")
REAL_ENGINE = os.path.join(harness.BUILD_DIR, "bin", "Brevant")
BUILT_HOST = harness.HOST


def place_host_with_test_engine(home, engine_script):
    """Copies the host into the test's home with the test engine beside it as Brevant, tells the
    engine what to do, and makes the WebDriver launch that copy."""
    app = os.path.join(home.root, "app")
    os.makedirs(app)
    host = os.path.join(app, "brevant-desktop")
    shutil.copy2(BUILT_HOST, host)
    shutil.copy2(TEST_ENGINE, os.path.join(app, "Brevant"))
    home.env["BREVANT_TEST_ENGINE"] = engine_script
    harness.HOST = host
    return host


def place_host_with_real_engine(home):
    """Copies the host into the test's home with the built engine beside it as Brevant, and makes
    the WebDriver launch that copy."""
    app = os.path.join(home.root, "app")
    os.makedirs(app)
    host = os.path.join(app, "brevant-desktop")
    shutil.copy2(BUILT_HOST, host)
    os.symlink(os.path.abspath(REAL_ENGINE), os.path.join(app, "Brevant"))
    harness.HOST = host
    return host
