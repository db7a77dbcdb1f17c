"""Through a real cupsd: a queue enabled by sheetseal-enable-queue prints
only what sheetseal-filter marked. Its device is wrapped by the guard
backend; a job marked in either mode prints; raw jobs, a raw document
among marked ones and a marked job's bytes replayed raw are refused, and
nothing reaches the device, nor does a raw job with proofs signed by the
key (the scheduler says it is raw); a wrapped backend that needs root
still runs as root; no process of lp reads the key; enabling lowers the
queue's time limit, --undo restores the queue, its time limit too, and an
enabling that fails changes nothing."""

import grp
import hashlib
import hmac
import os
import pwd
import re
import stat
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filter"))
import capturebackend  # noqa: E402
from jobs import groff_job  # noqa: E402
from printed import FIXTURE, marks_shown, sheet_bitmaps  # noqa: E402
from privatecupsd import PrivateCupsd, busy_ports  # noqa: E402
from stage import BUILD_DIR, STAGE_DIR, program  # noqa: E402

PPD = os.path.join(FIXTURE, "postscript.ppd")
MARKED = b"%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\n"
OPERATION = """{
 OPERATION %s
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR name requesting-user-name root
%s STATUS successful-ok
}
"""


def send_document(file, format, last):
    return OPERATION % ("Send-Document", " ATTR integer job-id $job-id\n"
                        " ATTR mimeMediaType document-format %s\n"
                        " ATTR boolean last-document %s\n FILE %s\n" % (format, last, file))


# A job of two documents through IPP, the second of the given format.
TWO_DOCUMENTS = (OPERATION % ("Create-Job", " DISPLAY job-id\n")
                 + send_document("$first", "application/postscript", "false")
                 + send_document("$second", "$format", "true"))


class Guard(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="guard-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        os.chmod(cls.work, 0o755)
        # The capture backend twice: as CUPS runs a backend as lp, and as root.
        cls.cupsd = PrivateCupsd.started_for(cls, STAGE_DIR, backends={
            "capture": capturebackend.__file__,
            "rootcapture": (capturebackend.__file__, 0o700)})
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        cls.write_site("")
        cls.job = groff_job(os.path.join(cls.work, "report.ps"), 2)
        cls.two_documents = os.path.join(cls.work, "two-documents.test")
        with open(cls.two_documents, "w") as f:
            f.write(TWO_DOCUMENTS)
        for queue, scheme in (("office", "capture"), ("vault", "rootcapture")):
            cls.add_queue(queue, scheme)
            cls.enable(queue)

    @classmethod
    def write_site(cls, extra):
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n%s" % (cls.journal, extra))

    @classmethod
    def add_queue(cls, queue, scheme="capture"):
        captures = cls.cupsd.lp_directory(os.path.join("out", queue))
        cls.cupsd.run("lpadmin", "-p", queue, "-E", "-v", "%s:%s" % (scheme, captures),
                      "-P", PPD)
        return captures

    @classmethod
    def enable(cls, *arguments, check=True):
        return subprocess.run([program("sheetseal-enable-queue"), *arguments],
                              env=cls.cupsd.client_env(), check=check, capture_output=True,
                              text=True)

    def device(self, queue):
        out = self.cupsd.run("lpstat", "-v", queue).stdout
        return re.search(r"device for \S+: (\S+)", out).group(1)

    def ppd(self, queue):
        with open(self.cupsd.path("etc", "ppd", queue + ".ppd"), "rb") as f:
            return f.read()

    def captures(self, queue, job_id):
        return capturebackend.captures(self.cupsd.path("out", queue), job_id)

    def submit(self, queue, *arguments):
        out = self.cupsd.run("lp", "-d", queue, *arguments).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        return job_id, self.cupsd.wait_for_job(queue, job_id)

    def submit_two_documents(self, queue, second, format):
        out = subprocess.run(
            ["ipptool", "-tv", "-d", "first=" + self.job, "-d", "second=" + second,
             "-d", "format=" + format, "ipp://%s/printers/%s" % (self.cupsd.server, queue),
             self.two_documents],
            env=self.cupsd.client_env(), capture_output=True, text=True).stdout
        job_id = int(re.search(r"job-id \(integer\) = (\d+)", out).group(1))
        return job_id, self.cupsd.wait_for_job(queue, job_id)

    def assertPrinted(self, queue, job_id, state, runs_as, header=MARKED):
        self.assertEqual(state["job-state"], "completed",
                         "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
        (data, description), = self.captures(queue, job_id)
        self.assertTrue(data.startswith(header), data[:200])
        # The wrapped backend sees its own URI, never the guard's.
        self.assertEqual(description["environment"]["DEVICE_URI"],
                         "%s:%s" % ("rootcapture" if queue == "vault" else "capture",
                                    self.cupsd.path("out", queue)))
        if os.getuid() == 0:
            self.assertEqual(description["uid"], runs_as)
        # The job holds every copy: the printer is asked for one.
        self.assertEqual(description["argv"][3], "1")
        return data

    def test_enabled_queue_prints_marked_jobs_through_its_own_backend(self):
        self.assertEqual(self.device("office"),
                         "sheetseal:capture:" + self.cupsd.path("out", "office"))
        ppd, device = self.ppd("office"), self.device("office")
        again = self.enable("office")
        self.assertEqual(again.stdout, "Queue office already uses sheetseal-filter\n")
        self.assertEqual((self.ppd("office"), self.device("office")), (ppd, device))

        lp = pwd.getpwnam("lp").pw_uid
        # The same mark on every sheet, which the job leaves blank there.
        seal = os.path.join(self.work, "seal.fmt")
        with open(seal, "w") as f:
            f.write("any:bold:28::seal:bottom-center:SEALED SHEET\n")
        # (what, site file, queue, how it is sent, the user CUPS runs the backend as)
        cases = [
            ("one document", "", "office", lambda q: self.submit(q, self.job), lp),
            ("two documents", "", "office",
             lambda q: self.submit_two_documents(q, self.job, "application/postscript"), lp),
            ("a backend that needs root", "", "vault", lambda q: self.submit(q, self.job), 0),
            ("two copies", "", "office", lambda q: self.submit(q, "-n", "2", self.job), lp),
            ("render marking", "MarkerFormat=%s\nMarking=render\n" % seal, "office",
             lambda q: self.submit(q, self.job), lp),
        ]
        self.addCleanup(self.write_site, "")
        for what, site, queue, send, runs_as in cases:
            with self.subTest(what):
                self.write_site(site)
                job_id, state = send(queue)
                if not site:
                    data = self.assertPrinted(queue, job_id, state, runs_as)
                    self.assertEqual(data.count(MARKED), 2 if what == "two documents" else 1)
                    continue
                # Ghostscript's program of the marked sheets, none of the job's own.
                data = self.assertPrinted(queue, job_id, state, runs_as, b"%!PS-Adobe-3.0\n")
                self.assertNotIn(MARKED, data)
                first, second = sheet_bitmaps(data, self.work)
                self.assertTrue(marks_shown(second, first))

    def test_unmarked_jobs_are_refused_and_nothing_is_written(self):
        job_id, state = self.submit("office", self.job)
        (marked, _), = self.captures("office", job_id)
        replay = os.path.join(self.work, "replay.prn")
        with open(replay, "wb") as f:
            f.write(marked)
        raw = "is a raw job, which a marked queue never prints"
        # (what, site file, how it is sent, the reason)
        cases = [
            ("-o raw", "", lambda: self.submit("office", "-o", "raw", self.job), raw),
            ("document-format raw", "", lambda: self.submit(
                "office", "-o", "document-format=application/vnd.cups-raw", self.job), raw),
            ("-o raw, render mode", "Marking=render\n",
             lambda: self.submit("office", "-o", "raw", self.job), raw),
            ("document-format raw, render mode", "Marking=render\n", lambda: self.submit(
                "office", "-o", "document-format=application/vnd.cups-raw", self.job), raw),
            ("a marked job's bytes replayed raw", "",
             lambda: self.submit("office", "-o", "raw", replay), raw),
            ("a raw document after a marked one", "", lambda: self.submit_two_documents(
                "office", replay, "application/vnd.cups-raw"),
             "has 2 documents, and sheetseal-filter marked 1 of them"),
        ]
        self.addCleanup(self.write_site, "")
        for what, site, send, reason in cases:
            with self.subTest(what):
                self.write_site(site)
                job_id, state = send()
                self.assertNotEqual(state["job-state"], "completed")
                self.assertEqual(state["job-state"], "canceled")
                self.assertIn(reason, state.get("job-printer-state-message", ""))
                self.assertEqual(self.captures("office", job_id), [])
        # The queue goes on printing.
        self.write_site("")
        job_id, state = self.submit("office", self.job)
        self.assertPrinted("office", job_id, state, pwd.getpwnam("lp").pw_uid)

    def test_undo_restores_the_queue(self):
        captures = self.add_queue("returned")
        ppd, device = self.ppd("returned"), self.device("returned")
        self.enable("returned")
        self.assertNotEqual((self.ppd("returned"), self.device("returned")), (ppd, device))
        undone = self.enable("--undo", "returned")
        self.assertEqual(undone.stdout, "Queue returned no longer marks its jobs; its device is "
                                        "capture:%s\n" % captures)
        self.assertEqual((self.ppd("returned"), self.device("returned")), (ppd, device))
        self.assertEqual(self.enable("--undo", "returned").stdout,
                         "Queue returned does not use sheetseal-filter\n")
        # A plain queue again: a raw job goes to the device as it is.
        job_id, state = self.submit("returned", "-o", "raw", self.job)
        self.assertEqual(state["job-state"], "completed")
        with open(self.job, "rb") as f:
            self.assertEqual([data for data, _ in self.captures("returned", job_id)], [f.read()])

    def cancel_after(self, queue):
        """The queue's job-cancel-after-default as the server shows it."""
        test = os.path.join(self.work, "cancel-after.test")
        with open(test, "w") as f:
            f.write(OPERATION % ("Get-Printer-Attributes",
                                 " ATTR keyword requested-attributes job-cancel-after-default\n"
                                 " DISPLAY job-cancel-after-default\n"))
        out = subprocess.run(["ipptool", "-tv", "ipp://%s/printers/%s" % (self.cupsd.server, queue),
                              test], env=self.cupsd.client_env(), capture_output=True, text=True)
        return int(re.search(r"job-cancel-after-default \(integer\) = (\d+)", out.stdout).group(1))

    def own_time(self, queue, expected):
        """The queue's value of its own, which the server writes to its
        printers.conf a moment after a change: read until it is the one
        expected, for a few seconds."""
        deadline = time.monotonic() + 5
        while True:
            own = self.cupsd.queue_options(queue).get("job-cancel-after")
            if own == expected or time.monotonic() > deadline:
                return own
            time.sleep(0.05)

    def test_the_queues_time_limit_is_set_and_given_back(self):
        # The site's limit under the server's MaxJobTime of 120 s.
        self.addCleanup(self.write_site, "")
        self.write_site("QueueTimeLimit=60\n")
        maximum = "the server's MaxJobTime"
        # (what, the queue's value of its own, one set by hand once enabled,
        # what enabling says of it and leaves, what undoing leaves of its own)
        cases = [
            ("none of its own", None, None, maximum, 60, None),
            ("a longer one of its own", "7200", None, "7200 s", 60, "7200"),
            ("none at all of its own", "0", None, "none", 60, "0"),
            ("one set by hand once enabled", None, "90", maximum, 60, "90"),
            ("a shorter one of its own", "30", None, None, 30, "30"),
        ]
        for n, (what, own, by_hand, was, enabled, undone) in enumerate(cases):
            with self.subTest(what):
                queue = "timed%d" % n
                self.add_queue(queue)
                if own:
                    self.cupsd.run("lpadmin", "-p", queue, "-o", "job-cancel-after-default=" + own)
                ppd, device = self.ppd(queue), self.device(queue)
                lines = self.enable(queue).stdout.splitlines()
                self.assertEqual(lines[1:], [] if was is None else [
                    "Queue %s cancels a job after 60 s (job-cancel-after-default; it was %s)"
                    % (queue, was)])
                self.assertEqual(self.cancel_after(queue), enabled)
                self.assertEqual(self.enable(queue).stdout,
                                 "Queue %s already uses sheetseal-filter\n" % queue)
                if by_hand:
                    self.cupsd.run("lpadmin", "-p", queue, "-o",
                                   "job-cancel-after-default=" + by_hand)
                self.enable("--undo", queue)
                # The queue as it was, "not set" too.
                self.assertEqual((self.ppd(queue), self.device(queue)), (ppd, device))
                self.assertEqual(self.own_time(queue, undone), undone)
                self.assertEqual(self.cancel_after(queue), 120 if undone is None else int(undone))

    def test_enabling_that_fails_changes_nothing(self):
        self.add_queue("unguarded")
        # A PostScript PPD with a filter of its own: ours would bypass it.
        foreign = os.path.join(self.work, "foreign.ppd")
        with open(PPD) as f, open(foreign, "w") as out:
            out.write(f.read() + '*cupsFilter: "application/vnd.cups-postscript 0 foreignfilter"\n')
        captures = self.cupsd.lp_directory(os.path.join("out", "foreign"))
        self.cupsd.run("lpadmin", "-p", "foreign", "-E", "-v", "capture:" + captures, "-P", foreign)
        guard = self.cupsd.path("bin", "backend", "sheetseal")
        key = self.cupsd.path("etc", "sheetseal.key")
        silent = "127.0.0.1:%d" % min(set(range(20000, 32000)) - busy_ports())

        def moved(path, replacement=lambda path: None):
            """A set-up that puts the file away, and maybe another in its
            place; it returns its undoing."""
            def setup():
                os.rename(path, path + ".away")
                replacement(path)

                def undo():
                    if os.path.lexists(path):
                        os.remove(path)
                    os.rename(path + ".away", path)
                return undo
            return setup

        def short_key(path):
            with open(path, "wb") as f:
                f.write(os.urandom(31))
            os.chmod(path, 0o640)

        def unguarded(reason):
            return ("sheetseal-enable-queue: %s; without it the guard prints nothing, so queue "
                    "unguarded is left as it was: make the key with sheetseal-enable-queue "
                    "--make-key\n" % reason)
        # (what, queue, set-up, client environment, user, the line)
        cases = [
            # A server without the guard backend refuses the wrapped device.
            ("no guard", "unguarded", moved(guard), {}, None,
             "sheetseal-enable-queue: Can not change queue unguarded (it is left as it was): "),
            ("a filter of its own", "foreign", lambda: None, {}, None,
             "sheetseal-enable-queue: Queue foreign can not be marked: its printer takes neither "
             "PostScript nor PDF but through the filters of its PPD\n"),
            ("no server", "unguarded", lambda: None, {"CUPS_SERVER": silent}, None,
             "sheetseal-enable-queue: No print server answers at %s (the server CUPS_SERVER or "
             "client.conf names)\n" % silent),
            # The guard would hold every job of the queue.
            ("no key", "unguarded", moved(key), {}, None,
             unguarded("Can not read the site key %s: No such file or directory" % key)),
            ("a key of the wrong size", "unguarded", moved(key, short_key), {}, None,
             unguarded("The site key %s holds 31 bytes instead of 32" % key)),
            ("a key behind a symbolic link", "unguarded",
             moved(key, lambda path: os.symlink(path + ".away", path)), {}, None,
             unguarded("The site key %s is a symbolic link, not the key file itself" % key)),
        ]
        if os.getuid() == 0:
            # The key is root's and the group lp's.
            cases.append(("a key the user can not read", "unguarded", lambda: None, {}, "nobody",
                          unguarded("Can not read the site key %s: Permission denied" % key)))
        # Enabling would lower the queues' time limit too.
        self.addCleanup(self.write_site, "")
        self.write_site("QueueTimeLimit=60\n")
        for what, queue, setup, env, user, line in cases:
            with self.subTest(what):
                state = self.ppd(queue), self.device(queue), self.cancel_after(queue)
                undo = setup()
                try:
                    failed = subprocess.run([program("sheetseal-enable-queue"), queue],
                                            env=dict(self.cupsd.client_env(), **env), user=user,
                                            capture_output=True, text=True)
                finally:
                    if undo:
                        undo()
                self.assertEqual((failed.returncode, failed.stdout), (1, ""))
                self.assertEqual(failed.stderr[:len(line)], line)
                self.assertEqual(len(failed.stderr.splitlines()), 1, failed.stderr)
                self.assertEqual((self.ppd(queue), self.device(queue), self.cancel_after(queue)),
                                 state)

    def test_no_process_of_lp_signs_for_the_suite(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run as lp")
        lp = pwd.getpwnam("lp")
        key = self.cupsd.path("etc", "sheetseal.key")
        env = self.cupsd.client_env()
        # As uid lp, and as another user whose group is lp.
        callers = {"uid lp": ["runuser", "-u", "lp", "--"],
                   "group lp": ["setpriv", "--reuid=nobody", "--regid=lp", "--clear-groups"]}
        journal = os.path.join(self.cupsd.lp_directory("forged"), "journal.db")
        os.chmod(os.path.dirname(journal), 0o777)
        # A chain already there, which the records of others follow.
        subprocess.run([program("jobledger"), "--file", journal, "--add", "job-id=1 job-name=a"],
                       env=env, check=True, capture_output=True)
        os.chmod(journal, 0o666)
        for who, prefix in callers.items():
            with self.subTest(who):
                read = subprocess.run(prefix + ["cat", key], capture_output=True)
                self.assertNotEqual(read.returncode, 0)
                self.assertEqual(read.stdout, b"")
                # A record it adds is not chained: --verify names it.
                add = subprocess.run(prefix + [program("jobledger"), "--file", journal, "--add",
                                               "job-id=99 job-name=forged"],
                                     env=env, capture_output=True, text=True)
                verify = subprocess.run([program("jobledger"), "--file", journal, "--verify"],
                                        env=env, capture_output=True, text=True)
                self.assertTrue(add.returncode != 0 or verify.returncode != 0,
                                add.stderr + verify.stdout)
        self.assertNotEqual(os.stat(key).st_gid, lp.pw_gid)

    def test_only_lp_runs_the_filter_with_the_suites_group(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run as lp and as nobody")
        # The filter as the private cupsd has it: set-group-ID to the group
        # that owns the key. Run by hand as CUPS runs it on a guarded queue,
        # whose proof needs the key: lp's run signs, nobody's has no group.
        # lp's proof goes to the scheduler's TempDir, whatever TMPDIR says;
        # its job is one the scheduler never reaches.
        suite_filter = self.cupsd.path("suite", "usr", "lib", "cups", "filter", "sheetseal-filter")
        self.assertEqual(os.stat(suite_filter).st_mode & 0o7777, 0o2755)
        tmp = os.path.join(self.work, "runs")
        os.makedirs(tmp)
        os.chmod(tmp, 0o1777)
        os.chmod(os.path.dirname(self.journal), 0o777)
        self.addCleanup(os.chmod, os.path.dirname(self.journal), 0o755)
        env = dict(self.cupsd.client_env(), PRINTER="office", TMPDIR=tmp,
                   DEVICE_URI="sheetseal:capture:" + self.cupsd.path("out", "office"),
                   CUPS_DATADIR=self.cupsd.path("share", "cups"))
        with open(self.job, "rb") as f:
            job = f.read()
        key = self.cupsd.path("etc", "sheetseal.key")
        proof = self.cupsd.path("spool", "tmp", "sheetseal-proof.99999")
        for user, status, errors in (
                ("lp", 0, []),
                ("nobody", 1, ["ERROR: Can not read the site key %s: Permission denied" % key])):
            with self.subTest(user):
                run = subprocess.run(
                    ["runuser", "-u", user, "--", suite_filter, "99999", "ivanova", "report", "1",
                     "job-uuid=urn:uuid:1 time-at-creation=1 time-at-processing=2"],
                    input=job, env=env, capture_output=True)
                self.assertEqual(run.returncode, status, run.stderr.decode()[-2000:])
                self.assertEqual([l for l in run.stderr.decode().splitlines()
                                  if l.startswith("ERROR: ")], errors)
                self.assertEqual(os.path.exists(proof), user == "lp")
                self.assertEqual(os.listdir(tmp), [])
                if user == "lp":
                    os.remove(proof)

    def test_a_forged_proof_for_a_raw_job_is_refused(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run as lp")
        # What a process of lp that had the key would write: proof lines
        # for a held raw job, signed as the filter signs them (computed
        # here from the format with Python's hmac), one for each second of
        # processing time ahead, and the digest of the raw bytes.
        out = self.cupsd.run("lp", "-d", "office", "-o", "raw", "-H", "indefinite", self.job).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        held = self.cupsd.job_attributes("office", job_id)
        self.assertEqual(held["job-state"], "pending-held")
        with open(self.cupsd.path("etc", "sheetseal.key"), "rb") as f:
            key = f.read()
        with open(self.job, "rb") as f:
            raw = f.read()
        now = int(time.time())
        lines = b""
        for processing in range(now, now + 60):
            fields = [b"marked", b"%d" % job_id, held["time-at-creation"].encode(),
                      b"%d" % processing, b"1", b"%d" % len(raw),
                      hashlib.sha256(raw).hexdigest().encode(), held["job-uuid"].encode()]
            mac = hmac.new(key, b"".join(f + b"\n" for f in [b"sheetseal job proof"] + fields),
                           hashlib.sha256).hexdigest().encode()
            lines += b" ".join([b"sheetseal-proof", b"1"] + fields + [mac]) + b"\n"
        proof = self.cupsd.path("spool", "tmp", "sheetseal-proof.%d" % job_id)
        subprocess.run(["runuser", "-u", "lp", "--", "sh", "-c", 'cat > "$1"', "sh", proof],
                       input=lines, check=True)
        self.cupsd.run("lp", "-i", str(job_id), "-H", "resume")
        state = self.cupsd.wait_for_job("office", job_id)
        self.assertEqual(state["job-state"], "canceled", state)
        self.assertEqual(state.get("job-printer-state-message"),
                         "Refused: job %d holds a raw document, which a marked queue never "
                         "prints, whatever proof it has" % job_id)
        self.assertEqual(self.captures("office", job_id), [])

    def test_the_key_make_install_asks_for_lets_a_queue_print(self):
        if os.getuid() != 0:
            self.skipTest("the key is root's")
        installed = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"],
                                   env=dict(os.environ, DESTDIR=os.path.join(self.work, "install")),
                                   check=True, capture_output=True, text=True).stdout
        asked = [line for line in installed.splitlines() if "sheetseal.key" in line]
        self.assertEqual(asked, ["-- No site key /etc/cups/sheetseal.key: make it on the print "
                                 "server, as root, with: sheetseal-enable-queue --make-key"])
        etc = self.cupsd.path("etc")
        key = os.path.join(etc, "sheetseal.key")
        os.rename(key, key + ".before")
        self.addCleanup(os.replace, key + ".before", key)
        # The tests' own group in the place of sheetseal.
        make_key = [program("sheetseal-enable-queue"), "--make-key", str(self.cupsd.group)]

        made = subprocess.run(make_key, env=self.cupsd.client_env(), capture_output=True,
                              text=True)
        self.assertEqual((made.returncode, made.stdout, made.stderr),
                         (0, "Made the site key %s\n" % key, ""))
        st = os.lstat(key)
        self.assertEqual((stat.S_ISREG(st.st_mode), st.st_size, st.st_mode & 0o7777, st.st_uid,
                          st.st_gid), (True, 32, 0o640, 0, self.cupsd.group))
        # Nothing else left in the server root.
        self.assertEqual(sorted(n for n in os.listdir(etc) if n.startswith("sheetseal.key")),
                         ["sheetseal.key", "sheetseal.key.before"])
        with open(key, "rb") as f:
            bytes_made = f.read()
        again = subprocess.run(make_key, env=self.cupsd.client_env(), capture_output=True,
                               text=True)
        self.assertEqual((again.returncode, again.stdout, again.stderr),
                         (0, "The site key %s is there already; it is kept as it is\n" % key, ""))
        with open(key, "rb") as f:
            self.assertEqual(f.read(), bytes_made)

        self.add_queue("first")
        self.enable("first")
        job_id, state = self.submit("first", self.job)
        self.assertPrinted("first", job_id, state, pwd.getpwnam("lp").pw_uid)


if __name__ == "__main__":
    unittest.main()
