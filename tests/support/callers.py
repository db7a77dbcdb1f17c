"""Where a print system puts a job's files: run as an unprivileged user, in
directories it does not own, on a file system with no room left."""

import os
import pwd
import subprocess
import tempfile


def nobody(testcase):
    """(uid, gid, command prefix) to run a program as nobody; skips the test
    unless the tests run as root."""
    if os.geteuid() != 0:
        testcase.skipTest("runs as nobody only when the tests run as root")
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        testcase.skipTest("no user nobody")
    return entry.pw_uid, entry.pw_gid, ["runuser", "-u", "nobody", "--"]


def small_tmpfs(testcase, size="256k", directory=None):
    """A fresh tmpfs of the given size, on directory (a new one by default:
    removed with it), unmounted at the end of the test; skips the test where
    tmpfs cannot be mounted."""
    if os.geteuid() != 0:
        testcase.skipTest("mounts a small tmpfs only when the tests run as root")
    made = directory is None
    if made:
        directory = tempfile.mkdtemp(prefix="fulldisk-")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", directory],
                       capture_output=True)
    if r.returncode != 0:
        if made:
            os.rmdir(directory)
        testcase.skipTest("mount -t tmpfs does not work here: "
                          + r.stderr.decode("utf-8", "replace").strip())
    if made:
        testcase.addCleanup(os.rmdir, directory)
    testcase.addCleanup(subprocess.run, ["umount", "-l", directory])
    return directory


def fill(directory):
    """Takes every free block of the file system holding directory."""
    fd = os.open(os.path.join(directory, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        for size in (65536, 4096, 512, 1):
            try:
                while True:
                    os.write(fd, b"\0" * size)
            except OSError:
                pass
    finally:
        os.close(fd)
