"""The PDF route through a private cupsd: queues that sheetseal-enable-queue
gives a driverless printer (its PPD made by lpadmin -m everywhere for CUPS's
simulated printer) and a PostScript printer in render marking, each behind
the guard on a capture backend, beside the same PPD's unmarked queue. Every
job reaches the filter as PDF or is interpreted once; the printer gets what
the unmarked queue gets (the sheets in the same order and sizes, the job's
text still text) with every sheet marked: each copy numbered, marks on the
backs of two-sided sheets, the stamp, marks that stand as each page's
content stands on its sheet, one journal row. That the capture backend got
the job at all is the guard accepting the filter's proof."""

import os
import re
import subprocess
import time
import unittest
import urllib.error
import urllib.request

import capturebackend
from driverlessprinter import DnsSd, DriverlessPrinter
from filtercase import dsc_job
from jobs import pdf_job
from journalrecords import journal_records
from printed import FIXTURE, pdf_page_words
from privatecupsd import PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program

# Cyrillic reads back from the PDF marks' own text; the PostScript printer's
# stream is read back through Ghostscript, which folds it.
DRIVERLESS_LABEL = "ДСП"
POSTSCRIPT_LABEL = "CONFIDENTIAL"

# A4 pages in the job's orientation, as CUPS's preparation and the printer
# each stand them: landscape on portrait paper, turned by a /Rotate.
ORIENTED_PAGES = [(595, 842, "", "Top of page 1"), (842, 595, "", "Top of page 2"),
                  (595, 842, "/Rotate 90", "Top of page 3")]


def nearest_edge(size, word):
    """The sheet's edge a word's box lies nearest to."""
    (width, height), (x0, y0, x1, y1) = size, word[:4]
    return min((y0, "top"), (height - y1, "bottom"), (x0, "left"), (width - x1, "right"))[1]


def sheet_kind(words, label):
    """(kind, page, copy) of a printed sheet from its words: a page of the
    job with its marks ("marked"), without ("page"), its marks alone
    ("marks"), the stamp, or a blank side."""
    text = " ".join(w[4] for w in words)
    numbers = re.search(r"Page (\d+) of \d+, copy (\d+) of \d+", text)
    body = re.search(r"(?:sheet|page) (\d+)\b", text)
    if "Printed by" in text:
        return ("stamp", 0, 0)
    if not text:
        return ("blank", 0, 0)
    if label not in text or not numbers:
        return ("page", int(body.group(1)) if body else 0, 0)
    page, copy = int(numbers.group(1)), int(numbers.group(2))
    if body and int(body.group(1)) != page:
        raise AssertionError("page %s marked as page %d: %s" % (body.group(1), page, text))
    return ("marked" if body else "marks", page, copy)


class Route(unittest.TestCase):
    """A private cupsd with the staged filter and guard, a capture backend
    and a journal."""

    @classmethod
    def start_cupsd(cls, prefix):
        cls.work = class_work_directory(cls, prefix)
        cls.cupsd = PrivateCupsd.with_staged_filter(
            STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__})
        cls.addClassCleanup(cls.cupsd.stop)
        cls.cupsd.start()
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        cls.captures = cls.cupsd.path("out")
        cls.write_site("")
        # Its text reads back through the PostScript printer's stream too.
        cls.ps = os.path.join(cls.work, "report.ps")
        with open(cls.ps, "wb") as f:
            f.write(dsc_job(3))
        cls.pdf = os.path.join(cls.work, "report.pdf")
        subprocess.run(["ps2pdf", cls.ps, cls.pdf], check=True)
        cls.oriented = pdf_job(os.path.join(cls.work, "oriented.pdf"), ORIENTED_PAGES)

    @classmethod
    def write_site(cls, extra):
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n%s" % (cls.journal, extra))

    @classmethod
    def queue(cls, name, ppd, marked, *options):
        """A queue on the capture backend with the PPD (a path), enabled
        when marked, its defaults set before."""
        cls.cupsd.run("lpadmin", "-p", name, "-E", "-v", capturebackend.uri_for(cls.captures),
                      "-P", ppd, *options)
        if marked:
            enabled = subprocess.run([program("sheetseal-enable-queue"), name],
                                     env=cls.cupsd.client_env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
            if enabled.returncode != 0:
                raise AssertionError(enabled.stderr)
            return enabled.stdout
        return None

    def print_job(self, queue, path, *options):
        """The job's id and the bytes the printer got."""
        out = self.cupsd.run("lp", "-d", queue, "-t", "report", *options, path).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        state = self.cupsd.wait_for_job(queue, job_id, timeout=60)
        self.assertEqual(state["job-state"], "completed",
                         "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
        (printed, _), = capturebackend.captures(self.captures, job_id)
        return job_id, printed

    def sheets(self, printed, name):
        """[(size, words)] of every side printed, read from the PDF the
        printer got, or from its PostScript through Ghostscript."""
        path = os.path.join(self.work, name)
        if printed.startswith(b"%!"):
            with open(path + ".ps", "wb") as f:
                f.write(printed)
            subprocess.run(["ps2pdf", path + ".ps", path + ".pdf"], check=True,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        else:
            self.assertTrue(printed.startswith(b"%PDF-"), printed[:64])
            with open(path + ".pdf", "wb") as f:
                f.write(printed)
        return pdf_page_words(path + ".pdf")

    def assertRow(self, job_id, pages, copies):
        count, rows = journal_records(self.journal, "job-id=%d" % job_id)
        self.assertEqual(count, 1, rows)
        self.assertEqual((rows[0]["NUM_PAGES"], rows[0]["copies"]), (str(pages), str(copies)))

    def assertMarked(self, sheets, label, expected):
        """Each side as expected, (kind, page, copy); every mark upright at
        its edge of a portrait page."""
        kinds = [sheet_kind(words, label) for _, words in sheets]
        self.assertEqual(kinds, expected)
        for (size, words), (kind, page, _) in zip(sheets, kinds):
            if kind not in ("marked", "marks"):
                continue
            labels = [w for w in words if w[4] == label]
            numbers = [w for w in words if w[4] == "Page"]
            self.assertEqual([nearest_edge(size, w) for w in labels + numbers],
                             ["top", "bottom"], (page, words))


def collated(pages, copies, kind="marked"):
    return [(kind, p, c) for c in range(1, copies + 1) for p in range(1, pages + 1)]


class PostScriptPrinter(Route):
    """Render marking on a PostScript printer: PDF jobs reach the filter as
    CUPS's prepared PDF, PostScript jobs as its prepared PostScript, which the
    filter interprets; the printer gets Ghostscript's PostScript of the
    marked PDF."""

    @classmethod
    def setUpClass(cls):
        cls.start_cupsd("pdf-route-ps-")
        render = ("-o", "sheetseal-marking-default=render")
        said = cls.queue("render", os.path.join(FIXTURE, "postscript.ppd"), True, *render)
        if "render marking" not in said:
            raise AssertionError(said)
        cls.queue("faceup", os.path.join(FIXTURE, "faceup.ppd"), True, *render)
        cls.queue("faceup-plain", os.path.join(FIXTURE, "faceup.ppd"), False)

    def options(self, *more):
        return ("-o", "mac-job-mac-level-name=" + POSTSCRIPT_LABEL) + more

    def test_jobs_copies_backs_and_stamps(self):
        three = [(p, c) for p in (1, 2, 3) for c in (1, 2)]
        cases = [
            # (name, job, options, sides printed)
            ("PDF, collated copies", self.pdf, ("-n", "2", "-o", "collate=true"),
             collated(3, 2)),
            ("PostScript, uncollated copies, marks on the backs", self.ps,
             ("-n", "2", "-o", "sides=two-sided-long-edge"),
             [side for p, c in three for side in (("page", p, 0), ("marks", p, c))]),
            ("PDF, a stamp of its own", self.pdf, ("-o", "sheetseal-stamp=separate"),
             collated(3, 1) + [("stamp", 0, 0)]),
            ("PostScript, the stamp after the last page", self.ps,
             ("-o", "sheetseal-stamp=embed"), collated(3, 1) + [("stamp", 0, 0)]),
        ]
        for name, job, options, expected in cases:
            with self.subTest(name):
                job_id, printed = self.print_job("render", job, *self.options(*options))
                # Ghostscript's program, nothing of the job's.
                self.assertTrue(printed.startswith(b"%!PS-Adobe-3.0\n"), printed[:64])
                self.assertNotIn(b"groff", printed.split(b"%%EndComments", 1)[1])
                self.assertMarked(self.sheets(printed, "ps"), POSTSCRIPT_LABEL, expected)
                self.assertRow(job_id, 3, 2 if "-n" in options else 1)

    def test_a_face_up_tray_gets_the_pages_in_the_order_the_unmarked_queue_sends(self):
        # pstops reverses a PostScript job; a PDF job pdftopdf reverses and
        # pstops, after pdftops, reverses again.
        for job, order in ((self.ps, [3, 2, 1]), (self.pdf, [1, 2, 3])):
            with self.subTest(os.path.basename(job)):
                _, plain = self.print_job("faceup-plain", job)
                self.assertEqual([sheet_kind(w, POSTSCRIPT_LABEL)[1]
                                  for _, w in self.sheets(plain, "plain")], order)
                job_id, printed = self.print_job("faceup", job,
                                                 *self.options("-n", "2", "-o", "collate=true"))
                sides = collated(3, 2)
                self.assertMarked(self.sheets(printed, "faceup"), POSTSCRIPT_LABEL,
                                  sides if order[0] == 1 else sides[::-1])
                self.assertRow(job_id, 3, 2)


class Driverless(Route):
    """A driverless printer's queue: every job as PDF, PDF to the printer."""

    @classmethod
    def setUpClass(cls):
        cls.start_cupsd("pdf-route-driverless-")
        dns = DnsSd()
        cls.addClassCleanup(dns.stop)
        dns.start()
        printer = DriverlessPrinter(os.path.join(cls.work, "printer"))
        cls.addClassCleanup(printer.stop)
        printer.start()
        cls.cupsd.run("lpadmin", "-p", "made", "-v", printer.uri, "-m", "everywhere")
        deadline = time.monotonic() + 30
        while True:
            try:
                with urllib.request.urlopen("http://%s/printers/made.ppd"
                                            % cls.cupsd.server) as reply:
                    ppd = reply.read().decode()
                break
            except urllib.error.HTTPError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        printer.stop()
        dns.stop()
        # The same printer with a face-up tray, as its PPD would say it.
        faceup = ppd.replace("FaceDown", "FaceUp").replace(
            "*DefaultOutputOrder: Normal", "*DefaultOutputOrder: Reverse").replace(
            "*PageStackOrder FaceUp: Normal", "*PageStackOrder FaceUp: Reverse")
        for name, text in (("driverless", ppd), ("faceup", faceup)):
            path = os.path.join(cls.work, name + ".ppd")
            with open(path, "w") as f:
                f.write(text)
            said = cls.queue(name, path, True)
            if "as PDF" not in said:
                raise AssertionError(said)
            cls.queue(name + "-plain", path, False)

    def options(self, *more):
        return ("-o", "mac-job-mac-level-name=" + DRIVERLESS_LABEL) + more

    def compare(self, queue, job, *options, declared=()):
        """The sheets the marked queue and the unmarked one print, the job's
        id, and the PDF the marked one sent."""
        _, plain = self.print_job(queue + "-plain", job, *declared)
        job_id, printed = self.print_job(queue, job, *declared, *self.options(*options))
        return self.sheets(plain, "plain"), self.sheets(printed, "marked"), job_id, printed

    def test_the_printer_gets_the_unmarked_queues_pages_marked(self):
        cases = [
            # (name, job, options, sides printed)
            ("PDF", self.pdf, ("-n", "2", "-o", "collate=true"), collated(3, 2)),
            ("PDF uncollated", self.pdf, ("-n", "2",),
             [("marked", p, c) for p in (1, 2, 3) for c in (1, 2)]),
            ("PostScript, marks on the backs", self.ps, ("-o", "sides=two-sided-long-edge"),
             [s for p in (1, 2, 3) for s in (("page", p, 0), ("marks", p, 1))]),
            ("PDF, the stamp after the last page", self.pdf, ("-o", "sheetseal-stamp=embed"),
             collated(3, 1) + [("stamp", 0, 0)]),
        ]
        for name, job, options, expected in cases:
            with self.subTest(name):
                plain, marked, job_id, printed = self.compare("driverless", job, *options)
                self.assertMarked(marked, DRIVERLESS_LABEL, expected)
                # The first copy's pages as the unmarked queue prints them:
                # their sizes, and their text, still text.
                first = sorted((side[1], size, words) for (size, words), side in zip(
                    marked, expected) if side[0] in ("marked", "page") and side[2] <= 1)
                self.assertEqual([(size, page) for page, size, _ in first],
                                 [(size, page) for page, (size, _) in enumerate(plain, 1)])
                for (_, _, words), (_, job_words) in zip(first, plain):
                    shown = [w[4] for w in words]
                    self.assertTrue(job_words and all(w[4] in shown for w in job_words),
                                    (job_words, shown))
                self.assertNotIn(b"/Subtype /Image", printed)
                self.assertRow(job_id, 3, 2 if "-n" in options else 1)

    def test_marks_stand_as_each_pages_content_stands_on_its_sheet(self):
        letter = (612, 792)
        cases = [
            # CUPS's preparation puts every page on the printer's portrait
            # paper, the landscape one (and, so that it stands as a reader
            # shows it, the turned one) turned: the marks follow the content.
            ("prepared", (), [letter] * 3, ["top", "right", "bottom"]),
            # Given as CUPS's PDF, the job skips the preparation: each page
            # prints as a reader shows it, the turned one landscape, and the
            # marks stand upright on it.
            ("declared", ("-o", "document-format=application/vnd.cups-pdf"),
             [(595, 842), (842, 595), (842, 595)], ["top", "top", "top"]),
        ]
        for name, declared, sizes, edges in cases:
            with self.subTest(name):
                _, marked, job_id, _ = self.compare("driverless", self.oriented,
                                                    declared=declared)
                self.assertEqual([size for size, _ in marked], sizes)
                shown = []
                for size, words in marked:
                    label, = [w for w in words if w[4] == DRIVERLESS_LABEL]
                    shown.append(nearest_edge(size, label))
                    if not declared:
                        top = [w for w in words if w[4] == "Top"]
                        self.assertEqual(nearest_edge(size, top[0]), shown[-1], words)
                self.assertEqual(shown, edges)
                self.assertRow(job_id, 3, 1)

    def test_a_face_up_tray_gets_the_pages_in_the_order_the_unmarked_queue_sends(self):
        for job in (self.pdf, self.ps):
            with self.subTest(os.path.basename(job)):
                plain, marked, job_id, _ = self.compare("faceup", job, "-n", "2", "-o",
                                                        "collate=true")
                self.assertEqual([sheet_kind(w, DRIVERLESS_LABEL)[1] for _, w in plain],
                                 [3, 2, 1])
                self.assertMarked(marked, DRIVERLESS_LABEL, collated(3, 2)[::-1])
                self.assertRow(job_id, 3, 2)


if __name__ == "__main__":
    unittest.main()
