"""jobledger --report: the page's totals against --get's count and records
for the same query, hostile values that stay text, a report that cannot be
written leaving the old one whole, and the page in a real headless browser:
it renders without a console error and shows its charts."""

import html.parser
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

from callers import fill, small_tmpfs
from chainformat import COLUMNS
from sheetcodes import make_key
from stage import StagedTestCase, program
from test_jobledger import escape, parse_record

CHROMIUM = shutil.which("chromium")

# (user, label, printer, job name, pages) of the journal's jobs; values a
# page must show as text and never as markup.
HOSTILE = '"><img src=x onerror=alert(1)>'
JOBS = [
    ("ivanov", "Секретно", "office", "<script>alert(1)</script>", 12),
    ("petrov", "Секретно", "office", "Отчёт за квартал.pdf", 3),
    (HOSTILE, "ДСП", "lab", "a %1 %2 b", 40),
    ("ivanov", "\u202eОткрыто", "lab", "x' OR '1'='1", 1),
    ("sidorov", "ДСП", "<b>bold</b>", "report.ps", 7),
    ("petrov", "Секретно", "office", "no pages", None),
]
QUERIES = ["", "job-originating-user-name=ivanov", "job-originating-user-name=petrov operator=OR job-name=report",
           "time-at-completed-range=1700000000-1700090000", "job-id=3", "job-name=nothing-matches"]


class Page(html.parser.HTMLParser):
    """Every tag and attribute, the figures by id and the text of the page."""

    def __init__(self, text):
        super().__init__()
        self.tags, self.attributes, self.figures, self.text = [], [], {}, []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes += attrs
        attrs = dict(attrs)
        if "data-value" in attrs:
            self.figures[attrs["id"]] = int(attrs["data-value"])

    def handle_data(self, data):
        self.text.append(data)


class ReportTest(StagedTestCase):

    def setUp(self):
        super().setUp()
        make_key(self.serverroot)
        self.env["QT_LOGGING_RULES"] = "*.debug=false"
        self.db = self.path("journal.db")
        for i, (user, label, printer, name, pages) in enumerate(JOBS, 1):
            attributes = ("job-id=%d job-name=%s job-originating-user-name=%s mac-job-mac-level-name=%s "
                          "printer-name=%s time-at-completed=%d" % (i, escape(name), escape(user), escape(label),
                                                                    escape(printer), 1700000000 + 43200 * i))
            if pages is not None:
                attributes += " NUM_PAGES=%d" % pages
            rc, _, err = self.jl("--file", self.db, "--add", attributes)
            self.assertEqual((rc, err), (0, ""))

    def jl(self, *args):
        r = subprocess.run([program("jobledger")] + list(args), env=self.env, capture_output=True, timeout=120,
                           cwd=self.tmp)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def report(self, query, name="report.html"):
        path = self.path(name)
        rc, out, err = self.jl("--file", self.db, "--report", path, *([query] if query else []))
        self.assertEqual((rc, out, err), (0, "", ""), query)
        with open(path, encoding="utf-8") as f:
            return Page(f.read())

    def test_totals_are_what_get_counts(self):
        for query in QUERIES:
            with self.subTest(query):
                rc, out, _ = self.jl("--file", self.db, "--get", query)
                self.assertEqual(rc, 0)
                lines = out.splitlines()
                records = [parse_record(line) for line in lines[1:]]
                pages = sum(int(r.get("NUM_PAGES", "0")) for r in records)
                page = self.report(query)
                self.assertEqual(lines[0], "count=%d" % page.figures["records"])
                self.assertEqual(page.figures["pages"], pages)
                self.assertEqual(page.figures["users"], len({r["job-originating-user-name"] for r in records}))
                self.assertEqual(page.figures["without-pages"], sum("NUM_PAGES" not in r for r in records))

    def test_hostile_values_stay_text(self):
        page = self.report("")
        self.assertEqual(set(page.tags) - {"html", "head", "meta", "title", "style", "body", "main", "h1", "h2",
                                           "p", "span", "section", "div", "strong", "svg", "g", "title", "text",
                                           "rect", "line", "table", "thead", "tbody", "tr", "th", "td"}, set())
        for name, value in page.attributes:
            self.assertFalse(name.startswith("on"), name)
            if name != "xmlns":
                self.assertNotIn("://", value or "", name)
        text = "".join(page.text)
        for shown in ("<script>alert(1)</script>", HOSTILE, "a %1 %2 b", "<b>bold</b>", "x' OR '1'='1"):
            self.assertIn(shown, text)
        # A direction override shows as a replacement character.
        self.assertNotIn("\u202e", text)
        self.assertIn("\ufffdОткрыто", text)
        self.assertIn("The chain holds", text)

    def test_a_broken_chain_heads_the_report(self):
        with sqlite3.connect(self.db) as c:
            c.execute("UPDATE MarkingJournal SET job_name = 'edited' WHERE ID = 2")
        path = self.path("report.html")
        rc, out, err = self.jl("--file", self.db, "--report", path, "job-id=5")
        self.assertEqual((rc, out, err), (0, "", "the journal's chain does not hold (problems=1): see the report\n"))
        with open(path, encoding="utf-8") as f:
            text = "".join(Page(f.read()).text)
        self.assertIn("Problems in the chain: 1.", text)
        self.assertIn("record 2 changed", text)

    def test_a_journal_without_a_chain_is_not_called_whole(self):
        # As an earlier version made it: the table alone.
        old = self.path("old.db")
        with sqlite3.connect(old) as c:
            c.execute("CREATE TABLE MarkingJournal(ID INTEGER PRIMARY KEY AUTOINCREMENT, %s)"
                      % ", ".join(COLUMNS))
            c.execute("INSERT INTO MarkingJournal(job_id, job_name, extra) VALUES (1, 'old', '{}')")
        path = self.path("report.html")
        self.assertEqual(self.jl("--file", old, "--report", path), (0, "", ""))
        with open(path, encoding="utf-8") as f:
            self.assertIn("No record of this journal is chained yet.", "".join(Page(f.read()).text))

    def test_full_disk(self):
        # A report that cannot be written leaves the old one whole.
        full = small_tmpfs(self, "64k")
        old = os.path.join(full, "report.html")
        with open(old, "w") as f:
            f.write("the old report")
        fill(full)
        rc, out, err = self.jl("--file", self.db, "--report", old)
        self.assertEqual((rc, out), (1, ""))
        self.assertRegex(err, r'^unable to write report "%s": .+\n$' % old)
        self.assertEqual(sorted(os.listdir(full)), ["filler", "report.html"])
        with open(old) as f:
            self.assertEqual(f.read(), "the old report")

    def test_targets_that_cannot_be_written(self):
        for target in (self.path("no-such-dir", "r.html"), self.tmp):
            rc, _, err = self.jl("--file", self.db, "--report", target)
            self.assertEqual(rc, 1, target)
            self.assertTrue(err.startswith("unable to write report "), err)
        rc, _, err = self.jl("--file", self.db, "--report", self.path("r.html"), "a=1", "b=2")
        self.assertEqual((rc, err), (1, "--report takes a file and at most one query\n"))

    @unittest.skipUnless(CHROMIUM, "chromium missing (scripts/install-deps)")
    def test_the_page_in_a_headless_browser(self):
        report = self.path("report.html")
        self.report("")
        profile = tempfile.mkdtemp(prefix="chromium-", dir=self.tmp)
        browser = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0", "--window-size=1100,1600"]
        dom = subprocess.run(browser + ["--dump-dom", "file://" + report], capture_output=True, timeout=180)
        shot = subprocess.run(browser + ["--screenshot=" + self.path("shot.png"), "file://" + report],
                              capture_output=True, timeout=180)
        for run in (dom, shot):
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            log = run.stderr.decode("utf-8", "replace")
            # The page's own console: script errors and refused loads.
            self.assertNotRegex(log, r"CONSOLE|Uncaught|Refused to|Failed to load", log[-3000:])
        rendered = Page(dom.stdout.decode("utf-8"))
        self.assertEqual(rendered.tags.count("svg"), 4)
        self.assertGreaterEqual(rendered.tags.count("rect"), 10)
        rc, out, _ = self.jl("--file", self.db, "--get", "")
        self.assertEqual(out.splitlines()[0], "count=%d" % rendered.figures["records"])
        # The picture is drawn: the charts' blue fills more than a sliver.
        ppm = subprocess.run(["pngtopnm", self.path("shot.png")], capture_output=True, check=True).stdout
        width, height, pixels = self.ppm_pixels(ppm)
        self.assertEqual((width, height), (1100, 1600))
        blue = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] == b"\x3a\x6e\xa5")
        self.assertGreater(blue, 5000)

    @staticmethod
    def ppm_pixels(ppm):
        fields, at = [], 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        return int(fields[1]), int(fields[2]), ppm[at + 1:]


if __name__ == "__main__":
    unittest.main()
