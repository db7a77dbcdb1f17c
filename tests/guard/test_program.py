"""The guard backend run as CUPS runs it, without a daemon: its discovery
line, and the faults of the server (not of the job) that fail the backend
with one line, so that the queue's error policy keeps the job."""

import os
import subprocess
import unittest

from callers import fill, small_tmpfs
from stage import STAGE_DIR, StagedTestCase

SERVERBIN = os.path.join(STAGE_DIR, "usr", "lib", "cups")
GUARD = os.path.join(SERVERBIN, "backend", "sheetseal")
OPTIONS = "job-uuid=urn:uuid:5d0c time-at-creation=100 time-at-processing=101"
# CUPS_BACKEND_FAILED
FAILED = 1


class GuardRun(StagedTestCase):

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.serverroot, "sheetseal.key"), "wb") as f:
            f.write(os.urandom(32))
        os.chmod(os.path.join(self.serverroot, "sheetseal.key"), 0o600)
        os.makedirs(self.path("tmp"))
        self.write(os.path.join("spool", "d00012-001"), "")
        self.env.update(TMPDIR=self.path("tmp"), CUPS_REQUESTROOT=self.path("spool"),
                        CUPS_SERVERBIN=SERVERBIN, DEVICE_URI="sheetseal:file:///dev/null")

    def run_guard(self, *arguments, job=b"%!PS\nshowpage\n"):
        return subprocess.run([GUARD, *arguments], input=job, env=self.env, capture_output=True)

    def test_discovery(self):
        run = self.run_guard()
        self.assertEqual((run.returncode, run.stdout),
                         (0, b'direct sheetseal "Unknown" '
                             b'"Marked queue guard (sheetseal:URI of the device)"\n'))

    def test_faults_of_the_server_fail_the_backend(self):
        key = os.path.join(self.serverroot, "sheetseal.key")
        # (what, device URI, the site key removed, the ERROR: line)
        cases = [
            ("no device wrapped", "sheetseal:", False,
             "The device URI sheetseal: wraps no device: give it as sheetseal:URI"),
            ("the guard wrapped again", "sheetseal:sheetseal:file:///dev/null", False,
             "The device URI sheetseal:sheetseal:file:///dev/null wraps no device: give it as "
             "sheetseal:URI"),
            ("no such backend", "sheetseal:nosuch://printer", False,
             "No backend %s/backend/nosuch for the device URI nosuch://printer" % SERVERBIN),
            ("a file device not allowed", "sheetseal:file:///tmp/out.prn", False,
             "File devices are not allowed (FileDevice in cups-files.conf): file:///tmp/out.prn"),
            ("no site key", "sheetseal:file:///dev/null", True,
             "Can not read the site key %s: No such file or directory" % key),
        ]
        for what, uri, no_key, error in cases:
            with self.subTest(what):
                self.env["DEVICE_URI"] = uri
                if no_key:
                    os.rename(key, key + ".away")
                    self.addCleanup(os.rename, key + ".away", key)
                run = self.run_guard("12", "ivanova", "report", "1", OPTIONS)
                self.assertEqual(run.returncode, FAILED)
                self.assertEqual(run.stderr.decode(), "ERROR: %s\n" % error)

    def test_full_disk(self):
        full = small_tmpfs(self)
        fill(full)
        self.env["TMPDIR"] = full
        run = self.run_guard("12", "ivanova", "report", "1", OPTIONS, job=b"%!PS\n" * 100000)
        self.assertEqual(run.returncode, FAILED)
        self.assertEqual(run.stderr.decode(),
                         "ERROR: Can not keep the job in %s: No space left on device\n" % full)


if __name__ == "__main__":
    unittest.main()
