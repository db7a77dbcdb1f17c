"""The PDF painter against the PostScript one: the same format and
variables through both, the PostScript pages run through Ghostscript into a
PDF, then both PDFs read by poppler. Each page must read the same words, the
expected ones, each word starting and ending within 1 pt of its place on
the other (along its baseline: across it the readers' boxes follow each
PDF's own font descriptor), and every dark pixel of either page at 144 dpi
must have one of the other within 1 pt, which holds the baselines, the
underlines and the codes to the same 1 pt. Codes must scan to their texts.

The texts stay clear of one trap of the reference side: ps2pdf folds the
ranges of a marker font into one PDF font per page, so two characters of
different ranges that share a low byte on one page (a blank and "Р",
digits and "а" to "й", "A" to "O" and "с" to "я") may be lost from its
text, though they print."""

import os
import re
import subprocess
import unittest
from collections import Counter

from stage import StagedTestCase, gs_render_check

HELPER = os.path.join(os.environ.get("BUILD_DIR", ""), "tests", "markcore", "pdf",
                      "painters_sample")
A4 = (595, 842)
LETTER = (612, 792)
SHIFTS = ["MarkerTopShift=20", "MarkerBottomShift=15", "MarkerLeftShift=30",
          "MarkerRightShift=25", "MarkerStringInterval=3"]

POSITIONS = """\
any:normal:12::r:top-left:Top left {CURRENT_PAGE}
any:bold:12::r:top-left:Second line
any:italic:10::r:top-center:Top center
any:bolditalic:10::r:top-center:Under the centre
any:normal:40:underline:r:top-center:1 in 40
any:bold:11:underline:r:top-right:Top right underlined
any:bolditalic:9::r:bottom-left:Bottom left
any:normal:14.5::r:bottom-left:Above bottom left
any:normal:12:underline:r:bottom-center:Bottom center {CURRENT_PAGE} of 2
any:italic:8::r:bottom-center:above it
any:bold:40::r:bottom-center:1 at 40
any:normal:10:underline:r:bottom-right:Bottom right underlined
"""
POSITION_WORDS = ["Top left {page}", "Second line", "Top center", "Under the centre", "1 in 40",
                  "Top right underlined", "Bottom left", "Above bottom left",
                  "Bottom center {page} of 2", "above it", "1 at 40", "Bottom right underlined"]

ABSOLUTE = """\
any:normal:10::r:{30mm;60mm}:Absolute mm
any:bold:10::r:{30mm;60mm}:stacked below
any:italic:9::r:{200;300}:Absolute points
any:normal:9::r:{10,5mm;20mm}:Decimal comma
first:normal:11:underline:r:{100;5}:First page only
last:normal:11::r:{100;5}:Last page only
"""

WRAP = """\
wrap=1
any:normal:11::r:top-left:A long line at the top left that cannot fit in half a sheet and so breaks into several lines at its blanks
any:bold:10:underline:r:top-center:The centre wraps too, underlined line by line, with both shifts kept well clear
any:normal:9::r:top-right:Short at the right
any:italic:12::r:bottom-left:Bottom lines stack upwards, their last line lowest, as read from the top
any:bolditalic:10::r:bottom-right:Supercalifragilisticexpialidociouslyandevenlongerwordsthatfitnowhereonanysheet
any:normal:10::r:{400;200}:An absolute text wraps at the right edge of the sheet
"""

CYRILLIC = """\
any:normal:12::r:top-left:Для служебного пользования
any:bold:12:underline:r:top-right:Секретно
any:italic:11::r:bottom-left:Лист учёта экземпляров
any:bolditalic:10::r:bottom-center:Привет мир
"""

# One character of most other ranges the fonts have, none of them sharing
# a low byte.
RANGES = """\
any:normal:12::r:top-left:Ωμέγα Ţară Șir
any:bold:12:underline:r:bottom-right:– € № → ≤ ■
"""

CODES = """\
any:code:60::r:top-left:SS1-ABC
any:normal:10::r:top-left:under the code
any:code:72::r:bottom-center:HELLO {CURRENT_PAGE}
any:code:56::r:{120mm;100mm}:An absolute code
any:code:36::r:top-right:right
"""

# name, format, page size, each page's own orientation, the pages whose
# marks turn, variables, expected words of every page ({page} is the page
# number) or by page, codes of every page
CASES = [
    ("every position portrait", POSITIONS, A4, "00", "00", SHIFTS, POSITION_WORDS, []),
    ("every position, the job's landscape", POSITIONS, A4, "10", "10",
     SHIFTS + ["LANDSCAPE=auto"], POSITION_WORDS, []),
    ("a landscape list wins over the job", POSITIONS, LETTER, "10", "01",
     SHIFTS + ["LANDSCAPE=0,1"], POSITION_WORDS, []),
    ("absolute positions and page sets", ABSOLUTE, LETTER, "000", "000", SHIFTS,
     {1: ["First page only"], 2: ["Absolute mm", "stacked below", "Absolute points",
                                  "Decimal comma"], 3: ["Last page only"]}, []),
    # The centre clears the larger shift on both sides.
    ("wrap", WRAP, A4, "01", "01", SHIFTS + ["LANDSCAPE=auto", "MarkerLeftShift=120"], None, []),
    ("cyrillic", CYRILLIC, A4, "0", "0", SHIFTS,
     ["Для служебного пользования", "Секретно", "Лист учёта экземпляров", "Привет мир"], []),
    ("other ranges", RANGES, A4, "0", "0", SHIFTS,
     ["Ωμέγα Ţară Șir", "– € № → ≤ ■"], []),
    ("codes", CODES, A4, "01", "01", SHIFTS + ["LANDSCAPE=auto"], ["under the code"],
     ["SS1-ABC", "HELLO {page}", "An absolute code", "right"]),
]

STAMP = """\
kolvane:bold:14:underline::top-left:Stamp of [job-name]
kolvane:normal:11:::top-left:Printed by [job-originating-user-name]
kolvane:normal:11:::top-left:Copies {copies}
kolvane:code:50:::bottom-right:[job-name]
kolvane:italic:9:::bottom-left:Registration stamp
kolvane_gt_5:bold:14:::top-center:Large run of {copies} copies
kolvane_gt_5:normal:11:::bottom-center:account for every copy
"""

STAMP_CASES = [
    # name, copies, variables, page size, words, codes
    ("A4 without a page format", 2, {}, A4,
     ["Stamp of report", "Printed by ivanova", "Copies 2", "Registration stamp"], ["report"]),
    ("A5 and its keys", 3,
     {"PAGE_FORMAT": "a5", "DEVICEWIDTH": "420", "DEVICEHEIGHT": "595",
      "A5:P:KolvaneTopShift": "40", "A5:P:KolvaneLeftShift": "35",
      "A5:P:KolvaneStringInterval": "6", "A5:P:KolvaneBottomShift": "30",
      "A5:P:KolvaneRightShift": "30", "MarkerTopShift": "300"}, (420, 595),
     ["Stamp of report", "Printed by ivanova", "Copies 3", "Registration stamp"], ["report"]),
    ("large run after the last page's turn", 7,
     {"LANDSCAPE": "auto", "LAST_PAGE_ORIENTATION": "Landscape", "A4:L:KolvaneTopShift": "50"},
     A4, ["Large run of 7 copies", "account for every copy"], []),
]


def reference_pdf(ps, pdf):
    """The PostScript pages as Ghostscript's PDF, each page as drawn (ps2pdf
    would turn the pages whose text runs upwards)."""
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                    "-dAutoRotatePages=/None", "-o", pdf, ps], check=True, capture_output=True,
                   timeout=300)
    return pdf


def words_of(pdf, page):
    """(text, xMin, yMin, xMax, yMax) of each word poppler reads on a page."""
    r = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"],
                       capture_output=True, check=True)
    out = []
    for m in re.finditer(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" '
                         r'yMax="([-\d.]+)">([^<]*)</word>', r.stdout.decode("utf-8")):
        out.append((m.group(5),) + tuple(float(m.group(i)) for i in range(1, 5)))
    return out


def gray_pages(pdf, prefix, resolution=144):
    subprocess.run(["pdftoppm", "-r", str(resolution), "-gray", pdf, prefix], check=True,
                   capture_output=True, timeout=300)
    pages = []
    directory = os.path.dirname(prefix)
    for name in sorted(os.listdir(directory)):
        if name.startswith(os.path.basename(prefix) + "-") and name.endswith(".pgm"):
            data = open(os.path.join(directory, name), "rb").read()
            magic, width, height, _, pixels = data.split(maxsplit=4)
            width, height = int(width), int(height)
            pages.append((width, height, pixels[-width * height:], os.path.join(directory, name)))
    return pages


def dark(page):
    width, _, pixels, _ = page
    return {(i % width, i // width) for i, v in enumerate(pixels) if v < 128}


def unmatched(points, others, reach):
    """The points of one page with no dark point of the other within reach."""
    near = [(dx, dy) for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)]
    return [p for p in points
            if not any((p[0] + dx, p[1] + dy) in others for dx, dy in near)]


def scan(png):
    r = subprocess.run(["zbarimg", "--quiet", "--raw", png], capture_output=True, timeout=120)
    return sorted(line for line in r.stdout.decode("utf-8").splitlines() if line)


class PaintersTest(StagedTestCase):
    def compare(self, ours, reference, words_per_page, codes_per_page, turned):
        ok, pages, err = gs_render_check(ours)
        self.assertTrue(ok, err)
        directory = os.path.dirname(ours)
        ours_pages = gray_pages(ours, os.path.join(directory, "ours"))
        their_pages = gray_pages(reference, os.path.join(directory, "theirs"))
        self.assertEqual(len(ours_pages), len(their_pages))
        self.assertEqual(pages, len(ours_pages))
        for number, (mine, theirs) in enumerate(zip(ours_pages, their_pages), 1):
            where = "page %d" % number
            self.assertEqual(mine[:2], theirs[:2], where)
            if words_per_page is not None:
                expected = Counter(w for text in words_per_page(number) for w in text.split())
                self.assertEqual(Counter(w[0] for w in words_of(ours, number)), expected, where)
            self.compare_words(words_of(ours, number), words_of(reference, number),
                               turned[number - 1], where)
            mine_dark, their_dark = dark(mine), dark(theirs)
            self.assertGreater(len(mine_dark), 100, where)
            # Half a point at 144 dpi is one pixel.
            self.assertEqual(unmatched(mine_dark, their_dark, 1), [], where + ": ours strays")
            self.assertEqual(unmatched(their_dark, mine_dark, 1), [], where + ": theirs strays")
            codes = sorted(c.replace("{page}", str(number)) for c in codes_per_page)
            self.assertEqual(scan(mine[3]), codes, where)
            self.assertEqual(scan(theirs[3]), codes, where)

    def compare_words(self, mine, theirs, turned, where):
        """Each word of ours matches one of theirs with the same text whose
        ends along the baseline are within 1 pt."""
        self.assertEqual(Counter(w[0] for w in mine), Counter(w[0] for w in theirs), where)
        # Along the baseline: x on an upright page, y on a turned one.
        first, last = (2, 4) if turned == "1" else (1, 3)
        left = list(theirs)
        for word in mine:
            candidates = [w for w in left if w[0] == word[0]]
            best = min(candidates, key=lambda w: abs(w[first] - word[first]) + abs(w[last] - word[last]))
            self.assertLessEqual(abs(best[first] - word[first]), 1.0, "%s: %r" % (where, word))
            self.assertLessEqual(abs(best[last] - word[last]), 1.0, "%s: %r" % (where, word))
            left.remove(best)

    def test_pages_through_both_painters(self):
        for name, fmt, (width, height), flags, turned, variables, words, codes in CASES:
            with self.subTest(name):
                case = self.path(re.sub(r"\W+", "-", name))
                os.makedirs(case)
                fmt_path = os.path.join(case, "format")
                with open(fmt_path, "w", encoding="utf-8") as f:
                    f.write(fmt)
                ps, pdf = os.path.join(case, "marks.ps"), os.path.join(case, "marks.pdf")
                r = subprocess.run([HELPER, "pages", fmt_path, str(width), str(height), flags,
                                    ps, pdf] + variables, env=self.env, capture_output=True,
                                   timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                reference = reference_pdf(ps, os.path.join(case, "reference.pdf"))

                def page_words(number, words=words):
                    if isinstance(words, dict):
                        return words[number]
                    return [w.replace("{page}", str(number)) for w in words]

                self.compare(pdf, reference, None if words is None else page_words, codes, turned)
                self.check_fonts(pdf)

    def test_stamp_through_both_painters(self):
        template = self.write("stamp.fmt", STAMP)
        for name, copies, extra, size, words, codes in STAMP_CASES:
            with self.subTest(name):
                variables = {"job-name": "report", "job-originating-user-name": "ivanova",
                             "copies": str(copies)}
                variables.update(extra)
                case = "stamp-%d" % copies
                vars_path = self.write(case + "/job.vars",
                                       "".join("%s=%s\n" % kv for kv in variables.items()))
                ps, pdf = self.path(case, "stamp.ps"), self.path(case, "stamp.pdf")
                r = subprocess.run([HELPER, "stamp", template, vars_path, str(copies), ps, pdf],
                                   env=self.env, capture_output=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                reference = reference_pdf(ps, self.path(case, "reference.pdf"))
                info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True,
                                      check=True).stdout
                self.assertRegex(info, r"Page size: +%d x %d pts" % size)
                turned = "1" if extra.get("LAST_PAGE_ORIENTATION") == "Landscape" else "0"
                self.compare(pdf, reference, lambda number, words=words: words, codes, turned)
                self.check_fonts(pdf)

    def check_fonts(self, pdf):
        rows = subprocess.run(["pdffonts", pdf], capture_output=True, check=True,
                              text=True).stdout.splitlines()[2:]
        for row in rows:
            fields = row.split()
            self.assertRegex(fields[0], r"^[A-Z]{6}\+NimbusSans-\w+$")
            self.assertEqual(fields[-5:-2], ["yes", "yes", "yes"], row)


if __name__ == "__main__":
    unittest.main()
