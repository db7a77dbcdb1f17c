"""sheetseal-filter run as CUPS runs it, without a daemon: the failures it
must report instead of printing, and why; what a job may not change; copies
and the copy requests of every form; formats that mark nothing; jobs without
page comments; rows chained to the journal's others; the proof a guarded
queue's run leaves; a cancelled job."""

import hashlib
import hmac
import os
import re
import signal
import sqlite3
import subprocess
import time
import unittest

from callers import fill, small_tmpfs
from filtercase import (FILTER, PSTOPS_JOB, TWO_SIDED_OPTIONS, TWO_SIDED_SETUP, FilterCase,
                        dsc_job)
from journalrecords import journal_records
from printed import FIXTURE, page_texts, page_words, printed_sides
from sheetcodes import make_key
from stage import STAGE_DIR, gs_render_check, program

# Three pages without page comments, as CUPS's preparation wraps them: one
# page holding the whole document.
FOLDED_JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
%RBINumCopies: 1
%%EndComments
%%BeginProlog
%%EndProlog
%%BeginSetup
[{
%%BeginFeature: *PageSize A4
<</PageSize[595 842]>>setpagedevice
%%EndFeature
} stopped cleartomark
%%EndSetup
%%Page: 1 1
%%BeginPageSetup
%%EndPageSetup
%%BeginDocument: nondsc
%!PS
/Times-Roman findfont 14 scalefont setfont
72 700 moveto (sheet 1) show showpage
72 700 moveto (sheet 2) show showpage
72 700 moveto (sheet 3) show showpage
%%EndDocument
%%EOF
"""


class FilterRun(FilterCase):

    def test_copies_are_numbered_and_the_printer_asked_for_one(self):
        # (options, (page, copy) of every sheet, the job given as a file)
        cases = [
            ("collate", [(1, 1), (2, 1), (1, 2), (2, 2)], False),
            ("", [(1, 1), (1, 2), (2, 1), (2, 2)], True),
        ]
        for options, order, as_file in cases:
            with self.subTest(options or "uncollated"):
                run = self.run_filter(copies="2", options=options, as_file=as_file)
                self.assertEqual(run.returncode, 0, run.stderr)
                out = run.stdout
                self.assertNotIn(b"numcopies", out)
                self.assertNotIn(b"%RBINumCopies: 2", out)
                self.assertNotIn(b"\n2/languagelevel", out)
                texts = self.render_text(out)
                self.assertEqual(len(texts), 4)
                for text, (page, copy) in zip(texts, order):
                    self.assertIn("Page %d of 2, copy %d of 2" % (page, copy), text)
                self.assertEqual(printed_sides(out, self.tmp), 4)
                self.assertEqual(os.listdir(self.path("tmp")), [])
        self.assertEqual(self.journal_count(), 2)

    def test_every_form_of_copy_request_renders_one_copy(self):
        # What a job or CUPS may write to ask the printer for copies; each
        # part of the stream must still run, and print once.
        cases = [
            ("CUPS's feature", dict(job=PSTOPS_JOB)),
            ("setpagedevice", dict(setup="<< /NumCopies 2 >> setpagedevice\n")),
            ("setpagedevice, no blanks", dict(setup="<</NumCopies 2>>setpagedevice\n")),
            ("#copies put", dict(setup="userdict /#copies 2 put\n")),
            ("#copies def", dict(setup="/#copies 2 def\n")),
            ("a PPD feature", dict(setup="%%BeginFeature: *NumCopies 2\n"
                                         "<< /NumCopies 2 >> setpagedevice\n%%EndFeature\n")),
            ("in a page", dict(page_code="<< /NumCopies 3 >> setpagedevice\n")),
        ]
        for what, job in cases:
            with self.subTest(what):
                if "job" not in job:
                    job = dict(job=dsc_job(2, job.get("setup", ""), job.get("page_code", "")))
                run = self.run_filter(copies="2", options="collate", **job)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(printed_sides(run.stdout, self.tmp), 4)
                texts = self.render_text(run.stdout)
                self.assertIn("Page 2 of 2, copy 2 of 2", texts[3])

    def test_a_sheet_leaving_stacks_behind_costs_no_later_sheet(self):
        # Uncollated, the sheets of all copies run inside one part.
        job = dsc_job(2, page_code="/pagedict 4 dict def pagedict begin (left behind)\n")
        run = self.run_filter(job=job, copies="2")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(printed_sides(run.stdout, self.tmp), 4)
        self.assertIn("Page 2 of 2, copy 2 of 2", self.render_text(run.stdout)[3])

    def test_copies_cups_repeated_are_made_once(self):
        # pstops's output for three collated copies of two pages.
        pages = PSTOPS_JOB.split(b"%%Page: 1 1\n")[1].split(b"%%Trailer\n")[0]
        runs = b"".join(("%%%%Page: 1 %d\n" % (2 * n + 1)).encode()
                        + pages.replace(b"%%Page: 2 2", ("%%%%Page: 2 %d" % (2 * n + 2)).encode())
                        for n in range(3))
        head = PSTOPS_JOB.split(b"%%Page: 1 1\n")[0].replace(b"numcopies(2) ", b"")
        head = head.replace(b"%RBINumCopies: 2", b"%RBINumCopies: 1")
        job = head + runs + b"%%Trailer\n%%Pages: 6\n%%EOF\n"
        run = self.run_filter(job=job, copies="3", options="collate")
        self.assertEqual(run.returncode, 0, run.stderr)
        texts = self.render_text(run.stdout)
        self.assertEqual(len(texts), 6)
        self.assertIn("Page 2 of 2, copy 3 of 3", texts[5])

        # Pages that differ are the job's own: all of them, with a warning.
        job = job.replace(b"(second sheet)", b"(other sheet)", 1)
        run = self.run_filter(job=job, copies="3", options="collate")
        self.assertIn(b"WARNING: CUPS made the copies of this job", run.stderr)
        self.assertEqual(len(self.render_text(run.stdout)), 18)

    def test_two_sided_copies_start_on_a_sheet_of_their_own(self):
        self.site("DuplexMarks=no\n")
        self.prepared_by_cups()
        job = dsc_job(3, TWO_SIDED_SETUP)
        for options in ("collate", ""):
            with self.subTest(options or "uncollated"):
                run = self.run_filter(job=job, copies="2",
                                      options=options + " " + TWO_SIDED_OPTIONS)
                self.assertEqual(run.returncode, 0, run.stderr)
                texts = self.render_text(run.stdout)
                sides = (["sheet 1", "sheet 2", "sheet 3", ""] * 2 if options else
                         ["sheet 1", "sheet 2"] * 2 + ["sheet 3", ""] * 2)
                self.assertEqual([re.search(r"sheet \d|$", t).group(0) for t in texts], sides)

    def render_text(self, postscript):
        return page_texts(postscript, self.tmp)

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
            ("bad mark area", {}, "MarkArea=under\n", "Invalid value \"under\" for MarkArea"),
            ("journal not writable", {}, "Journal=%s\n" % os.path.join(FILTER, "journal.db"),
             "Can not record the job in the journal"),
            ("not PostScript", dict(job=b"plain text\n"), "",
             'The job can not be marked: Input file "report" is not a PostScript document'),
            # Read where it is, and named by its title all the same.
            ("not PostScript, given as a file", dict(job=b"plain text\n", as_file=True), "",
             'The job can not be marked: Input file "report" is not a PostScript document'),
            ("empty", dict(job=b""), "", "Nothing to print: the job is empty"),
            ("page range selecting nothing", dict(job=b"", options="page-ranges=7-9"), "",
             "Nothing to print: the page range 7-9 selects no page of the document"),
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
                self.assertNotIn(self.path("tmp"), errors[0])
                self.assertNotIn(self.path("given.ps"), errors[0])
                self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_errors_name_the_cause(self):
        # A full temporary directory: no room for the marked copy, or none at all.
        for what, full in [("room for the job only", False), ("no room", True)]:
            with self.subTest(what):
                self.env["TMPDIR"] = small_tmpfs(self, "128k")
                if full:
                    fill(self.env["TMPDIR"])
                run = self.run_filter()
                self.assertEqual(run.returncode, 1)
                self.assertEqual(self.error_lines(run)[-1:],
                                 ["ERROR: The job can not be marked: the temporary directory %s "
                                  "is full" % self.env["TMPDIR"]] if not full else
                                 ["ERROR: Can not read the job: the temporary directory %s is full"
                                  % self.env["TMPDIR"]])
        self.env["TMPDIR"] = self.path("tmp")

        # The journal kept locked by another writer: the row waits as long
        # as the journal waits for its lock (30 s), then the job stops, naming
        # the holder. Released in time, the lock costs a wait, not the row.
        os.makedirs(os.path.dirname(self.journal), exist_ok=True)
        holder = sqlite3.connect(self.journal, isolation_level=None)
        self.addCleanup(holder.close)
        holder.execute("BEGIN EXCLUSIVE")
        run = self.run_filter()
        self.assertEqual(self.error_lines(run),
                         ["ERROR: Can not record the job in the journal %s: the journal is locked "
                          "by another process (PID %d)" % (self.journal, os.getpid())])
        self.assertEqual(run.stdout, b"")
        with open(self.write("job.ps", PSTOPS_JOB), "rb") as job:
            process = subprocess.Popen([FILTER, "12", "ivanova", "report", "1", ""], env=self.env,
                                       stdin=job, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1)
        holder.execute("ROLLBACK")
        _, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, errors)
        self.assertEqual(self.journal_count(), 1)

    def test_format_that_marks_no_page_stops_the_job(self):
        # (format lines, pages of the job, first page without marks)
        cases = [
            ("", 2, 1),
            ("any:normal:9::user:top-lefft:{job-id}\n", 2, 1),
            ("evry:normal:9::user:top-left:{job-id}\n", 2, 1),
            ("first:normal:9::user:top-left:{job-id}\n", 2, 2),
            ("first:normal:9::user:top-left:{job-id}\nlast:normal:9::user:top-left:x\n", 3, 2),
            ("last:normal:9::user:top-left:{job-id}\n", 1, 1),
        ]
        for text, pages, unmarked in cases:
            with self.subTest(text=text, pages=pages):
                format_path = self.write("site.fmt", text)
                self.site("MarkerFormat=%s\n" % format_path)
                run = self.run_filter(job=dsc_job(pages))
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(self.error_lines(run),
                                 ["ERROR: The marker format %s puts no mark on page %d of the job"
                                  % (format_path, unmarked)])
        self.assertEqual(self.journal_count(), 0)
        # One line for every page is enough.
        self.write("site.fmt", "any:normal:9::user:top-left:{job-id}\n")
        self.assertEqual(self.run_filter(job=dsc_job(3)).returncode, 0)

    def test_pages_folded_into_one_print_on_sheets_of_their_own(self):
        run = self.run_filter(job=FOLDED_JOB)
        self.assertEqual(run.returncode, 0, run.stderr)
        texts = self.render_text(run.stdout)
        self.assertEqual(len(texts), 3)
        for n, text in enumerate(texts, 1):
            self.assertIn("sheet %d" % n, text)
            self.assertIn("SECRET", text)
            self.assertIn("Page %d of 3" % n, text)
        # Pages that cannot be counted do not print.
        self.env["PATH"] = self.path("empty")
        run = self.run_filter(job=FOLDED_JOB)
        self.assertEqual((run.returncode, run.stdout), (1, b""))
        self.assertEqual(self.error_lines(run),
                         ["ERROR: The job has no page comments, and its pages can not be counted "
                          "without Ghostscript (gs), which is not installed"])
        self.assertEqual(self.journal_count(), 1)

    def test_no_title_or_option_name_forges_the_row(self):
        # Titles as CUPS hands them to a filter (through cupsd, a title with
        # any control character becomes "Untitled"): those the option parser
        # splits at, one holding every other control character but the line
        # breaks (which stop the job), apostrophes and their code. Options
        # spell the filter's own values in other letter cases.
        others = "".join(chr(c) for c in list(range(1, 32)) + [127] if chr(c) not in "\t\n\v\f\r")
        titles = ["report\tNUM_PAGES=1", "report\vNUM_PAGES=1", "report\fNUM_PAGES=1",
                  "report %s NUM_PAGES=1" % others, "O'Brien", "%27 it''s %2527",
                  'say "hi" \\ {x} a=b']
        options = ("num_pages=0 Num_Pages_Continuous=0 JOB-NAME=x Job-Id=1 COPIES=9 "
                   "Job-Originating-User-Name=x printer=x PRINTER-NAME=x")
        for job_id, title in enumerate(titles, 100):
            with self.subTest(title=title):
                run = self.run_filter(job_id=job_id, title=title, options=options)
                self.assertEqual(run.returncode, 0, run.stderr)
                count, rows = journal_records(self.journal, "job-id=%d" % job_id, self.env)
                self.assertEqual(count, 1)
                expected = {"job-id": str(job_id), "job-originating-user-name": "ivanova",
                            "job-name": title, "NUM_PAGES": "2", "NUM_PAGES_CONTINUOUS": "2",
                            "copies": "1", "PRINTER": "office", "printer-name": "office"}
                self.assertEqual({k: v for k, v in rows[0].items()
                                  if k.lower() in {e.lower() for e in expected}}, expected)
        # An apostrophe is kept as an option string's "%27" is: one query
        # finds the filter's row and one added by hand.
        subprocess.run([program("jobledger"), "--file", self.journal, "--add",
                        "job-id=200 job-name=O%27Brien"], env=self.env, check=True,
                       stderr=subprocess.DEVNULL)
        count, rows = journal_records(self.journal, "job-name=O%27Brien", self.env)
        self.assertEqual(sorted(row["job-id"] for row in rows), ["104", "200"])

    def test_page_format_from_media_then_pagesize_then_the_queue_then_a4(self):
        # (options, the queue's default, format, width, height)
        cases = [
            ("media=A5 PageSize=Legal", "Letter", "A5", 420, 595),
            ("media=bogus PageSize=Legal", "Letter", "Legal", 612, 1008),
            ("", "Letter", "Letter", 612, 792),
            ("", None, "A4", 595, 842),
        ]
        ppd = self.write("queue.ppd", open(os.path.join(FIXTURE, "postscript.ppd")).read()
                         .replace("*DefaultPageSize: A4", "*DefaultPageSize: Letter"))
        for job_id, (options, default, name, width, height) in enumerate(cases, 300):
            with self.subTest(options=options, default=default):
                self.env.pop("PPD", None)
                if default:
                    self.env["PPD"] = ppd
                run = self.run_filter(job_id=job_id, options=options)
                self.assertEqual(run.returncode, 0, run.stderr)
                _, rows = journal_records(self.journal, "job-id=%d" % job_id, self.env)
                self.assertEqual((rows[0]["PAGE_FORMAT"], rows[0]["DEVICEWIDTH"],
                                  rows[0]["DEVICEHEIGHT"]), (name, str(width), str(height)))
                request = re.findall(rb"<< /PageSize \[ (\d+) (\d+) \]", run.stdout)
                if name == "A4":
                    # A4 is every printer's own: nothing is asked.
                    self.assertEqual(request, [])
                    continue
                self.assertEqual(set(request), {(b"%d" % width, b"%d" % height)})
                # The page mark sits in the page's bottom right corner.
                page, words = page_words(run.stdout, self.tmp)
                self.assertEqual(page, (width, height))
                mark = [w for w in words if w[4] == "Page"][0]
                self.assertLess(width - mark[2], 160)
                self.assertLess(height - mark[3], 60)

    def test_a_copy_or_stamp_that_fails_later_stops_the_job_after_what_was_sent(self):
        # A code mark whose text a script gives: too long for a code where a
        # flag file says, on copy 2 or on the stamp.
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        script = self.write(os.path.join("bin", "text"),
                            '#!/bin/sh\nif [ -e %s/"$1".breaks ]; then head -c 4000 /dev/zero '
                            '| tr "\\0" x; else echo ok; fi\n' % bin_dir)
        os.chmod(script, 0o755)
        with open(os.path.join(STAGE_DIR, "usr", "share", "cups", "sheetseal", "marker.fmt")) as f:
            marks = f.read()
        marks += ("any:code:20::code:{10mm;10mm}:{SCRIPT: %s copy-{CURRENT_COPY}}\n"
                  "kolvane:code:20::code:{10mm;10mm}:{SCRIPT: %s stamp}\n" % (script, script))
        fmt = self.write("breaking.fmt", marks)
        too_long = "Marker text of 4000 bytes is too long for a code"
        # (what breaks, site, the line, the sheets sent as (page, copy))
        cases = [
            ("copy-2", "", "The job can not be marked: " + too_long, [(1, 1), (2, 1)]),
            ("stamp", "Stamp=embed\n", "Can not write the registration stamp: " + too_long,
             [(1, 1), (2, 1), (1, 2), (2, 2)]),
            # Made before anything is sent.
            ("stamp", "Stamp=separate\n", "Can not write the registration stamp: " + too_long,
             []),
        ]
        for what, site, line, sheets in cases:
            with self.subTest(what, site=site):
                self.site("MarkerFormat=%s\n%s" % (fmt, site))
                flag = self.write(os.path.join("bin", what + ".breaks"), "")
                run = self.run_filter(copies="2", options="collate")
                os.remove(flag)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(self.error_lines(run), ["ERROR: " + line], run.stderr)
                self.assertEqual(os.listdir(self.path("tmp")), [])
                texts = self.render_text(run.stdout) if sheets else []
                self.assertEqual(len(texts), len(sheets), run.stdout[:200])
                for text, (page, copy) in zip(texts, sheets):
                    self.assertIn("Page %d of 2, copy %d of 2" % (page, copy), text)

    def test_a_bin_dir_left_in_the_site_file_is_only_warned_of(self):
        # The copies are marked in the filter's process: no program is run from it.
        self.site("BinDir=%s\n" % self.path("nowhere"))
        run = self.run_filter()
        self.assertEqual(run.returncode, 0, run.stderr)
        warnings = [l for l in run.stderr.decode().splitlines() if l.startswith("WARNING: ")]
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn("BinDir", warnings[0])
        self.assertIn("Page 2 of 2, copy 1 of 1", self.render_text(run.stdout)[1])

    def test_site_only_settings_given_by_a_job_or_queue_change_nothing(self):
        # The queue's defaults reach the filter as the job's options do.
        elsewhere = self.path("elsewhere", "journal.db")
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        for name in ("sheetseal", "kolvane"):
            self.write(os.path.join("bin", name), "#!/bin/sh\ntouch %s/ran\nexit 1\n" % bin_dir)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        forged = self.write("forged.fmt", "any:normal:9::user:top-left:FORGED\n")
        cases = [("Journal", elsewhere), ("BinDir", bin_dir), ("MarkerFormat", forged),
                 ("JournalRequired", "no"), ("journal", elsewhere), ("bindir", bin_dir)]
        for job_id, (name, value) in enumerate(cases, 400):
            with self.subTest(name):
                run = self.run_filter(job_id=job_id, options="%s=%s" % (name, value))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(journal_records(self.journal, "job-id=%d" % job_id,
                                                 self.env)[0], 1)
                texts = self.render_text(run.stdout)
                self.assertIn("Page 2 of 2, copy 1 of 1", texts[1])
                self.assertNotIn("FORGED", " ".join(texts))
                self.assertFalse(os.path.exists(self.path("elsewhere")))
                self.assertFalse(os.path.exists(os.path.join(bin_dir, "ran")))

    def test_stamp_kinds(self):
        # (what, site, options, sides of each copy, sides after the stamp)
        cases = [
            ("separate", "Stamp=separate\n", "", 2, 0),
            ("embedded", "Stamp=embed\n", "", 2, 0),
            # An embedded stamp needs a last page of the job's own: two-sided
            # jobs get the separate one, on a sheet of its own.
            ("embed, two-sided", "Stamp=embed\n", TWO_SIDED_OPTIONS, 4, 1),
        ]
        self.prepared_by_cups()
        for what, site, options, sides, after in cases:
            with self.subTest(what):
                self.site(site)
                job = dsc_job(2, TWO_SIDED_SETUP if options else "")
                run = self.run_filter(job=job, copies="2",
                                      options="collate mac-job-mac-level-name=SECRET " + options)
                self.assertEqual(run.returncode, 0, run.stderr)
                texts = self.render_text(run.stdout)
                self.assertEqual(len(texts), 2 * sides + 1 + after)
                stamp = texts[2 * sides]
                self.assertIn("Page 2 of 2, copy 2 of 2", texts[2 * sides - 1])
                for text in ("SECRET", "Printed by ivanova", "Copies 2", "Pages 2"):
                    self.assertIn(text, stamp)
                self.assertNotIn("Page 2 of 2", stamp)
                self.assertEqual(texts[2 * sides + 1:], [""] * after)
                separate = what != "embedded"
                # The stand-alone stamp names the job's user in its header.
                self.assertEqual(b"%%For: (ivanova)" in run.stdout, separate)
                self.assertEqual(printed_sides(run.stdout, self.tmp), len(texts))

    def test_rows_the_filter_writes_are_chained(self):
        # Each row the filter adds in its own process links to the one before,
        # whichever wrote that: --verify, a process of its own, finds them whole.
        make_key(self.serverroot)
        for job_id, title in enumerate(["report", "O'Brien %27", "tab\there a=b"], 300):
            run = self.run_filter(job_id=job_id, title=title, copies="2")
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertNotIn(b"not in the chain", run.stderr)
            subprocess.run([program("jobledger"), "--file", self.journal, "--add",
                            "job-id=%d job-name=by-hand" % (job_id + 100)], env=self.env, check=True,
                           stderr=subprocess.DEVNULL)
        verify = subprocess.run([program("jobledger"), "--file", self.journal, "--verify"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual((verify.returncode, verify.stdout, verify.stderr),
                         (0, "checked=6 chained=6 copied=0 sealed=0 before-chain=0 problems=0 heads=0\n", ""))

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
        self.prepared_by_cups()
        run = self.run_filter(job=dsc_job(2, TWO_SIDED_SETUP),
                              options=TWO_SIDED_OPTIONS + " sheetseal-duplex-marks=yes")
        self.assertEqual(len(self.render_text(run.stdout)), 4)

    def test_a_guarded_queue_gets_the_proof_of_each_run(self):
        # The guard's side, checked with Python's hmac and hashlib against the
        # layout in trust/jobproof.h.
        key = os.urandom(32)
        with open(os.path.join(self.serverroot, "sheetseal.key"), "wb") as f:
            f.write(key)
        os.chmod(os.path.join(self.serverroot, "sheetseal.key"), 0o600)
        options = ("mac-job-mac-level-name=SECRET job-uuid=urn:uuid:5d0c time-at-creation=100 "
                   "time-at-processing=101")
        proof = self.path("tmp", "sheetseal-proof.12")
        postscript, raster = "application/vnd.cups-postscript", "application/vnd.cups-raster"
        pdf, render = "application/pdf", " sheetseal-marking=render"
        uninterpretable = b"%!PS\n%%Page: 1 1\nnosuchoperator\nshowpage\n%%Trailer\n"
        # (what, device, final type, job, marking, exit status, outcome: None
        # for no proof, digest?)
        cases = [
            ("marked, output to the device", "sheetseal:socket://printer", postscript, PSTOPS_JOB,
             "", 0, "marked", True),
            ("marked, CUPS filters after ours", "sheetseal:socket://printer", raster, PSTOPS_JOB,
             "", 0, "marked", False),
            ("stopped by the filter", "sheetseal:socket://printer", postscript, b"", "", 1,
             "failed", False),
            ("a queue without the guard", "socket://printer", postscript, PSTOPS_JOB, "", 0, None,
             False),
            ("rendered, PostScript to the device", "sheetseal:socket://printer", postscript,
             PSTOPS_JOB, render, 0, "marked", True),
            ("rendered, PDF to the device", "sheetseal:socket://printer", pdf, PSTOPS_JOB, render,
             0, "marked", True),
            # Stream marking cannot write PDF: such a printer's jobs are rendered.
            ("PDF to the device, stream marking asked", "sheetseal:socket://printer", pdf,
             PSTOPS_JOB, " sheetseal-marking=stream", 0, "marked", True),
            ("rendered, CUPS filters after ours", "sheetseal:socket://printer", raster,
             PSTOPS_JOB, render, 0, "marked", False),
            ("rendering stopped by the filter", "sheetseal:socket://printer", postscript,
             uninterpretable, render, 1, "failed", False),
        ]
        for what, device, final, job, marking, status, outcome, digest in cases:
            with self.subTest(what):
                self.env.update(DEVICE_URI=device, FINAL_CONTENT_TYPE=final)
                run = self.run_filter(job=job, options=options + marking)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stdout.startswith(b"%PDF-"), final == pdf and status == 0)
                if outcome is None:
                    self.assertFalse(os.path.exists(proof))
                    continue
                with open(proof, "rb") as f:
                    line, = f.read().splitlines()
                os.remove(proof)
                fields = line.split(b" ")
                self.assertEqual(fields[:6] + fields[9:10],
                                 [b"sheetseal-proof", b"1", outcome.encode(), b"12", b"100", b"101",
                                  b"urn:uuid:5d0c"])
                self.assertEqual(fields[7:9], [str(len(run.stdout)).encode(),
                                               hashlib.sha256(run.stdout).hexdigest().encode()]
                                 if digest else [b"-", b"-"])
                signed = b"sheetseal job proof\n" + b"".join(f + b"\n" for f in fields[2:10])
                self.assertEqual(fields[10], hmac.new(key, signed, hashlib.sha256).hexdigest()
                                 .encode())

        os.remove(os.path.join(self.serverroot, "sheetseal.key"))
        self.env.update(DEVICE_URI="sheetseal:socket://printer", FINAL_CONTENT_TYPE=postscript)
        run = self.run_filter(options=options)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(self.error_lines(run), ["ERROR: Can not read the site key %s: No such "
                                                 "file or directory" % os.path.join(
                                                     self.serverroot, "sheetseal.key")])
        self.assertEqual(run.stdout, b"")

    def guarded(self):
        """The run of a guarded queue whose device takes the filter's output."""
        make_key(self.serverroot)
        self.env.update(DEVICE_URI="sheetseal:socket://printer",
                        FINAL_CONTENT_TYPE="application/vnd.cups-postscript")
        return ("mac-job-mac-level-name=SECRET job-uuid=urn:uuid:5d0c time-at-creation=100 "
                "time-at-processing=101")

    def proof_outcomes(self):
        proof = self.path("tmp", "sheetseal-proof.12")
        if not os.path.exists(proof):
            return []
        with open(proof, "rb") as f:
            outcomes = [line.split(b" ")[2].decode() for line in f.read().splitlines()]
        os.remove(proof)
        return outcomes

    def test_a_guarded_queue_records_what_went_whole_to_the_guard(self):
        # The guard prints nothing before it has read the proof, which the
        # run leaves last: the row goes in once the whole document has gone
        # to the guard, and the proof says marked only when the row is in.
        options = self.guarded()
        refusing = self.path("refusing", "journal.db")
        subprocess.run([program("jobledger"), "--file", refusing, "--init"], env=self.env, check=True)
        with sqlite3.connect(refusing) as c:
            c.execute("CREATE TRIGGER closed BEFORE INSERT ON MarkingJournal "
                      "BEGIN SELECT RAISE(ABORT, 'closed'); END")
        unopenable = "Journal=%s\n" % os.path.join(FILTER, "journal.db")
        render = " sheetseal-marking=render"
        broken = "Can not write the job: Broken pipe"
        unrecorded = "Can not record the job in the journal"
        # (what, site, marking, output closed, rows, proof, the ERROR: line)
        cases = [
            ("printed", "", "", False, 1, "marked", None),
            ("rendered, printed", "", render, False, 1, "marked", None),
            ("the guard could not keep it", "", "", True, 0, "failed", broken),
            ("rendered, the guard could not keep it", "", render, True, 0, "failed", broken),
            ("the journal cannot be opened", unopenable, "", False, 0, "failed", unrecorded),
            ("the journal refuses the row", "Journal=%s\n" % refusing, "", False, 0, "failed",
             unrecorded),
            ("rendered, the journal refuses the row", "Journal=%s\n" % refusing, render, False, 0,
             "failed", unrecorded),
            ("not required, the journal cannot be opened", unopenable + "JournalRequired=no\n",
             "", False, 0, "marked", None),
        ]
        for what, site, marking, closed, rows, outcome, error in cases:
            with self.subTest(what):
                self.site(site)
                before = self.journal_count()
                run = self.run_filter(options=options + marking,
                                      stdout=self.closed_output() if closed else subprocess.PIPE)
                self.assertEqual(run.returncode, 0 if error is None else 1, run.stderr[-2000:])
                self.assertEqual([error in line for line in self.error_lines(run)],
                                 [] if error is None else [True], run.stderr[-2000:])
                self.assertEqual(self.journal_count() - before, rows)
                # Whatever became of the row, the whole document had gone out.
                if not closed:
                    self.assertTrue(run.stdout.rstrip().endswith(b"%%EOF"), run.stdout[-200:])
                self.assertEqual(self.proof_outcomes(), [outcome])
                # The queue's count of the job's documents, whose number the job does not say.
                self.assertEqual(os.listdir(self.path("tmp")), ["sheetseal-filter.office.documents"])

    @unittest.expectedFailure
    def test_without_the_guard_a_job_whose_output_fails_leaves_no_row(self):
        # Nothing holds the stream back without the guard: the row goes in
        # before anything is sent, and stays when the rest never arrives.
        run = self.run_filter(stdout=self.closed_output())
        self.assertEqual(self.error_lines(run), ["ERROR: Can not write the job: Broken pipe"])
        self.assertEqual(self.journal_count(), 0)

    def test_cancel_removes_the_temporary_files(self):
        # On a guarded queue CUPS stops the guard with the job: the proof and
        # the count of an earlier document go too.
        for what in ("without the guard", "guarded"):
            with self.subTest(what):
                options = ""
                if what == "guarded":
                    options = self.guarded()
                    self.assertEqual(self.run_filter(options=options).returncode, 0)
                    self.assertTrue(os.listdir(self.path("tmp")))
                rows = self.journal_count()
                process = subprocess.Popen([FILTER, "12", "ivanova", "report", "1", options],
                                           env=self.env, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                process.stdin.write(PSTOPS_JOB[:200])
                process.stdin.flush()
                deadline = time.monotonic() + 10
                while not [n for n in os.listdir(self.path("tmp"))
                           if os.path.isdir(self.path("tmp", n))] and time.monotonic() < deadline:
                    time.sleep(0.02)
                process.send_signal(signal.SIGTERM)
                out, _ = process.communicate(timeout=10)
                self.assertEqual(process.returncode, 1)
                self.assertEqual(out, b"")
                self.assertEqual(os.listdir(self.path("tmp")), [])
                self.assertEqual(self.journal_count(), rows)


if __name__ == "__main__":
    unittest.main()
