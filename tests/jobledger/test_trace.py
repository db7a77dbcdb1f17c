"""jobledger --trace: a sheet code checked with the site key, then its job's
record, copy and page, and what the journal cannot confirm. Tokens are made
here from the layout with Python's hmac, independently of the suite."""

import os
import subprocess
import unittest

from sheetcodes import encode, identity, make_key
from stage import StagedTestCase, program

UUID = "urn:uuid:6c1b2a4e-93f1-3d2b-5a7e-0f44c1d2e3a9"
OTHER_UUID = "urn:uuid:0b6d1f43-2a11-4c4e-9a4e-5d3a8b2c7e10"
RECORDS = [
    # The job of the sheets, and a job of the same id from another server.
    "job-id=42 job-name=report job-uuid=%s document-number=1 NUM_PAGES=3 PRINTER=office" % UUID,
    "job-id=42 job-name=elsewhere job-uuid=%s document-number=1 NUM_PAGES=9" % OTHER_UUID,
    # A job without a uuid, of two documents.
    "job-id=7 job-name=first PRINTER=office time-at-creation=1700000000 document-number=1 NUM_PAGES=1",
    "job-id=7 job-name=second PRINTER=office time-at-creation=1700000000 document-number=2 NUM_PAGES=2",
]


class Trace(StagedTestCase):
    def setUp(self):
        super().setUp()
        self.key = make_key(self.serverroot)
        self.journal = self.path("journal.db")
        for record in RECORDS:
            r = self.run_program("jobledger", "--file", self.journal, "--add", record)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.env["QT_LOGGING_RULES"] = "*.debug=false"
        self.lines = {}
        for record in RECORDS:
            name = record.split("job-name=")[1].split()[0]
            out = self.run_program("jobledger", "--file", self.journal, "--get",
                                   "job-name=" + name).stdout.decode().splitlines()
            self.lines[name] = out[1]

    def trace(self, token, journal=None):
        r = self.run_program("jobledger", "--file", journal or self.journal, "--trace", token)
        return r.returncode, r.stdout.decode().splitlines(), r.stderr.decode()

    def test_traces(self):
        job = identity(UUID)
        printer = identity(printer="office", created=1700000000)
        no_record = "no record of job 42 in %s" % self.journal
        # (what, job id, document, copy, page, identity, lines after the records, records)
        cases = [
            ("a page", 42, 1, 2, 3, job, ["copy=2 page=3"], ["report"]),
            ("beyond the recorded pages", 42, 1, 1, 4, job,
             ["copy=1 page=4", "page 4 is beyond the 3 pages the journal records for the job"],
             ["report"]),
            ("the stamp", 42, 1, 0, 0, job,
             ["copy=0 page=0", "the sheet is the job's registration stamp"], ["report"]),
            ("a page without a number", 42, 1, 1, 0, job,
             ["copy=1 page=0", "the sheet is a page of a job whose pages have no numbers"],
             ["report"]),
            ("a job the journal lacks", 42, 1, 1, 1, identity(UUID.replace("6c1b", "6c1c")),
             ["copy=1 page=1", no_record], []),
            ("the second document", 7, 2, 1, 2, printer, ["copy=1 page=2"], ["second"]),
            ("another printer", 7, 2, 1, 2, identity(printer="hall", created=1700000000),
             ["copy=1 page=2", "no record of job 7 in %s" % self.journal], []),
        ]
        for what, job_id, document, copy, page, ident, after, records in cases:
            with self.subTest(what):
                token = encode(self.key, job_id, copy, page, ident, document)
                expected = (0, [self.lines[name] for name in records] + after, "")
                self.assertEqual(self.trace(token), expected)
                # As a person types it from the sheet.
                self.assertEqual(self.trace(" %s\n" % token.lower()), expected)

    def test_codes_that_do_not_verify(self):
        token = encode(self.key, 42, 2, 3, identity(UUID), 1)
        altered = token[:10] + ("A" if token[10] != "A" else "B") + token[11:]
        cases = [
            ("one character changed", altered),
            ("another key", encode(os.urandom(32), 42, 2, 3, identity(UUID), 1)),
            ("cut short", token[:-1]),
            ("not a code", "hello"),
            ("empty", ""),
        ]
        for what, text in cases:
            with self.subTest(what):
                self.assertEqual(self.trace(text), (1, [], "sheet code does not verify\n"))
                # Before any journal is opened: nothing to find for it anyway.
                self.assertEqual(self.trace(text, self.path("none.db")),
                                 (1, [], "sheet code does not verify\n"))
        self.assertFalse(os.path.exists(self.path("none.db")))

    def test_without_the_site_key(self):
        key = os.path.join(self.serverroot, "sheetseal.key")
        os.remove(key)
        self.assertEqual(self.trace(encode(self.key, 42, 2, 3, identity(UUID), 1)),
                         (1, [], "Can not read the site key %s: No such file or directory\n"
                          % key))


if __name__ == "__main__":
    unittest.main()
