"""jobledger with its journal on a PostgreSQL server started by the test:
the same answers as the SQLite file, copying between journals by their
identities, schemas, encodings, locks and dropped connections, addresses,
failures, a burst of concurrent writers, and the print filter's row."""

import os
import signal
import socket
import sqlite3
import subprocess
import threading
import time
import unittest

from pgserver import CuttingProxy, PostgresServer, server_bindir
from sheetcodes import make_key
from stage import STAGE_DIR, StagedTestCase, program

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


def sqlite3_journal_table():
    """The file journal's table as every version has made it."""
    return ("CREATE TABLE MarkingJournal(ID INTEGER PRIMARY KEY AUTOINCREMENT, time_at_completed INTEGER, "
            "time_at_creation INTEGER, time_at_processing INTEGER, job_id INTEGER, job_name TEXT, "
            "job_printer_uri TEXT, mac_distribution TEXT, mac_inv_num TEXT, mac_job_mac_label TEXT, "
            "mac_job_user_name TEXT, mac_owner_phone TEXT, mac_workplace_id TEXT, "
            "mac_job_mac_level_name TEXT, mac_job_mac_level_reason TEXT, mac_job_user_full_name TEXT, "
            "mac_job_originating_user_full_name TEXT, job_originating_user_name TEXT, extra BLOB)")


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
    # Paging through a range keeps the range and the other conditions.
    "time-at-completed-range=1010-1075 first-index=31",
    "first-index=2 time-at-creation-range=950-960",
    "first-index=11 time-at-completed-range=1000-1100 job-name=report",
    "first-index=3 time-at-creation-range=940-990 operator=OR job-name=иван",
    # Long patterns: the longest both match, and one byte more on both.
    "job-name=" + "%" * 4096, "job-name=" + "_" * 4096, "job-name=" + "x" * 4097,
    "job-name=" + "ж" * 2049, "job-name=" + "x" * 60000, "unknown-key=1",
]


@unittest.skipIf(BINDIR is None, "PostgreSQL server binaries missing "
                                 "(scripts/install-deps installs postgresql)")
class JobLedgerPostgresTest(StagedTestCase):
    # Records are chained with the site key, as on a print server.
    def setUp(self):
        super().setUp()
        make_key(self.serverroot)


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

    def jl(self, *args, quiet=False):
        """(status, stdout, stderr); quiet drops the trace lines, so that
        stderr holds the warnings alone."""
        env = dict(self.env, QT_LOGGING_RULES="*.debug=false") if quiet else self.env
        r = subprocess.run([program("jobledger")] + list(args), env=env,
                           capture_output=True, timeout=120, cwd=self.tmp)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def psql(self, sql, uri):
        return self.server.psql(sql, uri.split("/")[3].split("?")[0])

    def assertOneWarning(self, err, start):
        """The failure is one line of its own; debug lines may precede it."""
        lines = [l for l in err.splitlines() if l.startswith(start)]
        self.assertEqual(len(lines), 1, err)

    def fill_file(self, db, first, count):
        """count records with job ids from first on, added by jobledger."""
        for i in range(first, first + count):
            rc, _, err = self.jl("--file", db, "--add", "job-id=%d job-name=n%d" % (i, i))
            self.assertEqual(rc, 0, err)

    def job_ids(self, uri):
        return [int(i) for i in self.psql("SELECT job_id FROM MarkingJournal ORDER BY ID", uri).split()]

    # ------------------------------------------------------ same answers

    def test_same_answers_as_the_sqlite_file(self):
        db, uri = self.path("j.db"), self.database()
        for attributes in add_stream():
            for journal in (db, uri):
                rc, _, err = self.jl("--file", journal, "--add", attributes)
                self.assertEqual(rc, 0, (attributes, err))
        for query in QUERIES:
            self.assertEqual(self.jl("--file", uri, "--get", query, quiet=True),
                             self.jl("--file", db, "--get", query, quiet=True), query[:40])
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

    def test_copies_remember_sources_by_identity(self):
        db, uri = self.path("j.db"), self.database()
        self.fill_file(db, 1, 3)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2], (0, "copied=3 skipped=0\n"))

        # Rotation: the file moves away, a new one starts at the same path
        # and reuses ids 1 to 3; none of its records is taken for a copy.
        os.rename(db, self.path("old.db"))
        self.fill_file(db, 4, 4)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2], (0, "copied=4 skipped=0\n"))
        self.assertEqual(self.jl("--file", self.path("old.db"), "--copy-to", uri)[:2],
                         (0, "copied=0 skipped=3\n"))

        # Other spellings of the same file: a hard link, a symbolic link, a
        # relative path.
        os.link(db, self.path("hard.db"))
        os.symlink(db, self.path("soft.db"))
        for spelling in (self.path("hard.db"), self.path("soft.db"), "./j.db"):
            self.assertEqual(self.jl("--file", spelling, "--copy-to", uri)[:2],
                             (0, "copied=0 skipped=4\n"), spelling)
        # The print server renamed, where the test may rename one.
        rename = ["unshare", "--uts", "sh", "-c", 'hostname renamed-print-server && exec "$@"', "sh"]
        if subprocess.run(rename + ["true"], capture_output=True).returncode == 0:
            renamed = subprocess.run(rename + [program("jobledger"), "--file", db, "--copy-to", uri],
                                     env=self.env, capture_output=True, timeout=120, cwd=self.tmp)
            self.assertEqual((renamed.returncode, renamed.stdout), (0, b"copied=0 skipped=4\n"),
                             renamed.stderr)
        self.assertEqual(self.job_ids(uri), [1, 2, 3, 4, 5, 6, 7])

        # The server back to a file, then again with the address spelt
        # otherwise: another scheme, parameters reordered, one more.
        back = self.path("back.db")
        self.assertEqual(self.jl("--file", uri, "--copy-to", back)[:2], (0, "copied=7 skipped=0\n"))
        path, query = uri.split("?")
        params = query.split("&")
        respelt = [path.replace("postgresql://", "postgres://") + "?" + "&".join(reversed(params)),
                   uri + "&application_name=audit", uri + "&schema=public"]
        for address in respelt:
            self.assertEqual(self.jl("--file", address, "--copy-to", back)[:2],
                             (0, "copied=0 skipped=7\n"), address)
            # A journal copied into itself, however it is reached.
            for source, target in ((address, uri), (uri, address)):
                rc, out, err = self.jl("--file", source, "--copy-to", target, quiet=True)
                self.assertEqual((rc, out, err), (1, "", "source and target are the same journal\n"))
        self.assertEqual(self.job_ids(uri), [1, 2, 3, 4, 5, 6, 7])

        # What the target remembers is identities, never an address or a path.
        identities = {self.psql("SELECT identity FROM JournalIdentity", uri).strip()}
        for journal in (db, self.path("old.db")):
            with sqlite3.connect(journal) as c:
                identities |= {c.execute("SELECT identity FROM JournalIdentity").fetchone()[0]}
        self.assertEqual(len(identities), 3)
        self.assertEqual(set(self.psql("SELECT DISTINCT source FROM JournalCopies", uri).split()),
                         identities - {self.psql("SELECT identity FROM JournalIdentity", uri).strip()})

    def test_journal_of_an_earlier_version_keeps_its_copies(self):
        # A file made before journals had identities, already copied to the
        # server then, when the target remembered it by host and path.
        db, uri = self.path("j.db"), self.database()
        with sqlite3.connect(db) as c:
            c.execute(sqlite3_journal_table())
            for i in range(1, 6):
                c.execute("INSERT INTO MarkingJournal(job_id, extra) VALUES(?, ?)",
                          (i, '{"job-id": "%d"}' % i))
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        former = "%s:%s" % (socket.gethostname(), os.path.realpath(db))
        self.psql("CREATE TABLE JournalCopies(source TEXT NOT NULL, source_id BIGINT NOT NULL, "
                  "PRIMARY KEY(source, source_id)); INSERT INTO JournalCopies VALUES "
                  "('%s', 1), ('%s', 2), ('%s', 3); INSERT INTO MarkingJournal(job_id) VALUES (1), (2), (3)"
                  % (former, former, former), uri)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2], (0, "copied=2 skipped=3\n"))
        self.assertEqual(self.job_ids(uri), [1, 2, 3, 4, 5])
        with sqlite3.connect(db) as c:
            self.assertEqual(c.execute("SELECT older_journal FROM JournalIdentity").fetchall(), [(1,)])
        self.assertEqual(self.psql("SELECT COUNT(*) FROM JournalCopies WHERE source = '%s'" % former, uri),
                         "0\n")
        # A journal made now at the same path is a new one: nothing of its is
        # taken for copied, though the target once knew that path.
        self.psql("INSERT INTO JournalCopies VALUES ('%s', 1)" % former, uri)
        os.remove(db)
        self.fill_file(db, 11, 2)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2], (0, "copied=2 skipped=0\n"))

    def test_copy_reads_the_live_source_a_range_at_a_time(self):
        db, uri = self.path("j.db"), self.database()
        rows = 3000
        self.assertEqual(self.jl("--file", db, "--init")[0], 0)
        with sqlite3.connect(db) as c:
            c.executemany("INSERT INTO MarkingJournal(job_id, job_name, extra) VALUES(?, ?, ?)",
                          [(i, "n%d" % i, '{"job-id": "%d"}' % i) for i in range(1, rows + 1)])
        # Each record takes the target a while, so the copy lasts seconds.
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        self.psql("CREATE FUNCTION slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(0.002); "
                  "RETURN NEW; END $$ LANGUAGE plpgsql; CREATE TRIGGER slow BEFORE INSERT ON "
                  "MarkingJournal FOR EACH ROW EXECUTE FUNCTION slow()", uri)

        def start_copy():
            return subprocess.Popen([program("jobledger"), "--file", db, "--copy-to", uri],
                                    env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=self.tmp)

        # Print jobs add to the source while the copy runs, and are done
        # before it is.
        copy = start_copy()
        time.sleep(1)
        for i in range(3):
            rc, _, err = self.jl("--file", db, "--add", "job-id=%d job-name=live" % (rows + 1 + i))
            self.assertEqual(rc, 0, err)
            self.assertIsNone(copy.poll(), "the add waited for the whole copy")
        out, err = copy.communicate(timeout=120)
        self.assertEqual((copy.returncode, out), (0, b"copied=%d skipped=0\n" % (rows + 3)), err)

        # Interrupted at any point and run again: every record exactly once.
        self.psql("TRUNCATE MarkingJournal; DROP TABLE JournalCopies", uri)
        copy = start_copy()
        time.sleep(1.5)
        copy.send_signal(signal.SIGKILL)
        copy.communicate(timeout=60)
        self.psql("DROP TRIGGER slow ON MarkingJournal", uri)
        self.assertEqual(self.jl("--file", db, "--copy-to", uri)[:2],
                         (0, "copied=%d skipped=0\n" % (rows + 3)))
        self.assertEqual(self.psql("SELECT COUNT(*), COUNT(DISTINCT job_id) FROM MarkingJournal", uri),
                         "%d|%d\n" % (rows + 3, rows + 3))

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

    def test_one_schema_for_every_role(self):
        uri = self.database()
        database = uri.split("/")[3].split("?")[0]
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        # A role owning a schema of its own name, which comes first in its
        # search path, and one with nothing but USAGE on its own schema. The
        # second has no rights on the heads: its records are chained all the
        # same (no head is due).
        owner, user = database + "_owner", database + "_user"
        self.psql('CREATE ROLE "{0}" LOGIN; CREATE SCHEMA "{0}" AUTHORIZATION "{0}"; '
                  'CREATE ROLE "{1}" LOGIN; CREATE SCHEMA "{1}"; GRANT USAGE ON SCHEMA "{1}" TO "{1}"; '
                  'GRANT INSERT, SELECT ON MarkingJournal, JournalChain TO "{0}", "{1}"; '
                  'GRANT SELECT ON JournalIdentity TO "{0}", "{1}"; '
                  'GRANT INSERT, SELECT ON JournalHeads TO "{0}"'.format(owner, user), uri)
        for role in (owner, user):
            address = uri.replace("user=" + self.server.user, "user=" + role)
            rc, _, err = self.jl("--file", address, "--add", "job-id=1 job-name=%s" % role, quiet=True)
            self.assertEqual((rc, err), (0, ""), role)
        # Without its rights on the chain a role still records the job, and
        # says the record is not in the chain.
        self.psql('REVOKE ALL ON JournalChain FROM "{0}"'.format(user), uri)
        address = uri.replace("user=" + self.server.user, "user=" + user)
        rc, _, err = self.jl("--file", address, "--add", "job-id=1 job-name=unchained", quiet=True)
        self.assertEqual(rc, 0)
        self.assertRegex(err, r"^record 3 is not in the chain: .*permission denied.*\n$")
        self.assertEqual(self.psql("SELECT job_name FROM public.MarkingJournal ORDER BY ID", uri).split(),
                         [owner, user, "unchained"])
        self.assertEqual(self.psql("SELECT COUNT(*) FROM pg_tables WHERE tablename = 'markingjournal'", uri),
                         "1\n")

        # An address may name another schema; everything of the journal is there.
        self.psql("CREATE SCHEMA marks", uri)
        marks = uri + "&schema=marks"
        self.assertEqual(self.jl("--file", marks, "--add", "job-id=2 job-name=m")[0], 0)
        self.assertEqual(self.jl("--file", marks, "--get", "")[1].splitlines()[0], "count=1")
        self.assertEqual(self.jl("--file", marks, "--copy-to", uri)[:2], (0, "copied=1 skipped=0\n"))
        self.assertEqual(self.psql("SELECT schemaname || '.' || tablename FROM pg_tables WHERE schemaname "
                                   "IN ('public', 'marks') ORDER BY 1", uri).split(),
                         ["marks.journalchain", "marks.journalheads", "marks.journalidentity",
                          "marks.markingjournal", "public.journalchain", "public.journalcopies",
                          "public.journalheads", "public.journalidentity", "public.markingjournal"])
        rc, out, err = self.jl("--file", uri + "&schema=none", "--get", "", quiet=True)
        self.assertEqual((rc, out), (1, ""))
        self.assertRegex(err, r'^unable to open journal: no journal in this database '
                              r'\(table "none"\.markingjournal\)\n$')

    def test_database_that_is_not_utf8_is_refused(self):
        for encoding in ("SQL_ASCII", "LATIN1"):
            name = "enc_" + encoding.lower()
            self.server.psql("CREATE DATABASE %s ENCODING '%s' LC_COLLATE 'C' LC_CTYPE 'C' "
                             "TEMPLATE template0" % (name, encoding))
            uri = self.server.uri(name)
            for action in (["--init"], ["--add", "job-id=1 job-name=Иванов"], ["--get", ""]):
                rc, out, err = self.jl("--file", uri, *action, quiet=True)
                self.assertEqual((rc, out, err), (1, "", "unable to open journal: the database's encoding "
                                                  "is %s; the journal needs UTF8\n" % encoding), action)
            self.assertEqual(self.psql("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'", uri),
                             "0\n")

    def test_statements_give_up_on_a_locked_table(self):
        uri = self.database()
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        database = uri.split("/")[3].split("?")[0]
        holder = subprocess.Popen(
            [os.path.join(BINDIR, "psql"), "-X", "-q", "-h", self.server.socket, "-U", self.server.user,
             "-d", database, "-c", "SET application_name = 'holder'; BEGIN; "
             "LOCK TABLE MarkingJournal IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60)"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while self.psql("SELECT COUNT(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' "
                            "AND relation = 'markingjournal'::regclass", uri) != "1\n":
                time.sleep(0.05)
            # The 30 s of every address, made short here by the address's own.
            short = uri + "&options=-c%20lock_timeout%3D1s"
            for action, warning in ((["--add", "job-id=1 job-name=x"], "bool MarkerJournal::add(const QString&)"),
                                    (["--get", ""], "bool MarkerJournal::get(const QString&)")):
                rc, out, err = self.jl("--file", short, *action, quiet=True)
                self.assertEqual((rc, out), (1, ""), action)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(warning + " : error - "), err)
                self.assertIn("lock timeout", err)
        finally:
            self.psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE application_name = 'holder'", uri)
            holder.wait(60)
        self.assertEqual(self.jl("--file", uri, "--add", "job-id=2 job-name=y")[0], 0)

        # Every address gets the file's 30 s: the server's own view of the
        # session that adds, read by a trigger into the record.
        self.psql("CREATE FUNCTION bound() RETURNS trigger AS $$ BEGIN "
                  "NEW.job_name := current_setting('lock_timeout'); RETURN NEW; END $$ LANGUAGE plpgsql; "
                  "CREATE TRIGGER bound BEFORE INSERT ON MarkingJournal FOR EACH ROW EXECUTE FUNCTION bound()",
                  uri)
        self.assertEqual(self.jl("--file", uri, "--add", "job-id=3 job-name=z")[0], 0)
        self.assertEqual(self.psql("SELECT job_name FROM MarkingJournal WHERE job_id = 3", uri), "30s\n")

    def test_connection_dropped_at_any_step_is_one_line(self):
        uri = self.database()
        database = uri.split("/")[3].split("?")[0]
        self.assertEqual(self.jl("--file", uri, "--init")[0], 0)
        actions = [["--init"], ["--add", "job-id=1 job-name=x"], ["--get", ""],
                   ["--copy-to", self.path("copy.db")]]
        opening_cuts = 0
        for action in actions:
            for cut in range(0, 60):
                with CuttingProxy(self.server, cut) as proxy:
                    rc, out, err = self.jl("--file", proxy.uri(database), *action, quiet=True)
                if rc == 0:
                    self.assertEqual(err, "", (action, cut))
                    break
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, (action, cut, err))
                if lines[0].startswith("unable to open journal: "):
                    opening_cuts += 1
                    self.assertRegex(lines[0], r"^unable to open journal: \S", (action, cut))
            else:
                self.fail("%s never got through" % action)
            self.assertGreater(cut, 3, action)
        self.assertGreater(opening_cuts, 12)

    def test_addresses_that_look_like_servers_are_servers(self):
        uri = self.database()
        _, query = uri.split("?")
        for address in ("POSTGRESQL:///x?" + query, "postgresql:/x?" + query, " " + uri, "Postgres:x",
                        uri + "&sslpassword=secret", uri.replace(":///", "://u:secret@/")):
            for action in (["--init"], ["--add", "job-id=1 job-name=x"], ["--get", ""]):
                rc, out, err = self.jl("--file", address, *action, quiet=True)
                self.assertEqual((rc, out), (1, ""), (address, action))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("unable to open journal: "), err)
        self.assertEqual(os.listdir(self.tmp), ["serverroot"])
        self.assertEqual(self.psql("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'", uri), "0\n")

    # ------------------------------------------------------ concurrency

    def test_filter_records_into_a_server_journal(self):
        # The print filter writes its row from its own process, through the
        # same library: the server's driver and client library loaded there.
        uri = self.database()
        self.write(os.path.join("serverroot", "sheetseal-filter.conf"), "Journal=%s\n" % uri)
        job = ("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
               "/Times-Roman findfont 12 scalefont setfont 72 700 moveto (sheet) show\n"
               "showpage\n%%Trailer\n%%EOF\n").encode()
        env = dict(self.env, PRINTER="office", TMPDIR=self.tmp)
        run = subprocess.run([os.path.join(STAGE_DIR, "usr", "lib", "cups", "filter",
                                           "sheetseal-filter"),
                              "7", "ivanova", "O'Brien %27", "1", "num_pages=0"],
                             input=job, env=env, capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        rc, out, _ = self.jl("--file", uri, "--get", "job-name=O%27Brien", quiet=True)
        self.assertEqual(rc, 0)
        self.assertEqual(out.splitlines()[0], "count=1")
        self.assertIn(" job-name=O\\'Brien\\ %27 ", out)
        self.assertIn(" NUM_PAGES=1 ", out)
        self.assertNotIn("num_pages", out)
        # Chained in the filter's process as jobledger chains its own.
        self.assertEqual(self.jl("--file", uri, "--verify")[:2],
                         (0, "checked=1 chained=1 copied=0 sealed=0 before-chain=0 problems=0 heads=0\n"))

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
        # Every one of them in the chain, each after the one before.
        self.assertEqual(self.jl("--file", uri, "--verify")[:2],
                         (0, "checked=800 chained=800 copied=0 sealed=0 before-chain=0 problems=0 heads=8\n"))


if __name__ == "__main__":
    unittest.main()
