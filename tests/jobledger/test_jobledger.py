"""jobledger as the print system runs it: command line, exit statuses,
locale, failures with their exact warnings, concurrent writers, hostile text."""

import os
import shutil
import sqlite3
import subprocess
import threading
import unittest

from sheetcodes import make_key
from stage import PROJECT_VERSION, STAGE_DIR, StagedTestCase, program

DESCRIPTION_RU = "Программа доступа к журналу маркировки"
DESCRIPTION_EN = "Marking Journal Access Application"
STAGED_TRANSLATIONS = os.path.join(STAGE_DIR, "usr", "share", "lumo", "translations")
SPECIAL = set("\\ \t\n{}='\"")


def escape(value):
    return "".join("\\" + c if c in SPECIAL else c for c in value)


def quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def parse_record(line):
    """Splits a record line at unescaped blanks and undoes the escapes."""
    fields, name, cur, escaped = {}, None, "", False
    for c in line + " ":
        if escaped:
            cur += c
            escaped = False
        elif c == "\\":
            escaped = True
        elif c == "=" and name is None:
            name, cur = cur, ""
        elif c == " ":
            fields[name] = cur
            name, cur = None, ""
        else:
            cur += c
    return fields


class JobLedgerTest(StagedTestCase):
    # Records are chained with the site key, as on a print server.
    def setUp(self):
        super().setUp()
        make_key(self.serverroot)

    def jl(self, *args, env=None, cwd=None):
        r = subprocess.run([program("jobledger")] + list(args), env=env or self.env,
                           capture_output=True, timeout=120, cwd=cwd or self.tmp)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def assertWarnings(self, stderr, *lines):
        got = [l for l in stderr.splitlines() if l in lines]
        self.assertEqual(got, list(lines), stderr)

    def rows(self, db, sql="SELECT job_id, job_name FROM MarkingJournal ORDER BY ID"):
        with sqlite3.connect(db) as c:
            return c.execute(sql).fetchall()

    # -------------------------------------------------------- command line

    def test_no_arguments_or_empty_file(self):
        for args in ([], ["--file", ""], ["--add", "job-id=1 job-name=x"]):
            rc, out, err = self.jl(*args)
            self.assertEqual((rc, out), (1, ""), args)
            self.assertWarnings(err, "missing --file option")
        self.assertEqual(os.listdir(self.tmp), ["serverroot"])

    def test_help_and_version_leave_journal_alone(self):
        rc, out, _ = self.jl("--help")
        self.assertEqual(rc, 0)
        self.assertIn(DESCRIPTION_EN, out)
        options = [l.split()[0] for l in out.splitlines() if l.startswith("  -")]
        self.assertEqual(options, ["--file", "--init", "--add", "--get", "--copy-to", "--trace", "--verify",
                                   "--report", "--heads", "--head-every", "--head-to", "-h,", "--help-all",
                                   "-v,"])
        self.assertEqual(self.jl("--version", "--file", self.path("j.db")), (0, "jobledger %s\n" % PROJECT_VERSION, ""))
        self.assertFalse(os.path.exists(self.path("j.db")))

    def test_parser_errors(self):
        for args, text in ((["--bogus"], "Unknown option 'bogus'."),
                           (["--file"], "Missing value after '--file'."),
                           (["--file", self.path("j.db"), "--get"], "Missing value after '--get'.")):
            rc, out, err = self.jl(*args)
            self.assertEqual((rc, out), (1, ""), args)
            self.assertIn(text, err)

    def test_file_alone_is_refused_and_init_creates_directories_file_and_table(self):
        db = self.path("a", "b", "c", "journal.db")
        self.assertEqual(self.jl("--file", db), (1, "", "missing action: give --init, --add, --get, "
                                                        "--copy-to, --trace, --verify or --report\n"))
        self.assertFalse(os.path.exists(self.path("a")))
        self.assertEqual(self.jl("--file", db, "--init")[:2], (0, ""))
        self.assertEqual(self.rows(db, "SELECT name FROM sqlite_master WHERE type='table' "
                                       "AND name='MarkingJournal'"), [("MarkingJournal",)])
        # A relative path works from the current directory.
        os.makedirs(self.path("cwd"))
        self.assertEqual(self.jl("--file", "rel/j.db", "--init", cwd=self.path("cwd"))[0], 0)
        self.assertTrue(os.path.isfile(self.path("cwd", "rel", "j.db")))

    def test_action_precedence(self):
        db = self.path("j.db")
        add = ["--add", "job-id=1 job-name=A"]
        self.assertEqual(self.jl("--file", db, "--init", *add)[:2], (0, ""))
        self.assertEqual(self.rows(db), [])
        self.assertEqual(self.jl("--file", db, "--get", "", *add)[:2], (0, ""))
        self.assertEqual(self.rows(db), [(1, "a")])
        self.assertEqual(self.jl("--file", db, *add, "--add", "job-id=2 job-name=B")[0], 0)
        self.assertEqual(self.rows(db), [(1, "a"), (2, "b")])
        rc, out, _ = self.jl("--file", db, "--get", "job-name=b")
        self.assertEqual((rc, out), (0, "count=1\njob-id=2 job-name=B job-printer-uri= printer-uri=\n"))

    def test_failed_actions_exit_1_with_their_warning(self):
        db = self.path("j.db")
        self.assertEqual(self.jl("--file", db, "--init")[0], 0)
        with sqlite3.connect(db) as c:
            c.execute("CREATE TRIGGER closed BEFORE INSERT ON MarkingJournal "
                      "WHEN NEW.job_id = 13 BEGIN SELECT RAISE(ABORT, 'no 13'); END")
        cases = [
            (["--add", ""], "", "empty option list"),
            (["--add", "job-id=1 JOB-NAME=x"], "",
             "missing attribute 'job-name': a record needs both 'job-id' and 'job-name'"),
            (["--add", "job-name=x"], "",
             "missing attribute 'job-id': a record needs both 'job-id' and 'job-name'"),
            (["--add", "job-id=13 job-name=x"], "",
             'bool MarkerJournal::add(const QString&) : error - "no 13 Unable to fetch row"'),
        ]
        for args, stdout, warning in cases:
            rc, out, err = self.jl("--file", db, *args)
            self.assertEqual((rc, out), (1, stdout), args)
            self.assertWarnings(err, warning)
        self.assertEqual(self.rows(db), [])

        broken = self.path("broken.db")
        with sqlite3.connect(broken) as c:
            c.execute("CREATE TABLE MarkingJournal(ID INTEGER PRIMARY KEY, job_id INTEGER)")
        rc, out, err = self.jl("--file", broken, "--get", "")
        self.assertEqual((rc, out), (1, "count=0\n"))
        self.assertWarnings(err, 'bool MarkerJournal::get(const QString&) : error - '
                                 '"no such column: extra Unable to execute statement"')
        rc, out, err = self.jl("--file", broken, "--get", "job-name=x")
        self.assertEqual((rc, out), (1, ""))
        self.assertWarnings(err, 'bool MarkerJournal::get(const QString&) : error - '
                                 '"no such column: job_name Unable to execute statement"')

    # -------------------------------------------------------- journal failures

    def test_journal_that_cannot_be_made(self):
        odd = self.path('we"ird\\dir')
        os.makedirs(odd)
        with open(os.path.join(odd, "plain"), "w") as f:
            f.write("x")
        notdb = self.write("notdb.db", "this is a text file, not a journal\n" * 10)
        os.makedirs(self.path("isdir.db"))
        # Root writes anywhere, so the unwritable directory is one no one can
        # create files in.
        if os.geteuid() == 0:
            unwritable = "/proc/jobledger-test-%d.db" % os.getpid()
        else:
            os.makedirs(self.path("ro"))
            os.chmod(self.path("ro"), 0o555)
            unwritable = self.path("ro", "j.db")
        open_failed = ('bool MarkerJournal::openDatabase() : error -  '
                       '"unable to open database file Error opening database"')
        missing = 'unable to open journal: no journal at "%s"'
        # (path, warning of the runs that make the journal, warning of a query)
        cases = [
            (os.path.join(odd, "plain", "sub", "j.db"),
             'unable to create database directory: "%s"' % quoted(os.path.join(odd, "plain", "sub")),
             missing % quoted(os.path.join(odd, "plain", "sub", "j.db"))),
            (os.path.join(odd, "plain", "j.db"),
             'unable to create database directory: "%s"' % quoted(os.path.join(odd, "plain")),
             missing % quoted(os.path.join(odd, "plain", "j.db"))),
            # One line, naming the file.
            (notdb, ['"%s" is not a journal: file is not a database Unable to execute statement' % quoted(notdb)],
             "unable to open journal: file is not a database Unable to execute statement"),
            (self.path("isdir.db"), open_failed,
             "unable to open journal: disk I/O error Error opening database"),
            (unwritable, open_failed, missing % unwritable),
        ]
        for path, warning, query_warning in cases:
            for action in (["--init"], ["--add", "job-id=1 job-name=x"]):
                rc, out, err = self.jl("--file", path, *action)
                self.assertEqual((rc, out), (1, ""), (path, action))
                if isinstance(warning, list):
                    self.assertWarnings(err, *warning)
                    self.assertNotIn("unable to create database", err)
                else:
                    self.assertWarnings(err, warning, "unable to create database")
            rc, out, err = self.jl("--file", path, "--get", "")
            self.assertEqual((rc, out, err), (1, "", query_warning + "\n"), path)
        self.assertFalse(os.path.exists(unwritable))
        with open(notdb) as f:
            self.assertEqual(f.read(), "this is a text file, not a journal\n" * 10)

    def test_query_and_copy_never_make_a_journal(self):
        # A query run as root must not leave a root-owned journal behind
        # that every later print job fails to write.
        missing = self.path("spool", "journal.db")
        empty = self.write("empty.db", "")
        for path in (missing, empty):
            for args in (["--get", ""], ["--get", "job-id=1"], ["--copy-to", self.path("t.db")]):
                rc, out, err = self.jl("--file", path, *args)
                self.assertEqual((rc, out, err), (1, "", 'unable to open journal: no journal at "%s"\n'
                                                  % path), (path, args))
        self.assertFalse(os.path.exists(self.path("spool")))
        self.assertFalse(os.path.exists(self.path("t.db")))
        self.assertEqual(os.path.getsize(empty), 0)

    # -------------------------------------------------------- locale

    def test_locale_variables_choose_the_catalogue(self):
        staged = os.path.join(STAGED_TRANSLATIONS, "jobledger_ru.qm")
        if not os.path.isfile(staged):
            self.skipTest("no compiled catalogue staged (lrelease missing)")
        cases = [
            ({"LANG": "ru_RU.UTF-8"}, "jobledger_ru.qm", True),
            ({"LC_ALL": "C", "LANG": "ru_RU.UTF-8"}, "jobledger_ru.qm", False),
            ({"LC_MESSAGES": "ru_RU", "LANG": "de_DE.UTF-8"}, "jobledger_ru.qm", True),
            ({"LANG": "de_DE.UTF-8"}, "jobledger_de_DE.qm", True),
            ({"LANG": "de_DE.UTF-8"}, "jobledger_ru.qm", False),
            ({"LC_ALL": "ru_RU.UTF-8"}, None, True),
        ]
        for i, (variables, name, russian) in enumerate(cases):
            env = dict(self.env)
            env.update({"LC_ALL": "", "LC_MESSAGES": "", "LANG": ""})
            env.update(variables)
            if name:
                directory = self.path("tr%d" % i)
                os.makedirs(directory)
                shutil.copy(staged, os.path.join(directory, name))
                env["LUMO_TRANSLATIONS_DIR"] = directory
            else:
                env["LUMO_TRANSLATIONS_DIR"] = STAGED_TRANSLATIONS
            rc, out, _ = self.jl("--help", env=env)
            self.assertEqual(rc, 0)
            self.assertIn(DESCRIPTION_RU if russian else DESCRIPTION_EN, out, (variables, name))
            if russian:
                self.assertIn("--file <path>       Путь к файлу базы данных.", out)

    # -------------------------------------------------------- concurrency

    def test_burst_of_writers_keeps_every_record(self):
        db = self.path("burst", "journal.db")
        writers, rows = 16, 50
        failures = []

        def writer(w):
            for k in range(rows):
                rc, out, err = self.jl("--file", db, "--add",
                                       "job-id=%d job-name=w%d-%d" % (w * 1000 + k, w, k))
                if rc != 0:
                    failures.append(err)

        threads = [threading.Thread(target=writer, args=(w,)) for w in range(writers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        r = subprocess.run(["sqlite3", db, "SELECT COUNT(*), COUNT(DISTINCT job_id) FROM MarkingJournal"],
                           capture_output=True, text=True, check=True)
        self.assertEqual(r.stdout.strip(), "%d|%d" % (writers * rows, writers * rows))
        # Every one of them in the chain, each after the one before.
        self.assertEqual(self.jl("--file", db, "--verify")[:2],
                         (0, "checked=800 chained=800 copied=0 sealed=0 before-chain=0 problems=0 heads=8\n"))

    # -------------------------------------------------------- hostile text

    def test_hostile_text_round_trips_and_leaves_sql_alone(self):
        db = self.path("j.db")
        values = ["O'Brien \"x\" 100%_ a\\b {c} d=e", "x' OR '1'='1", "'); DROP TABLE MarkingJournal; --",
                  "Иванов Иван Иванович", "%", "_"]
        for i, value in enumerate(values, 1):
            rc, _, err = self.jl("--file", db, "--add", "job-id=%d job-name=%s" % (i, escape(value)))
            self.assertEqual(rc, 0, err)
        for i, value in enumerate(values, 1):
            rc, out, _ = self.jl("--file", db, "--get", "job-id=%d" % i)
            lines = out.split("\n")
            self.assertEqual((rc, lines[0]), (0, "count=1"))
            self.assertEqual(parse_record(lines[1])["job-name"], value)
            rc, out, _ = self.jl("--file", db, "--get", "job-name=" + escape(value))
            self.assertEqual(rc, 0)
            self.assertIn("job-id=%d " % i, out)
        self.assertEqual(self.rows(db, "SELECT COUNT(*) FROM MarkingJournal"), [(len(values),)])
        # Percent and underscore are wildcards: "%" matches every record.
        self.assertTrue(self.jl("--file", db, "--get", "job-name=%")[1].startswith("count=6\n"))


if __name__ == "__main__":
    unittest.main()
