"""Common set-up of the kolvane program tests: a tiny data directory with a
fixed date and time, a variables file and a stamp format per test."""

import os

from stage import StagedTestCase, TEST_SOURCE_DIR

FIXTURE_DATADIR = os.path.join(TEST_SOURCE_DIR, "datadir")


class KolvaneCase(StagedTestCase):
    def setUp(self):
        super().setUp()
        self.env["CUPS_DATADIR"] = FIXTURE_DATADIR
        self.datadir = FIXTURE_DATADIR
        self.vars = self.write("job.vars", "job-name=report\nPRINT_USER_NAME=anna\n")
        self.fmt = self.write("stamp.fmt", "kolvane:normal:12:::top-left:AB\n")
        self.out = self.path("out.ps")

    def kolvane(self, *args, **kw):
        return self.run_program("kolvane", *args, **kw)

    def stamp(self, copies=1):
        """Standalone stamp with the test's files; returns (result, bytes)."""
        r = self.kolvane(self.fmt, self.vars, self.out, copies)
        data = self.read(self.out, binary=True) if os.path.exists(self.out) else None
        return r, data

    def assertFails(self, r, message):
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), message + "\n")
