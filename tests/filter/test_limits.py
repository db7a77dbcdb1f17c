"""Jobs that would hold a marked queue for everyone: each interpreter run of
the filter stops at the job's limit with one line naming it, prints
nothing, writes no row and leaves no temporary file; a job that waits past
the queue's own limit too. The limits are the site file's, set low.

Through a private cupsd, each hostile job is sent by one user and a
harmless job by another right after it: the first ends within its limit,
with its line, and the second prints within seconds of that. The times
each took go to standard error."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

import capturebackend
from filtercase import FILTER, FilterCase, dsc_job
from hostilejobs import (HOSTILE, LIMITS_SITE, expected_line, inflating_pdf, limits_site,
                         loop_in_a_page, loop_in_the_prolog, loop_without_page_comments,
                         many_pages)
from journalrecords import journal_records
from printed import FIXTURE
from privatecupsd import PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program


class Limits(FilterCase):

    def test_each_hostile_job_stops_at_its_limit(self):
        for name, (mode, make, limit, most_seconds) in HOSTILE.items():
            with self.subTest(job=name):
                self.site("Marking=%s\n%s" % (mode, limits_site(limit)))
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
        # Started beside the filter as the scheduler starts a job's other
        # filters, the job id their first argument: those of job 12 are
        # stopped with it, another job's are not.
        siblings = {job: subprocess.Popen(["sleep", job]) for job in ("12", "120")}
        for sibling in siblings.values():
            self.addCleanup(sibling.wait)
            self.addCleanup(sibling.kill)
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
        self.assertEqual(siblings["12"].wait(timeout=5), -signal.SIGTERM)
        self.assertIsNone(siblings["120"].poll())

    def test_limits_in_the_site_file_are_whole_numbers(self):
        for value in ("-1", "1.5", "ten", "+3", "99999999999"):
            with self.subTest(value=value):
                self.site("JobTimeLimit=%s\n" % value)
                run = self.run_filter()
                self.assertEqual(run.returncode, 1)
                self.assertEqual(len(self.error_lines(run)), 1)
                self.assertIn('Invalid value "%s" for JobTimeLimit' % value,
                              self.error_lines(run)[0])


# The queue's own limit, which sheetseal-enable-queue gives the queue too.
QUEUE_SECONDS = 8
# What a job may take beyond its limit: CUPS's own conversions and the
# filter's reading of the job run outside the interpreter's limit.
SLACK = 10
# How soon after the hostile job the next one must have printed.
NEXT_SECONDS = 10


class StallsThroughCupsd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = class_work_directory(cls, "stalls-")
        cls.cupsd = PrivateCupsd.started_for(
            cls, STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__})
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        cls.captures = cls.cupsd.lp_directory(os.path.join("out", "office"))
        cls.site("stream")
        cls.cupsd.run("lpadmin", "-p", "office", "-E", "-v", capturebackend.uri_for(cls.captures),
                      "-P", os.path.join(FIXTURE, "postscript.ppd"))
        subprocess.run([program("sheetseal-enable-queue"), "office"], env=cls.cupsd.client_env(),
                       check=True, stdout=subprocess.PIPE)
        cls.harmless = os.path.join(cls.work, "harmless.ps")
        with open(cls.harmless, "wb") as f:
            f.write(dsc_job(2))

    @classmethod
    def site(cls, mode, queue_seconds=QUEUE_SECONDS):
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\nMarking=%s\n%sQueueTimeLimit=%d\n"
                    % (cls.journal, mode, LIMITS_SITE, queue_seconds))

    def submit(self, user, path, *options):
        out = self.cupsd.run("lp", "-d", "office", "-U", user, *options, path).stdout
        return int(re.search(r"request id is \S+-(\d+)", out).group(1))

    def test_a_hostile_job_ends_at_its_limit_and_the_next_one_prints(self):
        interpreting = expected_line("time")
        in_filters = "The job took longer than %d s in the queue's filters; it was stopped" % (
            QUEUE_SECONDS)
        # (what, marking, the job, lp's options, the site's QueueTimeLimit,
        # the limit, the line: None where the scheduler cancels it at the
        # queue's job-cancel-after-default, which enabling set)
        cases = [
            ("a loop in a page", "render", loop_in_a_page, (), QUEUE_SECONDS, 3, interpreting),
            ("a loop in the prolog", "render", loop_in_the_prolog, (), QUEUE_SECONDS, 3,
             interpreting),
            ("a loop in a job without page comments", "stream", loop_without_page_comments, (),
             QUEUE_SECONDS, 3, interpreting),
            ("100,000 pages", "render", many_pages, (), QUEUE_SECONDS, 3, interpreting),
            # Stalled in CUPS's own conversion of the PDF, before the filter
            # has its first byte: the queue's own limit ends it, the filter's
            # set longer here...
            ("an inflating PDF", "stream", inflating_pdf, (), 60, QUEUE_SECONDS, None),
            # ...and the filter's, for a job that asks the queue for more.
            ("an inflating PDF that asks for a day", "stream", inflating_pdf,
             ("-o", "job-cancel-after=86400"), QUEUE_SECONDS, QUEUE_SECONDS, in_filters),
        ]
        for what, mode, make, options, queue_seconds, limit, line in cases:
            with self.subTest(what):
                self.site(mode, queue_seconds)
                path = os.path.join(self.work, re.sub(r"\W+", "-", what))
                with open(path, "wb") as f:
                    f.write(make())
                start = time.monotonic()
                hostile = self.submit("mallory", path, *options)
                harmless = self.submit("ivanova", self.harmless)
                state = self.cupsd.wait_for_job("office", hostile, timeout=limit + 60)
                ended = time.monotonic()
                next_state = self.cupsd.wait_for_job("office", harmless, timeout=60)
                printed = time.monotonic()
                print("%s: ended after %.1f s (limit %d s), the next job printed %.1f s later"
                      % (what, ended - start, limit, printed - ended), file=sys.stderr)
                if line is None:
                    self.assertEqual(state["job-state"], "canceled", state)
                    self.assertIn("[Job %d] Canceling stuck job after %d seconds."
                                  % (hostile, QUEUE_SECONDS), self.cupsd.error_log())
                else:
                    self.assertEqual(state["job-state"], "processing-stopped", state)
                    self.assertEqual(state.get("job-printer-state-message"), line)
                self.assertLess(ended - start, limit + SLACK)
                self.assertEqual(capturebackend.captures(self.captures, hostile), [])
                self.assertEqual(journal_records(self.journal, "job-id=%d" % hostile)[0], 0)
                self.assertEqual(next_state["job-state"], "completed",
                                 "%s\n%s" % (next_state, self.cupsd.error_log()[-3000:]))
                self.assertLess(printed - ended, NEXT_SECONDS)
                self.assertEqual([n for n in os.listdir(self.cupsd.path("spool", "tmp"))
                                  if n.startswith("sheetseal-filter.")], [])


if __name__ == "__main__":
    unittest.main()
