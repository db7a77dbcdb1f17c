"""sheetseal-filter run as CUPS runs it, without a daemon: the failures it
must report instead of printing, what a job may not change, copies, and a
cancelled job."""

import os
import signal
import subprocess
import time
import unittest

from stage import STAGE_DIR, StagedTestCase, gs_render_check, program

FILTER = os.path.join(STAGE_DIR, "usr", "lib", "cups", "filter", "sheetseal-filter")

# Two pages as pstops leaves a job that asks the printer for two copies.
PSTOPS_JOB = b"""%!PS-Adobe-3.0
%%Requirements: numcopies(2) collate
%RBINumCopies: 2
%%Pages: (atend)
%%EndComments
%%BeginProlog
%%EndProlog
%%BeginSetup
%RBIBeginNonPPDFeature: *NumCopies 2
2/languagelevel where{pop languagelevel 2 ge}{false}ifelse
{1 dict begin/NumCopies exch def currentdict end setpagedevice}
{userdict/#copies 3 -1 roll put}ifelse
%RBIEndNonPPDFeature
%%EndSetup
%%Page: 1 1
/Times-Roman findfont 12 scalefont setfont 72 700 moveto (first sheet) show
showpage
%%Page: 2 2
/Times-Roman findfont 12 scalefont setfont 72 700 moveto (second sheet) show
showpage
%%Trailer
%%Pages: 2
%%EOF
"""


class FilterRun(StagedTestCase):

    def setUp(self):
        super().setUp()
        self.journal = self.path("journal", "journal.db")
        self.env.update({"PRINTER": "office", "TMPDIR": self.path("tmp")})
        os.makedirs(self.path("tmp"))
        self.site("")

    def site(self, extra):
        self.write(os.path.join("serverroot", "sheetseal-filter.conf"),
                   "Journal=%s\n%s" % (self.journal, extra))

    def run_filter(self, job=PSTOPS_JOB, copies="1", options="mac-job-mac-level-name=SECRET",
                   title="report"):
        return subprocess.run([FILTER, "12", "ivanova", title, copies, options], input=job,
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def error_lines(self, run):
        return [l for l in run.stderr.decode().splitlines() if l.startswith("ERROR: ")]

    def journal_count(self):
        if not os.path.exists(self.journal):
            return 0
        out = subprocess.run([program("jobledger"), "--file", self.journal, "--get", "job-id=12"],
                             env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True).stdout
        return int(out.splitlines()[0].split("=")[1])

    def test_copies_are_numbered_and_the_printer_asked_for_one(self):
        run = self.run_filter(copies="2")
        self.assertEqual(run.returncode, 0, run.stderr)
        out = run.stdout
        self.assertNotIn(b"numcopies", out)
        self.assertNotIn(b"%RBINumCopies: 2", out)
        self.assertNotIn(b"\n2/languagelevel", out)
        self.assertEqual(out.count(b"\n1/languagelevel"), 2)
        texts = self.render_text(out)
        self.assertEqual(len(texts), 4)
        for index, text in enumerate(texts):
            self.assertIn("Page %d of 2, copy %d of 2" % (index % 2 + 1, index // 2 + 1), text)
        self.assertEqual(self.journal_count(), 1)
        self.assertEqual(os.listdir(self.path("tmp")), [])

    def render_text(self, postscript):
        path = self.write("out.ps", postscript)
        pdf = self.path("out.pdf")
        subprocess.run(["ps2pdf", path, pdf], check=True)
        texts = []
        n = 1
        while True:
            r = subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if r.returncode != 0 or n > 50 or (n > 1 and not r.stdout.strip()):
                return texts
            texts.append(" ".join(r.stdout.split()))
            n += 1

    def test_a_part_leaving_stacks_behind_costs_no_later_part(self):
        # A dictionary opened and never ended (as text printers do), and a
        # value left on the operand stack: each copy and the stamp still print.
        job = PSTOPS_JOB.replace(b"%%EndSetup\n", b"/jobdict 8 dict def jobdict begin\n"
                                                  b"(left behind)\n%%EndSetup\n")
        self.site("Stamp=embed\n")
        run = self.run_filter(job=job, copies="2")
        self.assertEqual(run.returncode, 0, run.stderr)
        ok, pages, err = gs_render_check(self.write("out.ps", run.stdout))
        self.assertTrue(ok, err)
        self.assertEqual(pages, 5)
        texts = self.render_text(run.stdout)
        self.assertIn("Page 2 of 2, copy 2 of 2", texts[3])
        self.assertIn("Printed by ivanova", texts[4])

    def test_refusals_print_nothing(self):
        unmarkable = b"%!PS-Adobe-3.0\n%%Page: 1 1 " + b"x" * 1000
        cases = [
            ("input without a page", dict(job=unmarkable), "", "The job can not be marked: No pages was found"),
            ("line break in a value", dict(options="note='two\nlines'"), "",
             "Job attribute note holds a line break"),
            ("bad copy count", dict(copies="two"), "", "Invalid copy count two"),
            ("bad site value", {}, "Stamp=always\n", "Invalid value \"always\" for Stamp"),
            ("journal not writable", {}, "Journal=%s\n" % os.path.join(FILTER, "journal.db"),
             "Can not record the job in the journal"),
        ]
        for what, arguments, site, message in cases:
            with self.subTest(what):
                self.site(site)
                run = self.run_filter(**arguments)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, b"")
                errors = self.error_lines(run)
                self.assertEqual(len(errors), 1, run.stderr)
                self.assertIn(message, errors[0])
                self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_journal_not_required_prints_with_a_warning(self):
        self.site("Journal=%s\nJournalRequired=no\n" % os.path.join(FILTER, "journal.db"))
        run = self.run_filter()
        self.assertEqual(run.returncode, 0)
        self.assertIn(b"WARNING: Can not record the job in the journal", run.stderr)
        self.assertIn(b"showpagereal", run.stdout)

    def test_a_job_may_raise_the_site_settings_never_lower_them(self):
        self.site("Stamp=embed\n")
        run = self.run_filter(options="sheetseal-stamp=none MarkerFormat=/etc/passwd")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(b"WARNING: The site requires a registration stamp", run.stderr)
        texts = self.render_text(run.stdout)
        self.assertEqual(len(texts), 3)
        self.assertIn("Printed by ivanova", texts[2])

        self.site("DuplexMarks=no\n")
        run = self.run_filter(options="sides=two-sided-long-edge sheetseal-duplex-marks=yes")
        self.assertEqual(len(self.render_text(run.stdout)), 4)

    def test_cancel_removes_the_temporary_files(self):
        process = subprocess.Popen([FILTER, "12", "ivanova", "report", "1", ""], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        process.stdin.write(PSTOPS_JOB[:200])
        process.stdin.flush()
        deadline = time.monotonic() + 10
        while not os.listdir(self.path("tmp")) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(os.listdir(self.path("tmp")))
        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(out, b"")
        self.assertEqual(os.listdir(self.path("tmp")), [])


if __name__ == "__main__":
    unittest.main()
