"""The PDF route through a private cupsd, shared by its tests: queues that
sheetseal-enable-queue gives a driverless printer (its PPD made by lpadmin
-m everywhere for CUPS's simulated printer) and a PostScript printer in
render marking, each behind the guard on a capture backend, beside the same
PPD's unmarked queue; the sheets each printer got, read back as words and
as rasters."""

import os
import re
import subprocess
import time
import unittest
import urllib.error
import urllib.request

import capturebackend
from driverlessprinter import DnsSd, DriverlessPrinter
from filtercase import dsc_job
from journalrecords import journal_records
from printed import FIXTURE, pdf_page_words
from privatecupsd import PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program

# Cyrillic reads back from the PDF marks' own text; the PostScript printer's
# stream is read back through Ghostscript, which folds it.
DRIVERLESS_LABEL = "ДСП"
POSTSCRIPT_LABEL = "CONFIDENTIAL"


def nearest_edge(size, word):
    """The sheet's edge a word's box lies nearest to."""
    (width, height), (x0, y0, x1, y1) = size, word[:4]
    return min((y0, "top"), (height - y1, "bottom"), (x0, "left"), (width - x1, "right"))[1]


def sheet_kind(words, label):
    """(kind, page, copy) of a printed sheet from its words: a page of the
    job with its marks ("marked"), without ("page"), its marks alone
    ("marks"), the stamp, or a blank side."""
    text = " ".join(w[4] for w in words)
    numbers = re.search(r"Page (\d+) of \d+, copy (\d+) of \d+", text)
    body = re.search(r"(?:sheet|page) (\d+)\b", text)
    if "Printed by" in text:
        return ("stamp", 0, 0)
    if not text:
        return ("blank", 0, 0)
    if label not in text or not numbers:
        return ("page", int(body.group(1)) if body else 0, 0)
    page, copy = int(numbers.group(1)), int(numbers.group(2))
    if body and int(body.group(1)) != page:
        raise AssertionError("page %s marked as page %d: %s" % (body.group(1), page, text))
    return ("marked" if body else "marks", page, copy)


class Route(unittest.TestCase):
    """A private cupsd with the staged filter and guard, a capture backend
    and a journal."""

    @classmethod
    def start_cupsd(cls, prefix):
        cls.work = class_work_directory(cls, prefix)
        cls.cupsd = PrivateCupsd.started_for(
            cls, STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__})
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        cls.captures = cls.cupsd.path("out")
        cls.write_site("")
        # Its text reads back through the PostScript printer's stream too.
        cls.ps = os.path.join(cls.work, "report.ps")
        with open(cls.ps, "wb") as f:
            f.write(dsc_job(3))
        cls.pdf = os.path.join(cls.work, "report.pdf")
        subprocess.run(["ps2pdf", cls.ps, cls.pdf], check=True)

    @classmethod
    def driverless_ppd(cls):
        """The PPD lpadmin -m everywhere makes for CUPS's simulated
        driverless printer, the printer stopped after."""
        dns = DnsSd()
        cls.addClassCleanup(dns.stop)
        dns.start()
        printer = DriverlessPrinter(os.path.join(cls.work, "printer"))
        cls.addClassCleanup(printer.stop)
        printer.start()
        cls.cupsd.run("lpadmin", "-p", "made", "-v", printer.uri, "-m", "everywhere")
        deadline = time.monotonic() + 30
        while True:
            try:
                with urllib.request.urlopen("http://%s/printers/made.ppd"
                                            % cls.cupsd.server) as reply:
                    ppd = reply.read().decode()
                break
            except urllib.error.HTTPError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        printer.stop()
        dns.stop()
        return ppd

    @classmethod
    def write_site(cls, extra):
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n%s" % (cls.journal, extra))

    @classmethod
    def queue(cls, name, ppd, marked, *options):
        """A queue on the capture backend with the PPD (a path), enabled
        when marked, its defaults set before."""
        cls.cupsd.run("lpadmin", "-p", name, "-E", "-v", capturebackend.uri_for(cls.captures),
                      "-P", ppd, *options)
        if marked:
            enabled = subprocess.run([program("sheetseal-enable-queue"), name],
                                     env=cls.cupsd.client_env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
            if enabled.returncode != 0:
                raise AssertionError(enabled.stderr)
            return enabled.stdout
        return None

    def print_job(self, queue, path, *options):
        """The job's id and the bytes the printer got."""
        out = self.cupsd.run("lp", "-d", queue, "-t", "report", *options, path).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        state = self.cupsd.wait_for_job(queue, job_id, timeout=60)
        self.assertEqual(state["job-state"], "completed",
                         "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
        (printed, description), = capturebackend.captures(self.captures, job_id)
        # The options the printer's backend got, as key=value words.
        self.printer_options = description["argv"][4].split()
        return job_id, printed

    def sheets(self, printed, name):
        """[(size, words)] of every side printed, read from the PDF the
        printer got, or from its PostScript through Ghostscript."""
        path = os.path.join(self.work, name)
        if printed.startswith(b"%!"):
            with open(path + ".ps", "wb") as f:
                f.write(printed)
            subprocess.run(["ps2pdf", path + ".ps", path + ".pdf"], check=True,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        else:
            self.assertTrue(printed.startswith(b"%PDF-"), printed[:64])
            with open(path + ".pdf", "wb") as f:
                f.write(printed)
        return pdf_page_words(path + ".pdf")

    def assertRow(self, job_id, pages, copies):
        count, rows = journal_records(self.journal, "job-id=%d" % job_id)
        self.assertEqual(count, 1, rows)
        self.assertEqual((rows[0]["NUM_PAGES"], rows[0]["copies"]), (str(pages), str(copies)))

    def assertMarked(self, sheets, label, expected):
        """Each side as expected, (kind, page, copy); every mark upright at
        its edge of a portrait page."""
        kinds = [sheet_kind(words, label) for _, words in sheets]
        self.assertEqual(kinds, expected)
        for (size, words), (kind, page, _) in zip(sheets, kinds):
            if kind not in ("marked", "marks"):
                continue
            labels = [w for w in words if w[4] == label]
            numbers = [w for w in words if w[4] == "Page"]
            self.assertEqual([nearest_edge(size, w) for w in labels + numbers],
                             ["top", "bottom"], (page, words))


class BothPrinters(Route):
    """A driverless printer's queue and a PostScript printer's in render
    marking, each beside its unmarked queue (NAME-plain)."""

    PREFIX = "pdf-printers-"

    @classmethod
    def setUpClass(cls):
        cls.start_cupsd(cls.PREFIX)
        path = os.path.join(cls.work, "driverless.ppd")
        with open(path, "w") as f:
            f.write(cls.driverless_ppd())
        cls.queue("driverless", path, True)
        cls.queue("driverless-plain", path, False)
        postscript = os.path.join(FIXTURE, "postscript.ppd")
        cls.queue("render", postscript, True, "-o", "sheetseal-marking-default=render")
        cls.queue("render-plain", postscript, False)

    def printed(self, queue, job, label=None, dpi=100, options=()):
        """The job's id, the bytes printed, the sheets (size, words) and
        their rasters; marked with the label when given."""
        options = (("-o", "mac-job-mac-level-name=" + label) if label else ()) + tuple(options)
        job_id, printed = self.print_job(queue, job, *options)
        sheets = self.sheets(printed, queue)
        return job_id, printed, sheets, rasters(os.path.join(self.work, queue + ".pdf"),
                                                self.work, dpi)


def collated(pages, copies, kind="marked"):
    return [(kind, p, c) for c in range(1, copies + 1) for p in range(1, pages + 1)]


def rasters(pdf, workdir, dpi=100):
    """Every page of the PDF file as grey levels (rows of a numpy array),
    as poppler renders it."""
    import numpy
    prefix = os.path.join(workdir, "raster")
    for old in os.listdir(workdir):
        if old.startswith("raster-"):
            os.remove(os.path.join(workdir, old))
    subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", pdf, prefix], check=True)
    pages = []
    for name in sorted(n for n in os.listdir(workdir) if n.startswith("raster-")):
        with open(os.path.join(workdir, name), "rb") as f:
            data = f.read()
        magic, width, height, top, pixels = data.split(maxsplit=4)
        assert magic == b"P5" and top == b"255", name
        pages.append(numpy.frombuffer(pixels, numpy.uint8)[:int(width) * int(height)]
                     .reshape(int(height), int(width)))
    return pages


def pixel_box(word, dpi, margin=0):
    """A word's box (points, y from the top) as raster rows and columns,
    widened by margin pixels."""
    scale = dpi / 72.0
    return (slice(max(0, int(word[1] * scale) - margin), int(word[3] * scale + 1) + margin),
            slice(max(0, int(word[0] * scale) - margin), int(word[2] * scale + 1) + margin))


def mark_lines(words, plain_words):
    """The boxes of the lines of marks on a sheet: its words that its
    unmarked sheet has not at the same place, joined along each line (a
    mark's white box spans the blanks between its words)."""
    def same(a, b):
        return a[4] == b[4] and all(abs(x - y) <= 1 for x, y in zip(a[:4], b[:4]))
    lines = []
    for word in sorted((w for w in words if not any(same(w, p) for p in plain_words)),
                       key=lambda w: (round(w[1]), w[0])):
        last = lines[-1] if lines else None
        if (last and abs(last[1] - word[1]) < 1 and abs(last[3] - word[3]) < 1
                and word[0] - last[2] < 2 * (word[3] - word[1])):
            lines[-1] = (last[0], last[1], word[2], last[3], last[4] + " " + word[4])
        else:
            lines.append(word)
    return lines


def changed_pixels(marked, plain, marks, dpi=100, margin=3):
    """Pixels of a marked sheet's raster that differ from the unmarked one
    by more than anti-aliasing does, outside the marks' boxes (each widened
    by margin pixels for its white box's edge), and the pixels compared."""
    import numpy
    if marked.shape != plain.shape:
        return marked.size, marked.size
    outside = numpy.ones(marked.shape, bool)
    for word in marks:
        outside[pixel_box(word, dpi, margin)] = False
    changed = numpy.abs(marked.astype(int) - plain.astype(int)) > 64
    return int(numpy.count_nonzero(changed & outside)), int(numpy.count_nonzero(outside))


def marks_seen(raster, plain_raster, dpi=100):
    """For a sheet whose PostScript is one image (Ghostscript's writer makes
    one of a page with transparency), so that nothing on it reads as text:
    whether its raster is darkened, against the unmarked sheet's, at both
    edges that carry marks."""
    band = int(30 * dpi / 72)
    return all(((raster[edge] < 96) & (plain_raster[edge] > 160)).any()
               for edge in (slice(0, band), slice(-band, None)))
