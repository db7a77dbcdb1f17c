"""Jobs from real producers, marked in normal and duplex mode and read back
through Ghostscript: every page carries every marker string with its own
page number, and the job's own text and drawing stay as they were."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from realdocs import (MarkingTestCase, body_lines, checked_pdf, expected_marks, flat,
                      make_job, render)
from stage import pdf_page_count, pdf_page_text

# Producer, and whether its text reads back from a PDF (paps draws glyph
# outlines, so only its raster can show its text survived).
PRODUCERS = [
    ("groff", True),
    ("enscript", True),
    ("a2ps", True),
    ("paps", False),
    ("pdftops", True),
    ("ps2write", True),
]

RESOLUTION = 36  # dots per inch: half a pixel per PostScript unit


def units(value):
    return int(value * RESOLUTION / 72)


class ProducerTest(MarkingTestCase):

    def check_producer(self, producer, readable):
        job = make_job(producer, self.tmp)
        plain = render(job, RESOLUTION)
        pages = len(plain)
        self.assertGreaterEqual(pages, 2, producer)
        for duplex in (False, True):
            with self.subTest(producer=producer, duplex=duplex):
                name = "{}-{}".format(producer, "duplex" if duplex else "normal")
                output = self.mark(job, self.path(name + ".ps"), duplex=duplex)
                pdf = checked_pdf(output, self.path(name + ".pdf"))
                factor = 2 if duplex else 1
                self.assertEqual(pdf_page_count(pdf), pages * factor)
                marked = render(output, RESOLUTION)
                self.assertEqual(len(marked), pages * factor)

                seen = set()
                for page in range(1, pages + 1):
                    marks_page = 2 * page if duplex else page
                    content_page = 2 * page - 1 if duplex else page
                    text = flat(pdf_page_text(pdf, marks_page))
                    for mark in expected_marks(page, pages):
                        self.assertIn(mark, text, "page {}".format(marks_page))
                    self.assertEqual(re.findall(r"Page (\d+) of", text), [str(page)])

                    content = pdf_page_text(pdf, content_page)
                    if readable:
                        lines = body_lines(content)
                        self.assertTrue(lines, "page {} lost its text".format(content_page))
                        seen |= lines
                    before, after = plain[page - 1], marked[content_page - 1]
                    if duplex:
                        # The job's pages are untouched; their marks are on
                        # pages of their own, which carry nothing else.
                        self.assertEqual(after.data, before.data, "page %d" % content_page)
                        self.assertNotIn("Underlined heading", flat(content))
                        self.assertFalse(body_lines(pdf_page_text(pdf, marks_page)))
                    else:
                        # Between the marker bands, left of the absolute
                        # string, the page renders exactly as before.
                        band = (0, units(30), units(415), before.height - units(30))
                        self.assertEqual(after.region(*band), before.region(*band),
                                         "page %d" % page)
                if readable:
                    self.assertEqual(seen, set(range(1, 121)))

    def test_producers(self):
        for producer, readable in PRODUCERS:
            self.check_producer(producer, readable)


if __name__ == "__main__":
    unittest.main()
