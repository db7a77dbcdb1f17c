"""groff jobs that place an EPS figure (.PSPIC) on their first, a middle or
their last page, the figure made by Ghostscript's eps2write and by pdftops
-eps. The figure is a whole DSC document inside the job, with its own page,
page trailer and trailer comments: marked plain and duplex, and then stamped,
the job keeps every page, each with its own text and marks, and the figure
still renders."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from realdocs import (MarkingTestCase, body_lines, checked_pdf, expected_marks, flat,
                      render, run)
from stage import pdf_page_count, pdf_page_text

PAGES = 3
LINES = 8  # text lines a page
RESOLUTION = 36
# The figure's fill, as it comes out of the raster device.
FIGURE_INK = b"\x00\x00\x99"

FIGURE = b"""%!PS
0 0 0.6 setrgbcolor 20 20 160 60 rectfill
/Helvetica findfont 14 scalefont setfont 1 setgray 40 45 moveto (Figure) show
showpage
"""

STAMP_FORMAT = "kolvane:bold:12:::top-left:Registration stamp\n"


def units(value):
    return int(value * RESOLUTION / 72)


def make_figure(producer, workdir):
    ps = os.path.join(workdir, "figure.ps")
    with open(ps, "wb") as f:
        f.write(FIGURE)
    eps = os.path.join(workdir, producer + ".eps")
    gs = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dEPSCrop"]
    if producer == "eps2write":
        run(gs + ["-sDEVICE=eps2write", "-sOutputFile=" + eps, ps])
    else:
        pdf = os.path.join(workdir, "figure.pdf")
        run(gs + ["-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps])
        run(["pdftops", "-eps", pdf, eps])
    return eps


def make_job(eps, figure_page, workdir):
    source = [".nf"]
    for page in range(1, PAGES + 1):
        if page > 1:
            source.append(".bp")
        for n in range(LINES):
            source.append("Line {:03d}: page {} of the report.".format((page - 1) * LINES + n + 1,
                                                                       page))
            if page == figure_page and n == LINES // 2:
                source.append(".PSPIC {} 2i".format(eps))
    out = os.path.join(workdir, "figure-on-{}.ps".format(figure_page))
    with open(out, "wb") as f:
        f.write(run(["groff", "-ms", "-Tps"], input=("\n".join(source) + "\n").encode()))
    return out


def page_lines(page):
    return set(range((page - 1) * LINES + 1, page * LINES + 1))


class FigureTest(MarkingTestCase):

    def check_marked(self, job, output, figure_page, duplex):
        plain = render(job, RESOLUTION)
        self.assertEqual(len(plain), PAGES)
        self.assertIn(FIGURE_INK, plain[figure_page - 1].data)
        pdf = checked_pdf(output, output + ".pdf")
        factor = 2 if duplex else 1
        self.assertEqual(pdf_page_count(pdf), PAGES * factor)
        marked = render(output, RESOLUTION)
        self.assertEqual(len(marked), PAGES * factor)
        for page in range(1, PAGES + 1):
            marks_page = 2 * page if duplex else page
            content_page = 2 * page - 1 if duplex else page
            text = flat(pdf_page_text(pdf, marks_page))
            for mark in expected_marks(page, PAGES):
                self.assertIn(mark, text, "page {}".format(marks_page))
            self.assertEqual(body_lines(pdf_page_text(pdf, content_page)), page_lines(page),
                             "page {}".format(content_page))
            before, after = plain[page - 1], marked[content_page - 1]
            if duplex:
                self.assertEqual(after.data, before.data, "page {}".format(content_page))
            else:
                band = (0, units(30), units(415), before.height - units(30))
                self.assertEqual(after.region(*band), before.region(*band), "page {}".format(page))

    def check_stamped(self, marked, output):
        fmt = self.write("stamp.fmt", STAMP_FORMAT)
        r = self.run_program("kolvane", "--embed", marked, fmt, self.path("job.vars"), output, "1")
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        pdf = checked_pdf(output, output + ".pdf")
        self.assertEqual(pdf_page_count(pdf), 2)
        last = pdf_page_text(pdf, 1)
        self.assertEqual(body_lines(last), page_lines(PAGES))
        self.assertIn("Page {} of {}".format(PAGES, PAGES), flat(last))
        self.assertIn("Registration stamp", flat(pdf_page_text(pdf, 2)))
        self.assertFalse(body_lines(pdf_page_text(pdf, 2)))

    def test_figures(self):
        for producer in ("eps2write", "pdftops"):
            eps = make_figure(producer, self.tmp)
            for figure_page in (1, 2, PAGES):
                job = make_job(eps, figure_page, self.tmp)
                self.assertEqual(len(re.findall(rb"^%%BeginDocument", self.read(job, binary=True),
                                                re.M)), 1)
                for duplex in (False, True):
                    with self.subTest(producer=producer, figure_page=figure_page, duplex=duplex):
                        name = "{}-{}-{}".format(producer, figure_page,
                                                 "duplex" if duplex else "plain")
                        output = self.mark(job, self.path(name + ".ps"), duplex=duplex)
                        self.check_marked(job, output, figure_page, duplex)
                        # Duplex output prints its pages with showpage and is
                        # no job kolvane stamps.
                        if not duplex:
                            self.check_stamped(output, self.path(name + "-stamped.ps"))


if __name__ == "__main__":
    unittest.main()
