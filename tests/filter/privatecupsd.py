"""A cupsd of the test's own on 127.0.0.1: configuration, spool, cache,
state, logs and filters all under one temporary directory, so the machine's
CUPS is never read or touched. Its filters and backends are the machine's
with the test's own in place of those of the same name, so that a machine
with the suite installed still runs the staged filter and guard."""

import grp
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

from suitegroup import suite_group

CUPS_LIB = "/usr/lib/cups"
CUPS_DATA = "/usr/share/cups"


SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


def class_work_directory(case, prefix):
    """A temporary directory for a test class that a private cupsd's users
    can traverse, removed when the class is done."""
    work = tempfile.mkdtemp(prefix=prefix)
    case.addClassCleanup(shutil.rmtree, work, True)
    os.chmod(work, 0o755)
    return work


def busy_ports():
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    ports.add(int(line.split()[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


def merge_tree(target, *sources):
    """A directory of symbolic links to the entries of the sources; a
    directory present in several sources is merged one level deeper."""
    os.makedirs(target, exist_ok=True)
    entries = {}
    for source in sources:
        for name in sorted(os.listdir(source)):
            entries.setdefault(name, []).append(os.path.join(source, name))
    for name, paths in entries.items():
        dirs = [p for p in paths if os.path.isdir(p)]
        if len(paths) > 1 and len(dirs) == len(paths):
            merge_tree(os.path.join(target, name), *dirs)
        else:
            os.symlink(paths[-1], os.path.join(target, name))


class PrivateCupsd:
    """Start with start(), stop with stop(); stop() is safe on every path."""

    @classmethod
    def with_staged_filter(cls, stage_dir, backends=None, **kwargs):
        """One that offers the staged sheetseal-filter over the staged data,
        and the staged guard backend with the package's mode and a site key,
        so that sheetseal-enable-queue works as on a server."""
        cups_lib = os.path.join(stage_dir, "usr", "lib", "cups")
        return cls(filters={"sheetseal-filter": os.path.join(cups_lib, "filter", "sheetseal-filter")},
                   suite_filters={"sheetseal-filter"},
                   datadirs=[os.path.join(stage_dir, "usr", "share", "cups")],
                   env={"LUMO_TRANSLATIONS_DIR": "/nonexistent"},
                   backends=dict({"sheetseal": (os.path.join(cups_lib, "backend", "sheetseal"),
                                                0o700)}, **(backends or {})),
                   site_key=True, **kwargs)

    @classmethod
    def started_for(cls, test_class, stage_dir, backends=None, **kwargs):
        """One with_staged_filter() started for a test class, stopped with the
        class on every path (a start that fails included)."""
        cupsd = cls.with_staged_filter(stage_dir, backends=backends, **kwargs)
        test_class.addClassCleanup(cupsd.stop)
        cupsd.start()
        return cupsd

    def __init__(self, filters, datadirs=(), env=None, backends=None, site_key=False,
                 log_level="debug", cups_lib=CUPS_LIB, suite_filters=None, writes_at_once=True):
        self.filters = dict(filters)   # name -> path of a filter to offer
        # names of the filters installed as the package installs them:
        # set-group-ID to the suite's group (the tests' own), which owns the
        # site key; as root only
        self.suite_filters = set(suite_filters or ())
        self.group = None
        # scheme -> path of a backend to offer, or (path, mode): 0755 runs as
        # lp, 0700 as root
        self.backends = dict(backends or {})
        self.site_key = site_key       # a sheetseal.key in the server root
        self.datadirs = list(datadirs)  # merged over /usr/share/cups
        self.env = dict(env or {})     # SetEnv for every filter
        self.log_level = log_level     # a bench logs less than a test
        # printers.conf and the jobs' files written at every change, for the
        # tests that read what a queue keeps; a bench writes them as a
        # server does (every page a job's last filter counts is a change)
        self.writes_at_once = writes_at_once
        self.cups_lib = cups_lib       # the machine's CUPS programs
        self.root = None
        self.process = None
        self.port = None

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def lp_directory(self, name):
        """A directory under the root that the filters, running as lp, may write."""
        path = self.path(name)
        os.makedirs(path)
        if os.getuid() == 0:
            lp = pwd.getpwnam("lp")
            os.chown(path, lp.pw_uid, lp.pw_gid)
        return path

    def _layout(self):
        os.umask(0o022)
        self.root = tempfile.mkdtemp(prefix="cupsd-")
        os.chmod(self.root, 0o755)
        for d in ("etc/ppd", "etc/ssl", "spool/tmp", "cache", "state", "log", "bin/filter",
                  "bin/backend", "out", "client"):
            os.makedirs(self.path(d))
        for d in ("daemon", "driver", "notifier"):
            os.symlink(os.path.join(self.cups_lib, d), self.path("bin", d))
        for d, ours in (("filter", self.filters), ("backend", self.backends)):
            for name in os.listdir(os.path.join(self.cups_lib, d)):
                if name not in ours:
                    os.symlink(os.path.join(self.cups_lib, d, name), self.path("bin", d, name))
        self.group = suite_group() if self.suite_filters else None
        for name, target in self.filters.items():
            if self.group is not None and name in self.suite_filters:
                target = self._suite_filter(name, target)
            os.symlink(target, self.path("bin/filter", name))
        for name, source in self.backends.items():
            # A copy, root's like the directory.
            source, mode = source if isinstance(source, tuple) else (source, 0o755)
            shutil.copyfile(source, self.path("bin/backend", name))
            os.chmod(self.path("bin/backend", name), mode)
        merge_tree(self.path("share/cups"), CUPS_DATA, *self.datadirs)
        # The journal's heads never reach the machine's own system log.
        with open(self.path("etc", "jobledger.conf"), "w") as f:
            f.write("HeadTo=none\n")
        if self.site_key:
            with open(self.path("etc", "sheetseal.key"), "wb") as f:
                f.write(os.urandom(32))
            os.chmod(self.path("etc", "sheetseal.key"), 0o640)
        if os.getuid() == 0:
            lp = pwd.getpwnam("lp")
            # The file:// device and the filters run as lp.
            os.chown(self.path("out"), lp.pw_uid, lp.pw_gid)
            if self.site_key:
                # The package's key: root's, readable by the suite's group,
                # not by lp.
                os.chown(self.path("etc", "sheetseal.key"), 0,
                         lp.pw_gid if self.group is None else self.group)
            user = "User lp\nGroup lp\nSystemGroup root\n"
        else:
            user = "SystemGroup %s\n" % grp.getgrgid(os.getgid()).gr_name
        # cupsd clears the environment: a sanitizer build's filters get the
        # same sanitizer options as the programs the tests run themselves.
        env = {name: os.environ[name] for name in SANITIZER_OPTIONS if name in os.environ}
        if "ASAN_OPTIONS" in env:
            # Leaks inside libcups are suppressed by its function names,
            # which only the slow unwinder finds (libcups keeps no frame
            # pointers).
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        env.update(self.env)
        setenv = "".join("SetEnv %s %s\n" % item for item in env.items())
        with open(self.path("etc/cups-files.conf"), "w") as f:
            f.write(
                "ServerRoot {r}/etc\nServerBin {r}/bin\nDataDir {r}/share/cups\n"
                "RequestRoot {r}/spool\nTempDir {r}/spool/tmp\nCacheDir {r}/cache\n"
                "StateDir {r}/state\nServerKeychain {r}/etc/ssl\nCreateSelfSignedCerts no\n"
                "AccessLog {r}/log/access_log\nErrorLog {r}/log/error_log\n"
                "PageLog {r}/log/page_log\nPrintcap {r}/state/printcap\nFileDevice Yes\n"
                "FatalErrors all -browse\n{user}{setenv}".format(r=self.root, user=user, setenv=setenv))

    def _suite_filter(self, name, target):
        """A copy of the staged filter, set-group-ID, in a tree of its own."""
        filters = self.path("suite", "usr", "lib", "cups", "filter")
        os.makedirs(filters, exist_ok=True)
        copy = os.path.join(filters, name)
        shutil.copyfile(target, copy)
        os.chown(copy, 0, self.group)
        os.chmod(copy, 0o2755)
        return copy

    def _write_cupsd_conf(self):
        with open(self.path("etc/cupsd.conf"), "w") as f:
            f.write(
                "Listen 127.0.0.1:%d\nBrowsing No\nBrowseLocalProtocols none\n"
                "DefaultShared No\nWebInterface No\nLogLevel %s\nMaxJobTime 120\n"
                "%s"
                "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
                % (self.port, self.log_level,
                   "DirtyCleanInterval 0\n" if self.writes_at_once else ""))

    def error_log(self):
        try:
            with open(self.path("log/error_log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def start(self):
        self._layout()
        for _ in range(10):
            candidates = set(range(20000, 32000)) - busy_ports()
            self.port = random.choice(sorted(candidates))
            self._write_cupsd_conf()
            try:
                os.remove(self.path("log/error_log"))
            except OSError:
                pass
            self.process = subprocess.Popen(
                ["/usr/sbin/cupsd", "-f", "-c", self.path("etc/cupsd.conf"),
                 "-s", self.path("etc/cups-files.conf")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                log = self.error_log()
                if "Listening to 127.0.0.1:%d on fd" % self.port in log:
                    return
                if "Unable to open listen socket" in log or self.process.poll() is not None:
                    break
                time.sleep(0.05)
            self._kill()
        raise RuntimeError("private cupsd did not start:\n" + self.error_log()[-3000:])

    def _kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def stop(self):
        self._kill()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    @property
    def server(self):
        return "127.0.0.1:%d" % self.port

    def client_env(self):
        """The environment of a client of this daemon, as on the print
        server: its server root is the daemon's own (the site key, and no
        client.conf or lpoptions), its home an empty directory, so nothing
        of the machine or of the user reaches it, nor a CUPS_* or default
        printer variable of the caller."""
        env = {name: value for name, value in os.environ.items()
               if not name.startswith("CUPS_") and name not in ("LPDEST", "PRINTER")}
        env.update(CUPS_SERVER=self.server, CUPS_SERVERROOT=self.path("etc"),
                   HOME=self.path("client"))
        return env

    def run(self, *command, check=True, user=None):
        """A CUPS client command against this daemon."""
        argv = [command[0], "-h", self.server] + list(command[1:])
        if user:
            argv[3:3] = ["-U", user]
        return subprocess.run(argv, env=self.client_env(), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def queue_options(self, queue):
        """The options the daemon keeps for a queue in its printers.conf."""
        try:
            with open(self.path("etc", "printers.conf")) as f:
                text = f.read()
        except FileNotFoundError:
            return {}
        block = re.search(r"^<(?:Default)?Printer %s>\n(.*?)^</(?:Default)?Printer>" % re.escape(queue),
                          text, re.M | re.S)
        return dict(re.findall(r"^Option (\S+) (.*)$", block.group(1), re.M)) if block else {}

    def job_attributes(self, queue, job_id):
        test = self.path("get-job.test")
        if not os.path.exists(test):
            with open(test, "w") as f:
                f.write(
                    "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n"
                    " ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR integer job-id $job\n"
                    " ATTR name requesting-user-name root\n STATUS successful-ok\n"
                    " DISPLAY job-state\n DISPLAY job-printer-state-message\n"
                    " DISPLAY job-state-reasons\n}\n")
        out = subprocess.run(
            ["ipptool", "-tv", "-d", "job=%d" % job_id,
             "ipp://%s/printers/%s" % (self.server, queue), test],
            env=self.client_env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True).stdout
        attributes = {}
        for line in out.splitlines():
            name, sep, value = line.strip().partition(" = ")
            if sep:
                # ipptool escapes quotes and backslashes in text values.
                attributes[name.split(" (")[0]] = re.sub(r"\\(.)", r"\1", value)
        return attributes

    def wait_for_job(self, queue, job_id, timeout=30):
        """The job's end state and its attributes."""
        deadline = time.monotonic() + timeout
        while True:
            attributes = self.job_attributes(queue, job_id)
            if attributes.get("job-state") in ("completed", "canceled", "aborted",
                                               "processing-stopped"):
                return attributes
            if time.monotonic() > deadline:
                raise AssertionError("job %d still %s" % (job_id, attributes))
            time.sleep(0.1)
