"""Jobs sent with lp through a real cupsd come out marked, copy by copy,
and land in the journal; a job that cannot be marked prints nothing."""

import os
import pwd
import re
import subprocess
import tempfile
import unittest

from privatecupsd import PrivateCupsd
from stage import STAGE_DIR, program

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture")
QUEUE = "marked"
# Cyrillic that survives ps2pdf's folding of the marker fonts next to the
# Latin text, digits and blanks of the default marker format.
LABEL = "ДСП"
TITLE = "ГОДОВОЙ ПЛАН"


def groff_job(path, pages):
    text = "".join(".sp 3\nBody text of sheet %d.\n%s" % (n, ".bp\n" if n < pages else "")
                   for n in range(1, pages + 1))
    with open(path, "wb") as f:
        f.write(subprocess.run(["groff", "-Tps"], input=text.encode(), check=True,
                               stdout=subprocess.PIPE).stdout)
    return path


def page_texts(postscript, workdir):
    pdf = os.path.join(workdir, "out.pdf")
    subprocess.run(["ps2pdf", postscript, pdf], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)
    info = subprocess.run(["pdfinfo", pdf], check=True, stdout=subprocess.PIPE, text=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    return [" ".join(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"],
                                    check=True, stdout=subprocess.PIPE, text=True).stdout.split())
            for n in range(1, count + 1)]


def parse_record(line):
    """A journal record line: blank-separated name=value, backslash escapes."""
    fields, name, cur, escaped = {}, None, "", False
    for c in line + " ":
        if escaped:
            cur, escaped = cur + c, False
        elif c == "\\":
            escaped = True
        elif c == "=" and name is None:
            name, cur = cur, ""
        elif c == " ":
            if name is not None:
                fields[name] = cur
            name, cur = None, ""
        else:
            cur += c
    return fields


class EndToEnd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="e2e-")
        cls.addClassCleanup(subprocess.run, ["rm", "-rf", cls.work])
        os.chmod(cls.work, 0o755)
        cls.cupsd = PrivateCupsd(
            filters={"sheetseal-filter": os.path.join(
                STAGE_DIR, "usr", "lib", "cups", "filter", "sheetseal-filter")},
            datadirs=[os.path.join(STAGE_DIR, "usr", "share", "cups")],
            env={"LUMO_TRANSLATIONS_DIR": "/nonexistent"})
        cls.addClassCleanup(cls.cupsd.stop)
        cls.cupsd.start()
        journal_dir = cls.cupsd.path("journal")
        os.makedirs(journal_dir)
        if os.getuid() == 0:
            lp = pwd.getpwnam("lp")
            os.chown(journal_dir, lp.pw_uid, lp.pw_gid)
        cls.journal = os.path.join(journal_dir, "journal.db")
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n" % cls.journal)
        cls.output = cls.cupsd.path("out", "job.out")
        cls.cupsd.run("lpadmin", "-p", QUEUE, "-E", "-v", "file://" + cls.output,
                      "-P", os.path.join(FIXTURE, "postscript.ppd"))
        for _ in range(2):  # safe to run twice
            subprocess.run([program("sheetseal-enable-queue"), QUEUE],
                           env=cls.cupsd.client_env(), check=True, stdout=subprocess.PIPE)
        cls.ps = groff_job(os.path.join(cls.work, "report.ps"), 2)
        cls.pdf = os.path.join(cls.work, "report.pdf")
        subprocess.run(["ps2pdf", groff_job(os.path.join(cls.work, "three.ps"), 3), cls.pdf],
                       check=True)

    def submit(self, path, *options, user=None):
        if os.path.exists(self.output):
            os.remove(self.output)
        out = self.cupsd.run("lp", "-d", QUEUE, *options, path, user=user).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        return job_id, self.cupsd.wait_for_job(QUEUE, job_id)

    def journal_row(self, job_id):
        out = subprocess.run([program("jobledger"), "--file", self.journal, "--get",
                              "job-id=%d" % job_id],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True).stdout.splitlines()
        self.assertEqual(out[0], "count=1")
        return parse_record(out[1])

    def test_jobs_come_out_marked_and_recorded(self):
        label = "mac-job-mac-level-name=" + LABEL
        # (what, lp options, input, user, pages per copy, copies, two-sided, stamp)
        cases = [
            ("PostScript", ["-t", TITLE, "-o", label], self.ps, None, 2, 1, False, False),
            ("PDF, two copies", ["-n", "2", "-o", label], self.pdf, None, 3, 2, False, False),
            ("two-sided", ["-o", "sides=two-sided-long-edge", "-o", label], self.ps, None, 2, 1,
             True, False),
            # The queue's default asks for the stamp.
            ("second user, stamp", ["-t", TITLE, "-o", label], self.ps, "petrov", 2, 1, False,
             True),
        ]
        for what, options, path, user, pages, copies, two_sided, stamp in cases:
            with self.subTest(what):
                if stamp:
                    self.cupsd.run("lpadmin", "-p", QUEUE, "-o", "sheetseal-stamp-default=embed")
                    self.addCleanup(self.cupsd.run, "lpadmin", "-p", QUEUE,
                                    "-R", "sheetseal-stamp-default")
                job_id, state = self.submit(path, *options, user=user)
                self.assertEqual(state["job-state"], "completed", self.cupsd.error_log()[-3000:])
                texts = page_texts(self.output, self.work)
                if stamp:
                    self.assertIn("Printed by %s" % user, texts.pop())
                # Two-sided: each page, then a page of its marks for the back of the sheet.
                sheets = 2 if two_sided else 1
                self.assertEqual(len(texts), pages * copies * sheets)
                for index in range(0, len(texts), sheets):
                    copy, page = divmod(index // sheets, pages)
                    content, marks = texts[index], texts[index + sheets - 1]
                    if path != self.pdf:  # its converted fonts give no text back
                        self.assertIn("Body text of sheet %d." % (page + 1), content)
                    self.assertIn(LABEL, marks)
                    self.assertIn("Page %d of %d, copy %d of %d" % (page + 1, pages, copy + 1,
                                                                      copies), marks)
                    if options[0] == "-t":
                        self.assertIn(TITLE, marks)

                row = self.journal_row(job_id)
                self.assertEqual(row["job-originating-user-name"], user or "root")
                self.assertEqual(row["job-name"],
                                 TITLE if options[0] == "-t" else os.path.basename(path))
                self.assertEqual(row["mac-job-mac-level-name"], LABEL)
                self.assertEqual(row["NUM_PAGES"], str(pages))
                self.assertEqual(row["copies"], str(copies))
                self.assertEqual(row["printer-name"], QUEUE)

    def test_job_that_cannot_be_marked_stops_and_prints_nothing(self):
        # Declared ready-made PostScript, the job skips CUPS's own preparation
        # and reaches the filter as it is.
        bogus = os.path.join(self.work, "bogus.ps")
        with open(bogus, "wb") as f:
            f.write(b"plain text, no PostScript\n")
        job_id, state = self.submit(bogus, "-o", "document-format=application/vnd.cups-postscript")
        self.assertEqual(state["job-state"], "processing-stopped")
        self.assertIn("is not a PostScript document", state.get("job-printer-state-message", ""))
        self.assertEqual(os.path.getsize(self.output) if os.path.exists(self.output) else 0, 0)
        self.assertEqual(self.submit(self.ps)[1]["job-state"], "completed")

    def test_job_that_cannot_be_recorded_stops_and_prints_nothing(self):
        # A path below a plain file can be written by no user.
        conf = self.cupsd.path("etc", "sheetseal-filter.conf")
        with open(conf, "w") as f:
            f.write("Journal=%s\n" % self.cupsd.path("etc", "cupsd.conf", "journal.db"))
        try:
            job_id, state = self.submit(self.ps)
        finally:
            with open(conf, "w") as f:
                f.write("Journal=%s\n" % self.journal)
        self.assertEqual(state["job-state"], "processing-stopped")
        self.assertIn("Can not record the job in the journal",
                      state.get("job-printer-state-message", ""))
        self.assertEqual(os.path.getsize(self.output) if os.path.exists(self.output) else 0, 0)
        # The queue goes on with the next job.
        self.assertEqual(self.submit(self.ps)[1]["job-state"], "completed")


if __name__ == "__main__":
    unittest.main()
