"""jobledger with its journal on a PostgreSQL server started by the test:
the same answers as the SQLite file, copying between journals, failures,
and a burst of concurrent writers."""

import os
import sqlite3
import subprocess
import threading
import unittest

from pgserver import PostgresServer, server_bindir
from stage import StagedTestCase, program

SPECIAL = set("\\ \t\n{}='\"")
BINDIR = server_bindir()


def escape(value):
    return "".join("\\" + c if c in SPECIAL else c for c in value)


# (job-name, job-originating-user-name, time-at-completed) of the add stream.
HOSTILE_NAMES = [
    "O'Brien \"x\" 100%_ a\\b {c} d=e", "x' OR '1'='1", "'); DROP TABLE MarkingJournal; --",
    "Иванов Иван", "ИВАНОВ", "иванов", "%", "_", "a\\b", "a\\%b", "Ünïcode ÄÖ", "",
    "tab\there", "new\nline", "$1 $$ ? :name", "Ёлка", "ёлка",
]


def add_stream():
    adds = []
    for i, name in enumerate(HOSTILE_NAMES, 1):
        adds.append("job-id=%d job-name=%s job-originating-user-name=%s time-at-completed=%d "
                    "printer-uri=ipp://p/%d" % (i, escape(name), escape(name.upper()), 1000 + i, i % 3))
    for i in range(len(HOSTILE_NAMES) + 1, 80):
        adds.append("job-id=%d job-name=report-%d.ps job-originating-user-name=User%d "
                    "time-at-completed=%d time-at-creation=%d mac-job-mac-level-name=Секретно"
                    % (i % 25, i, i % 7, 1000 + i, 900 + i))
    # Apostrophes as the print system sends them, a job without a name value,
    # an odd attribute name and a job-id that is no number.
    adds += ["job-id=90 job-name=it%27s job-printer-uri=ipp://q/x",
             "job-id=91 job-name= extra-attr=Значение",
             "job-id=abc job-name=nonumber time-at-completed=junk"]
    return adds


QUERIES = [
    "", "job-id=3", "job-id=0", "job-id=abc", "job-name=иван", "job-name=ИВАН", "job-name=ёлка",
    "job-name=%", "job-name=_", "job-name=a\\\\b", "job-name=a\\\\%b", "job-name=''",
    "job-name=it%27s", "job-name=$1", "job-name=?", "job-name=Ünï",
    "job-originating-user-name=user3", "job-originating-user-name=USER3 job-name=report-1",
    "operator=OR job-name=report-1 job-originating-user-name=иванов",
    "first-index=31", "first-index=61", "first-index=0", "first-index=-5", "first-index=1000",
    "first-index=31 job-name=report",
    "time-at-completed-range=1010-1040", "time-at-creation-range=950-960",
    "time-at-processing-range=0-0", "time-at-completed-range=1040", "time-at-completed-range=x-y",
    "job-printer-uri=ipp://p/1", "mac-job-mac-level-name=СЕКРЕТНО", "mac-job-mac-label=x",
]


@unittest.skipIf(BINDIR is None, "PostgreSQL server binaries missing "
                                 "(scripts/install-deps installs postgresql)")
class JobLedgerPostgresTest(StagedTestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = PostgresServer(BINDIR)
        cls.server.__enter__()
        cls.databases = 0

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def database(self):
        type(self).databases += 1
        return self.server.create_database("j%d" % self.databases)

    def jl(self, *args):
        r = subprocess.run([program("jobledger")] + list(args), env=self.env,
                           capture_output=True, timeout=120, cwd=self.tmp)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def psql(self, sql, uri):
        return self.server.psql(sql, uri.split("/")[3].split("?")[0])

    def assertOneWarning(self, err, start):
        """The failure is one line of its own; debug lines may precede it."""
        lines = [l for l in err.splitlines() if l.startswith(start)]
        self.assertEqual(len(lines), 1, err)

    # ------------------------------------------------------ same answers

    def test_same_answers_as_the_sqlite_file(self):
        db, uri = self.path("j.db"), self.database()
        for attributes in add_stream():
            for journal in (db, uri):
                rc, _, err = self.jl("--file", journal, "--add", attributes)
                self.assertEqual(rc, 0, (attributes, err))
        for query in QUERIES:
            self.assertEqual(self.jl("--file", uri, "--get", query)[:2],
                             self.jl("--file", db, "--get", query)[:2], query)
        # The extra JSON is kept byte for byte, the ids come in order.
        with sqlite3.connect(db) as c:
            file_rows = c.execute("SELECT ID, CAST(extra AS TEXT) FROM MarkingJournal ORDER BY ID").fetchall()
        server_ids = self.psql("SELECT ID FROM MarkingJournal ORDER BY ID", uri).split()
        self.assertEqual(server_ids, [str(i) for i, _ in file_rows])
        for i, extra in file_rows[:20] + file_rows[-3:]:
            self.assertEqual(self.psql("SELECT extra FROM MarkingJournal WHERE ID = %d" % i, uri),
                             extra + "\n")

    # ------------------------------------------------------ copy

    def test_copy_to_keeps_order_and_never_duplicates(self):
        db, uri = self.path("j.db"), self.database()
        adds = add_stream()
        for attributes in adds[:40]:
            self.assertEqual(self.jl("--file", db, "--add", attributes)[0], 0)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2], (0, "copied=40 skipped=0\n"))
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2], (0, "copied=0 skipped=40\n"))
        for attributes in adds[40:]:
            self.assertEqual(self.jl("--file", db, "--add", attributes)[0], 0)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2],
                         (0, "copied=%d skipped=40\n" % (len(adds) - 40)))
        for query in ("", "first-index=31", "first-index=61", "job-name=иван"):
            self.assertEqual(self.jl("--file", uri, "--get", query)[:2],
                             self.jl("--file", db, "--get", query)[:2], query)

        # Back into a new file, and from the file into itself.
        back = self.path("back", "j.db")
        self.assertEqual(self.jl("--file", uri, "--copy-to", back)[:2],
                         (0, "copied=%d skipped=0\n" % len(adds)))
        self.assertEqual(self.jl("--file", back, "--get", "first-index=61")[:2],
                         self.jl("--file", db, "--get", "first-index=61")[:2])
        rc, out, err = self.jl("--file", db, "--copy-to", db)
        self.assertEqual((rc, out), (1, ""))
        self.assertOneWarning(err, "source and target are the same journal")

    def test_failed_copy_leaves_target_untouched(self):
        db, uri = self.path("j.db"), self.database()
        for i in range(1, 21):
            self.assertEqual(self.jl("--file", db, "--add", "job-id=%d job-name=n%d" % (i, i))[0], 0)
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        self.psql("CREATE FUNCTION no13() RETURNS trigger AS $$ BEGIN IF NEW.job_id = 13 THEN "
                  "RAISE EXCEPTION 'no 13'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql; "
                  "CREATE TRIGGER no13 BEFORE INSERT ON MarkingJournal "
                  "FOR EACH ROW EXECUTE FUNCTION no13()", uri)
        rc, out, err = self.jl("--file", db, "--copy-to", uri)
        self.assertEqual((rc, out), (1, ""))
        self.assertOneWarning(err, "bool MarkerJournal::copyTo(MarkerJournal&) : error - ")
        self.assertEqual(self.psql("SELECT COUNT(*) FROM MarkingJournal", uri), "0\n")
        self.assertEqual(self.psql("SELECT to_regclass('journalcopies') IS NULL", uri), "t\n")

    # ------------------------------------------------------ failures

    def test_unreachable_refused_and_dropped(self):
        uri = self.database()
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        base = uri.split("?")[0]
        cases = [
            ("postgresql:///x?host=%s" % self.path("no-server"), "connection to server on socket"),
            (base + "?host=%s&user=nobody_here" % self.server.socket, 'role "nobody_here" does not exist'),
            (base + "?host=%s&password=secret" % self.server.socket, "a password does not belong"),
            ("postgresql://u:secret@/x", "a password does not belong"),
            ("postgresql:///x?host=/a;b", "';' is not allowed"),
        ]
        for address, text in cases:
            for action in (["--init"], ["--add", "job-id=1 job-name=x"], ["--get", ""]):
                rc, out, err = self.jl("--file", address, *action)
                self.assertEqual((rc, out), (1, ""), (address, action))
                self.assertOneWarning(err, "unable to open journal: ")
                self.assertIn(text, err, address)
                self.assertNotIn("unable to create database", err)

        # The server goes away in the middle of an insert.
        self.psql("CREATE FUNCTION drop13() RETURNS trigger AS $$ BEGIN IF NEW.job_id = 13 THEN "
                  "PERFORM pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$ "
                  "LANGUAGE plpgsql; CREATE TRIGGER drop13 BEFORE INSERT ON MarkingJournal "
                  "FOR EACH ROW EXECUTE FUNCTION drop13()", uri)
        rc, out, err = self.jl("--file", uri, "--add", "job-id=13 job-name=x")
        self.assertEqual((rc, out), (1, ""))
        self.assertOneWarning(err, "bool MarkerJournal::add(const QString&) : error - ")
        self.assertEqual(self.jl("--file", uri, "--add", "job-id=14 job-name=y")[0], 0)
        self.assertEqual(self.psql("SELECT job_id FROM MarkingJournal", uri), "14\n")

    # ------------------------------------------------------ concurrency

    def test_burst_of_writers_on_a_fresh_database(self):
        # No --init: the first writers race to create the table.
        uri = self.database()
        writers, rows = 16, 50
        failures = []

        def writer(w):
            for k in range(rows):
                rc, _, err = self.jl("--file", uri, "--add",
                                     "job-id=%d job-name=w%d-%d" % (w * 1000 + k, w, k))
                if rc != 0:
                    failures.append(err)

        threads = [threading.Thread(target=writer, args=(w,)) for w in range(writers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        self.assertEqual(self.psql("SELECT COUNT(*), COUNT(DISTINCT job_id), COUNT(DISTINCT ID) "
                                   "FROM MarkingJournal", uri), "800|800|800\n")


if __name__ == "__main__":
    unittest.main()
