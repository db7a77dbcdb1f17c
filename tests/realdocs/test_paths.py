"""Every producer of the corpus through the four ways a job is marked:
plain marking (N pages), two-sided marking (2N: each page, then its own
page of marks), kolvane --embed on the plain result (the last page and the
stamp) and sheetseal-filter with two copies and an embedded stamp on the job
as CUPS's pstops prepares it (2N + 1). Each output must render without an
interpreter error, with the page count expected and every page's marks read
back from that very page. The table of results is printed at the end."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from corpus import PRODUCERS, make_job
from realdocs import FORMAT, VARIABLES, MarkingTestCase, flat
from stage import STAGE_DIR

FILTER = os.path.join(STAGE_DIR, "usr", "lib", "cups", "filter", "sheetseal-filter")
PSTOPS = "/usr/lib/cups/filter/pstops"
PPD = os.path.join(os.environ.get("SOURCE_ROOT", ""), "tests", "filter", "fixture",
                   "postscript.ppd")
PATHS = ["plain", "two-sided", "embed", "filter"]
STAMP = "Stamp for inspection"


def marks(page, pages, sheet, sheets):
    """The marks of marks.format that tell one page from another."""
    return ["Level SECRET", "Underlined heading", "User ivanova",
            "Page {} of {}".format(page, pages), "Sheet {} of {}".format(sheet, sheets),
            "Absolute {}".format(page)]


def page_texts(ps_path):
    """Text of every page as Ghostscript renders it (through a PDF); raises
    on any interpreter error, also on one the job survived."""
    pdf = ps_path + ".pdf"
    r = subprocess.run(["ps2pdf", ps_path, pdf], capture_output=True, timeout=300)
    messages = (r.stdout + r.stderr).decode("latin-1")
    if r.returncode != 0 or "Error" in messages:
        raise AssertionError("interpreter error: " + " ".join(messages.split())[:300])
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, check=True,
                          timeout=120).stdout.decode("utf-8", "replace")
    # Pages end in a form feed each.
    return [flat(page) for page in text.split("\f")[:-1]]


class ProducerPaths(MarkingTestCase):

    def setUp(self):
        super().setUp()
        self.env.update({"PRINTER": "office", "TMPDIR": self.path("tmp")})
        os.makedirs(self.path("tmp"))
        self.write(os.path.join("serverroot", "sheetseal-filter.conf"),
                   "Journal={}\nMarkerFormat={}\nStamp=embed\n".format(
                       self.path("journal.db"), FORMAT))

    def expect(self, texts, wanted):
        """wanted: per page, the marks it must carry, or None for a page
        that must carry none (a two-sided job's own pages)."""
        if len(texts) != len(wanted):
            raise AssertionError("{} pages instead of {}".format(len(texts), len(wanted)))
        for number, (text, marks_wanted) in enumerate(zip(texts, wanted), 1):
            if marks_wanted is None:
                if "Underlined heading" in text:
                    raise AssertionError("page {} carries marks".format(number))
                continue
            missing = [m for m in marks_wanted if m not in text]
            if missing:
                raise AssertionError("page {} lacks {}".format(number, missing))
            numbers = re.findall(r"Page (\d+) of", text)
            if len(numbers) > 1:
                raise AssertionError("page {} carries the marks of pages {}".format(number, numbers))

    def plain(self, job, n):
        out = self.mark(job, self.path("plain.ps"))
        self.expect(page_texts(out), [marks(k, n, n + k, 2 * n) for k in range(1, n + 1)])

    def two_sided(self, job, n):
        out = self.mark(job, self.path("two-sided.ps"), duplex=True)
        wanted = []
        for k in range(1, n + 1):
            wanted += [None, marks(k, n, n + k, 2 * n)]
        self.expect(page_texts(out), wanted)
        ordinals = re.findall(rb"^%%Page: \S+ (\d+)", self.read(out, binary=True), re.M)
        if [int(o) for o in ordinals] != list(range(1, 2 * n + 1)):
            raise AssertionError("page ordinals {}".format(ordinals))

    def embed(self, job, n):
        marked = self.mark(job, self.path("for-embed.ps"))
        out = self.path("embed.ps")
        r = self.run_program("kolvane", "--embed", marked, FORMAT, self.write("job.vars", VARIABLES),
                             out, 2)
        if r.returncode != 0:
            raise AssertionError("kolvane: " + r.stderr.decode("utf-8", "replace"))
        self.expect(page_texts(out), [marks(n, n, 2 * n, 2 * n), [STAMP]])

    def filter(self, job, n):
        env = dict(self.env, PPD=PPD)
        prepared = subprocess.run([PSTOPS, "12", "ivanova", "inspection", "2", "", job],
                                  env=env, capture_output=True, timeout=120)
        if prepared.returncode != 0:
            raise AssertionError("pstops failed")
        # Collated copies, as the printer was asked for them: all of copy 1, then copy 2.
        r = subprocess.run([FILTER, "12", "ivanova", "inspection", "2",
                            "collate mac-job-mac-level-name=SECRET"],
                           input=prepared.stdout, env=env,
                           capture_output=True, timeout=300)
        if r.returncode != 0:
            raise AssertionError("filter: " + r.stderr.decode("utf-8", "replace")[-300:])
        out = self.write("filter.ps", r.stdout)
        wanted = [marks(k, n, k, 2 * n) for k in range(1, n + 1)]
        wanted += [marks(k, n, n + k, 2 * n) for k in range(1, n + 1)]
        self.expect(page_texts(out), wanted + [[STAMP]])

    def test_every_producer_on_every_path(self):
        table = {}
        for producer in PRODUCERS:
            job = make_job(producer, self.tmp)
            n = len(page_texts(job))
            table[producer, "pages"] = str(n)
            for path in PATHS:
                with self.subTest(producer=producer, path=path):
                    try:
                        getattr(self, path.replace("-", "_"))(job, n)
                        table[producer, path] = "ok"
                    except AssertionError as e:
                        table[producer, path] = "FAIL"
                        raise AssertionError("{} {}: {}".format(producer, path, e))
        print_table(table)


def print_table(table):
    columns = ["pages"] + PATHS
    lines = ["| producer | " + " | ".join(columns) + " |",
             "|---|" + "---|" * len(columns)]
    for producer in PRODUCERS:
        lines.append("| {} | {} |".format(producer, " | ".join(
            table.get((producer, c), "-") for c in columns)))
    print("\n".join(lines), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
