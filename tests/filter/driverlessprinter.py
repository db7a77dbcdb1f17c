"""A driverless printer on this machine: CUPS's own ippeveprinter, listening
on localhost and keeping every document it receives in a directory.

It announces itself through DNS-SD and will not start without it, so when
no avahi-daemon runs, one is started (and a system bus for it when there is
none); exactly what was started here is stopped again, and the files those
daemons leave behind only when they were not there before. Starting them
needs root: without it, or without the programs, the printer raises
unittest.SkipTest."""

import glob
import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

from privatecupsd import busy_ports

BUS_SOCKET = "/run/dbus/system_bus_socket"
BUS_PIDFILE = "/run/dbus/pid"
AVAHI_RUNDIR = "/run/avahi-daemon"


def bus_answers():
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(BUS_SOCKET)
            return True
        except OSError:
            return False


def stop_process(pid, timeout=10):
    """SIGTERM, then SIGKILL; returns once the process is gone."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
        try:
            os.waitpid(pid, os.WNOHANG)  # ours when we forked it ourselves
        except ChildProcessError:
            pass
        time.sleep(0.05)
    if os.path.exists("/proc/%d" % pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class DnsSd:
    """A system bus and avahi-daemon for as long as the object lives."""

    def __init__(self):
        self.started = []   # (pid, files it leaves behind that were not there)

    def start(self):
        if subprocess.run(["avahi-daemon", "--check"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return
        if os.getuid() != 0:
            raise unittest.SkipTest("no avahi-daemon runs, and only root may start one")
        for program in ("dbus-daemon", "avahi-daemon"):
            if not shutil.which(program):
                raise unittest.SkipTest(program + " is not installed")
        if not bus_answers():
            leftovers = [p for p in (BUS_PIDFILE, BUS_SOCKET) if not os.path.exists(p)]
            if len(leftovers) < 2:
                raise unittest.SkipTest("the system bus does not answer, and %s is in the way"
                                        % " and ".join(sorted({BUS_PIDFILE, BUS_SOCKET}
                                                              - set(leftovers))))
            out = subprocess.run(["dbus-daemon", "--system", "--fork", "--print-pid"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if out.returncode != 0:
                raise unittest.SkipTest("no system bus: " + out.stderr.strip())
            self.started.append((int(out.stdout.split()[0]), leftovers))
        rundir = [] if os.path.exists(AVAHI_RUNDIR) else [AVAHI_RUNDIR]
        out = subprocess.run(["avahi-daemon", "-D", "--no-drop-root", "--no-chroot"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            with open(os.path.join(AVAHI_RUNDIR, "pid")) as f:
                pid = int(f.read())
        except (OSError, ValueError):
            pid = None
        if out.returncode != 0 or pid is None:
            raise unittest.SkipTest("avahi-daemon did not start: " + out.stdout.strip())
        self.started.append((pid, rundir))

    def stop(self):
        while self.started:
            pid, leftovers = self.started.pop()
            stop_process(pid)
            for path in leftovers:
                if os.path.isdir(path):
                    shutil.rmtree(path, ignore_errors=True)
                elif os.path.lexists(path):
                    os.remove(path)


class DriverlessPrinter:
    """ippeveprinter saving what it receives to directory; start() and
    stop(), the latter safe on every path. formats: the document formats it
    says it takes."""

    def __init__(self, directory, formats=("application/pdf", "image/pwg-raster", "image/urf"),
                 name="Simulated Printer"):
        self.directory = directory
        self.formats = formats
        self.name = name
        self.process = None
        self.port = None

    @property
    def uri(self):
        return "ipp://127.0.0.1:%d/ipp/print" % self.port

    def start(self):
        if not shutil.which("ippeveprinter"):
            raise unittest.SkipTest("ippeveprinter is not installed")
        os.makedirs(self.directory, exist_ok=True)
        for _ in range(10):
            self.port = sorted(set(range(20000, 32000)) - busy_ports())[
                int.from_bytes(os.urandom(2), "big") % 1000]
            # localhost: a listener for either loopback address, which it insists on.
            self.process = subprocess.Popen(
                ["ippeveprinter", "-p", str(self.port), "-n", "localhost", "-d", self.directory,
                 "-k", "-2", "-f", ",".join(self.formats), self.name],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", self.port)) == 0:
                        return
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("ippeveprinter did not start")

    def stop(self):
        if self.process:
            stop_process(self.process.pid)
            self.process.wait()
            self.process = None

    def jobs(self):
        """{job-name: {attribute: value}} of every job the printer took,
        as it took them (name, copies, sides)."""
        test = os.path.join(self.directory, "..", "get-jobs.test")
        with open(test, "w") as f:
            f.write("{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n"
                    " ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR keyword which-jobs all\n"
                    " ATTR keyword requested-attributes job-id,job-name,copies,sides\n"
                    " STATUS successful-ok\n}\n")
        out = subprocess.run(["ipptool", "-tv", self.uri, test], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True).stdout
        records, job = [], None
        for line in out.split("status-code", 1)[-1].splitlines():
            name, sep, value = line.strip().partition(" = ")
            name = name.split(" (")[0]
            if not sep or name not in ("job-id", "job-name", "copies", "sides"):
                continue
            # A job's attributes come together; a name seen again starts the next.
            if job is None or name in job:
                job = {}
                records.append(job)
            job[name] = value
        jobs = {job.get("job-name"): job for job in records}
        return jobs

    def received(self, title):
        """The bytes of the document a job of this title (letters and
        digits) brought it: its file is NUMBER-title.EXTENSION, lower case."""
        found = [p for p in glob.glob(os.path.join(self.directory, "*-*.*"))
                 if os.path.basename(p).split("-", 1)[1].rsplit(".", 1)[0] == title.lower()]
        if len(found) != 1:
            raise AssertionError("%s: %d documents received" % (title, len(found)))
        with open(found[0], "rb") as f:
            return f.read()
