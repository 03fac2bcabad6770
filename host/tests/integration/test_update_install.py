"""install_update: stopping the engine, swapping the install folder, relaunching, and failing safely."""
import io
import os
import tarfile
import time
import unittest

from update_fixture import CURRENT, NEWER, UPDATER, UpdateTestCase, is_log, is_reply

RELAUNCH_SCRIPT = """#!/bin/sh
# The new release's host: records how it was started.
echo "$0" > "$BREVANT_TEST_MARKER"
readlink -f "$0" >> "$BREVANT_TEST_MARKER"
"""


def snapshot(folder):
    """Every name under `folder` with its link target or file content."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[rel] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[rel] = f.read()
            else:
                found[rel] = "dir"
    return found


def tar_gz(members):
    """A .tar.gz from (name, kind, content) members; kind "file", "symlink" or "dir"."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as tar:
        for name, kind, content in members:
            info = tarfile.TarInfo(name)
            if kind == "file":
                info.size, info.mode = len(content), 0o755
                tar.addfile(info, io.BytesIO(content))
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, content
                tar.addfile(info)
            else:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
    return buffer.getvalue()


PROGRAM = b"#!/bin/sh\n"


class InstallTest(UpdateTestCase):
    def install_root(self, name, linked=True):
        """A test install: `root/brevant` -> `brevant-1.0.127`, or a plain `root/brevant` folder."""
        root = os.path.join(self.dir, name)
        os.makedirs(root)
        if linked:
            self.program_folder(os.path.join(name, f"brevant-{CURRENT}"))
            os.symlink(f"brevant-{CURRENT}", os.path.join(root, "brevant"))
        else:
            self.program_folder(os.path.join(name, "brevant"))
        return root

    def staged_driver(self, install_folder, env=None):
        d = self.driver(extra=["--install-folder", install_folder], env=env)
        d.send("download")
        reply = d.reply("download")
        self.assertTrue(reply["ok"], reply)
        return d

    def test_nothing_staged_leaves_the_engine_alone(self):
        d = self.driver()
        d.send("install")
        reply = d.reply("install")
        self.assertEqual(reply, {**reply, "ok": False, "error": "No update has been downloaded yet"})
        self.assertEqual(d.finish(), 0)
        self.assertFalse([l for l in d.seen if isinstance(l, dict) and "engine" in l])
        self.assertEqual(d.events("update-failed"), [])

    def test_an_install_that_cannot_be_done_restores_everything(self):
        cases = {
            "not an archive": os.urandom(4096),
            "no engine in the bundle": tar_gz([("brevant-desktop", "file", PROGRAM)]),
            "entry climbing out": tar_gz([("brevant-desktop", "file", PROGRAM), ("Brevant", "file", PROGRAM),
                                          ("../escaped", "file", b"x")]),
            "link entry": tar_gz([("brevant-desktop", "file", PROGRAM), ("Brevant", "symlink", "/bin/sh")]),
        }
        for index, (name, package) in enumerate(cases.items()):
            with self.subTest(name):
                root = self.install_root(f"failing-{index}")
                before = snapshot(root)
                self.publish_bytes(package)
                d = self.staged_driver(os.path.join(root, "brevant"))
                d.send("install")
                reply = d.reply("install")
                self.assertFalse(reply["ok"])
                self.assertTrue(reply["error"], reply)
                steps = [l["engine"] for l in d.seen if isinstance(l, dict) and "engine" in l]
                self.assertEqual(steps, ["stop", "resume", "start"])
                self.assertEqual([e["payload"] for e in d.events("update-failed")], [reply["error"]])
                d.wait_for(is_log("[INFO]" + UPDATER + f"Stopping sidecar before installing {NEWER}"))
                d.wait_for(is_log("[ERROR]" + UPDATER + f"Install of {NEWER} failed: {reply['error']}; "
                                  "restarting the backend"))
                d.send("pending")
                self.assertIsNone(d.reply("pending")["value"])
                self.assertEqual(d.finish(), 0)
                self.assertEqual(snapshot(root), before, "nothing half-installed")
                self.assertFalse(os.path.exists(os.path.join(self.dir, "escaped")))

    def test_install_folder_that_is_not_writable(self):
        root = self.install_root("read-only")
        self.publish(self.program_folder("new-release"))
        # Root writes anywhere; in a user namespace without mappings it is held to the mode bits.
        prefix = ["unshare", "-U"] if os.geteuid() == 0 else []
        d = self.driver(extra=["--install-folder", os.path.join(root, "brevant")], prefix=prefix)
        d.send("download")
        self.assertTrue(d.reply("download")["ok"])
        before = snapshot(root)
        os.chmod(root, 0o555)
        try:
            d.send("install")
            reply = d.reply("install")
            self.assertEqual(reply["error"], f"The install folder {root} is not writable (Permission denied)")
            self.assertEqual([e["payload"] for e in d.events("update-failed")], [reply["error"]])
            self.assertEqual([l["engine"] for l in d.seen if isinstance(l, dict) and "engine" in l],
                             ["stop", "resume", "start"])
            self.assertEqual(snapshot(root), before)
        finally:
            os.chmod(root, 0o755)

    def test_good_bundle_is_swapped_in_and_the_host_relaunches_from_it(self):
        for linked in (True, False):
            with self.subTest("linked install" if linked else "plain folder install"):
                self.server.routes.clear()
                root = self.install_root(f"good-{int(linked)}", linked)
                old = snapshot(os.path.join(root, "brevant"))
                new_release = self.program_folder(f"new-release-{int(linked)}", script=RELAUNCH_SCRIPT,
                                                  payload_bytes=50_000)
                self.publish(new_release)
                marker = os.path.join(root, "relaunched.txt")
                d = self.staged_driver(os.path.join(root, "brevant"), env={**os.environ, "BREVANT_TEST_MARKER": marker})
                d.send("install")
                self.assertEqual(d.process.wait(timeout=20), 0)
                d.wait_for(is_log("[INFO]" + UPDATER + f"Installed {NEWER}; relaunching"))
                self.assertEqual([l["engine"] for l in d.seen if isinstance(l, dict) and "engine" in l], ["stop"])
                self.assertFalse([l for l in d.seen if is_reply("install")(l)], "install never answers")

                deadline = time.monotonic() + 10
                while not os.path.exists(marker) and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.1)
                with open(marker) as f:
                    started_as, real_program = f.read().split()
                self.assertEqual(started_as, os.path.join(root, "brevant", "brevant-desktop"))
                self.assertEqual(real_program, os.path.join(root, f"brevant-{NEWER}", "brevant-desktop"))
                self.assertEqual(os.readlink(os.path.join(root, "brevant")), f"brevant-{NEWER}")
                self.assertEqual(snapshot(os.path.join(root, f"brevant-{NEWER}")), snapshot(new_release))
                # The previous release stays complete beside it; no hidden work folders are left.
                self.assertEqual(snapshot(os.path.join(root, f"brevant-{CURRENT}")), old)
                self.assertEqual(sorted(os.listdir(root)),
                                 sorted(["brevant", f"brevant-{CURRENT}", f"brevant-{NEWER}", "relaunched.txt"]))


if __name__ == "__main__":
    unittest.main()
