import os
import shutil
import unittest

from kolvanetest import FIXTURE_DATADIR, KolvaneCase
from stage import gs_render_check, pdf_of, pdf_page_count, pdf_page_text, staged_datadir

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "standalone.ps")

GOLDEN_FORMAT = """\
kolvane:normal:12:::top-left:AB {job-name}
kolvane:normal:10:underline::bottom-center:{PRINT_USER_NAME}
kolvane:normal:8:::{20;30}:\u0410\u0430 B
kolvane_gt_5:normal:12:::top-left:not drawn
"""


def setup_section(data):
    return data.split(b"%%BeginSetup\n", 1)[1].split(b"%%EndSetup\n", 1)[0]


class StandaloneDocument(KolvaneCase):
    def test_golden_document(self):
        self.write("stamp.fmt", GOLDEN_FORMAT)
        self.write("job.vars", "job-name=report (1).ps\nPRINT_USER_NAME=anna\n"
                               "PAGE_FORMAT=A4\nDEVICEWIDTH=595\nDEVICEHEIGHT=842\n")
        r, data = self.stamp(2)
        self.assertEqual(r.returncode, 0, r.stderr)
        if os.environ.get("KOLVANE_UPDATE_GOLDEN"):
            with open(GOLDEN, "wb") as f:
                f.write(data)
            # An update run compares nothing, so it never counts as a pass.
            self.fail("wrote golden/standalone.ps: review it, then run without "
                      "KOLVANE_UPDATE_GOLDEN")
        with open(GOLDEN, "rb") as f:
            self.assertEqual(data.decode("latin-1"), f.read().decode("latin-1"))

    def test_marker_fonts_that_cannot_be_built_leave_no_stamp(self):
        datadir = self.path("datadir")
        shutil.copytree(FIXTURE_DATADIR, datadir)
        os.remove(os.path.join(datadir, "data", "psglyphs"))
        self.env["CUPS_DATADIR"] = datadir
        marked = self.write("marked.ps", "%!PS\n%%Page: 1 1\nshowpagereal\n%%EOF\n")
        for embed in ([], ["--embed", marked]):
            with self.subTest(embed=embed):
                self.write(self.out, b"old stamp\n")
                r = self.kolvane(*embed, self.fmt, self.vars, self.out, 1)
                self.assertFails(r, "Can not open glyph list %s/data/psglyphs" % datadir)
                self.assertEqual(self.read(self.out, binary=True), b"")

    def test_copy_count_selects_page_set(self):
        # K is 004b and G is 0047 in the fixture's first range.
        cases = [(3, "", b"<004b>"), (4, "", b"<0047>"), (0, "", b"<004b>"),
                 (-1, "", b"<004b>"), (4, "kolvane_boundary=4\n", b"<004b>"),
                 (5, "kolvane_boundary=4\n", b"<0047>"),
                 (5, "KOLVANE_BOUNDARY = 7\n", b"<004b>")]
        for copies, option, text in cases:
            with self.subTest(copies=copies, option=option):
                self.write("stamp.fmt", option + "kolvane:normal:12:::top-left:K\n"
                                                 "kolvane_gt_5:normal:12:::top-left:G\n")
                # "--" lets a negative count past the option parser.
                r = self.kolvane(self.fmt, self.vars, self.out, "--", copies)
                data = self.read(self.out, binary=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(data.count(b"> dup true charpath"), 1)
                self.assertIn(text + b" dup true charpath", data)
                self.assertIn(b"%KVTNumCopies: 1\n", data)

    def test_no_stamp_lines_still_one_page(self):
        self.write("stamp.fmt", "any:normal:12:::top-left:X\n")
        r, data = self.stamp(10)
        self.assertEqual(r.returncode, 0, r.stderr)
        page = data.split(b"%%EndPageSetup\n", 1)[1]
        self.assertTrue(page.startswith(b"% Common variables:\n"))
        self.assertNotIn(b"charpath", page)
        self.assertTrue(page.endswith(b"showpage\n%%Trailer\n%%Pages: 1\n%%EOF\n\x04"))
        self.assertIn(b"%KVTNumCopies: 1\n", data)

    def test_page_size_line(self):
        line = b"<< /PageSize [ %s %s ] /ImagingBBox null >> setpagedevice\n"
        cases = [
            ("", b"", 0),
            ("PAGE_FORMAT=A4\nDEVICEWIDTH=595\nDEVICEHEIGHT=842\n", line % (b"595", b"842"), 0),
            ("PAGE_FORMAT=a3\nDEVICEWIDTH=841.89\nDEVICEHEIGHT=1190.55\n",
             line % (b"841.89", b"1190.55"), 0),
            ("DEVICEWIDTH=595\nDEVICEHEIGHT=842\n", b"", 0),
            ("PAGE_FORMAT=A3\nDEVICEHEIGHT=842\n", b"", 1),
            ("PAGE_FORMAT=A3\nDEVICEWIDTH=-5\nDEVICEHEIGHT=842\n", b"", 1),
            ("PAGE_FORMAT=A3\nDEVICEWIDTH=1 ] >> setpagedevice erasepage [\n"
             "DEVICEHEIGHT=1e3\n", b"", 1),
        ]
        for variables, expected, warnings in cases:
            with self.subTest(variables=variables):
                self.write("job.vars", variables)
                r, data = self.stamp()
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(setup_section(data), expected)
                self.assertEqual(r.stderr.decode().count("No page size line written"), warnings)

    def test_control_characters_become_blanks_in_comments(self):
        self.write("job.vars", "job-name=a\rb\x0bc\x7f(d) [e]\nPRINT_USER_NAME=u\x1bv\x0cw\n")
        self.write(os.path.join(self.serverroot, "kolvane.defs"),
                   "DATE=01\x0c02.2029\nTIME=10:20\r30\n")
        r, data = self.stamp()
        self.assertEqual(r.returncode, 0, r.stderr)
        head = data.split(b"%%DocumentSuppliedResources", 1)[0]
        self.assertIn(b"%%CreationDate: 01 02.2029 10:20 30\n", head)
        self.assertIn(b"%%Title: (kolvane for a b c (d) [e])\n", head)
        self.assertIn(b"%%For: (u v w)\n", head)
        self.assertEqual(head.count(b"\n"), 7)


class StandaloneRendering(KolvaneCase):
    """With the shipped fonts: the document prints and every string reads back."""

    def test_renders_and_reads_back(self):
        self.env["CUPS_DATADIR"] = staged_datadir()
        self.write("stamp.fmt", "\n".join([
            "kolvane:bold:14:underline::top-left:REGISTRATION STAMP",
            "kolvane:normal:11:::top-left:\u0423\u0447\u0451\u0442\u043d\u044b\u0439 "
            "\u043d\u043e\u043c\u0435\u0440 {mac-inv-num}",
            "kolvane:normal:11:::top-left:Document {job-name}",
            "kolvane:italic:11:::bottom-right:Printed by {job-originating-user-name}",
            "kolvane:bolditalic:10:::{40mm;120mm}:Copies {copies}",
            ""]))
        self.write("job.vars", "job-name=report.ps\njob-originating-user-name=anna\n"
                               "mac-inv-num=42/7\ncopies=2\n")
        r, _ = self.stamp(2)
        self.assertEqual(r.returncode, 0, r.stderr)
        ok, pages, err = gs_render_check(self.out)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 1)
        pdf = pdf_of(self.out, self.path("out.pdf"))
        self.assertEqual(pdf_page_count(pdf), 1)
        text = " ".join(pdf_page_text(pdf, 1).split())
        for expected in ["REGISTRATION STAMP",
                         "\u0423\u0447\u0451\u0442\u043d\u044b\u0439 \u043d\u043e\u043c\u0435\u0440 42/7",
                         "Document report.ps", "Printed by anna", "Copies 2"]:
            self.assertIn(expected, text)


if __name__ == "__main__":
    unittest.main()
