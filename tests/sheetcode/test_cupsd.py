"""Through a real cupsd: every sheet of a two-copy job carries the code of its
own copy and page, signed with the key in the server's root, and traces to
the job the journal recorded, in stream marking and in render marking (the
marks drawn as PDF)."""

import grp
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filter"))
from jobs import groff_job  # noqa: E402
from printed import FIXTURE  # noqa: E402
from privatecupsd import PrivateCupsd, class_work_directory  # noqa: E402
from sheetcodes import decode, identity, make_key, scan_pages  # noqa: E402
from stage import STAGE_DIR, program  # noqa: E402

QUEUES = ("marked", "rendered")
FORMAT = ("any:normal:8::code:top-left:{SHEET_CODE}\n"
          "any:code:72::code:bottom-right:{SHEET_CODE}\n"
          "any:bold:12::label:top-center:[mac-job-mac-level-name]\n")


def journal_records(journal, job_id):
    out = subprocess.run([program("jobledger"), "--file", journal, "--get", "job-id=%d" % job_id],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    return out[1:]


class SheetCodesThroughCupsd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = class_work_directory(cls, "sheetcode-")
        cls.cupsd = PrivateCupsd.started_for(cls, STAGE_DIR)
        etc = cls.cupsd.path("etc")
        cls.key = make_key(etc)
        if os.getuid() == 0:
            # The package's key: root's, readable by the group lp.
            os.chown(os.path.join(etc, "sheetseal.key"), 0, grp.getgrnam("lp").gr_gid)
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        cls.format = os.path.join(etc, "sheetcode.fmt")
        with open(cls.format, "w") as f:
            f.write(FORMAT)
        with open(os.path.join(etc, "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\nMarkerFormat=%s\n" % (cls.journal, cls.format))
        cls.output = cls.cupsd.path("out", "job.out")
        for queue in QUEUES:
            cls.cupsd.run("lpadmin", "-p", queue, "-E", "-v", "file://" + cls.output,
                          "-P", os.path.join(FIXTURE, "postscript.ppd"),
                          "-o", "sheetseal-marking-default="
                          + ("render" if queue == "rendered" else "stream"))
            subprocess.run([program("sheetseal-enable-queue"), queue],
                           env=cls.cupsd.client_env(), check=True, stdout=subprocess.PIPE)
        cls.job = groff_job(os.path.join(cls.work, "report.ps"), 3)
        cls.pdf = os.path.join(cls.work, "report.pdf")
        subprocess.run(["ps2pdf", cls.job, cls.pdf], check=True)

    def test_two_copies_trace_to_their_copy(self):
        for queue, job in (("marked", self.job), ("rendered", self.pdf)):
            with self.subTest(queue):
                self.check_copies(queue, job)

    def check_copies(self, queue, job):
        out = self.cupsd.run("lp", "-d", queue, "-n", "2", "-o", "collate=true",
                             "-o", "mac-job-mac-level-name=SECRET", job).stdout
        job_id = int(re.search(r"request id is \S+-(\d+)", out).group(1))
        state = self.cupsd.wait_for_job(queue, job_id)
        self.assertEqual(state["job-state"], "completed", self.cupsd.error_log()[-3000:])

        records = journal_records(self.journal, job_id)
        self.assertEqual(len(records), 1)
        uuid = re.search(r"\bjob-uuid=(urn:uuid:[0-9a-f-]+)", records[0]).group(1)

        sheets = []
        # jobledger finds the key where the print server keeps it.
        env = dict(os.environ, CUPS_SERVERROOT=self.cupsd.path("etc"),
                   QT_LOGGING_RULES="*.debug=false")
        for codes in scan_pages(self.output, self.work, 150):
            self.assertEqual(len(codes), 1, codes)
            sheet = decode(codes[0], self.key)
            self.assertIsNotNone(sheet, codes[0])
            self.assertEqual((sheet["job-id"], sheet["identity"]), (job_id, identity(uuid)))
            trace = subprocess.run([program("jobledger"), "--file", self.journal, "--trace",
                                    codes[0]], env=env, capture_output=True, text=True)
            self.assertEqual(trace.returncode, 0, trace.stderr)
            lines = trace.stdout.splitlines()
            self.assertEqual(lines[:-1], records)
            sheets.append(lines[-1])
        self.assertEqual(sheets, ["copy=%d page=%d" % (copy, page)
                                  for copy in (1, 2) for page in (1, 2, 3)])


if __name__ == "__main__":
    unittest.main()
