"""The filter marks each copy in its own process with the code the sheetseal
program runs: every copy of a producer's job, embedded in the filter's
stream, is byte for byte what sheetseal writes for the same job and
variables, plain and with back-page marks (the page guard's token aside,
which each run draws anew)."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from corpus import PRODUCERS
from realdocs import FORMAT, MarkingTestCase, make_job
from stage import STAGE_DIR

FILTER = os.path.join(STAGE_DIR, "usr", "lib", "cups", "filter", "sheetseal-filter")
PPD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "filter",
                   "fixture", "postscript.ppd")
# What CUPS's preparation writes before the first page for a two-sided job.
TWO_SIDED_FEATURE = (b"[{\n%%BeginFeature: *Duplex DuplexNoTumble\n"
                     b"<</Duplex true/Tumble false>>setpagedevice\n%%EndFeature\n"
                     b"} stopped cleartomark\n")
PART = re.compile(rb"%%BeginDocument: part(\d+)\n(.*?)%%EndDocument\n%sheetsealPart", re.S)


def prepared_two_sided(job, path):
    """The job as the preparation leaves a two-sided one: its feature block
    before the first page."""
    with open(job, "rb") as f:
        data = f.read()
    at = data.index(b"\n%%Page:") + 1
    with open(path, "wb") as f:
        f.write(data[:at] + TWO_SIDED_FEATURE + data[at:])
    return path


def without_token(data):
    for token in set(re.findall(rb"/sheetsealPage([0-9a-f]{32})", data)):
        data = data.replace(token, b"TOKEN")
    return data


class FilterCopiesTest(MarkingTestCase):

    def test_each_copy_is_what_sheetseal_writes(self):
        self.write(os.path.join("serverroot", "sheetseal-filter.conf"),
                   "Journal=%s\nMarkerFormat=%s\nStamp=none\n"
                   % (self.path("journal.db"), FORMAT))
        os.makedirs(self.path("tmp"))
        # As CUPS gives a job its preparation went through, whose PPD and
        # stream say whether it prints two-sided.
        env = dict(self.env, PRINTER="office", TMPDIR=self.path("tmp"), PPD=PPD,
                   CONTENT_TYPE="application/postscript")
        for producer in PRODUCERS:
            for sides in ("one-sided", "two-sided-long-edge"):
                job = make_job(producer, self.tmp)
                if sides != "one-sided":
                    job = prepared_two_sided(job, self.path("two-sided.ps"))
                with self.subTest(producer=producer, sides=sides):
                    options = "collate mac-job-mac-level-name=SECRET sides=" + sides
                    run = subprocess.run([FILTER, "12", "ivanova", "inspection", "2", options,
                                          job], env=env, capture_output=True, timeout=300)
                    self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
                    parts = PART.findall(run.stdout)
                    self.assertEqual([n for n, _ in parts], [b"1", b"2"])
                    for copy, (_, part) in enumerate(parts, 1):
                        # The variables the filter gives the copy, as a file.
                        variables = (
                            "collate=true\nmac-job-mac-level-name=SECRET\nsides=%s\n"
                            "job-id=12\njob-originating-user-name=ivanova\n"
                            "PRINT_USER_NAME=ivanova\njob-name=inspection\ncopies=2\n"
                            "PRINTER=office\nPAGE_FORMAT=A4\nDEVICEWIDTH=595\n"
                            "DEVICEHEIGHT=842\nLANDSCAPE=auto\ndocument-number=1\n"
                            "CURRENT_COPY=%d\n" % (sides, copy))
                        output = self.mark(job, self.path("copy.ps"), variables=variables,
                                           duplex=sides != "one-sided")
                        with open(output, "rb") as f:
                            expected = f.read()
                        # The stream ends a part on a line of its own.
                        if not expected.endswith(b"\n"):
                            expected += b"\n"
                        self.assertEqual(without_token(part), without_token(expected),
                                         "copy %d" % copy)
