"""Jobs that would hold a marked queue for everyone: each interpreter run of
the filter stops at the job's limit with one line naming it, prints
nothing, writes no row and leaves no temporary file; a job that waits past
the queue's own limit too. The limits are the site file's, set low."""

import os
import subprocess
import time
import unittest

from filtercase import FILTER, FilterCase, dsc_job
from hostilejobs import HOSTILE, LIMITS_SITE, expected_line


class Limits(FilterCase):

    def test_each_hostile_job_stops_at_its_limit(self):
        for name, (mode, make, limit, most_seconds) in HOSTILE.items():
            with self.subTest(job=name):
                self.site("Marking=%s\n%s" % (mode, LIMITS_SITE))
                job = make()
                start = time.monotonic()
                run = self.run_filter(job=job, options="job-uuid=urn:uuid:1")
                took = time.monotonic() - start
                self.assertEqual(run.returncode, 1, run.stderr.decode()[-2000:])
                self.assertEqual(self.error_lines(run), ["ERROR: " + expected_line(limit)])
                self.assertEqual(run.stdout, b"")
                self.assertEqual(self.journal_count(), 0)
                self.assertEqual(os.listdir(self.path("tmp")), [])
                self.assertLess(took, most_seconds)

    def test_a_harmless_job_prints_within_the_limits(self):
        self.site("Marking=render\n" + LIMITS_SITE)
        run = self.run_filter(job=dsc_job(2))
        self.assertEqual(run.returncode, 0, run.stderr.decode()[-2000:])
        self.assertEqual(self.journal_count(), 1)

    def test_a_job_past_the_queues_limit_stops(self):
        # Its input never ends, as when CUPS's own conversion stalls before it.
        self.site("QueueTimeLimit=2\n")
        now = int(time.time())
        process = subprocess.Popen(
            [FILTER, "12", "ivanova", "report", "1", "time-at-processing=%d" % (now - 1)],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        process.stdin.write(dsc_job(1)[:100])
        process.stdin.flush()
        start = time.monotonic()
        process.wait(timeout=20)
        self.assertLess(time.monotonic() - start, 4)
        out, err = process.stdout.read(), process.stderr.read()
        process.stdin.close()
        self.assertEqual(process.returncode, 1)
        self.assertEqual(out, b"")
        self.assertEqual([l for l in err.decode().splitlines() if l.startswith("ERROR: ")],
                         ["ERROR: The job took longer than 2 s in the queue's filters; it was "
                          "stopped"])
        self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_limits_in_the_site_file_are_whole_numbers(self):
        for value in ("-1", "1.5", "ten", "+3", "99999999999"):
            with self.subTest(value=value):
                self.site("JobTimeLimit=%s\n" % value)
                run = self.run_filter()
                self.assertEqual(run.returncode, 1)
                self.assertEqual(len(self.error_lines(run)), 1)
                self.assertIn('Invalid value "%s" for JobTimeLimit' % value,
                              self.error_lines(run)[0])


if __name__ == "__main__":
    unittest.main()
