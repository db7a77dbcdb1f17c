import os
import re
import unittest

from kolvanetest import KolvaneCase
from stage import gs_render_check, pdf_of, pdf_page_count, pdf_page_text, staged_datadir

# A marked three-page document as the page marker writes it, with DOS line
# ends and a bounding box right after the last page's "%%Page:" line.
MARKED = (
    "%!PS-Adobe-3.0\r\n"
    "%%Pages: 3\r\n"
    "%%EndComments\r\n"
    "%%BeginProlog\r\n"
    "/showpagereal /showpage load def\r\n"
    "/showpage {} def\r\n"
    "/Marker-Normal exch definefont pop\r\n"
    "%%EndProlog\r\n"
    "%%Page: 1 1\r\n"
    "(one) pop\r\n"
    "showpagereal\r\n"
    "%%Page: 2 2\r\n"
    "(two) pop\r\n"
    "showpagereal\r\n"
    "%%Page: 3 3\r\n"
    "%%PageBoundingBox: 0 0 595 842\r\n"
    "(three) pop\r\n"
    "%%PageBoundingBox: 1 1 2 2\r\n"
    "showpagereal\r\n"
    "%%Trailer\r\n"
    "%%Pages: 3\r\n"
    "%%EOF\r\n")

# The stamp of a format without stamp lines: the page setup block alone,
# with the A4 portrait shifts of the fixture's definition file.
EMPTY_STAMP = (
    "% Common variables:\n"
    "initclip newpath clippath pathbbox closepath\n"
    "/pageT exch def /pageR exch def /pageB exch def /pageL exch def\n"
    "/markerTopShift 50 def\n"
    "/markerBottomShift 40 def\n"
    "/markerLeftShift 30 def\n"
    "/markerRightShift 20 def\n"
    "/markerStringInterval 3 def\n")


class EmbeddedStamp(KolvaneCase):
    def setUp(self):
        super().setUp()
        self.doc = self.write("marked.ps", MARKED.encode())

    def embed(self, doc=None, copies=1):
        return self.kolvane("--embed", doc or self.doc, self.fmt, self.vars, self.out, copies)

    def test_last_page_then_stamp(self):
        self.write("stamp.fmt", "any:normal:12:::top-left:X\n")
        r = self.embed()
        self.assertEqual(r.returncode, 0, r.stderr)
        # The input's own lines keep their "\r\n" ends; kolvane's end in "\n".
        self.assertEqual(self.read(self.out, binary=True).decode(), (
            "%!PS-Adobe-3.0\r\n"
            "%%Pages: 2\n"
            "%%EndComments\r\n"
            "%%BeginProlog\r\n"
            "/showpagereal /showpage load def\r\n"
            "/showpage {} def\r\n"
            "/Marker-Normal exch definefont pop\r\n"
            "%%EndProlog\r\n"
            "%%Page: 1 1\n"
            "%%PageBoundingBox: 0 0 595 842\r\n"
            "(three) pop\r\n"
            "%%PageBoundingBox: 1 1 2 2\r\n"
            "showpagereal\r\n"
            "%%Page: 2 2\n"
            "%%PageBoundingBox: 0 0 595 842\r\n"
            "%%BeginPageSetup\n"
            "%%EndPageSetup\n"
            + EMPTY_STAMP +
            "showpagereal\n"
            "%%Trailer\r\n"
            "%%Pages: 2\n"
            "%%EOF\r\n"))

    def test_one_page_document(self):
        self.write("stamp.fmt", "kolvane:normal:12:::top-left:K\n")
        doc = self.write("one.ps", "%!PS\n/Marker-Normal exch definefont pop\n"
                                   "%%Page: a 7\n(x) pop\nshowpagereal\n%%EOF\n")
        r = self.embed(doc)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = self.read(self.out, binary=True)
        self.assertTrue(out.startswith(b"%!PS\n/Marker-Normal exch definefont pop\n"
                                       b"%%Page: 1 1\n(x) pop\nshowpagereal\n"
                                       b"%%Page: 2 2\n%%BeginPageSetup\n"))
        self.assertTrue(out.endswith(b" def\nshowpagereal\n%%EOF\n"))
        self.assertIn(b"<004b> dup true charpath", out)
        self.assertNotIn(b"Marker font", r.stderr)

    def test_errors_leave_empty_output(self):
        nopages = self.write("nopages.ps", "%!PS\n%%Pages: 0\n%%EOF\n")
        directory = self.path("adir")
        os.makedirs(directory)
        cases = [(nopages, self.fmt, "No pages was found in file %s" % nopages),
                 (directory, self.fmt, "Can not open input file %s" % directory),
                 (self.doc, directory, "Can not open template file %s" % directory)]
        for doc, template, message in cases:
            with self.subTest(message=message):
                r = self.kolvane("--embed", doc, template, self.vars, self.out, "1")
                self.assertFails(r, message)
                self.assertEqual(self.read(self.out, binary=True), b"")

    def test_pages_without_showpagereal_are_refused(self):
        duplex = ("%!PS\n%%Page: 1 1\n(a) pop showpage\n%%PageTrailer\n"
                  "%%Page: 2 2\nmarks showpage\n%%PageTrailer\n%%Trailer\n%%EOF\n")
        last = MARKED.replace("(three) pop\r\n%%PageBoundingBox: 1 1 2 2\r\nshowpagereal",
                              "(three) pop\r\nshowpage")
        first = MARKED.replace("(one) pop\r\nshowpagereal", "(one) pop")
        for name, content, page in [("duplex", duplex, 1), ("last", last, 3),
                                    ("first", first, 1)]:
            with self.subTest(name=name):
                self.write(self.out, b"old complete stamp document\n")
                doc = self.write(name + ".ps", content.encode())
                self.assertFails(self.embed(doc),
                                 "Page %d of file %s has no showpagereal line: "
                                 "not a page-marked document" % (page, doc))
                self.assertEqual(self.read(self.out, binary=True), b"")

    def test_missing_marker_font_is_named(self):
        self.write("stamp.fmt", "kolvane:normal:12:::top-left:A\n"
                                "kolvane:bold:12:::top-left:B\n"
                                "kolvane_gt_5:italic:12:::top-left:C\n")
        r = self.embed()
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [l for l in r.stderr.decode().splitlines() if "Marker" in l]
        self.assertEqual(lines, ["Marker font Marker-Bold used by the stamp is not defined in %s"
                                 % self.doc])
        self.assertTrue(self.read(self.out, binary=True).endswith(b"%%Pages: 2\n%%EOF\r\n"))

    def test_output_may_not_be_the_input(self):
        link = self.path("link.ps")
        os.symlink(self.doc, link)
        for out in (self.doc, link):
            with self.subTest(out=out):
                r = self.kolvane("--embed", self.doc, self.fmt, self.vars, out, "1")
                self.assertFails(r, "Output file %s is the same file as %s" % (out, self.doc))
                self.assertEqual(self.read(self.doc, binary=True), MARKED.encode())


JOB = """%!PS-Adobe-3.0
%%Pages: 3
%%EndComments
%%BeginProlog
/title { /Helvetica findfont 24 scalefont setfont 72 700 moveto show } def
%%EndProlog
%%Page: 1 1
(Alpha page) title
showpage
%%Page: 2 2
(Bravo page) title
showpage
%%Page: 3 3
(Charlie page) title
showpage
%%Trailer
%%Pages: 3
%%EOF
"""


class MarkedJobChain(KolvaneCase):
    """A real job marked by sheetseal, then stamped after its last page."""

    def test_marked_job_gets_stamp_page(self):
        # Pages that close what they opened after their page trailer (as
        # converted PDF does): the last page comes with its own closing code,
        # and nothing of the page before it.
        closing = JOB.replace(") title\nshowpage\n", ") title\nshowpage\n%%PageTrailer\nrestore\n")
        closing = re.sub(r"(%%Page: \d \d\n)", r"\1save\n", closing)
        for what, content in (("plain pages", JOB), ("pages closing after their trailer", closing)):
            with self.subTest(what):
                self.check_chain(content)

    def check_chain(self, content):
        self.env["CUPS_DATADIR"] = staged_datadir()
        job = self.write("job.ps", content)
        marks = self.write("marker.fmt", "any:normal:10:::bottom-left:Sheet {CURRENT_PAGE}\n")
        self.write("job.vars", "job-name=report.ps\ncopies=1\n")
        self.write("stamp.fmt", "kolvane:normal:12:::top-left:Stamp for {job-name} "
                                "pages {NUM_PAGES}\n")
        marked = self.path("marked.ps")
        r = self.run_program("sheetseal", job, marks, self.vars, marked)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.kolvane("--embed", marked, self.fmt, self.vars, self.out, "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"Marker font", r.stderr)

        out = self.read(self.out, binary=True)
        trailer = out.split(b"%%Trailer\n")[-1]
        self.assertIn(b"%%Pages: 2\n", trailer)
        ok, pages, err = gs_render_check(self.out)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 2)
        pdf = pdf_of(self.out, self.path("out.pdf"))
        self.assertEqual(pdf_page_count(pdf), 2)
        first = " ".join(pdf_page_text(pdf, 1).split())
        second = " ".join(pdf_page_text(pdf, 2).split())
        self.assertIn("Charlie page", first)
        self.assertIn("Sheet 3", first)
        self.assertNotIn("Alpha", first + second)
        self.assertIn("Stamp for report.ps pages 3", second)


if __name__ == "__main__":
    unittest.main()
