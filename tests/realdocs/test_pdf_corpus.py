"""PDF jobs from real producers (pdfcorpus.py) through a private cupsd to a
driverless printer's queue and to a PostScript printer's queue in render
marking, each beside its unmarked queue: as many sheets as unmarked, every
mark read back on every sheet, one journal row; on the driverless printer,
outside the marks' boxes, the sheets are the unmarked queue's pixel for
pixel, the job's text is still text, and the job grows by its marks alone."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "filter"))

from pdfcorpus import PAGES, PRODUCERS, TRANSPARENT, make_job  # noqa: E402
from pdfroute import (DRIVERLESS_LABEL, POSTSCRIPT_LABEL, BothPrinters,  # noqa: E402
                      changed_pixels, mark_lines, marks_seen, sheet_kind)

DPI = 100
# What the marks of a sheet add to a job at most: their forms and, once a
# job, their fonts' subsets.
MARKS_PER_SHEET = 2000
MARK_FONTS = 40000


class Corpus(BothPrinters):

    PREFIX = "pdf-corpus-"

    def test_every_producers_job_prints_marked_as_unmarked(self):
        for producer in PRODUCERS:
            job = make_job(producer, self.work)
            for queue, label in (("driverless", DRIVERLESS_LABEL), ("render", POSTSCRIPT_LABEL)):
                with self.subTest(producer, queue=queue):
                    _, plain_bytes, plain, plain_rasters = self.printed(queue + "-plain", job)
                    job_id, marked_bytes, marked, marked_rasters = self.printed(queue, job, label)
                    self.assertEqual(len(plain), PAGES)
                    self.assertEqual([size for size, _ in marked], [size for size, _ in plain])
                    changed = []
                    for n, ((_, words), (_, plain_words), raster, plain_raster) in enumerate(
                            zip(marked, plain, marked_rasters, plain_rasters), 1):
                        if not words and queue == "render" and producer in TRANSPARENT:
                            self.assertTrue(marks_seen(raster, plain_raster, DPI), n)
                            continue
                        kind, page, copy = sheet_kind(words, label)
                        self.assertIn(kind, ("marked", "marks"), (n, words))
                        self.assertEqual((page, copy), (n, 1))
                        self.assertEqual(len([w for w in words if w[4] in (label, "Page")]), 2)
                        if queue == "driverless":
                            shown = {w[4] for w in words}
                            self.assertTrue(all(w[4] in shown for w in plain_words))
                        changed.append(changed_pixels(raster, plain_raster,
                                                      mark_lines(words, plain_words), DPI))
                    self.assertRow(job_id, PAGES, 1)
                    if queue == "driverless":
                        self.assertEqual([c for c, _ in changed], [0] * PAGES)
                        self.assertLess(len(marked_bytes) - len(plain_bytes),
                                        MARK_FONTS + PAGES * MARKS_PER_SHEET)
                    if os.environ.get("PDF_CORPUS_FIGURES"):
                        print("%s %s: %d -> %d bytes, changed pixels outside the marks %s"
                              % (producer, queue, len(plain_bytes), len(marked_bytes),
                                 "/".join("%d of %d" % c for c in changed)), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
