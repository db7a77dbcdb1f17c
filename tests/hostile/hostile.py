"""Helpers of the hostile-input table: measured runs, stand-in commands and
the check that nothing from a payload reached the output as PostScript."""

import os
import re
import sys
import subprocess
import time

from stage import StagedTestCase, program

# Every payload carries this word; it may appear in the output only inside
# hexadecimal strings and comments.
MARK = b"INJECTED"
PAYLOAD = ") show (INJECTED) print flush quit ("

COMMENT = re.compile(rb"%[^\r\n\f]*")
HEX_STRING = re.compile(rb"<[0-9A-Fa-f\s]*>")


def dsc_job(pages=2):
    lines = ["%!PS-Adobe-3.0", "%%Pages: {}".format(pages), "%%EndComments",
             "%%BeginProlog", "%%EndProlog"]
    for i in range(1, pages + 1):
        lines += ["%%Page: {0} {0}".format(i), "newpath 72 72 moveto 100 100 lineto stroke",
                  "showpage"]
    lines += ["%%Trailer", "%%EOF"]
    return ("\n".join(lines) + "\n").encode("ascii")


def count_lines(data, prefix):
    return sum(1 for line in data.split(b"\n") if line.startswith(prefix))


def code_only(data):
    """The output without comments and hexadecimal strings. A comment ends at
    any PostScript line end: CR, LF or FF."""
    return HEX_STRING.sub(b"", COMMENT.sub(b"", data))


def sanitized_build():
    """Programs built with AddressSanitizer take several times the memory;
    their bounds are checked by the plain build."""
    with open(program("sheetseal"), "rb") as f:
        return b"__asan_init" in f.read()


class Run:
    def __init__(self, returncode, stdout, stderr, peak_rss_kib, seconds):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.peak_rss_kib = peak_rss_kib
        self.seconds = seconds

    def err(self):
        return self.stderr.decode("utf-8", "replace")


class HostileTestCase(StagedTestCase):
    # Peak resident memory allowed to one run of a program.
    RSS_LIMIT_KIB = (768 if sanitized_build() else 64) * 1024

    def measured(self, name, *args, timeout=120, env=None):
        """Runs an installed program under GNU time for its own peak RSS (a
        child forked from this test process would inherit the test's peak)."""
        out_path, err_path = self.path("run.stdout"), self.path("run.stderr")
        rss_path = self.path("run.rss")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            start = time.monotonic()
            try:
                child = subprocess.run(
                    ["/usr/bin/time", "-f", "%M", "-o", rss_path, program(name)]
                    + [str(a) for a in args],
                    env=env or self.env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                    timeout=timeout)
            except subprocess.TimeoutExpired:
                self.fail("{} still running after {} s".format(name, timeout))
            seconds = time.monotonic() - start
        with open(rss_path) as f:
            peak = int(f.read().split()[-1])
        return Run(child.returncode, self.read(out_path, binary=True),
                   self.read(err_path, binary=True), peak, seconds)

    def variables(self, content):
        """Writes the job's variables file; its bytes stay in vars_content."""
        self.vars_content = content if isinstance(content, bytes) else content.encode()
        self.vars_path = self.write("job.vars", self.vars_content)
        return self.vars_path

    def variables_after(self):
        """The variables file's pairs as the run left them."""
        pairs = {}
        for line in self.read(self.vars_path, binary=True).split(b"\n"):
            if line:
                key, _, value = line.partition(b"=")
                pairs[key] = value
        return pairs

    def assert_bounded(self, run):
        print("  {}: {:.2f} s, peak RSS {} KiB".format(self.id().split(".")[-1], run.seconds,
                                                        run.peak_rss_kib), file=sys.stderr)
        self.assertLess(run.peak_rss_kib, self.RSS_LIMIT_KIB,
                        "peak RSS {} KiB".format(run.peak_rss_kib))

    def assert_not_injected(self, data, mark=MARK):
        code = code_only(data)
        at = code.find(mark)
        self.assertEqual(at, -1, "payload outside comments and hex strings: {!r}"
                         .format(code[max(0, at - 80):at + 80]))

    def stand_ins(self, **scripts):
        """Shell scripts put first on PATH under the given names; each logs its
        arguments to <name>.log, started afresh here, before its body runs."""
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name, body in scripts.items():
            if os.path.exists(self.path(name + ".log")):
                os.remove(self.path(name + ".log"))
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho \"$@\" >> {}\n{}\n".format(
                    self.path(name + ".log"), body))
            os.chmod(path, 0o755)
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        return bin_dir

    def ran(self, name):
        """The argument lines a stand-in logged (empty when it never ran)."""
        log = self.path(name + ".log")
        return self.read(log).splitlines() if os.path.exists(log) else []
