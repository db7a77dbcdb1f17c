"""Marking a marked job again: the marker fonts it carries are found
identical and not embedded twice, the new marks join the old ones on the
same sheets; a job with its own, differing copy of a marker font keeps it,
and the markers get theirs under a new name."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from realdocs import (HERE, MarkingTestCase, body_lines, checked_pdf, expected_marks, flat,
                      make_job)
from stage import pdf_page_count, pdf_page_text

AGAIN = os.path.join(HERE, "again.format")
RESOURCE = re.compile(rb"^%%BeginResource: font (\S+)\n", re.M)
MARKER_FONTS = [b"NimbusSans-Regular", b"NimbusSans-Bold", b"NimbusSans-Italic",
                b"NimbusSans-BoldItalic"]


def again_marks(page):
    return ["Again normal {}".format(page), "Again bold", "Again italic", "Again bold italic"]


def font_resource(document, name):
    start = document.index(b"%%BeginResource: font " + name + b"\n")
    return document[start:document.index(b"%%EndResource\n", start) + len(b"%%EndResource\n")]


def altered(resource):
    line = b"/FullName (Nimbus Sans) readonly def\n"
    assert resource.count(line) == 1
    return resource.replace(line, b"/FullName (Nimbus Sans, own copy) readonly def\n")


def own_font_job(resource, pages):
    """A job that shows its text with the marker font copy it carries."""
    out = (b"%!PS-Adobe-3.0\n%%Pages: " + b"%d" % pages + b"\n%%EndComments\n"
           b"%%BeginProlog\n%%EndProlog\n%%BeginSetup\n" + resource + b"%%EndSetup\n")
    for page in range(1, pages + 1):
        out += (b"%%%%Page: %d %d\n" % (page, page)
                + b"/NimbusSans-Regular findfont 14 scalefont setfont\n"
                + b"72 600 moveto (Own font copy, page %d) show\nshowpage\n" % page)
    return out + b"%%Trailer\n%%EOF\n"


class RemarkTest(MarkingTestCase):

    def setUp(self):
        super().setUp()
        self.job = make_job("groff", self.tmp)
        self.first = self.mark(self.job, self.path("first.ps"))
        self.first_bytes = self.read(self.first, binary=True)
        self.pages = self.first_bytes.count(b"\nshowpagereal\n")

    def check_marks(self, pdf, page, sheet, wanted):
        text = flat(pdf_page_text(pdf, sheet))
        for mark in wanted:
            self.assertIn(mark, text, "sheet {}".format(sheet))
        return text

    def test_fonts_found_identical_and_marks_join(self):
        self.assertEqual(RESOURCE.findall(self.first_bytes), MARKER_FONTS)
        for duplex in (False, True):
            with self.subTest(duplex=duplex):
                output = self.mark(self.first, self.path("again-%s.ps" % duplex), AGAIN, duplex)
                data = self.read(output, binary=True)
                self.assertEqual(RESOURCE.findall(data), MARKER_FONTS)
                self.assertEqual(data.count(b"\n/sheetsealGuard "), 1)
                pdf = checked_pdf(output, self.path("again-%s.pdf" % duplex))
                self.assertEqual(pdf_page_count(pdf), self.pages * (2 if duplex else 1))
                for page in range(1, self.pages + 1):
                    if duplex:
                        # The marked page as it was, then a sheet of new marks.
                        text = self.check_marks(pdf, page, 2 * page - 1,
                                                expected_marks(page, self.pages))
                        self.assertNotIn("Again", text)
                        text = self.check_marks(pdf, page, 2 * page, again_marks(page))
                        self.assertNotIn("Level SECRET", text)
                    else:
                        text = self.check_marks(pdf, page, page,
                                                expected_marks(page, self.pages) + again_marks(page))
                        self.assertTrue(body_lines(text))

    def test_differing_font_copy_is_kept_and_ours_renamed(self):
        own = altered(font_resource(self.first_bytes, b"NimbusSans-Regular"))
        jobs = {
            # Our own output whose copy of the font was changed since.
            "changed-output": self.first_bytes.replace(
                font_resource(self.first_bytes, b"NimbusSans-Regular"), own),
            # A job that shows its own text with its copy.
            "own-font-job": own_font_job(own, 2),
        }
        for name, content in jobs.items():
            with self.subTest(job=name):
                job = self.write(name + ".ps", content)
                output = self.mark(job, self.path(name + "-marked.ps"))
                data = self.read(output, binary=True)
                fonts = RESOURCE.findall(data)
                renamed = [f for f in fonts if re.fullmatch(rb"NimbusSans-Regular\d+", f)]
                self.assertEqual(len(renamed), 1, fonts)
                # The job's copy stays as it was; ours is added under the new name.
                self.assertEqual(fonts.count(b"NimbusSans-Regular"), 1)
                self.assertIn(own, data)
                self.assertIn(b"/FontName /" + renamed[0] + b" def", data)
                self.assertIn(b"/" + renamed[0] + b" findfont", data)
                for other in MARKER_FONTS[1:]:
                    self.assertEqual(fonts.count(other), 1)

                pdf = checked_pdf(output, self.path(name + ".pdf"))
                pages = pdf_page_count(pdf)
                self.assertEqual(pages, 2 if name == "own-font-job" else self.pages)
                for page in range(1, pages + 1):
                    text = self.check_marks(pdf, page, page, expected_marks(page, pages))
                    if name == "own-font-job":
                        self.assertIn("Own font copy, page %d" % page, text)
                    else:
                        self.assertTrue(body_lines(text))


if __name__ == "__main__":
    unittest.main()
