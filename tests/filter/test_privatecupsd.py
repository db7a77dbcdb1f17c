"""The private cupsd runs the staged filter and guard whatever the machine
has installed: laid out from a copy of the machine's CUPS programs that
holds a sheetseal-filter and a sheetseal backend of its own, as a machine
with the suite installed does, it prints a job of a queue enabled by
sheetseal-enable-queue through the staged ones and the machine's others."""

import os
import re
import subprocess
import unittest

import capturebackend
from jobs import groff_job
from printed import FIXTURE
from privatecupsd import CUPS_LIB, PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program

# What an installed copy does when it runs: the job fails, and says why.
INSTALLED = "#!/bin/sh\necho 'ERROR: the machine's installed %s ran' >&2\nexit 1\n"


def machine_with_the_suite(directory):
    """A copy of the machine's CUPS programs, as links, with a filter and a
    guard of the suite's names in it."""
    os.makedirs(directory)
    for d in os.listdir(CUPS_LIB):
        if d not in ("filter", "backend"):
            os.symlink(os.path.join(CUPS_LIB, d), os.path.join(directory, d))
            continue
        os.makedirs(os.path.join(directory, d))
        for name in os.listdir(os.path.join(CUPS_LIB, d)):
            os.symlink(os.path.join(CUPS_LIB, d, name), os.path.join(directory, d, name))
    for d, name, mode in (("filter", "sheetseal-filter", 0o755), ("backend", "sheetseal", 0o700)):
        path = os.path.join(directory, d, name)
        if os.path.lexists(path):  # the machine's own install
            os.remove(path)
        with open(path, "w") as f:
            f.write(INSTALLED % name)
        os.chmod(path, mode)
    return directory


class InstalledSuite(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = class_work_directory(cls, "installed-")
        machine = machine_with_the_suite(os.path.join(cls.work, "lib-cups"))
        cls.cupsd = PrivateCupsd.started_for(
            cls, STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__},
            cups_lib=machine)
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n" % os.path.join(cls.cupsd.lp_directory("journal"),
                                                  "journal.db"))

    def test_the_staged_filter_and_guard_print(self):
        captures = self.cupsd.lp_directory(os.path.join("out", "office"))
        self.cupsd.run("lpadmin", "-p", "office", "-E", "-v", capturebackend.uri_for(captures),
                       "-P", os.path.join(FIXTURE, "postscript.ppd"))
        subprocess.run([program("sheetseal-enable-queue"), "office"],
                       env=self.cupsd.client_env(), check=True, capture_output=True)
        job = groff_job(os.path.join(self.work, "report.ps"), 2)
        out = self.cupsd.run("lp", "-d", "office", job).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        state = self.cupsd.wait_for_job("office", job_id)
        self.assertEqual(state["job-state"], "completed",
                         "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
        (data, _), = capturebackend.captures(captures, job_id)
        self.assertTrue(data.startswith(b"%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\n"),
                        data[:200])


if __name__ == "__main__":
    unittest.main()
