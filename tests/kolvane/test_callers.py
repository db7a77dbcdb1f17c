"""kolvane with its variables file where print systems put it (it only reads
it), and with no room left for the output."""

import os
import stat
import subprocess
import threading
import unittest

from callers import fill, nobody, small_tmpfs
from kolvanetest import KolvaneCase
from stage import program

# A job name in CP1251; kolvane must leave the file as it is.
VARIABLES = b"job-name=\xce\xf2\xf7\xe5\xf2\nPRINT_USER_NAME=anna\n"


class CallerTest(KolvaneCase):

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)

    def run_kolvane(self, variables, output, prefix=()):
        return subprocess.run(list(prefix) + [program("kolvane"), self.fmt, variables, output, "1"],
                              env=self.env, capture_output=True, timeout=120)

    def test_caller_cases_as_unprivileged_user(self):
        uid, gid, as_nobody = nobody(self)
        for name in ("spool", "own"):
            os.mkdir(self.path(name))
        os.chmod(self.path("spool"), 0o755)
        os.chown(self.path("own"), uid, gid)
        os.chmod(self.fmt, 0o644)

        def spool_file():
            p = self.write("spool/job.vars", VARIABLES)
            os.chmod(p, 0o644)
            return p

        def sticky_root_file():
            os.mkdir(self.path("sticky"))
            os.chmod(self.path("sticky"), 0o1777)
            p = self.write("sticky/job.vars", VARIABLES)
            os.chmod(p, 0o666)
            return p

        def hard_link():
            p = self.write("own/linked.vars", VARIABLES)
            os.chmod(p, 0o644)
            os.link(p, self.path("own", "second"))
            return p

        def symbolic_link():
            p = self.write("own/target.vars", VARIABLES)
            os.chmod(p, 0o644)
            os.symlink(p, self.path("own", "link.vars"))
            return self.path("own", "link.vars")

        cases = [("root-owned 0755 directory", spool_file),
                 ("sticky directory, root-owned 0666 file", sticky_root_file),
                 ("second hard link", hard_link),
                 ("symbolic link", symbolic_link),
                 ("/dev/null", lambda: "/dev/null")]
        output = self.path("own", "stamp.ps")
        for name, setup in cases:
            with self.subTest(name):
                path = setup()
                before = os.stat(path)
                r = self.run_kolvane(path, output, prefix=as_nobody)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertGreater(os.path.getsize(output), 0)
                after = os.stat(path)
                self.assertEqual((after.st_ino, after.st_uid, after.st_mode, after.st_nlink),
                                 (before.st_ino, before.st_uid, before.st_mode, before.st_nlink))
                if stat.S_ISREG(after.st_mode):
                    self.assertEqual(self.read(path, binary=True), VARIABLES)

    def test_fifo(self):
        fifo = self.path("vars.fifo")
        os.mkfifo(fifo)

        def caller():
            with open(fifo, "wb") as f:
                f.write(VARIABLES)

        thread = threading.Thread(target=caller)
        thread.start()
        r = self.run_kolvane(fifo, self.out)
        thread.join(30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"anna", self.read(self.out, binary=True))

    def test_full_disk(self):
        disk = small_tmpfs(self)
        output = os.path.join(disk, "stamp.ps")
        fill(disk)
        r = self.run_kolvane(self.vars, output)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines()[-1], "Can not write output file " + output)


if __name__ == "__main__":
    unittest.main()
