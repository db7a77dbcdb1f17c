"""Queues of printers that take PDF, enabled by sheetseal-enable-queue: a
driverless printer (CUPS's own simulated one, its queue made with lpadmin
-m everywhere) and one with the PDF printer PPD of cups-filters. Every job,
PostScript, PDF or text, reaches the printer as one PDF of marked sheets:
every copy numbered, two-sided marks, the stamp, one journal row; the
printer is asked for no copies of its own. A driverless printer that takes
neither PDF nor PostScript is refused and left as it was; --undo gives a
queue back its PPD."""

import os
import re
import subprocess
import time
import unittest
import urllib.error
import urllib.request

import capturebackend
from driverlessprinter import DnsSd, DriverlessPrinter
from jobs import body, groff_job
from journalrecords import journal_records
from printed import pdf_page_texts
from privatecupsd import PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program

LABEL = "ДСП"  # survives the folding of the marker fonts next to Latin text
PDF_PRINTER_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"


class PdfQueues(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = class_work_directory(cls, "driverless-")
        dns = DnsSd()
        cls.addClassCleanup(dns.stop)
        dns.start()
        cls.cupsd = PrivateCupsd.started_for(
            cls, STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__})
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n" % cls.journal)
        cls.captures = cls.cupsd.path("out")
        cls.ps = groff_job(os.path.join(cls.work, "report.ps"), 2)
        cls.pdf = os.path.join(cls.work, "report.pdf")
        subprocess.run(["ps2pdf", groff_job(os.path.join(cls.work, "three.ps"), 3), cls.pdf],
                       check=True)
        cls.text = os.path.join(cls.work, "notes.txt")
        with open(cls.text, "w") as f:
            f.write(body(1) + "\n")

    def enable(self, queue, *options):
        return subprocess.run([program("sheetseal-enable-queue"), *options, queue],
                              env=self.cupsd.client_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def driverless_queue(self, queue, printer, wait=True):
        """The queue made; with wait, its PPD once cupsd has written it (a
        moment after lpadmin returns)."""
        self.cupsd.run("lpadmin", "-p", queue, "-E", "-v", printer.uri, "-m", "everywhere")
        if not wait:
            return None
        deadline = time.monotonic() + 30
        while True:
            try:
                return self.ppd_of(queue)
            except urllib.error.HTTPError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def ppd_of(self, queue):
        with urllib.request.urlopen("http://%s/printers/%s.ppd" % (self.cupsd.server,
                                                                   queue)) as reply:
            return reply.read()

    def device_of(self, queue):
        return self.cupsd.run("lpstat", "-v", queue).stdout

    def submit(self, queue, title, *arguments):
        out = self.cupsd.run("lp", "-d", queue, "-t", title, "-o",
                             "mac-job-mac-level-name=" + LABEL, *arguments).stdout
        return int(re.search(r"request id is \S+-(\d+)", out).group(1))

    def assertPrinted(self, what, job_id, printed, pages, copies, collated, two_sided, stamp,
                      queue):
        """One PDF: every sheet of every copy in order with its own marks
        (two-sided: on a page of their own after it), then the stamp; and
        the job's journal row."""
        start = printed.find(b"%PDF-")
        self.assertTrue(0 <= start < 1024, what)  # after the printer's job language, if any
        path = os.path.join(self.work, "received.pdf")
        with open(path, "wb") as f:
            f.write(printed[start:])
        texts = pdf_page_texts(path)
        if stamp:
            self.assertIn("Printed by root", texts.pop(), what)
        sides = 2 if two_sided else 1
        order = ([(p, c) for c in range(1, copies + 1) for p in range(1, pages + 1)] if collated
                 else [(p, c) for p in range(1, pages + 1) for c in range(1, copies + 1)])
        self.assertEqual(len(texts), len(order) * sides, "%s: %s" % (what, texts))
        for index, (page, copy) in enumerate(order):
            marks = texts[index * sides + sides - 1]
            self.assertIn(LABEL, marks, what)
            self.assertIn("Page %d of %d, copy %d of %d" % (page, pages, copy, copies), marks,
                          what)
            if two_sided:
                self.assertNotIn(LABEL, texts[index * sides], what)
        count, rows = journal_records(self.journal, "job-id=%d" % job_id)
        self.assertEqual(count, 1, "%s: %s" % (what, rows))
        self.assertEqual((rows[0]["NUM_PAGES"], rows[0]["copies"], rows[0]["printer-name"]),
                         (str(pages), str(copies), queue), what)

    def test_driverless_printer_gets_marked_pdf(self):
        # Each job on a queue and printer of its own: the ipp backend takes
        # seconds to see a job end, and the queues wait together (queues on
        # one simulated printer hold each other up, and jobs run again).
        # (title, input, lp options, pages, copies, collated, two-sided, stamp)
        cases = [
            ("postscript", self.ps, ["-n", "2", "-o", "sides=two-sided-long-edge"], 2, 2, False,
             True, False),
            ("pdf", self.pdf, ["-n", "2", "-o", "collate=true", "-o", "sheetseal-stamp=separate"],
             3, 2, True, False, True),
            ("text", self.text, ["-o", "sheetseal-stamp=embed"], 1, 1, True, False, True),
        ]
        jobs, printers = [], {}
        for title, path, options, *_ in cases:
            printer = printers[title] = DriverlessPrinter(os.path.join(self.work, title))
            self.addCleanup(printer.stop)
            printer.start()
            # Enabled right after lpadmin, the PPD not yet written, but for
            # the queue whose PPD is compared after --undo.
            before = self.driverless_queue(title, printer, wait=title == "postscript")
            enabled = self.enable(title)
            self.assertEqual(enabled.returncode, 0, enabled.stderr)
            self.assertIn("as PDF", enabled.stdout)
            self.assertIn("sheetseal:" + printer.uri, self.device_of(title))
            if title == "postscript":
                # Enabling twice changes nothing; undoing gives the queue back.
                self.assertEqual(self.enable(title).returncode, 0)
                self.assertEqual(self.enable(title, "--undo").returncode, 0)
                self.assertEqual(self.ppd_of(title), before)
                self.assertNotIn("sheetseal:", self.device_of(title))
                self.assertEqual(self.enable(title).returncode, 0)
            jobs.append(self.submit(title, title, *options, path))
        for (title, _, _, pages, copies, collated, two_sided, stamp), job_id in zip(cases, jobs):
            with self.subTest(title):
                state = self.cupsd.wait_for_job(title, job_id, timeout=120)
                self.assertEqual(state["job-state"], "completed",
                                 "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
                self.assertPrinted(title, job_id, printers[title].received(title), pages,
                                   copies, collated, two_sided, stamp, title)
                received = printers[title].jobs()
                # The printer makes no copies of its own, and prints two-sided when asked.
                self.assertEqual(received[title].get("copies", "1"), "1")
                self.assertEqual(received[title].get("sides", "one-sided"),
                                 "two-sided-long-edge" if two_sided else "one-sided")

    def test_pdf_printer_ppd(self):
        queue = "pdfprinter"
        self.cupsd.run("lpadmin", "-p", queue, "-E", "-v", capturebackend.uri_for(self.captures),
                       "-P", PDF_PRINTER_PPD)
        enabled = self.enable(queue)
        self.assertEqual(enabled.returncode, 0, enabled.stderr)
        job_id = self.submit(queue, "report", "-n", "2", "-o", "sides=two-sided-long-edge",
                             self.ps)
        state = self.cupsd.wait_for_job(queue, job_id)
        self.assertEqual(state["job-state"], "completed",
                         "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
        (printed, description), = capturebackend.captures(self.captures, job_id)
        self.assertEqual(description["environment"]["FINAL_CONTENT_TYPE"], "application/pdf")
        self.assertPrinted("PDF printer", job_id, printed, 2, 2, False, True, False, queue)
        # The PPD switches the printer to PDF, two-sided, through its job language.
        language, pdf = printed.split(b"%PDF-", 1)
        self.assertTrue(language.startswith(b"\x1b%-12345X@PJL JOB\n"), language)
        self.assertIn(b"@PJL SET DUPLEX=ON\n", language)
        self.assertTrue(language.endswith(b"@PJL ENTER LANGUAGE = PDF\n"), language)
        self.assertTrue(pdf.endswith(b"%%EOF\n\x1b%-12345X@PJL EOJ \n\x1b%-12345X"), pdf[-100:])

    def test_printer_taking_neither_pdf_nor_postscript_is_refused(self):
        raster = DriverlessPrinter(os.path.join(self.work, "raster"),
                                   formats=("image/pwg-raster",))
        self.addCleanup(raster.stop)
        raster.start()
        before = (self.driverless_queue("raster", raster), self.device_of("raster"))
        refused = self.enable("raster")
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stdout, "")
        self.assertRegex(refused.stderr, r"^sheetseal-enable-queue: [^\n]*neither PostScript "
                                         r"nor PDF[^\n]*\n$")
        self.assertEqual((self.ppd_of("raster"), self.device_of("raster")), before)


if __name__ == "__main__":
    unittest.main()
