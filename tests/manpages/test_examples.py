"""Every example command of README.md, docs/*.md, DEVELOPING.md and the
manual pages runs as written, read from the documents when the test runs, so that a document and
the programs cannot drift apart.

Which lines are commands:
- The Markdown documents: the lines of their indented code blocks; the
  manual pages: the
  lines between .nf and .fi of their EXAMPLES section, roff escapes undone.
- A line is a command when, after "$ " and leading NAME=value assignments,
  its first word is a program a reader runs (COMMANDS); its continuation
  lines (a trailing backslash) belong to it. Any other line is output, a
  comment or a file's content; a line with <placeholders> is a synopsis.
- The commands of one document run in order, each with bash in a scratch
  directory of the document's own, and must exit 0.

How they are made private:
- /etc/cups is the private cupsd's server root (the site file, the key),
  /usr/share/cups the staged data, /var/lib/lumo a directory of the private
  root that lp owns, /tmp/ one of the scratch directory; the site file names
  that journal, as the default would on a server. Before the documents, a
  job printed through a marked queue leaves that journal a record, as on a
  server that has printed, so that an auditor's commands find one.
- The suite's group sheetseal, which the package makes, is the private
  cupsd's own test group: in an install's -g, and given to a --make-key
  that names no group.
- lp, lpadmin, lpstat and sheetseal-enable-queue reach the private cupsd,
  which runs the staged filter and guard; its socket backend takes the
  printer's bytes and drops them. Before each document the queue office
  exists, plain, on socket://printer.example:9100. After an lp, the test
  waits until its job has printed: completed, not stopped or cancelled.
- The files an example takes as the reader's own (job.ps, report.pdf,
  office.ppd, the sample formats, data/samples/) are in the scratch
  directory; editor leaves a file as it is.

Not run, each for its reason: NOT_RUN."""

import glob
import grp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from stage import SOURCE_ROOT, STAGE_DIR, program

sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "filter"))
from printed import FIXTURE  # noqa: E402
from privatecupsd import PrivateCupsd  # noqa: E402

COMMANDS = {"sheetseal", "kolvane", "jobledger", "sheetseal-enable-queue", "lp", "lpadmin",
            "lpstat", "cp", "gs", "printf", "echo", "install", "editor", "zbarimg", "make", "apt",
            "scripts/run-fuzzers"}
# (pattern of the command, why it is not run)
NOT_RUN = [
    (r"^(\w+=\S*\s+)*(make|apt|scripts/)", "builds, tests or installs the whole tree or the machine's "
                              "packages; CI's .ci/run does"),
    (r"--trace|^zbarimg", "the code shown was signed with another site's key and scanned from "
                          "a sheet; tests/sheetcode traces codes read back from printed sheets"),
    (r"-m everywhere|^sheetseal-enable-queue hall$", "needs a driverless printer that answers; "
                    "tests/filter/test_driverless.py enables such a queue against a simulated one"),
    (r"postgres(ql)?://", "names the site's PostgreSQL server; "
                          "tests/jobledger/test_jobledger_postgresql.py runs these forms on a "
                          "private one"),
]
DOCUMENTS = ["README.md"] + sorted(
    os.path.relpath(p, SOURCE_ROOT) for p in glob.glob(os.path.join(SOURCE_ROOT, "docs", "*.md"))
) + ["DEVELOPING.md"] + sorted(
    os.path.relpath(p, SOURCE_ROOT) for p in
    glob.glob(os.path.join(SOURCE_ROOT, "man", "*.[1-8]"))
    + glob.glob(os.path.join(SOURCE_ROOT, "man", "ru", "*.[1-8]")))
# The socket backend of the private cupsd: takes the job and drops it.
DISCARD = """#!/bin/sh
if [ $# -eq 0 ]; then echo 'network socket "Unknown" "Discards the job"'; exit 0; fi
cat > /dev/null
"""


def markdown_blocks(text):
    """The indented code blocks of a Markdown text, as lists of lines."""
    blocks, block, blank, margin = [], None, True, 0
    for line in text.splitlines():
        indent = len(line) - len(line.lstrip(" "))
        if line.strip() and indent >= 4 and (block is not None or blank):
            if block is None:
                block, margin = [], indent
            block.append(line[min(margin, indent):])
        elif not line.strip() and block is not None:
            block.append("")
        else:
            if block:
                blocks.append(block)
            block = None
        blank = not line.strip()
    if block:
        blocks.append(block)
    return blocks


def roff_plain(line):
    for escape, plain in (("\\-", "-"), ("\\e", "\\"), ("\\(aq", "'"), ("\\(dq", '"'),
                          ("\\(lq", '"'), ("\\(rq", '"'), ("\\&", "")):
        line = line.replace(escape, plain)
    return line


def manual_blocks(text):
    """The .nf ... .fi blocks of a manual page's EXAMPLES section."""
    section = re.search(r'^\.SH ("?)(EXAMPLES|ПРИМЕРЫ)\1\n(.*?)(?=^\.SH )', text, re.M | re.S)
    if not section:
        return []
    return [[roff_plain(l) for l in block.splitlines() if not l.startswith(".")]
            for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section.group(3), re.M | re.S)]


def commands(block):
    """The commands of a block, each with its continuation lines."""
    found, current = [], None
    for line in block:
        if current is not None:
            current.append(line)
        else:
            text = line[2:] if line.startswith("$ ") else line
            words = text.split()
            while words and re.match(r"^[A-Z_]+=\S*$", words[0]):
                words.pop(0)
            if not words or words[0] not in COMMANDS or re.search(r"<\w[\w.]*>|\[--", text):
                continue
            current = [text]
        if not current[-1].endswith("\\"):
            found.append("\n".join(current))
            current = None
    return found


def document_commands(name):
    with open(os.path.join(SOURCE_ROOT, name), encoding="utf-8") as f:
        text = f.read()
    blocks = markdown_blocks(text) if name.endswith(".md") else manual_blocks(text)
    return [command for block in blocks for command in commands(block)]


class DocumentedExamples(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("the examples are an administrator's: they run as root")
        cls.work = tempfile.mkdtemp(prefix="examples-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        os.chmod(cls.work, 0o755)
        discard = os.path.join(cls.work, "discard")
        with open(discard, "w") as f:
            f.write(DISCARD)
        cls.cupsd = PrivateCupsd.started_for(cls, STAGE_DIR, backends={"socket": discard})
        cls.lumo = cls.cupsd.lp_directory(os.path.join("var", "lib", "lumo"))
        cls.shims = os.path.join(cls.work, "shims")
        os.makedirs(cls.shims)
        with open(os.path.join(cls.shims, "editor"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(cls.shims, "editor"), 0o755)
        cls.print_first_job()

    @classmethod
    def print_first_job(cls):
        cls.fresh_server()
        subprocess.run([program("sheetseal-enable-queue"), "office"], env=cls.environment(),
                       check=True, capture_output=True)
        cls.assert_printed(cls.cupsd.run(
            "lp", "-d", "office", os.path.join(SOURCE_ROOT, "data", "samples", "job.ps")).stdout)

    def private(self, command, scratch):
        """The command with the machine's paths made private, in one pass."""
        paths = {"/etc/cups": self.cupsd.path("etc"),
                 "/usr/share/cups": os.path.join(STAGE_DIR, "usr", "share", "cups"),
                 "/var/lib/lumo": self.lumo, "/tmp/": os.path.join(scratch, "tmp") + "/"}
        command = re.sub(r"(?<![\w/.])(%s)" % "|".join(map(re.escape, paths)),
                         lambda m: paths[m.group(1)], command)
        group = grp.getgrgid(self.cupsd.group).gr_name
        command = re.sub(r"(?<=\s-g )sheetseal(?=\s)", group, command)
        return re.sub(r"(--make-key)\s*$", r"\1 " + group, command)

    def scratch(self, name):
        """The document's directory, with the reader's own files."""
        scratch = os.path.join(self.work, re.sub(r"\W", "-", name))
        samples = os.path.join(SOURCE_ROOT, "data", "samples")
        shutil.copytree(samples, os.path.join(scratch, "data", "samples"))
        os.makedirs(os.path.join(scratch, "tmp"))
        for sample in os.listdir(samples):
            shutil.copy(os.path.join(samples, sample), scratch)
        with open(os.path.join(samples, "marker.fmt")) as f, \
                open(os.path.join(scratch, "traced.fmt"), "w") as out:
            out.write("any:normal:8::code:top-center:{SHEET_CODE}\n"
                      "any:code:90::code:bottom-right:{SHEET_CODE}\n" + f.read())
        for ppd in ("office.ppd", "office-postscript.ppd"):
            shutil.copy(os.path.join(FIXTURE, "postscript.ppd"), os.path.join(scratch, ppd))
        subprocess.run(["ps2pdf", "job.ps", "report.pdf"], cwd=scratch, check=True)
        return scratch

    @classmethod
    def fresh_server(cls):
        """The site file naming the private journal, and a plain queue office."""
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\n" % os.path.join(cls.lumo, "journal.db"))
        cls.cupsd.run("lpadmin", "-x", "office", check=False)
        cls.cupsd.run("lpadmin", "-p", "office", "-E", "-v", "socket://printer.example:9100",
                      "-P", os.path.join(FIXTURE, "postscript.ppd"))

    @classmethod
    def environment(cls):
        env = cls.cupsd.client_env()
        env.update(PATH=os.pathsep.join([os.path.join(STAGE_DIR, "usr", "bin"), cls.shims,
                                         os.environ["PATH"]]),
                   CUPS_SERVERROOT=cls.cupsd.path("etc"),
                   CUPS_DATADIR=os.path.join(STAGE_DIR, "usr", "share", "cups"),
                   LUMO_TRANSLATIONS_DIR="/nonexistent", LC_ALL="C.UTF-8", USER="root")
        return env

    @classmethod
    def assert_printed(cls, said):
        """The job lp announced has printed, not only left the queue."""
        queue, job_id = re.search(r"request id is (\S+)-(\d+)", said).groups()
        state = cls.cupsd.wait_for_job(queue, int(job_id), timeout=60)
        if state.get("job-state") != "completed":
            raise AssertionError("job %s-%s: %s\n%s" % (queue, job_id, state,
                                                       cls.cupsd.error_log()[-3000:]))

    def test_every_example_command_runs(self):
        ran = []
        for name in DOCUMENTS:
            found = document_commands(name)
            if not found:
                continue
            scratch = self.scratch(name)
            self.fresh_server()
            for command in found:
                reason = [why for pattern, why in NOT_RUN if re.search(pattern, command)]
                if reason:
                    continue
                with self.subTest(document=name, command=command):
                    run = subprocess.run(["bash", "-c", self.private(command, scratch)],
                                         cwd=scratch, env=self.environment(),
                                         capture_output=True, text=True, timeout=120)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    if re.match(r"^lp\s", command):
                        self.assert_printed(run.stdout)
                    ran.append((name, command))
        # The extraction finds the documents' commands.
        self.assertTrue({name for name, _ in ran} >= {
            "README.md", "docs/admin.md", "docs/security.md", "docs/programs.md",
            "man/sheetseal.1", "man/kolvane.1", "man/jobledger.1"})


if __name__ == "__main__":
    unittest.main()
