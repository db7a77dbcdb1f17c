"""Helpers of the real-document tests: jobs from Debian's own PostScript
producers (corpus.py), a marker set that uses every position and style, and
raster pages read from Ghostscript's PPM output (no imaging library needed)."""

import os
import re
import subprocess

from corpus import LATIN_TEXT, make_job, run  # noqa: F401 (the tests take them from here)
from stage import StagedTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
FORMAT = os.path.join(HERE, "marks.format")

# Shifts of the marker blocks (the site definition file wins over the job's
# variables, so the tests write it); small, to keep the marks in the margins
# the producers leave free.
SHIFT = 10
DEFINITIONS = ("MarkerTopShift={0}\nMarkerBottomShift={0}\nMarkerLeftShift={0}\n"
               "MarkerRightShift={0}\nMarkerStringInterval=2\n").format(SHIFT)

# The second of two copies: the continuous sheet numbers run from N+1 to 2N.
VARIABLES = ("job-originating-user-name=ivanova\njob-name=inspection\n"
             "mac-job-mac-level-name=SECRET\ncopies=2\nCURRENT_COPY=2\n")

# Where marks.format puts its absolute string, in PostScript units from the
# top left corner: {160mm;150mm}, divided by 0.376.
ABSOLUTE_X = 160 / 0.376
ABSOLUTE_Y = 150 / 0.376


def expected_marks(page, pages):
    """Every marker string of marks.format as it reads on `page` of `pages`."""
    return ["Level SECRET", "Underlined heading", "Для служебного пользования",
            "User ivanova", "Page {} of {}".format(page, pages),
            "Sheet {} of {}".format(pages + page, 2 * pages), "Absolute {}".format(page)]


def checked_pdf(ps_path, pdf_path):
    """ps2pdf that fails on any interpreter error, also on one the job
    survived."""
    r = subprocess.run(["ps2pdf", ps_path, pdf_path], capture_output=True, timeout=300)
    messages = (r.stdout + r.stderr).decode("latin-1")
    if r.returncode != 0 or "Error" in messages:
        raise AssertionError("Ghostscript failed on {}: {}".format(ps_path, messages))
    return pdf_path


def flat(text):
    """Text with every run of white space made one blank."""
    return " ".join(text.split())


def body_lines(text):
    """Numbers of the job's own text lines found in a page's text."""
    return set(int(n) for n in re.findall(r"Line (\d{3}):", text))


class Raster:
    """One page rendered by Ghostscript: width, height and RGB rows."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        start = (y * self.width) * 3
        return self.data[start + x0 * 3:start + x1 * 3]

    def region(self, x0, y0, x1, y1):
        """Bytes of a rectangle, for comparing two renderings."""
        return b"".join(self.row(y, x0, x1) for y in range(max(0, y0), min(self.height, y1)))

    def ink_box(self, x0=0, y0=0, x1=None, y1=None):
        """(left, top, right, bottom) of the non-white pixels in a rectangle,
        or None."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        box = None
        for y in range(y0, y1):
            row = self.row(y, x0, x1)
            inked = row.lstrip(b"\xff")
            if not inked:
                continue
            left = x0 + (len(row) - len(inked)) // 3
            right = x0 + (len(row.rstrip(b"\xff")) - 1) // 3
            if box is None:
                box = [left, y, right, y]
            else:
                box = [min(box[0], left), box[1], max(box[2], right), y]
        return tuple(box) if box else None


def render(ps_path, resolution):
    """All pages of a document as Raster objects, through the ppmraw device;
    fails on any interpreter error."""
    r = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw",
                        "-r%d" % resolution, "-sOutputFile=-", ps_path],
                       capture_output=True, timeout=300)
    if r.returncode != 0 or b"Error" in r.stderr:
        raise AssertionError("Ghostscript failed on {}: {}".format(
            ps_path, r.stderr.decode("latin-1")))
    out, pos, pages = r.stdout, 0, []

    def token():
        nonlocal pos
        while pos < len(out) and (out[pos:pos + 1].isspace() or out[pos:pos + 1] == b"#"):
            pos = out.index(b"\n", pos) + 1 if out[pos:pos + 1] == b"#" else pos + 1
        start = pos
        while not out[pos:pos + 1].isspace():
            pos += 1
        return out[start:pos]

    while pos < len(out):
        if token() != b"P6":
            raise AssertionError("not a PPM page stream")
        width, height = int(token()), int(token())
        token()  # maximum value, 255
        pos += 1
        size = width * height * 3
        pages.append(Raster(width, height, out[pos:pos + size]))
        pos += size
    return pages


class MarkingTestCase(StagedTestCase):
    """A staged run with the test's own definition file."""

    def setUp(self):
        super().setUp()
        self.write(os.path.join("serverroot", "marker.defs"), DEFINITIONS)

    def mark(self, job, output, format_path=FORMAT, duplex=False, variables=VARIABLES):
        vars_path = self.write("job.vars", variables)
        args = (["--duplex"] if duplex else []) + [job, format_path, vars_path, output]
        r = self.run_program("sheetseal", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        return output
