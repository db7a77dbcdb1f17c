"""The filter run as CUPS runs it, without a daemon: a test case with its
own site file, journal and TMPDIR, and jobs as CUPS's preparation leaves
them."""

import os
import subprocess

from stage import STAGE_DIR, StagedTestCase, program

FILTER = os.path.join(STAGE_DIR, "usr", "lib", "cups", "filter", "sheetseal-filter")

# Two pages as pstops leaves a job that asks the printer for two copies.
PSTOPS_JOB = b"""%!PS-Adobe-3.0
%%Requirements: numcopies(2) collate
%RBINumCopies: 2
%%Pages: (atend)
%%EndComments
%%BeginProlog
%%EndProlog
%%BeginSetup
%RBIBeginNonPPDFeature: *NumCopies 2
2/languagelevel where{pop languagelevel 2 ge}{false}ifelse
{1 dict begin/NumCopies exch def currentdict end setpagedevice}
{userdict/#copies 3 -1 roll put}ifelse
%RBIEndNonPPDFeature
%%EndSetup
%%Page: 1 1
/Times-Roman findfont 12 scalefont setfont 72 700 moveto (first sheet) show
showpage
%%Page: 2 2
/Times-Roman findfont 12 scalefont setfont 72 700 moveto (second sheet) show
showpage
%%Trailer
%%Pages: 2
%%EOF
"""


# A two-sided job as CUPS's preparation leaves it for a queue whose PPD has
# a Duplex option: the option among the filter's options, its feature block
# in the setup.
TWO_SIDED_OPTIONS = "Duplex=DuplexNoTumble"
TWO_SIDED_SETUP = ("[{\n%%BeginFeature: *Duplex DuplexNoTumble\n"
                   "<</Duplex true/Tumble false>>setpagedevice\n%%EndFeature\n"
                   "} stopped cleartomark\n")
PPD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture", "postscript.ppd")


def dsc_job(pages, setup="", page_code="", before_prolog=""):
    """A job of pages pages, each saying which it is; setup and page_code
    go into the setup and into the first page, before_prolog between the
    header and the prolog."""
    text = ("%!PS-Adobe-3.0\n%%Pages: " + str(pages) + "\n%%EndComments\n" + before_prolog
            + "%%BeginProlog\n"
            "%%EndProlog\n%%BeginSetup\n" + setup + "%%EndSetup\n")
    for n in range(1, pages + 1):
        text += ("%%Page: {0} {0}\n{1}/Times-Roman findfont 12 scalefont setfont "
                 "72 700 moveto (sheet {0}) show\nshowpage\n").format(
                     n, page_code if n == 1 else "")
    return (text + "%%Trailer\n%%EOF\n").encode()



class FilterCase(StagedTestCase):
    """A site file and a journal of its own, the filter run as CUPS runs it."""

    def setUp(self):
        super().setUp()
        self.journal = self.path("journal", "journal.db")
        self.env.update({"PRINTER": "office", "TMPDIR": self.path("tmp")})
        os.makedirs(self.path("tmp"))
        self.site("")

    def site(self, extra):
        self.write(os.path.join("serverroot", "sheetseal-filter.conf"),
                   "Journal=%s\n%s" % (self.journal, extra))

    def run_filter(self, job=PSTOPS_JOB, copies="1", options="mac-job-mac-level-name=SECRET",
                   title="report", job_id=12, as_file=False, stdout=subprocess.PIPE):
        """The job on standard input through a pipe, as CUPS gives it, or as a file."""
        command = [FILTER, str(job_id), "ivanova", title, copies, options]
        if as_file:
            with open(self.write("given.ps", job), "rb") as given:
                return subprocess.run(command, stdin=given, env=self.env,
                                      stdout=stdout, stderr=subprocess.PIPE)
        return subprocess.run(command, input=job, env=self.env, stdout=stdout,
                              stderr=subprocess.PIPE)

    def closed_output(self):
        """A pipe whose reader is gone, as the filter's output is once the
        next program ended: every write to it fails."""
        reader, writer = os.pipe()
        os.close(reader)
        self.addCleanup(os.close, writer)
        return writer

    def prepared_by_cups(self):
        """The queue's PPD and the job's type as CUPS gives them for a
        PostScript job that its preparation went through."""
        self.env.update({"PPD": PPD, "CONTENT_TYPE": "application/postscript"})

    def error_lines(self, run):
        return [l for l in run.stderr.decode().splitlines() if l.startswith("ERROR: ")]

    def journal_count(self):
        if not os.path.exists(self.journal):
            return 0
        out = subprocess.run([program("jobledger"), "--file", self.journal, "--get", "job-id=12"],
                             env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True).stdout
        return int(out.splitlines()[0].split("=")[1])
