"""jobledger where its output or its journal has nowhere to go: a full
device, a closed standard output, a full file system; and an administrator
querying as root the journal the print jobs write as another user."""

import hashlib
import os
import subprocess
import unittest

from callers import fill, nobody, small_tmpfs
from sheetcodes import make_key
from stage import StagedTestCase, program

UNWRITABLE = "unable to write to standard output"


class CallerTest(StagedTestCase):
    # Records are chained with the site key, as on a print server.
    def setUp(self):
        super().setUp()
        make_key(self.serverroot)


    def jl(self, *args, stdout=subprocess.PIPE):
        return subprocess.run([program("jobledger")] + list(args), env=self.env,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=120, cwd=self.tmp)

    def digest(self, path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_standard_output_that_takes_nothing(self):
        db = self.path("j.db")
        for i in range(3):
            self.assertEqual(self.jl("--file", db, "--add", "job-id=%d job-name=j%d" % (i, i))
                             .returncode, 0)
        before = self.digest(db)
        get = [program("jobledger"), "--file", db, "--get", ""]
        with open("/dev/full", "wb") as full:
            cases = [("full device", lambda: self.jl(*get[1:], stdout=full)),
                     ("closed", lambda: subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh"] + get,
                                                       env=self.env, capture_output=True,
                                                       timeout=120))]
            for name, run in cases:
                with self.subTest(name):
                    r = run()
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr.decode().splitlines().count(UNWRITABLE), 1)
                    self.assertEqual(self.digest(db), before)

    def test_root_query_leaves_the_print_jobs_journal_to_them(self):
        uid, gid, as_nobody = nobody(self)
        os.chmod(self.tmp, 0o755)
        spool = self.path("spool")
        os.mkdir(spool)
        os.chown(spool, uid, gid)
        db = os.path.join(spool, "journal.db")
        r = self.jl("--file", db, "--get", "")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertEqual(os.listdir(spool), [])
        add = subprocess.run(as_nobody + [program("jobledger"), "--file", db, "--add", "job-id=1 job-name=a"],
                             env=self.env, capture_output=True, timeout=120)
        self.assertEqual(add.returncode, 0, add.stderr)
        self.assertEqual(os.stat(db).st_uid, uid)
        r = self.jl("--file", db, "--get", "")
        self.assertEqual((r.returncode, r.stdout.splitlines()[0]), (0, b"count=1"), r.stderr)
        self.assertEqual({os.stat(os.path.join(spool, f)).st_uid for f in os.listdir(spool)}, {uid})

    def test_full_disk(self):
        disk = small_tmpfs(self, "1m")
        db = os.path.join(disk, "j.db")
        self.assertEqual(self.jl("--file", db, "--init").returncode, 0)
        fill(disk)
        record = "job-id=7 job-name=" + "x" * 65536
        r = self.jl("--file", db, "--add", record)
        self.assertEqual(r.returncode, 1, r.stderr)
        os.remove(os.path.join(disk, "filler"))
        r = self.jl("--file", db, "--get", "")
        self.assertEqual((r.returncode, r.stdout), (0, b"count=0\n"), r.stderr)


if __name__ == "__main__":
    unittest.main()
