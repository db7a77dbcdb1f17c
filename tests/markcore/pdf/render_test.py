"""The PDF painter's parts against independent readers, with the shipped
fonts, glyph list and charset: the metrics against Ghostscript measuring the
same strings with the same fonts through the PostScript marks' own code, and
the lines of wrapped texts against the interpreter breaking them with the
wrap procedures, and a page drawn with the parts against Ghostscript,
poppler and a QR reader."""

import glob
import os
import re
import subprocess
import unittest

from stage import StagedTestCase, gs_render_check

HELPER = os.path.join(os.environ.get("BUILD_DIR", ""), "tests", "markcore", "pdf", "pdfmarks_sample")

NORMAL, BOLD, ITALIC, BOLD_ITALIC = range(4)

# (style, size, text): each row a kind of text the marks meet.
METRIC_CASES = [
    (NORMAL, 10, "Hello World"),
    (NORMAL, 6, "AVAWAY Tj, fi"),
    (BOLD, 30, "Grüße, Ärger"),
    (ITALIC, 12, "Привет, мир"),
    (BOLD_ITALIC, 18, "Ёлка Ґ ЖЩЮ"),
    (NORMAL, 14.5, "  leading blanks"),
    (BOLD, 9, "trailing blanks  "),
    (ITALIC, 24, "  both  "),
    (NORMAL, 7.5, "."),
    (NORMAL, 11, "$,;gjpqy"),          # curves whose control points stand out
    # One character of each shipped range, in every style.
    (NORMAL, 16, "é Ţ Ș Ω Ж – € № → ≤ ■"),
    (BOLD, 16, "é Ţ Ș Ω Ж – € № → ≤ ■"),
    (ITALIC, 16, "é Ţ Ș Ω Ж – € № → ≤ ■"),
    (BOLD_ITALIC, 16, "é Ţ Ș Ω Ж – € № → ≤ ■"),
    # Characters the fonts cannot show: outside every range, beyond 16 bits,
    # inside a range without a glyph.
    (NORMAL, 20, "A中B"),
    (BOLD, 20, "x\U0001F600y"),
    (NORMAL, 20, "Ͷͷ\u0378"),
] + [(style, size, "Sheet 12/30 Кв") for style in range(4) for size in (6, 8.25, 13, 21.7, 30)]

# Text of every style, Cyrillic, a character of each range, and one the
# fonts lack (it shows nothing, as in PostScript, but reads back).
PAGE_TEXTS = [
    (NORMAL, "Marked sheet Лист 3 of 12"),
    (BOLD, "Confidential Секретно"),
    (ITALIC, "Ωμέγα Ţară Șir – €5 №7 → ≤ ■"),
    (BOLD_ITALIC, "Grüße «ё» ‰"),
    (NORMAL, "missing 中 glyph"),
]
CODE_TEXT = "SS1:4F2A-77C0-19D3:0003"

# (style, size, text): the helper breaks each at widths just either side of
# every point where its lines change, so that a rule off by a hair shows.
WRAP_CASES = [
    (NORMAL, 10, "Hello wide world of marks"),
    (ITALIC, 12, "Supercalifragilistic jfj, ff ƒ"),
    (BOLD_ITALIC, 9, "  leading  and trailing  "),
    (BOLD, 11, "Для служебного пользования"),
    (NORMAL, 7.5, "a bb ccc dddd eeeee ffffff"),
    (ITALIC, 20, "fjord jiffy «quoted» –dash– €5 №7"),
    (BOLD, 14, "W"),
    (NORMAL, 12, "x\U0001F600y wide 中 word"),
]


def numbers(lines):
    return [[float(v) for v in line.split()] for line in lines if line.strip()]


class PdfMarksTest(StagedTestCase):
    def helper(self, *args, input=None):
        r = subprocess.run([HELPER] + list(args), env=self.env, capture_output=True,
                           timeout=120, input=input)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"Can not", r.stderr)
        return r.stdout.decode("utf-8")

    def test_metrics_are_what_the_interpreter_measures(self):
        ps = self.path("measure.ps")
        table = "".join("%d\t%g\t%s\n" % case for case in METRIC_CASES)
        ours = numbers(self.helper("measure", ps, input=table.encode("utf-8")).splitlines())
        # Ghostscript's own Type 1 interpreter at a resolution where neither
        # hinting nor its fixed-point grid moves an outline; its FreeType
        # route rescales outlines by up to 0.2 %.
        r = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dDisableFAPI", "-r7200", "-dBATCH",
                            "-dNOPAUSE", "-dSAFER", ps], capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        theirs = numbers(r.stdout.decode().splitlines())
        self.assertEqual(len(ours), len(METRIC_CASES))
        self.assertEqual(len(theirs), len(METRIC_CASES), r.stdout)
        names = ["lPart", "bPart", "rPart", "tPart", "advance", "underline position",
                 "underline thickness"]
        for case, mine, gs in zip(METRIC_CASES, ours, theirs):
            for name, a, b in zip(names, mine, gs):
                self.assertAlmostEqual(a, b, delta=0.01, msg="%s of %r" % (name, case))

    def test_wrapped_lines_break_as_the_interpreter_breaks_them(self):
        ps = self.path("wrap.ps")
        table = "".join("%d\t%g\t%s\n" % case for case in WRAP_CASES)
        ours = self.helper("wrap", ps, input=table.encode("utf-8")).splitlines()
        # The interpreter's own Type 1 outlines at a resolution where its
        # fixed-point grid moves no box by a hundredth of a point.
        gs = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dDisableFAPI", "-r7200", "-dBATCH",
                             "-dNOPAUSE", "-dSAFER", ps], capture_output=True, timeout=300)
        self.assertEqual(gs.returncode, 0, gs.stdout + gs.stderr)
        theirs = gs.stdout.decode().splitlines()
        self.assertGreater(len(ours), 100)
        self.assertEqual(ours, theirs)

    def test_page_renders_reads_back_and_scans(self):
        pdf = self.path("marks.pdf")
        self.helper("page", pdf, CODE_TEXT, *["%d:%s" % t for t in PAGE_TEXTS])

        ok, pages, err = gs_render_check(pdf)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 1)

        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True,
                              check=True).stdout.decode("utf-8")
        lines = [" ".join(line.split()) for line in text.splitlines() if line.strip()]
        self.assertEqual(lines, [t for _, t in PAGE_TEXTS])

        subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", pdf, self.path("page")],
                       check=True, capture_output=True, timeout=120)
        png = glob.glob(self.path("page*.png"))
        self.assertEqual(len(png), 1)
        scan = subprocess.run(["zbarimg", "--quiet", "--raw", png[0]], capture_output=True,
                              timeout=120)
        self.assertEqual(scan.returncode, 0, scan.stderr)
        self.assertEqual(scan.stdout.decode().strip(), CODE_TEXT)

        fonts = subprocess.run(["pdffonts", pdf], capture_output=True, check=True,
                               text=True).stdout.splitlines()[2:]
        styles = []
        for row in fonts:
            # name, type, encoding, embedded, subset, unicode map, object
            fields = row.split()
            styles.append(re.fullmatch(r"[A-Z]{6}\+NimbusSans-(\w+)", fields[0]).group(1))
            self.assertEqual(fields[1:3], ["Type", "1"])
            self.assertEqual(fields[-5:-2], ["yes", "yes", "yes"], row)
        self.assertEqual(sorted(styles), ["Bold", "BoldItalic", "Italic", "Regular"])

        # Four subsets, the page and the code together weigh less than any
        # one of the whole fonts.
        smallest = min(os.path.getsize(f) for f in glob.glob(
            os.path.join(self.datadir, "fonts", "NimbusSans-*")))
        self.assertLess(os.path.getsize(pdf), smallest / 4)


if __name__ == "__main__":
    unittest.main()
