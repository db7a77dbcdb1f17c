"""LANDSCAPE=auto: landscape jobs from real producers and a job whose pages
change orientation are marked, turned to PDF without page rotation, and the
marks' words must run the way the job's own words run on every page. The
registration stamp follows the last page."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from realdocs import LATIN_TEXT, VARIABLES, MarkingTestCase, checked_pdf, run

# Latin words of marks.format that stand on every page; "Level" opens the
# top-left string.
MARK_WORDS = {"Level", "SECRET", "Underlined", "heading", "User", "ivanova", "Page", "Sheet",
              "Absolute"}
AUTO = VARIABLES + "LANDSCAPE=auto\n"

# Portrait header, page 2 turned by its own comment: body text drawn in each
# page's reading direction, each page in save and restore as producers do.
MIXED_JOB = """%!PS-Adobe-3.0
%%Pages: 3
%%Orientation: Portrait
%%EndComments
%%BeginProlog
/body { /Helvetica findfont 14 scalefont setfont 100 500 moveto show } def
%%EndProlog
%%Page: 1 1
save (Body words upright) body restore showpage
%%Page: 2 2
%%PageOrientation: Landscape
save 90 rotate 0 -595 translate (Body words landscape) body restore showpage
%%Page: 3 3
save (Body words upright again) body restore showpage
%%Trailer
%%EOF
"""

WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">'
                  r'([^<]*)</word>')


def page_words(pdf, page):
    """(text, xMin, yMin, xMax, yMax) of every word of one PDF page."""
    r = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"],
                       capture_output=True, timeout=120, check=True)
    return [(m.group(5),) + tuple(float(m.group(i)) for i in range(1, 5))
            for m in WORD.finditer(r.stdout.decode("utf-8", "replace"))]


def turned(word):
    """True for a word that runs up or down the sheet."""
    _, x0, y0, x1, y1 = word
    return y1 - y0 > x1 - x0


class OrientationTest(MarkingTestCase):

    def unrotated_pdf(self, ps):
        pdf = ps[:-3] + ".pdf"
        r = subprocess.run(["ps2pdf", "-dAutoRotatePages=/None", ps, pdf], capture_output=True,
                           timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        checked_pdf(ps, self.path("checked.pdf"))
        return pdf

    def check_page(self, pdf, page, landscape, body_word):
        words = page_words(pdf, page)
        marks = [w for w in words if w[0] in MARK_WORDS]
        self.assertEqual({w[0] for w in marks}, MARK_WORDS, (page, words))
        body = [w for w in words if w[0] == body_word]
        self.assertTrue(body, (page, words))
        for word in body + marks:
            self.assertEqual(turned(word), landscape, (page, word))
        if landscape:
            # Top left in reading direction: the sheet's left edge, at its foot.
            level = next(w for w in marks if w[0] == "Level")
            self.assertLess(level[3], 40, level)
            self.assertGreater(level[4], 842 - 40, level)

    def landscape_job(self, producer):
        text = self.write("text.txt", LATIN_TEXT[:3000])
        out = self.path(producer + ".ps")
        if producer == "enscript":
            run(["enscript", "-q", "-r", "-B", "--margins=72:72:72:72", "-p", out, text])
        else:
            run(["a2ps", "-q", "-1", "-r", "-B", "--borders=no", "--margin=60", "--footer=",
                 "--left-footer=", "--right-footer=", "-o", out, text])
        with open(out, "rb") as f:
            self.assertIn(b"%%Orientation: Landscape", f.read())
        return out

    def test_landscape_producers(self):
        for producer in ("enscript", "a2ps"):
            with self.subTest(producer=producer):
                job = self.landscape_job(producer)
                marked = self.mark(job, self.path("marked.ps"), variables=AUTO)
                pdf = self.unrotated_pdf(marked)
                for page in (1, 2):
                    self.check_page(pdf, page, True, "Line")
                # Without the variable the marks stay portrait, across the text.
                plain = self.mark(job, self.path("plain.ps"))
                words = page_words(self.unrotated_pdf(plain), 1)
                self.assertFalse(any(turned(w) for w in words if w[0] in MARK_WORDS))

    def test_orientation_changes_from_page_to_page(self):
        job = self.write("mixed.ps", MIXED_JOB)
        pdf = self.unrotated_pdf(self.mark(job, self.path("marked.ps"), variables=AUTO))
        for page, landscape in ((1, False), (2, True), (3, False)):
            self.check_page(pdf, page, landscape, "Body")

    def test_stamp_follows_last_page(self):
        fmt = self.write("stamp.format", "any:normal:10::r:top-left:Level\n"
                                          "kolvane:normal:12::r:top-left:Registered copy stamp\n")
        cases = [("landscape", self.landscape_job("a2ps"), True),
                 ("mixed", self.write("mixed.ps", MIXED_JOB), False)]
        for name, job, landscape in cases:
            with self.subTest(job=name):
                marked = self.mark(job, self.path(name + "-marked.ps"), fmt, variables=AUTO)
                vars_path = self.path("job.vars")  # as sheetseal rewrote it
                embedded, alone = self.path(name + "-embed.ps"), self.path(name + "-alone.ps")
                for output, extra in ((embedded, ["--embed", marked]), (alone, [])):
                    r = self.run_program("kolvane", *extra, fmt, vars_path, output, "1")
                    self.assertEqual(r.returncode, 0, r.stderr)
                for output, page in ((embedded, 2), (alone, 1)):
                    words = [w for w in page_words(self.unrotated_pdf(output), page)
                             if w[0] in ("Registered", "copy", "stamp")]
                    self.assertEqual(len(words), 3, (output, words))
                    self.assertTrue(all(turned(w) == landscape for w in words), (output, words))


if __name__ == "__main__":
    unittest.main()
