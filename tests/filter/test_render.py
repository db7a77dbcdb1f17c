"""Render marking through the filter, without a daemon: the sheets the job
prints, however it prints them, are the sheets marked and counted; copies,
two-sided marks and stamps as in stream marking; the printer gets
Ghostscript's program with the queue's own setup, never a line of the
job's; a job that cannot be interpreted prints nothing; a queue may ask for
render marking, never for less."""

import os
import random
import re
import unittest

from callers import small_tmpfs
from filtercase import PPD, TWO_SIDED_OPTIONS, TWO_SIDED_SETUP, FilterCase, dsc_job
from journalrecords import journal_records
from printed import page_texts, printed_sides

# Three sheets and no page comments: what the job's comments say is not
# what it prints.
UNCOUNTED_JOB = b"""%!PS
/Times-Roman findfont 14 scalefont setfont
72 700 moveto (sheet 1) show showpage
72 700 moveto (sheet 2) show systemdict /showpage get exec
72 700 moveto (sheet 3) show copypage
"""


class RenderMarking(FilterCase):

    def setUp(self):
        super().setUp()
        self.site("Marking=render\n")
        # A printer that takes PDF: the marked job as it is, its text readable.
        self.env["FINAL_CONTENT_TYPE"] = "application/pdf"

    def texts(self, run):
        self.assertEqual(run.returncode, 0, run.stderr.decode()[-3000:])
        self.assertTrue(run.stdout.startswith(b"%PDF-"))
        return page_texts(run.stdout, self.tmp)

    def row(self):
        count, rows = journal_records(self.journal, "job-id=12", self.env)
        self.assertEqual(count, 1)
        return rows[0]

    def test_the_sheets_printed_are_the_sheets_marked_and_counted(self):
        for options, order in (("collate", [(1, 1), (2, 1), (3, 1), (1, 2), (2, 2), (3, 2)]),
                               ("", [(1, 1), (1, 2), (2, 1), (2, 2), (3, 1), (3, 2)])):
            with self.subTest(options or "uncollated"):
                if os.path.exists(self.journal):
                    os.remove(self.journal)
                texts = self.texts(self.run_filter(job=UNCOUNTED_JOB, copies="2",
                                                   options=options))
                self.assertEqual(len(texts), 6)
                for text, (sheet, copy) in zip(texts, order):
                    self.assertIn("sheet %d" % sheet, text)
                    self.assertIn("Page %d of 3, copy %d of 2" % (sheet, copy), text)
                row = self.row()
                self.assertEqual((row["NUM_PAGES"], row["NUM_PAGES_CONTINUOUS"]), ("3", "6"))

    def test_two_sided_marks_and_stamps_as_in_stream_marking(self):
        # The printer takes PDF: two-sided as the preparation asked its backend.
        self.prepared_by_cups()
        cases = [
            # (site, options, setup, what each sheet shows)
            ("", TWO_SIDED_OPTIONS, TWO_SIDED_SETUP,
             ["sheet 1", "Page 1 of 2", "sheet 2", "Page 2 of 2"]),
            ("Stamp=embed\n", "", "", ["sheet 1", "sheet 2", "Printed by ivanova"]),
            ("Stamp=separate\n", "", "", ["sheet 1", "sheet 2", "Printed by ivanova"]),
        ]
        for site, options, setup, shown in cases:
            with self.subTest(site or "two-sided"):
                self.site("Marking=render\n" + site)
                texts = self.texts(self.run_filter(job=dsc_job(2, setup), options=options))
                self.assertEqual(len(texts), len(shown))
                for text, expected in zip(texts, shown):
                    self.assertIn(expected, text)
                if not site:
                    # The backs carry the marks alone.
                    self.assertNotIn("sheet", texts[1] + texts[3])

    def test_a_postscript_printer_gets_ghostscripts_program_and_the_queues_setup(self):
        del self.env["FINAL_CONTENT_TYPE"]
        self.env["PPD"] = PPD
        job = dsc_job(2, "/sheetsealProbe { } def\n", "sheetsealProbe\n")
        run = self.run_filter(job=job, options="Duplex=DuplexNoTumble collate")
        self.assertEqual(run.returncode, 0, run.stderr.decode()[-3000:])
        out = run.stdout
        self.assertTrue(out.startswith(b"%!PS-Adobe-3.0\n"))
        self.assertNotIn(b"sheetsealProbe", out)
        setup = out[out.index(b"%%BeginSetup"):out.index(b"%%EndSetup")]
        self.assertIn(b"<</Duplex true/Tumble false>>setpagedevice", setup)
        self.assertIn(b"<</PageSize[595 842]>>setpagedevice", setup)
        # Two-sided as asked: each sheet's back carries its marks.
        self.assertEqual(printed_sides(out, self.tmp), 4)

    def test_a_job_that_cannot_be_interpreted_prints_nothing(self):
        run = self.run_filter(job=b"%!PS\n%%Page: 1 1\nnosuchoperator\nshowpage\n%%Trailer\n")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(self.error_lines(run),
                         ["ERROR: The job can not be interpreted: "
                          "Error: /undefined in nosuchoperator"])
        self.assertFalse(os.path.exists(self.journal))
        self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_a_queue_may_ask_for_render_marking_never_for_stream(self):
        probe = dsc_job(1, "/sheetsealProbe { } def\n")
        cases = [
            ("", "sheetseal-marking=render", None),
            ("Marking=render\n", "sheetseal-marking=stream",
             "WARNING: The site requires render marking"),
            ("Marking=render\n", "sheetseal-marking=fast", "WARNING: Ignoring sheetseal-marking=fast"),
        ]
        for site, options, warning in cases:
            with self.subTest(options):
                self.site(site)
                run = self.run_filter(job=probe, options=options)
                self.assertEqual(run.returncode, 0, run.stderr.decode()[-3000:])
                self.assertNotIn(b"sheetsealProbe", run.stdout)
                warnings = [l for l in run.stderr.decode().splitlines()
                            if l.startswith("WARNING: ")]
                self.assertEqual(warnings, [warning] if warning else [])
        self.site("Marking=fast\n")
        run = self.run_filter(job=probe)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(len(self.error_lines(run)), 1)
        self.assertRegex(self.error_lines(run)[0],
                         r'^ERROR: Invalid value "fast" for Marking in .*sheetseal-filter\.conf$')

    def test_a_full_temporary_directory_is_named_whichever_step_it_stops(self):
        # A job whose interpretation takes about as much room as the job: a
        # directory too small stops one step or another (Ghostscript may end
        # well with its PDF cut short); each says why.
        noise = random.Random(7).randbytes(90000)  # that no compression shrinks
        job = (b"%!PS\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n100 100 scale\n"
               b"<< /ImageType 1 /Width 300 /Height 300 /BitsPerComponent 8 /Decode [0 1] "
               b"/ImageMatrix [300 0 0 -300 0 300] /DataSource currentfile /ASCIIHexDecode "
               b"filter >> image\n" + noise.hex().encode() + b">\nshowpage\n%%EOF\n")
        failed = 0
        for size in range(192, 1024, 64):
            with self.subTest(size="%dk" % size):
                self.env["TMPDIR"] = small_tmpfs(self, "%dk" % size)
                run = self.run_filter(job=job)
                if run.returncode == 0:
                    continue
                failed += 1
                self.assertEqual(run.stdout, b"")
                self.assertEqual(len(self.error_lines(run)), 1, run.stderr.decode()[-2000:])
                self.assertTrue(self.error_lines(run)[0].endswith(
                    "the temporary directory %s is full" % self.env["TMPDIR"]),
                    self.error_lines(run))
        self.assertGreater(failed, 1)


if __name__ == "__main__":
    unittest.main()
