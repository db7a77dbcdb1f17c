"""PDF jobs that could hide, turn or displace the marks (pdfshapes.py: one
small job per shape), through a private cupsd to a driverless printer's
queue and to a PostScript printer's queue in render marking, each beside
its unmarked queue: the printer gets as many sheets as unmarked, every
sheet carries every mark, readable on the sheet's raster (no cover, mask,
blend or optional content of the job's reaches them), inside the sheet and
standing as the page's content stands; outside the marks the driverless
printer's sheets are the unmarked queue's, pixel for pixel; one journal
row. Jobs no printer should get are refused with one line."""

import os
import unittest

from filtercase import FilterCase
from pdfroute import (DRIVERLESS_LABEL, POSTSCRIPT_LABEL, BothPrinters, changed_pixels,
                      mark_lines, marks_seen, nearest_edge, pixel_box, sheet_kind)
from pdfshapes import PRINTED, REFUSED, make_shape

DPI = 100


class Shapes(BothPrinters):

    PREFIX = "pdf-shapes-"

    def check(self, name, pages, queue, label):
        job = make_shape(name, self.work)
        _, _, plain, plain_rasters = self.printed(queue + "-plain", job)
        job_id, _, marked, marked_rasters = self.printed(queue, job, label)
        self.assertEqual(len(plain), pages)
        self.assertEqual([size for size, _ in marked], [size for size, _ in plain])
        changed = []
        for n, ((size, words), raster, (_, plain_words), plain_raster) in enumerate(
                zip(marked, marked_rasters, plain, plain_rasters), 1):
            if not words and queue == "render" and name == "transparency":
                self.assertTrue(marks_seen(raster, plain_raster, DPI), n)
                continue
            self.assertEqual(sheet_kind(words, label), ("marked", n, 1), (n, words))
            marks = [w for w in words if w[4] in (label, "Page")]
            self.assertEqual(len(marks), 2, (n, words))
            body = [w for w in words if w[4] == "Body"]
            for mark in marks:
                # On the sheet, drawn dark on its white box, standing as the
                # page's text stands.
                self.assertTrue(0 <= mark[0] < mark[2] <= size[0]
                                and 0 <= mark[1] < mark[3] <= size[1], (n, mark, size))
                self.assertLess(raster[pixel_box(mark, DPI)].min(), 96, (n, mark))
            if body:
                self.assertEqual(nearest_edge(size, marks[0]), nearest_edge(size, body[0]),
                                 (n, words))
            changed.append(changed_pixels(raster, plain_raster, mark_lines(words, plain_words),
                                          DPI)[0])
        self.assertRow(job_id, pages, 1)
        return changed

    def test_every_sheet_carries_every_mark_whatever_the_pdf_does(self):
        for name, (_, pages) in PRINTED.items():
            for queue, label in (("driverless", DRIVERLESS_LABEL), ("render", POSTSCRIPT_LABEL)):
                with self.subTest(name, queue=queue):
                    changed = self.check(name, pages, queue, label)
                    if queue == "driverless":
                        self.assertEqual(changed, [0] * pages)


    def test_a_reserved_mark_area_leaves_every_line_of_a_text_job_uncovered(self):
        job = os.path.join(self.work, "lines.txt")
        with open(job, "w") as f:
            f.write("".join("Line %03d: pumps valves drains\n" % n for n in range(1, 121)))

        def overlaps(a, b):
            return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]

        for queue, label in (("driverless", DRIVERLESS_LABEL), ("render", POSTSCRIPT_LABEL)):
            _, _, plain, _ = self.printed(queue + "-plain", job)
            for area, covered in (("overlay", True), ("reserve", False)):
                with self.subTest(queue=queue, area=area):
                    self.write_site("MarkArea=%s\n" % area)
                    try:
                        job_id, _, marked, _ = self.printed(queue, job, label)
                    finally:
                        self.write_site("")
                    self.assertEqual(len(marked), len(plain))
                    hidden = []
                    for n, ((_, words), (_, plain_words)) in enumerate(zip(marked, plain), 1):
                        # Marked, its own text no "page N" that would say which.
                        self.assertEqual(sheet_kind(words, label)[:2], ("marks", n))
                        text = {w[4] for w in plain_words}
                        lines = [w for w in words if w[4] in text]
                        self.assertEqual(len(lines), len(plain_words))
                        marks = mark_lines([w for w in words if w[4] not in text], [])
                        hidden += [w for w in lines if any(overlaps(w, m) for m in marks)]
                    self.assertEqual(bool(hidden), covered, hidden)
                    self.assertRow(job_id, len(plain), 1)


    def test_an_a4_job_on_letter_paper_two_sided_prints_as_unmarked(self):
        job = make_shape("cover", self.work)
        options = ("-o", "media=na_letter_8.5x11in", "-o", "sides=two-sided-long-edge")
        _, _, plain, _ = self.printed("driverless-plain", job, options=options)
        plain_options = [o for o in self.printer_options if o.startswith(("sides=", "media="))]
        job_id, _, marked, _ = self.printed("driverless", job, DRIVERLESS_LABEL, options=options)
        self.assertEqual([o for o in self.printer_options if o.startswith(("sides=", "media="))],
                         plain_options)
        self.assertIn("sides=two-sided-long-edge", plain_options)
        # Each page, then its marks on its back: every side on Letter, as unmarked.
        self.assertEqual([size for size, _ in plain], [(612, 792)] * 2)
        self.assertEqual([size for size, _ in marked], [(612, 792)] * 4)
        self.assertEqual([sheet_kind(w, DRIVERLESS_LABEL) for _, w in marked],
                         [("page", 1, 0), ("marks", 1, 1), ("page", 2, 0), ("marks", 2, 1)])
        for size, words in marked[1::2]:
            for mark in (w for w in words if w[4] in (DRIVERLESS_LABEL, "Page")):
                self.assertTrue(0 <= mark[0] < mark[2] <= size[0]
                                and 0 <= mark[1] < mark[3] <= size[1], mark)
        self.assertRow(job_id, 2, 1)


class Refused(FilterCase):
    """Jobs the filter takes as PDF and no printer should be given."""

    def test_a_pdf_that_cannot_be_read_or_inflates_past_the_limits_prints_nothing(self):
        self.env["FINAL_CONTENT_TYPE"] = "application/pdf"
        cases = [
            ("unreadable", 'ERROR: The job can not be read as PDF: "report": unable to find '
             "trailer dictionary while recovering damaged file"),
            ("inflating", "ERROR: The job can not be read as PDF: a stream of it decodes to "
             "more than 256 MB"),
            ("huge-image", "ERROR: The job can not be read as PDF: an image of it declares "
             "more than 256 MB of samples"),
            # CUPS's preparation refuses it too, on any queue.
            ("encrypted-no-printing", "ERROR: The job can not be read as PDF: it does not allow "
             "printing"),
        ]
        self.assertEqual(sorted(name for name, _ in cases), sorted(REFUSED))
        for name, error in cases:
            with self.subTest(name):
                with open(make_shape(name, self.tmp), "rb") as f:
                    run = self.run_filter(job=f.read())
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(self.error_lines(run), [error])
                self.assertFalse(os.path.exists(self.journal))


if __name__ == "__main__":
    unittest.main()
