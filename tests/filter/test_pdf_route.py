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
import unittest

from jobs import pdf_job
from pdfroute import DRIVERLESS_LABEL, POSTSCRIPT_LABEL, Route, collated, nearest_edge, sheet_kind
from printed import FIXTURE

# A4 pages in the job's orientation, as CUPS's preparation and the printer
# each stand them: landscape on portrait paper, turned by a /Rotate.
ORIENTED_PAGES = [(595, 842, "", "Top of page 1"), (842, 595, "", "Top of page 2"),
                  (595, 842, "/Rotate 90", "Top of page 3")]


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
        cls.oriented = pdf_job(os.path.join(cls.work, "oriented.pdf"), ORIENTED_PAGES)
        ppd = cls.driverless_ppd()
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
