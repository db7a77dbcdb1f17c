"""A group of the tests' own in the place of the suite's group sheetseal,
which the tests never make: made under a name of this process's, removed
when the process ends, and a group left by a process that was killed is
removed by the next one."""

import atexit
import grp
import os
import subprocess
import time

PREFIX = "sstest-"
_made = []


def _run(*command):
    # useradd and groupadd take a lock that a neighbour may hold a moment.
    for _ in range(50):
        r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode == 0 or "lock" not in r.stdout:
            return r
        time.sleep(0.1)
    return r


def _remove(name):
    _run("groupdel", name)


def _sweep():
    for entry in grp.getgrall():
        if entry.gr_name.startswith(PREFIX):
            pid = entry.gr_name[len(PREFIX):]
            if pid.isdigit() and not os.path.exists("/proc/" + pid):
                _remove(entry.gr_name)


def suite_group():
    """The gid of this process's group, made on the first call; None when
    the tests do not run as root."""
    if os.geteuid() != 0:
        return None
    name = PREFIX + str(os.getpid())
    if not _made:
        _sweep()
        try:
            grp.getgrnam(name)
        except KeyError:
            r = _run("groupadd", "--system", name)
            if r.returncode != 0:
                raise RuntimeError("groupadd %s: %s" % (name, r.stdout))
            atexit.register(_remove, name)
        _made.append(name)
    return grp.getgrnam(name).gr_gid
