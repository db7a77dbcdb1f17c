"""Hostile input to the installed jobledger: huge attribute and query
strings, control characters and SQL in values. The journal stays intact and
every answer is a count line and records, or a warning and status 1."""

import sqlite3
import unittest

from hostile import HostileTestCase

# Linux takes at most 128 KiB in one argument; a bigger query can only
# arrive as several.
MAX_ARGUMENT = 128 * 1024 - 1


class JobledgerHostileTest(HostileTestCase):

    def setUp(self):
        super().setUp()
        self.db = self.path("journal", "marks.db")
        for i in range(1, 4):
            run = self.measured("jobledger", "--file", self.db, "--add",
                                "job-id={0} job-name=job{0} job-originating-user-name=anna"
                                .format(i))
            self.assertEqual(run.returncode, 0, run.err())
        self.before = self.dump()

    def dump(self):
        with sqlite3.connect("file:{}?mode=ro".format(self.db), uri=True) as c:
            self.assertEqual(c.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            return c.execute("SELECT * FROM MarkingJournal ORDER BY ID").fetchall()

    def get(self, *args):
        run = self.measured("jobledger", "--file", self.db, *args)
        self.assert_bounded(run)
        self.assertEqual(self.dump(), self.before)
        return run

    def test_query_of_1_mb(self):
        # Many conditions in one argument of the largest size, after eight
        # more (the parser keeps the last): over 1 MB of command line.
        filler = "job-name=x " * ((MAX_ARGUMENT - 100) // 11)
        query = (filler + "operator=OR job-originating-user-name=anna")[:MAX_ARGUMENT]
        args = []
        for _ in range(8):
            args += ["--get", "job-name=" + "%" * (MAX_ARGUMENT - 9)]
        args += ["--get", query]
        self.assertGreater(sum(map(len, args)), 1 << 20)
        run = self.get(*args)
        self.assertEqual(run.returncode, 0, run.err())
        lines = run.stdout.decode().splitlines()
        self.assertEqual(lines[0], "count=3")
        self.assertEqual(len(lines), 4)

    def test_huge_like_pattern_fails_cleanly(self):
        # Longer than both back ends match: refused with one line and status
        # 1, and nothing half printed.
        run = self.get("--get", "job-name=" + "_" * (MAX_ARGUMENT - 9))
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertIn("query value too long: job-name holds more than 4096 bytes", run.err())

    def test_attribute_string_of_many_huge_values(self):
        values = {"job-name": "n" * MAX_ARGUMENT, "mac-inv-num": "'; DROP TABLE x; --"}
        attributes = "job-id=9 job-name={} mac-inv-num=\"{}\" note=\"a\rb\"".format(
            values["job-name"][:MAX_ARGUMENT - 200], values["mac-inv-num"])
        run = self.measured("jobledger", "--file", self.db, "--add", attributes)
        self.assertEqual(run.returncode, 0, run.err())
        self.assert_bounded(run)
        self.before = self.dump()
        self.assertEqual(len(self.before), 4)
        run = self.get("--get", "job-id=9")
        self.assertEqual(run.returncode, 0, run.err())
        self.assertEqual(run.stdout.decode().splitlines()[0], "count=1")
        self.assertIn(b"mac-inv-num=\\';\\ DROP\\ TABLE\\ x;\\ --", run.stdout)

    def test_queries_with_sql_and_control_characters(self):
        for query in ["job-name=\"x' OR '1'='1\"", "job-id=1;DELETE FROM MarkingJournal",
                      "job-name=\"a\rb\nc\"", "first-index=-2147483648",
                      "first-index=99999999999999999999", "time-at-creation-range=1-2-3",
                      "time-at-completed-range=-9223372036854775808-9223372036854775807",
                      "\\", "'", "\"", "{", "=", "==="]:
            with self.subTest(query=query):
                run = self.get("--get", query)
                self.assertEqual(run.returncode, 0, run.err())
                self.assertTrue(run.stdout.startswith(b"count="), run.stdout)


if __name__ == "__main__":
    unittest.main()
