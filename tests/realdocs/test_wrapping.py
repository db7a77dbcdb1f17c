"""wrap=1: a label of 300 characters, Cyrillic and Latin, at top-center,
top-left and an absolute position on A4 and A5 sheets, portrait and
landscape. Every word reads back as often as the label holds it (so no line
is lost), the ink stays inside the page and within the shifts, and the lines
stand apart."""

import os
import subprocess
import sys
import unittest
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from realdocs import MarkingTestCase, render

SHIFT = 10  # realdocs' definition file: every shift 10, string interval 2
SIZE = 10

WORDS = ("Совершенно секретно Top secret категория особой важности REL TO ALPHA BRAVO "
         "отдел снабжения department of supply and logistics проект Северный ветер "
         "project North wind").split()
LABEL = ""
while len(LABEL) < 300:
    LABEL += WORDS[len(LABEL.split()) % len(WORDS)] + " "
LABEL = LABEL[:300].rsplit(" ", 1)[0]

SIZES = {"A4": (595, 842), "A5": (420, 595)}


def page_words(ps, number):
    """Words of one page as the interpreter shows them. The marker fonts
    carry no Unicode names, so a character beyond Latin-1 comes back as its
    code in its range font: the low byte of its code point."""
    r = subprocess.run(["gs", "-q", "-dSAFER", "-dFirstPage=%d" % number,
                        "-dLastPage=%d" % number, "-sDEVICE=txtwrite", "-o", "-", ps],
                       capture_output=True, timeout=300, check=True)
    return r.stdout.decode("utf-8", "replace").split()


def as_shown(word):
    return "".join(chr(ord(c) & 0xff) if ord(c) > 0xff else c for c in word)


def job(width, height):
    """Page 1 portrait, page 2 landscape by its own comment; both blank."""
    return ("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
            "%%BeginSetup\n<< /PageSize [ {} {} ] >> setpagedevice\n%%EndSetup\n"
            "%%Page: 1 1\nshowpage\n%%Page: 2 2\n%%PageOrientation: Landscape\nshowpage\n"
            "%%Trailer\n%%EOF\n").format(width, height)


def bands(page, across):
    """(start, end) of the runs of inked rows, or of inked columns when
    `across` is set (landscape lines run up the sheet)."""
    if across:
        inked = [any(page.data[(y * page.width + x) * 3] < 128 for y in range(page.height))
                 for x in range(page.width)]
    else:
        inked = [page.row(y).lstrip(b"\xff") != b"" for y in range(page.height)]
    runs, start = [], None
    for i, on in enumerate(inked + [False]):
        if on and start is None:
            start = i
        elif not on and start is not None:
            runs.append((start, i))
            start = None
    return runs


class WrappingTest(MarkingTestCase):

    def test_long_label_fits_the_sheet(self):
        for paper, (width, height) in SIZES.items():
            for position in ("top-center", "top-left", "{20mm;40mm}"):
                with self.subTest(paper=paper, position=position):
                    self.check(paper, width, height, position)

    def test_word_wider_than_the_sheet_breaks_between_characters(self):
        word = "неразрывноеWord" * 10
        fmt = self.write("wrap.format", "wrap=1\nany:bold:{}:underline:r:top-right:{}\n".format(
            SIZE, word))
        source = self.write("blank.ps", job(*SIZES["A5"]))
        page = render(self.mark(source, self.path("marked.ps"), fmt), 72)[0]
        left, top, right, bottom = page.ink_box()
        self.assertTrue(left >= SHIFT - 1 and right <= SIZES["A5"][0] - SHIFT, (left, right))
        self.assertGreaterEqual(len(bands(page, False)), 3)
        shown = "".join(page_words(self.path("marked.ps"), 1))
        self.assertEqual(shown, as_shown(word))

    def check(self, paper, width, height, position):
        fmt = self.write("wrap.format", "wrap=1\nany:normal:{}::r:{}:{}\n".format(
            SIZE, position, LABEL))
        source = self.write("blank.ps", job(width, height))
        marked = self.mark(source, self.path("marked.ps"), fmt,
                           variables="LANDSCAPE=auto\n")
        pages = render(marked, 72)  # fails on any interpreter error
        for number, landscape in ((1, False), (2, True)):
            page = pages[number - 1]
            self.assertEqual((page.width, page.height), (width, height))
            # The label repeats its words, so each is counted: a lost line
            # leaves some short. Text on its side comes back in the
            # interpreter's own line order.
            shown = page_words(marked, number)
            expected = [as_shown(w) for w in LABEL.split()]
            if landscape:
                self.assertEqual(Counter(shown), Counter(expected), number)
            else:
                self.assertEqual(shown, expected, number)

            # Inside the page and, for named positions, inside the shifts;
            # absolute strings wrap at the page edge itself.
            left, top, right, bottom = page.ink_box()
            side = 1 if position.startswith("{") else SHIFT - 1
            if landscape:  # reading top is the sheet's left edge
                self.assertGreaterEqual(left, SHIFT - 1, number)
                self.assertGreaterEqual(top, side, number)
                self.assertLessEqual(bottom, height - 1 - side, number)
            else:
                self.assertGreaterEqual(top, SHIFT - 1, number)
                self.assertGreaterEqual(left, side, number)
                self.assertLessEqual(right, width - 1 - side, number)

            # Several lines, each one line high, none run into the next.
            lines = bands(page, landscape)
            self.assertGreaterEqual(len(lines), 2, (number, lines))
            for start, end in lines:
                self.assertLessEqual(end - start, SIZE * 1.3, (number, lines))


if __name__ == "__main__":
    unittest.main()
