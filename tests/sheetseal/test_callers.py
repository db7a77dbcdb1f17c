"""sheetseal with its variables file where print systems put it, and with no
room left on the file system."""

import os
import re
import stat
import subprocess
import threading
import unittest

from callers import fill, nobody, small_tmpfs
from stage import SOURCE_ROOT, StagedTestCase, program

# A job name in CP1251: it must come back byte for byte.
VARIABLES = b"job-name=\xce\xf2\xf7\xe5\xf2\njob-originating-user-name=ivanova\ncopies=2\n"
JOB = os.path.join(SOURCE_ROOT, "data", "samples", "job.ps")
FORMAT = os.path.join(SOURCE_ROOT, "data", "samples", "marker.fmt")


class CallerTest(StagedTestCase):

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.output = self.path("out", "marked.ps")
        os.makedirs(os.path.dirname(self.output))

    def sheetseal(self, variables, output=None, prefix=(), input=JOB):
        return subprocess.run(list(prefix) + [program("sheetseal"), input, FORMAT, variables,
                                              output or self.output],
                              env=self.env, capture_output=True, timeout=120)

    def assert_rewritten(self, path):
        with open(path, "rb") as f:
            table = f.read()
        self.assertIn(b"\njob-name=\xce\xf2\xf7\xe5\xf2\n", table)
        self.assertIn(b"\nNUM_PAGES=3\nNUM_PAGES_CONTINUOUS=6\n", table)

    def directory(self, name, uid, mode):
        d = self.path(name)
        os.mkdir(d)
        os.chown(d, uid, 0)
        os.chmod(d, mode)
        return d

    def file(self, directory, uid, mode, name="job.vars", gid=0):
        p = os.path.join(directory, name)
        with open(p, "wb") as f:
            f.write(VARIABLES)
        os.chown(p, uid, gid)
        os.chmod(p, mode)
        return p

    def test_caller_cases_as_unprivileged_user(self):
        uid, gid, as_nobody = nobody(self)
        os.chown(os.path.dirname(self.output), uid, 0)
        own = self.directory("own", uid, 0o755)

        def spool_file():
            return self.file(self.directory("spool", 0, 0o755), uid, 0o644), True

        def sticky_root_file():
            return self.file(self.directory("sticky", 0, 0o1777), 0, 0o666), True

        def root_file_in_own_directory():
            return self.file(own, 0, 0o666, "root.vars"), True

        def own_file():
            return self.file(own, uid, 0o640, "own.vars", gid), False

        def own_file_of_another_group():
            return self.file(own, uid, 0o640, "group.vars"), True

        def hard_link():
            p = self.file(own, uid, 0o644, "linked.vars", gid)
            os.link(p, os.path.join(own, "second"))
            return p, True

        def symbolic_link():
            p = self.file(own, uid, 0o644, "target.vars", gid)
            link = os.path.join(own, "link.vars")
            os.symlink(p, link)
            return link, True

        # (case, set-up giving the path and whether it is written in place)
        cases = [("root-owned 0755 directory", spool_file),
                 ("sticky directory, root-owned 0666 file", sticky_root_file),
                 ("root-owned file, own directory", root_file_in_own_directory),
                 ("own file, own directory", own_file),
                 ("own file of a group not ours", own_file_of_another_group),
                 ("second hard link", hard_link),
                 ("symbolic link", symbolic_link)]
        for name, setup in cases:
            with self.subTest(name):
                path, in_place = setup()
                before = os.stat(path)
                r = self.sheetseal(path, prefix=as_nobody)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assert_rewritten(path)
                after = os.stat(path)
                self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                                 (before.st_uid, before.st_gid, stat.S_IMODE(before.st_mode)))
                self.assertEqual(after.st_ino == before.st_ino, in_place)
                self.assertEqual(after.st_nlink, before.st_nlink)
                leftovers = [n for n in os.listdir(os.path.dirname(path))
                             if re.search(r"\.vars\.\w{6}$", n)]
                self.assertEqual(leftovers, [])

        with self.subTest("/dev/null"):
            r = self.sheetseal("/dev/null", prefix=as_nobody)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_fifo_is_read_and_written_as_a_stream(self):
        fifo = self.path("vars.fifo")
        os.mkfifo(fifo)
        written = []

        def caller():
            with open(fifo, "wb") as f:
                f.write(VARIABLES)
            with open(fifo, "rb") as f:
                written.append(f.read())

        thread = threading.Thread(target=caller)
        thread.start()
        r = self.sheetseal(fifo)
        thread.join(30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"\nNUM_PAGES=3\nNUM_PAGES_CONTINUOUS=6\n", written[0])
        self.assertIn(b"job-name=\xce\xf2\xf7\xe5\xf2\n", written[0])

    def test_device_node_stays_a_device_when_run_as_root(self):
        if os.geteuid() != 0:
            self.skipTest("only root makes device nodes")
        node = self.path("null-device")
        try:
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except OSError as e:
            self.skipTest("no device nodes here: %s" % e)
        r = self.sheetseal(node)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(stat.S_ISCHR(os.stat(node).st_mode))

    def test_input_that_cannot_seek_fails_without_framework_noise(self):
        fifo = self.path("job.fifo")
        os.mkfifo(fifo)
        variables = self.write("job.vars", VARIABLES)

        def feed():
            with open(fifo, "wb") as f, open(JOB, "rb") as job:
                f.write(job.read())

        thread = threading.Thread(target=feed)
        thread.start()
        r = self.sheetseal(variables, input=fifo)
        thread.join(30)
        self.assertEqual(r.returncode, 1)
        errors = r.stderr.decode("utf-8", "replace")
        self.assertEqual(errors.splitlines()[-1], "Can not read input file " + fifo)
        self.assertNotIn("seek", errors)
        self.assertNotIn("position", errors)

    def test_full_disk(self):
        disk = small_tmpfs(self)

        with self.subTest("variables file"):
            path = os.path.join(disk, "job.vars")
            with open(path, "wb") as f:
                f.write(VARIABLES)
            fill(disk)
            r = self.sheetseal(path)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode().splitlines()[-1],
                             "Can not write variables file " + path)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), VARIABLES)
            self.assertEqual(sorted(os.listdir(disk)), ["filler", "job.vars"])

        with self.subTest("variables file written in place"):
            os.remove(os.path.join(disk, "filler"))
            # The new table needs a block more than the old one fills.
            table = VARIABLES + b"pad=" + b"x" * (4090 - len(VARIABLES) - 5) + b"\n"
            path = os.path.join(disk, "linked.vars")
            with open(path, "wb") as f:
                f.write(table)
            os.link(path, os.path.join(disk, "second"))
            fill(disk)
            r = self.sheetseal(path)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode().splitlines()[-1],
                             "Can not write variables file " + path)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), table)

        with self.subTest("output"):
            variables = self.write("job.vars", VARIABLES)
            output = os.path.join(disk, "marked.ps")
            os.remove(os.path.join(disk, "filler"))
            fill(disk)
            r = self.sheetseal(variables, output=output)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode().splitlines()[-1],
                             "Can not write output file " + output)


if __name__ == "__main__":
    unittest.main()
