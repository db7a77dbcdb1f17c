"""Sheet codes as an auditor finds them: a real multi-page job marked with
the code as text and as a QR code, each page rendered, scanned with zbarimg,
checked with the key and traced to the job's record; the stamp's code; and
the runs that must refuse."""

import os
import re
import unittest

from jobs import groff_job
from sheetcodes import decode, identity, make_key, scan_pages
from stage import StagedTestCase, pdf_of, pdf_page_count, pdf_page_text

UUID = "urn:uuid:6c1b2a4e-93f1-3d2b-5a7e-0f44c1d2e3a9"
FORMAT = ("any:normal:8::code:top-left:{SHEET_CODE}\n"
          "any:code:72::code:bottom-right:{SHEET_CODE}\n"
          "any:bold:12::label:top-center:SECRET\n")
STAMP = ("kolvane:normal:8::code:bottom-left:{SHEET_CODE}\n"
         "kolvane:code:90::code:{100;200}:{SHEET_CODE}\n")
TOKEN = re.compile(r"\b[A-Z2-7]{30,}\b")


# Black lines a module apart under every page: no scanner reads a code
# through them unless the code's own white square hides them.
STRIPES = (b"gsave 0 setgray 1.2 setlinewidth 0 3 842 { 0 exch moveto 600 0 rlineto } for "
           b"stroke grestore")


class SheetCodes(StagedTestCase):
    def setUp(self):
        super().setUp()
        self.key = make_key(self.serverroot)
        self.format = self.write("marker.fmt", FORMAT)
        self.vars = self.write("job.vars",
                               "job-id=42\njob-uuid=%s\nPRINTER=office\nCURRENT_COPY=2\n"
                               "copies=2\njob-name=report\n" % UUID)

    def record_job(self):
        """The job's record, as the filter adds it; returns its line."""
        journal = self.path("journal.db")
        r = self.run_program("jobledger", "--file", journal, "--add",
                             "job-id=42 job-uuid=%s PRINTER=office job-name=report NUM_PAGES=3"
                             % UUID)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = self.run_program("jobledger", "--file", journal, "--get", "job-id=42")
        return journal, lines.stdout.decode().splitlines()[1]

    def trace(self, journal, token):
        r = self.run_program("jobledger", "--file", journal, "--trace", token)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def mark(self, job, *options):
        out = self.path("marked.ps")
        r = self.run_program("sheetseal", *options, job, self.format, self.vars, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def text_tokens(self, postscript):
        pdf = pdf_of(postscript, self.path("marked.pdf"))
        return [TOKEN.findall(pdf_page_text(pdf, n))
                for n in range(1, pdf_page_count(pdf) + 1)]

    def test_each_page_scans_to_its_own_signed_code(self):
        # (what, job, sheetseal options, resolution, noise, output pages per job page)
        cases = [
            ("plain, 300 dpi", "plain", [], 300, 0, 1),
            ("plain, 150 dpi with noise", "plain", [], 150, 0.15, 1),
            ("two-sided, 150 dpi with noise", "plain", ["--duplex"], 150, 0.15, 2),
            ("striped pages, 150 dpi", "striped", [], 150, 0, 1),
        ]
        journal, record = self.record_job()
        jobs = {"plain": groff_job(self.path("plain.ps"), 3),
                "striped": groff_job(self.path("striped.ps"), 2, STRIPES)}
        for what, job, options, resolution, noise, per_page in cases:
            with self.subTest(what):
                marked = self.mark(jobs[job], *options)
                texts = self.text_tokens(marked)
                codes = scan_pages(marked, self.tmp, resolution, noise)
                self.assertEqual(len(codes), len(texts))
                pages = len(codes) // per_page
                for page in range(1, pages + 1):
                    # Two-sided: the page of marks after each page holds them.
                    index = page * per_page - 1
                    self.assertEqual(codes[index], texts[index], "page %d" % page)
                    self.assertEqual(len(codes[index]), 1, "page %d" % page)
                    sheet = decode(codes[index][0], self.key)
                    self.assertEqual(sheet, {"version": 1, "job-id": 42, "document": 0,
                                             "copy": 2, "page": page,
                                             "identity": identity(UUID)})
                    self.assertEqual(self.trace(journal, codes[index][0]),
                                     [record, "copy=2 page=%d" % page])
                    if per_page == 2:
                        self.assertEqual(codes[index - 1], [], "page %d" % page)

    def test_pages_of_a_job_without_page_comments_share_page_0(self):
        job = self.write("pageless.ps", "%!PS\n" + "".join(
            "/Times-Roman findfont 12 scalefont setfont 72 600 moveto (sheet %d) show showpage\n"
            % n for n in (1, 2)))
        codes = scan_pages(self.mark(job), self.tmp, 150)
        self.assertEqual(len(codes), 2)
        self.assertEqual(codes[0], codes[1])
        self.assertEqual((decode(codes[0][0], self.key) or {}).get("page"), 0)

    def test_stamp_carries_the_code_of_copy_0_page_0(self):
        self.format = self.write("marker.fmt", FORMAT + STAMP)
        marked = self.mark(groff_job(self.path("plain.ps"), 2))
        standalone = self.path("stamp.ps")
        r = self.run_program("kolvane", self.format, self.vars, standalone, 2)
        self.assertEqual(r.returncode, 0, r.stderr)
        embedded = self.path("embedded.ps")
        r = self.run_program("kolvane", "--embed", marked, self.format, self.vars, embedded, 2)
        self.assertEqual(r.returncode, 0, r.stderr)
        stamp_codes = scan_pages(standalone, self.tmp, 150)
        self.assertEqual(stamp_codes, self.text_tokens(standalone))
        self.assertEqual(len(stamp_codes[0]), 1)
        sheet = decode(stamp_codes[0][0], self.key)
        self.assertEqual((sheet["copy"], sheet["page"], sheet["identity"]), (0, 0, identity(UUID)))
        # The job's last page keeps its own code; the stamp after it is the same stamp.
        last, stamp = scan_pages(embedded, self.tmp, 150)
        self.assertEqual(decode(last[0], self.key)["page"], 2)
        self.assertEqual(stamp, stamp_codes[0])

    def test_runs_that_must_refuse(self):
        key = os.path.join(self.serverroot, "sheetseal.key")
        job = groff_job(self.path("plain.ps"), 1)
        # (what, key bytes or None, format, variables, exit status, error line)
        cases = [
            ("no key", None, FORMAT, "", 1,
             "Can not read the site key %s: No such file or directory" % key),
            ("a key of 31 bytes", b"k" * 31, FORMAT, "", 1,
             "The site key %s holds 31 bytes instead of 32" % key),
            ("no key, no code", None, "any:normal:8::x:top-left:Label\n", "", 0, ""),
            ("a text too long for a code", b"k" * 32, "any:code:72::x:top-left:{job-name}\n",
             "job-name=" + "x" * 3000 + "\n", 1,
             "Marker text of 3000 bytes is too long for a code"),
        ]
        for what, key_bytes, format, variables, status, error in cases:
            with self.subTest(what):
                if os.path.exists(key):
                    os.remove(key)
                if key_bytes is not None:
                    make_key(self.serverroot, key_bytes)
                self.write("marker.fmt", format)
                self.write("job.vars", "job-id=42\n" + variables)
                for name, args in (("sheetseal", [job, self.format, self.vars,
                                                  self.path("out.ps")]),
                                   ("kolvane", [self.format, self.vars, self.path("out.ps"), 1])):
                    if name == "kolvane":
                        self.write("marker.fmt", format.replace("any:", "kolvane:"))
                    if os.path.exists(self.path("out.ps")):
                        os.remove(self.path("out.ps"))
                    r = self.run_program(name, *args)
                    self.assertEqual((r.returncode, r.stderr.decode()),
                                     (status, error + "\n" if error else ""), name)
                    if status and name == "kolvane":
                        # No stamp that could be printed without its code.
                        self.assertEqual(os.path.getsize(self.path("out.ps")), 0)

    def test_a_code_the_job_brings_is_not_printed(self):
        # Expanded when the format loads, and when the page is drawn.
        self.write("marker.fmt", "any:normal:8::x:top-left:[SHEET_CODE]FORGED\n"
                                 "any:normal:8::x:bottom-left:{SHEET_CODE}\n")
        self.write("job.vars", "job-id=42\nSHEET_CODE=FORGEDFORGEDFORGEDFORGEDFORGEDFORGED\n")
        pdf = pdf_of(self.mark(groff_job(self.path("plain.ps"), 1)), self.path("marked.pdf"))
        text = pdf_page_text(pdf, 1)
        self.assertEqual(text.count("FORGED"), 1)
        tokens = TOKEN.findall(text)
        self.assertEqual(len(tokens), 1)
        self.assertEqual(decode(tokens[0], self.key)["page"], 1)


if __name__ == "__main__":
    unittest.main()
