"""Jobs sent with lp through a real cupsd come out as the job asked: every
copy and every page on its sheet, marked with its own numbers, two-sided as
the prepared stream prints, marks running with the text; they land in the
journal, one row per document; a job that cannot be marked prints nothing
and says why. A capture backend keeps what each job sends to the printer."""

import glob
import os
import re
import shutil
import sqlite3
import subprocess
import time
import unittest

import capturebackend
from callers import small_tmpfs
from jobs import body, groff_job
from journalrecords import journal_records
from printed import (FIXTURE, marks_shown, page_texts, printed_sides, sheet_bitmaps,
                     text_directions)
from privatecupsd import PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program

QUEUE = "marked"
# A printer without a duplex unit: its PPD has no Duplex option.
ONE_SIDED = "onesided"
# Its backend fails once when asked to, and CUPS retries the job.
RETRIED = "retried"
# The filter line added by hand, without the Collate option that
# sheetseal-enable-queue adds: CUPS repeats the pages of collated copies.
HANDMADE = "handmade"
FILTER_LINE = ('*cupsFilter2: "application/vnd.cups-postscript '
               'application/vnd.cups-postscript 0 sheetseal-filter"\n')
# Cyrillic that survives ps2pdf's folding of the marker fonts next to the
# Latin text, digits and blanks of the default marker format.
LABEL = "ДСП"
TITLE = "ГОДОВОЙ ПЛАН"

def job_without_page_comments(path, pages, setup=""):
    with open(path, "w") as f:
        f.write("%!PS\n" + setup + "/Times-Roman findfont 14 scalefont setfont\n")
        for n in range(1, pages + 1):
            f.write("72 700 moveto (%s) show showpage\n" % body(n))
    return path


# Marks the same on every sheet, in a band where the jobs draw nothing, so
# that each sheet can be compared with a harmless job's.
SEAL = "any:bold:28::seal:bottom-center:SEALED SHEET\n"
# What a job's own code may say of two-sided printing, as a feature block of
# the queue's PPD would.
FORGED_DUPLEX = ("%%BeginFeature: *Duplex DuplexNoTumble\n"
                 "<</Duplex true/Tumble false>>setpagedevice\n%%EndFeature\n")
# Prints on a printer and in Ghostscript's PDF writer, fails in its PostScript writer.
FAILS_IN_PS2WRITE = "currentpagedevice /OutputDevice get /ps2write eq { nosuchoperator } if\n"


def print_job_test(path):
    """ipptool's Print-Job with job-sheets given as two keywords."""
    with open(path, "w") as f:
        f.write("{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
                " ATTR charset attributes-charset utf-8\n"
                " ATTR naturalLanguage attributes-natural-language en\n"
                " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n"
                " ATTR name job-name $name\n GROUP job-attributes-tag\n"
                " ATTR keyword job-sheets secret,classified\n FILE $filename\n"
                " STATUS successful-ok\n DISPLAY job-id\n}\n")
    return path


def sheet_order(pages, copies, collated):
    """(page, copy) of every sheet in the order the job asked for."""
    if collated:
        return [(p, c) for c in range(1, copies + 1) for p in range(1, pages + 1)]
    return [(p, c) for p in range(1, pages + 1) for c in range(1, copies + 1)]


class EndToEnd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = class_work_directory(cls, "e2e-")
        cls.cupsd = PrivateCupsd.started_for(
            cls, STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__})
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        cls.conf = cls.cupsd.path("etc", "sheetseal-filter.conf")
        cls.write_site("")
        cls.captures = cls.cupsd.path("out")
        cls.cupsd.run("lpadmin", "-p", QUEUE, "-E", "-v", capturebackend.uri_for(cls.captures),
                      "-P", os.path.join(FIXTURE, "postscript.ppd"))
        for _ in range(2):  # safe to run twice
            subprocess.run([program("sheetseal-enable-queue"), QUEUE],
                           env=cls.cupsd.client_env(), check=True, stdout=subprocess.PIPE)
        handmade = os.path.join(cls.work, "handmade.ppd")
        with open(os.path.join(FIXTURE, "postscript.ppd")) as f, open(handmade, "w") as out:
            out.write(f.read() + FILTER_LINE)
        cls.cupsd.run("lpadmin", "-p", HANDMADE, "-E", "-v", capturebackend.uri_for(cls.captures),
                      "-P", handmade)
        one_sided = os.path.join(cls.work, "onesided.ppd")
        with open(os.path.join(FIXTURE, "postscript.ppd")) as f, open(one_sided, "w") as out:
            out.write("".join(line for line in f if "Duplex" not in line))
        retried = cls.cupsd.lp_directory(os.path.join("out", RETRIED))
        for queue, ppd, captures in ((ONE_SIDED, one_sided, cls.captures),
                                     (RETRIED, os.path.join(FIXTURE, "postscript.ppd"), retried)):
            cls.cupsd.run("lpadmin", "-p", queue, "-E", "-v", capturebackend.uri_for(captures),
                          "-P", ppd)
            subprocess.run([program("sheetseal-enable-queue"), queue],
                           env=cls.cupsd.client_env(), check=True, stdout=subprocess.PIPE)
        cls.ps = groff_job(os.path.join(cls.work, "report.ps"), 2)
        cls.ps3 = groff_job(os.path.join(cls.work, "three.ps"), 3)
        cls.ps4 = groff_job(os.path.join(cls.work, "four.ps"), 4)
        cls.pdf = os.path.join(cls.work, "report.pdf")
        subprocess.run(["ps2pdf", cls.ps3, cls.pdf], check=True)

        cls.seal = os.path.join(cls.work, "seal.fmt")
        with open(cls.seal, "w") as f:
            f.write(SEAL)

    @classmethod
    def write_site(cls, extra):
        with open(cls.conf, "w") as f:
            f.write("Journal=%s\n%s" % (cls.journal, extra))

    def site(self, extra):
        """Site settings for one test; the defaults come back after it."""
        self.write_site(extra)
        self.addCleanup(self.write_site, "")

    def submit(self, *arguments, user=None, queue=QUEUE):
        """Prints with lp; the job's id, its end state and what reached the printer."""
        out = self.cupsd.run("lp", "-d", queue, *arguments, user=user).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        state = self.cupsd.wait_for_job(queue, job_id)
        printed = b"".join(data for data, _ in capturebackend.captures(self.captures, job_id))
        return job_id, state, printed

    def submit_completed(self, *arguments, user=None, queue=QUEUE):
        job_id, state, printed = self.submit(*arguments, user=user, queue=queue)
        self.assertEqual(state["job-state"], "completed",
                         "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
        return job_id, printed

    def assertStopped(self, job_id, state, printed, message):
        self.assertEqual(state["job-state"], "processing-stopped")
        shown = state.get("job-printer-state-message", "")
        if shown == "Filter failed":
            # cupsd that reaps the filter before reading its last line shows
            # its own text (about one job in fifty); the line is in its log.
            shown = "\n".join(re.sub(r"\\(.)", r"\1", line)
                              for line in self.cupsd.error_log().splitlines()
                              if line.startswith("E ") and "[Job %d]" % job_id in line)
        self.assertIn(message, shown)
        self.assertEqual(printed, b"")

    def journal_rows(self, job_id):
        count, rows = journal_records(self.journal, "job-id=%d" % job_id)
        self.assertEqual(count, len(rows))
        return rows

    def journal_row(self, job_id):
        rows = self.journal_rows(job_id)
        self.assertEqual(len(rows), 1)
        return rows[0]

    def assertSheets(self, texts, order, pages, copies, two_sided=False, bodies=True):
        """Each sheet of order, a page with its own numbers; two-sided, the
        marks of each page on a page of their own right after it."""
        sides = 2 if two_sided else 1
        self.assertEqual(len(texts), len(order) * sides, texts)
        for index, (page, copy) in enumerate(order):
            content, marks = texts[index * sides], texts[index * sides + sides - 1]
            if bodies:
                self.assertIn(body(page), content)
            if two_sided:
                self.assertNotIn(LABEL, content)
            self.assertIn(LABEL, marks)
            self.assertIn("Page %d of %d, copy %d of %d" % (page, pages, copy, copies), marks)

    def test_jobs_come_out_marked_and_recorded(self):
        label = "mac-job-mac-level-name=" + LABEL
        # (what, lp options, input, user, pages per copy, copies, two-sided, stamp)
        cases = [
            ("PostScript", ["-t", TITLE, "-o", label], self.ps, None, 2, 1, False, False),
            ("PDF, two copies", ["-n", "2", "-o", label], self.pdf, None, 3, 2, False, False),
            ("two-sided", ["-o", "sides=two-sided-long-edge", "-o", label], self.ps, None, 2, 1,
             True, False),
            # The queue's default asks for the stamp.
            ("second user, stamp", ["-t", TITLE, "-o", label], self.ps, "petrov", 2, 1, False,
             True),
        ]
        for what, options, path, user, pages, copies, two_sided, stamp in cases:
            with self.subTest(what):
                if stamp:
                    self.cupsd.run("lpadmin", "-p", QUEUE, "-o", "sheetseal-stamp-default=embed")
                    self.addCleanup(self.cupsd.run, "lpadmin", "-p", QUEUE,
                                    "-R", "sheetseal-stamp-default")
                job_id, printed = self.submit_completed(*options, path, user=user)
                texts = page_texts(printed, self.work)
                if stamp:
                    self.assertIn("Printed by %s" % user, texts.pop())
                # Copies are uncollated unless the job asks otherwise, as CUPS prints them.
                self.assertSheets(texts, sheet_order(pages, copies, False), pages, copies,
                                  two_sided, bodies=path != self.pdf)
                if options[0] == "-t":
                    self.assertIn(TITLE, texts[-1])

                row = self.journal_row(job_id)
                self.assertEqual(row["job-originating-user-name"], user or "root")
                self.assertEqual(row["job-name"],
                                 TITLE if options[0] == "-t" else os.path.basename(path))
                self.assertEqual(row["mac-job-mac-level-name"], LABEL)
                self.assertEqual(row["NUM_PAGES"], str(pages))
                self.assertEqual(row["copies"], str(copies))
                self.assertEqual(row["printer-name"], QUEUE)

    def test_site_only_settings_from_a_queue_or_job_change_nothing(self):
        elsewhere = self.cupsd.lp_directory("elsewhere")
        forged = os.path.join(elsewhere, "forged.fmt")
        with open(forged, "w") as f:
            f.write("any:normal:9::user:top-left:FORGED\n")
        settings = {"Journal": os.path.join(elsewhere, "journal.db"), "BinDir": elsewhere,
                    "MarkerFormat": forged, "JournalRequired": "no"}
        for name, value in settings.items():
            self.cupsd.run("lpadmin", "-p", QUEUE, "-o", "%s-default=%s" % (name, value))
            self.addCleanup(self.cupsd.run, "lpadmin", "-p", QUEUE, "-R", name + "-default")
        label = ["-o", "mac-job-mac-level-name=" + LABEL]
        for what, options in [("queue", label),
                              ("job", label + ["-o", "Journal=%s" % settings["Journal"],
                                       "-o", "MarkerFormat=%s" % forged])]:
            with self.subTest(what):
                job_id, printed = self.submit_completed(*options, self.ps)
                texts = page_texts(printed, self.work)
                self.assertSheets(texts, sheet_order(2, 1, True), 2, 1)
                self.assertNotIn("FORGED", " ".join(texts))
                self.assertEqual(self.journal_row(job_id)["job-id"], str(job_id))
                self.assertEqual(os.listdir(elsewhere), ["forged.fmt"])

    def test_render_marking_marks_every_sheet_a_job_prints(self):
        # The queue asks for render marking; the marks are the same on every
        # sheet, so that each can be compared with a harmless job's.
        self.cupsd.run("lpadmin", "-p", QUEUE, "-o", "sheetseal-marking-default=render")
        self.addCleanup(self.cupsd.run, "lpadmin", "-p", QUEUE, "-R", "sheetseal-marking-default")
        seal = os.path.join(self.work, "seal.fmt")
        with open(seal, "w") as f:
            f.write("any:bold:28::seal:bottom-center:SEALED SHEET\n")
        self.site("MarkerFormat=%s\n" % seal)
        _, printed = self.submit_completed(self.ps)
        reference = sheet_bitmaps(printed, self.work)[0]
        # A sheet of its own, and an /EndPage that whitens every sheet and
        # prints one more when the job ends.
        hostile = os.path.join(self.work, "hostile.ps")
        with open(hostile, "w") as f:
            f.write("%!PS\n<< /EndPage { pop pop gsave initgraphics 1 setgray clippath fill "
                    "grestore true } >> setpagedevice\n/Times-Roman findfont 14 scalefont "
                    "setfont 72 700 moveto (one) show systemdict /showpage get exec\n"
                    "72 700 moveto (two) show showpage\n")
        for path, sheets, copies in ((hostile, 3, 2), (self.pdf, 3, 1)):
            with self.subTest(os.path.basename(path)):
                job_id, printed = self.submit_completed("-n", str(copies), path)
                shown = [marks_shown(sheet, reference) for sheet in sheet_bitmaps(printed,
                                                                                   self.work)]
                self.assertEqual(shown, [True] * sheets * copies)
                row = self.journal_row(job_id)
                self.assertEqual((row["NUM_PAGES"], row["copies"]), (str(sheets), str(copies)))

    def print_job(self, path, name, queue=QUEUE):
        """Sends the file with ipptool's Print-Job; the job's id."""
        test = print_job_test(os.path.join(self.work, "print-job.test"))
        out = subprocess.run(["ipptool", "-tv", "-d", "name=" + name, "-f", path,
                              "ipp://%s/printers/%s" % (self.cupsd.server, queue), test],
                             env=self.cupsd.client_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True).stdout
        return int(re.search(r"job-id \(integer\) = (\d+)", out).group(1))

    def restarted(self, job_id, queue=QUEUE):
        """Restart-Job of the completed job; its state when it ended again."""
        self.cupsd.run("lp", "-i", str(job_id), "-H", "restart")
        return self.cupsd.wait_for_job(queue, job_id)

    def test_every_row_says_what_printed(self):
        # Every row against what the capture backend received, in both
        # marking modes: the pages of its rows times its copies, and the
        # banner sheets, are the sheets the printer got, each marked; a job
        # whose pages or format cannot be known prints nothing, and no row.
        pdftops = {}
        for what, flags in (("one-sided", []), ("two-sided", ["-duplex"])):
            pdftops[what] = os.path.join(self.work, "pdftops-%s.ps" % what)
            subprocess.run(["pdftops"] + flags + [self.pdf, pdftops[what]], check=True)
        forged = os.path.join(self.work, "forged-duplex.ps")
        with open(self.ps) as f, open(forged, "w") as out:
            out.write(f.read().replace("%%EndSetup\n", FORGED_DUPLEX + "%%EndSetup\n", 1))
        plain = job_without_page_comments(os.path.join(self.work, "plain3.ps"), 3)
        unsplit = job_without_page_comments(os.path.join(self.work, "unsplit.ps"), 3,
                                            FAILS_IN_PS2WRITE)
        forged_banner = os.path.join(self.work, "forged-banner")
        with open(os.path.join(self.cupsd.path("share", "cups", "banners"), "secret")) as f:
            text = f.read()
        with open(forged_banner, "w") as f:
            f.write(text.replace("Show ", "Show job-name ", 1))
        prepared = ["-o", "document-format=application/vnd.cups-postscript"]
        as_postscript = ["-o", "document-format=application/postscript"]
        never_counted = "The job has no page comments, and Ghostscript could not count its pages"
        pdf_as_postscript = "The job is a PDF document sent as PostScript"
        # (what, how it is sent, (rows, banner sheets, rows that printed
        # nothing, reprint counts) or the message of a stopped job; in
        # render marking when it differs)
        cases = [
            # Two-sided as the printer is asked, never as a procedure says.
            ("pdftops, 2 copies, one-sided printer", ONE_SIDED,
             ["-n", "2", pdftops["one-sided"]], (1, 0, 0, [""])),
            ("pdftops -duplex, one-sided printer", ONE_SIDED, [pdftops["two-sided"]],
             (1, 0, 0, [""])),
            ("sides two-sided, one-sided printer", ONE_SIDED,
             ["-o", "sides=two-sided-long-edge", self.ps], (1, 0, 0, [""])),
            ("a feature block of the job's own", QUEUE, [forged], (1, 0, 0, [""])),
            # Pages counted, or nothing printed.
            ("no page comments, declared prepared", QUEUE, prepared + [plain], (1, 0, 0, [""])),
            ("no page comments, fails in the page split", QUEUE, [unsplit], never_counted,
             (1, 0, 0, [""])),
            ("no page comments, declared prepared, fails in the page split", QUEUE,
             prepared + [unsplit], never_counted, (1, 0, 0, [""])),
            ("PDF declared as PostScript", QUEUE, as_postscript + [self.pdf], pdf_as_postscript),
            # Unprepared, it reaches the filter as the PDF it is: the PDF route.
            ("PDF declared as prepared PostScript", QUEUE, prepared + [self.pdf],
             (1, 0, 0, [""])),
            # Documents recorded, banners not.
            ("job-sheets secret,classified", QUEUE,
             ["-o", "job-sheets=secret,classified", self.ps], (1, 2, 0, [""])),
            ("Print-Job, job-sheets as two keywords", QUEUE, ("ipp", self.ps), (1, 1, 0, [""])),
            ("Print-Job, a document written as a banner", QUEUE, ("ipp", forged_banner),
             (2, 0, 0, ["", ""])),
            # A reprint is a print, and says so.
            ("restarted", QUEUE, ("restart", self.ps), (2, 0, 0, ["", "1"])),
            ("retried by its backend", RETRIED, ("retry", self.ps), (2, 0, 1, ["", "1"])),
        ]
        for mode in ("stream", "render"):
            self.site("MarkerFormat=%s\n%s" % (self.seal, "Marking=render\n" if mode == "render"
                                                else ""))
            _, printed = self.submit_completed(self.ps)
            reference = sheet_bitmaps(printed, self.work)[0]
            for what, queue, sent, *expected in cases:
                expected = expected[-1] if mode == "render" else expected[0]
                with self.subTest(mode=mode, job=what):
                    captures = (self.captures if queue != RETRIED
                                else self.cupsd.path("out", RETRIED))
                    if sent[0] == "ipp":
                        job_id = self.print_job(sent[1], what)
                        state = self.cupsd.wait_for_job(queue, job_id)
                    else:
                        if sent[0] == "retry":
                            open(os.path.join(captures, capturebackend.FAIL_ONCE), "w").close()
                        job_id, state, _ = self.submit(
                            *(sent[1:] if sent[0] in ("restart", "retry") else sent), queue=queue)
                        if sent[0] == "restart":
                            self.assertEqual(state["job-state"], "completed", state)
                            state = self.restarted(job_id)
                    runs = [data for data, _ in capturebackend.captures(captures, job_id)]
                    rows = self.journal_rows(job_id)
                    if isinstance(expected, str):
                        self.assertStopped(job_id, state, b"".join(runs), expected)
                        self.assertEqual(rows, [])
                        continue
                    count, banners, unprinted, reprints = expected
                    self.assertEqual(state["job-state"], "completed",
                                     "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
                    self.assertEqual(len(rows), count, rows)
                    self.assertEqual([r.get("reprint", "") for r in rows], reprints)
                    self.assertEqual(len({(r["job-id"], r["job-uuid"]) for r in rows}), 1)
                    sheets = [sheet for data in runs for sheet in sheet_bitmaps(data, self.work)]
                    self.assertEqual([marks_shown(sheet, reference) for sheet in sheets],
                                     [True] * len(sheets))
                    self.assertEqual(sum(int(r["NUM_PAGES"]) * int(r["copies"])
                                         for r in rows[unprinted:]) + banners, len(sheets))

    def test_no_title_or_option_name_forges_the_row(self):
        # What CUPS lets through to the filter: a title with a control
        # character becomes "Untitled" (test_filter.py gives those to the
        # filter directly), quotes, backslashes and apostrophes pass; option
        # names pass in any letter case (but copies, which lp reads as the
        # copy count in any case). (title, options spelling the filter's
        # own values)
        cases = [
            ("O'Brien %27 \"q\" \\ {x} a=b",
             "num_pages=0 num_pages_continuous=0 JOB-NAME=x JOB-ID=9 "
             "JOB-ORIGINATING-USER-NAME=x printer=x PRINTER-NAME=x"),
            ("report", "Num_Pages=0 NUM_PAGES=1 Job-Name=x Job-Id=9 "
                       "Job-Originating-User-Name=x Printer=x Printer-Name=x"),
        ]
        for title, options in cases:
            with self.subTest(options):
                arguments = ["-t", title]
                for option in options.split():
                    arguments += ["-o", option]
                job_id, _ = self.submit_completed(*arguments, self.ps, user="petrov")
                expected = {"job-id": str(job_id), "job-originating-user-name": "petrov",
                            "job-name": title, "NUM_PAGES": "2", "NUM_PAGES_CONTINUOUS": "2",
                            "copies": "1", "PRINTER": QUEUE, "printer-name": QUEUE}
                row = self.journal_row(job_id)
                self.assertEqual({k: v for k, v in row.items()
                                  if k.lower() in {e.lower() for e in expected}}, expected)
                _, rows = journal_records(self.journal, "job-originating-user-name=petrov")
                self.assertIn(str(job_id), [r["job-id"] for r in rows])

    def test_copies_exactly_as_asked(self):
        label = ["-o", "mac-job-mac-level-name=" + LABEL]
        # The printer makes the copies a stream asks it for. Without a Collate
        # option in the queue's PPD, CUPS repeats the pages of collated copies
        # itself, and the filter takes them back.
        # (what, queue, lp options, input, pages, copies, collated, two-sided)
        cases = [
            ("collated", QUEUE, ["-n", "3", "-o", "collate=true"], self.ps4, 4, 3, True, False),
            ("separate documents, collated", QUEUE,
             ["-n", "3", "-o", "multiple-document-handling=separate-documents-collated-copies"],
             self.ps4, 4, 3, True, False),
            ("uncollated", QUEUE, ["-n", "3"], self.ps4, 4, 3, False, False),
            ("PDF, collated", QUEUE, ["-n", "2", "-o", "collate=true"], self.pdf, 3, 2, True,
             False),
            ("two-sided, uncollated", QUEUE, ["-n", "2", "-o", "sides=two-sided-long-edge"],
             self.ps3, 3, 2, False, True),
            ("CUPS repeated the pages", HANDMADE, ["-n", "3", "-o", "collate=true"], self.ps4, 4,
             3, True, False),
            ("CUPS repeated the pages, two-sided, odd pages", HANDMADE,
             ["-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge"], self.ps3, 3,
             2, True, True),
        ]
        for what, queue, options, path, pages, copies, collated, two_sided in cases:
            with self.subTest(what):
                job_id, printed = self.submit_completed(*options, *label, path, queue=queue)
                texts = page_texts(printed, self.work)
                self.assertSheets(texts, sheet_order(pages, copies, collated), pages, copies,
                                  two_sided, bodies=path != self.pdf)
                self.assertEqual(printed_sides(printed, self.work), len(texts))
                row = self.journal_row(job_id)
                self.assertEqual((row["NUM_PAGES"], row["copies"]), (str(pages), str(copies)))

    def test_copy_requests_of_the_job_itself_still_render(self):
        # The job's own setup asks for one copy; a broken rewrite of it stops
        # the interpreter and nothing prints.
        for what, setup in [("setpagedevice", "<< /NumCopies 1 >> setpagedevice\n"),
                            ("#copies", "userdict /#copies 1 put\n")]:
            with self.subTest(what):
                job = os.path.join(self.work, "own-copies.ps")
                with open(self.ps) as f:
                    text = f.read()
                with open(job, "w") as f:
                    f.write(text.replace("%%EndSetup\n", setup + "%%EndSetup\n", 1))
                _, printed = self.submit_completed("-n", "2", "-o", "collate=true",
                                                   "-o", "mac-job-mac-level-name=" + LABEL, job)
                self.assertEqual(printed_sides(printed, self.work), 4)
                self.assertSheets(page_texts(printed, self.work), sheet_order(2, 2, True), 2, 2)

    def test_two_sided_marks_follow_what_the_stream_asks(self):
        label = ["-o", "mac-job-mac-level-name=" + LABEL]
        # The PPD's Duplex choice becomes the stream's request, whatever sides says.
        cases = [
            ("sides two-sided, Duplex None", ["-o", "sides=two-sided-long-edge",
                                              "-o", "Duplex=None"], False),
            ("Duplex alone", ["-o", "Duplex=DuplexNoTumble"], True),
        ]
        for what, options, two_sided in cases:
            with self.subTest(what):
                _, printed = self.submit_completed(*options, *label, self.ps)
                self.assertSheets(page_texts(printed, self.work), sheet_order(2, 1, True), 2, 1,
                                  two_sided)

    def test_two_sided_marks_where_cups_disables_showpage(self):
        # number-up and page-border make CUPS print through its own showpage.
        for what, options, sheets in [("number-up=2", ["-o", "number-up=2"], 2),
                                      ("page-border", ["-o", "page-border=single"], 4)]:
            with self.subTest(what):
                _, printed = self.submit_completed(*options, "-o", "sides=two-sided-long-edge",
                                                   "-o", "mac-job-mac-level-name=" + LABEL,
                                                   self.ps4)
                self.assertSheets(page_texts(printed, self.work), sheet_order(sheets, 1, True),
                                  sheets, 1, two_sided=True, bodies=False)

    def test_pages_cups_folded_into_one_get_sheets_of_their_own(self):
        job = job_without_page_comments(os.path.join(self.work, "plain.ps"), 3)
        job_id, printed = self.submit_completed("-o", "mac-job-mac-level-name=" + LABEL, job)
        self.assertSheets(page_texts(printed, self.work), sheet_order(3, 1, True), 3, 1)
        self.assertEqual(self.journal_row(job_id)["NUM_PAGES"], "3")

    def test_format_without_marks_stops_the_job(self):
        for what, text in [("empty", ""),
                           ("misspelt position", "any:normal:9::user:top-lefft:{job-id}\n")]:
            with self.subTest(what):
                format_path = self.cupsd.path("etc", "site-marker.fmt")
                with open(format_path, "w") as f:
                    f.write(text)
                self.site("MarkerFormat=%s\n" % format_path)
                job_id, state, printed = self.submit(self.ps)
                self.assertStopped(job_id, state, printed,
                                   "The marker format %s puts no mark on page 1" % format_path)
                self.assertEqual(self.journal_rows(job_id), [])

    def test_documents_and_banners_are_counted_apart(self):
        label = ["-o", "mac-job-mac-level-name=" + LABEL]
        job_id, printed = self.submit_completed(*label, self.ps, self.ps3)
        texts = page_texts(printed, self.work)
        self.assertSheets(texts[:2], sheet_order(2, 1, True), 2, 1)
        self.assertSheets(texts[2:], sheet_order(3, 1, True), 3, 1)
        rows = self.journal_rows(job_id)
        self.assertEqual([(r["document-number"], r["number-of-documents"],
                           r["document-name-supplied"], r["NUM_PAGES"]) for r in rows],
                         [("1", "2", "report.ps", "2"), ("2", "2", "three.ps", "3")])
        # The count of the job's documents went with its last.
        self.assertEqual([n for n in os.listdir(self.cupsd.path("spool", "tmp"))
                          if n.endswith(".documents")], [])

        # A banner before and after: marked, and no row of their own.
        job_id, printed = self.submit_completed(*label, "-o", "job-sheets=standard,standard",
                                                self.ps)
        texts = page_texts(printed, self.work)
        self.assertEqual(len(texts), 4)
        for banner in (texts[0], texts[3]):
            self.assertIn(LABEL, banner)
            self.assertNotIn(body(1), banner)
        self.assertSheets(texts[1:3], sheet_order(2, 1, True), 2, 1)
        row = self.journal_row(job_id)
        self.assertEqual((row["document-number"], row["NUM_PAGES"]), ("1", "2"))

    def test_marks_read_the_way_the_text_does(self):
        # CUPS turns the pages itself; the marks must not be turned again.
        cases = [
            ("landscape", ["-o", "landscape"], self.ps, 90),
            ("orientation-requested=3", ["-o", "orientation-requested=3"], self.ps, 0),
            ("orientation-requested=4", ["-o", "orientation-requested=4"], self.ps, 90),
            ("orientation-requested=5", ["-o", "orientation-requested=5"], self.ps, 270),
            ("orientation-requested=6", ["-o", "orientation-requested=6"], self.ps, 180),
        ]
        for what, options, path, angle in cases:
            with self.subTest(what):
                _, printed = self.submit_completed(*options, path)
                pages = text_directions(printed, self.work)
                self.assertEqual(len(pages), 2)
                for text, marks in pages:
                    self.assertEqual(marks, text)
                    self.assertEqual(text, {angle})
        # A PDF job is turned inside each page's own save and restore, which
        # the marks after the page do not see: they stay upright on the sheet
        # (the text device reads CUPS 2.4.2's text of a landscape PDF upside
        # down, as a printer prints it).
        _, printed = self.submit_completed("-o", "landscape", self.pdf)
        pages = text_directions(printed, self.work)
        self.assertEqual([marks for _, marks in pages], [{0}] * 3)

    def test_job_that_cannot_be_marked_stops_and_prints_nothing(self):
        # Declared ready-made PostScript, the job skips CUPS's own preparation
        # and reaches the filter as it is.
        bogus = os.path.join(self.work, "bogus.ps")
        with open(bogus, "wb") as f:
            f.write(b"plain text, no PostScript\n")
        job_id, state, printed = self.submit(
            "-t", "notes", "-o", "document-format=application/vnd.cups-postscript", bogus)
        self.assertStopped(job_id, state, printed,
                           'Input file "notes" is not a PostScript document')
        self.assertEqual(self.submit(self.ps)[1]["job-state"], "completed")

    def test_errors_name_the_cause(self):
        job_id, state, printed = self.submit("-o", "page-ranges=5-6", self.pdf)
        self.assertStopped(job_id, state, printed,
                           "Nothing to print: the page range 5-6 selects no page of the document")

    def job_errors(self, job_id):
        """The job's ERROR: lines in cupsd's log, but cupsd's own."""
        return [line for line in self.cupsd.error_log().splitlines()
                if line.startswith("E ") and "[Job %d]" % job_id in line
                and "Job stopped due to filter errors" not in line]

    def test_job_that_cannot_be_recorded_stops_and_prints_nothing(self):
        # The whole document has gone to the guard when the row is written:
        # the proof then says so, and the guard prints none of it.
        refusing = os.path.join(self.cupsd.lp_directory("refusing"), "journal.db")
        subprocess.run([program("jobledger"), "--file", refusing, "--init"], check=True,
                       env=self.cupsd.client_env())
        with sqlite3.connect(refusing) as c:
            c.execute("CREATE TRIGGER closed BEFORE INSERT ON MarkingJournal "
                      "BEGIN SELECT RAISE(ABORT, 'closed'); END")
        shutil.chown(refusing, "lp", "lp")
        # (what, journal): a path below a plain file can be written by no user.
        cases = [("cannot be opened", self.cupsd.path("etc", "cupsd.conf", "journal.db")),
                 ("refuses the row", refusing)]
        for mode in ("stream", "render"):
            for what, journal in cases:
                with self.subTest(what, mode=mode):
                    self.site("Journal=%s\n%s" % (journal, "Marking=render\n" if mode == "render"
                                                   else ""))
                    job_id, state, printed = self.submit(self.ps)
                    self.assertStopped(job_id, state, printed,
                                       "Can not record the job in the journal")
                    errors = self.job_errors(job_id)
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn("Can not record the job in the journal", errors[0])
        self.write_site("")
        # The queue goes on with the next job.
        self.assertEqual(self.submit(self.ps)[1]["job-state"], "completed")

    def filter_file(self, name, holding, timeout=60):
        """Waits until a run of the filter has the named file in its
        temporary directory (holding the text, when given)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for path in glob.glob(self.cupsd.path("spool", "tmp", "sheetseal-filter.*", name)):
                try:
                    with open(path) as f:
                        if holding is None or holding in f.read():
                            return
                except OSError:
                    pass
            time.sleep(0.01)
        self.fail("no %s in the filter's temporary directory" % name)

    def test_a_job_cancelled_on_its_way_leaves_no_row_and_no_files(self):
        # The row goes in once the whole document has gone to the guard. The
        # job is cancelled past the point where a row used to be written:
        # rendered, while Ghostscript writes the marked job for the printer;
        # streamed, while the second of its copies is marked.
        big = groff_job(os.path.join(self.work, "big.ps"), 300)
        spool = self.cupsd.path("spool", "tmp")
        # (mode, lp options, the filter's file that shows the point, what it holds)
        cases = [("render", [], "printer.ps", None),
                 ("stream", ["-n", "30", "-o", "collate=true"], "job.vars", "CURRENT_COPY=2")]
        for mode, options, name, holding in cases:
            with self.subTest(mode):
                self.site("Marking=render\n" if mode == "render" else "")
                before = sorted(os.listdir(spool))
                out = self.cupsd.run("lp", "-d", QUEUE, *options, big).stdout
                job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
                self.filter_file(name, holding)
                self.cupsd.run("cancel", str(job_id))
                self.assertEqual(self.cupsd.wait_for_job(QUEUE, job_id)["job-state"], "canceled")
                self.assertEqual(capturebackend.captures(self.captures, job_id), [])
                self.assertEqual(self.journal_rows(job_id), [])
                # Ghostscript's files, the filter's and the job's proof: none stays.
                deadline = time.monotonic() + 10
                while sorted(os.listdir(spool)) != before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(sorted(os.listdir(spool)), before)

    def test_a_job_the_guard_cannot_keep_leaves_no_row(self):
        # Thirty copies of the marked job do not fit into the spool's
        # temporary directory, where the filter's own files do: the guard
        # fails to keep the job, and the filter finds its output closed.
        self.cupsd.run("lpadmin", "-p", QUEUE, "-o", "printer-error-policy=abort-job")
        self.addCleanup(self.cupsd.run, "lpadmin", "-p", QUEUE,
                        "-o", "printer-error-policy=stop-printer")
        small_tmpfs(self, "2m", self.cupsd.path("spool", "tmp"))
        job_id, state, printed = self.submit("-n", "30", "-o", "collate=true", self.ps)
        self.assertEqual(state["job-state"], "aborted", state)
        self.assertEqual(printed, b"")
        self.assertEqual(self.journal_rows(job_id), [])
        errors = self.job_errors(job_id)
        self.assertTrue(any("Can not keep the job in" in line for line in errors), errors)
        self.assertTrue(any("Can not write the job: Broken pipe" in line for line in errors), errors)


if __name__ == "__main__":
    unittest.main()
