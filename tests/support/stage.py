"""Shared helpers for program tests: the staged server tree, a private
CUPS configuration per test, and rendering through Ghostscript."""

import os
import shutil
import subprocess
import tempfile
import unittest

STAGE_DIR = os.environ.get("STAGE_DIR", "")
SOURCE_ROOT = os.environ.get("SOURCE_ROOT", "")
TEST_SOURCE_DIR = os.environ.get("TEST_SOURCE_DIR", "")
# The build tree the staged tree was installed from.
BUILD_DIR = os.environ.get("BUILD_DIR", "")
# The version of project() in the top CMakeLists.txt, as `--version` prints it.
PROJECT_VERSION = os.environ.get("PROJECT_VERSION", "")


def program(name):
    """Path of an installed program in the staged tree."""
    return os.path.join(STAGE_DIR, "usr", "bin", name)


def staged_datadir():
    return os.path.join(STAGE_DIR, "usr", "share", "cups")


class StagedTestCase(unittest.TestCase):
    """Gives each test a scratch directory, an empty server root and the
    staged data directory, so nothing touches the real /etc/cups."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="marktest-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.serverroot = self.path("serverroot")
        os.makedirs(self.serverroot)
        # The journal's heads never reach the machine's own system log.
        with open(os.path.join(self.serverroot, "jobledger.conf"), "w") as f:
            f.write("HeadTo=none\n")
        self.datadir = staged_datadir()
        self.env = dict(os.environ)
        self.env.update({
            "CUPS_SERVERROOT": self.serverroot,
            "CUPS_DATADIR": self.datadir,
            "LUMO_TRANSLATIONS_DIR": self.path("no-translations"),
            "LC_ALL": "C.UTF-8",
        })

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, name, content, mode="w"):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if isinstance(content, bytes):
            mode = "wb"
        with open(p, mode) as f:
            f.write(content)
        return p

    def read(self, name_or_path, binary=False):
        p = name_or_path if os.path.isabs(name_or_path) else self.path(name_or_path)
        with open(p, "rb" if binary else "r", encoding=None if binary else "utf-8",
                  errors=None if binary else "replace") as f:
            return f.read()

    def private_datadir(self):
        """A writable copy of the staged data directory (for tests that
        change fonts or charsets)."""
        dst = self.path("datadir")
        if not os.path.isdir(dst):
            shutil.copytree(self.datadir, dst)
        self.datadir = dst
        self.env["CUPS_DATADIR"] = dst
        return dst

    def run_program(self, name, *args, env=None, timeout=120, input=None):
        return subprocess.run([program(name)] + [str(a) for a in args],
                              env=env or self.env, capture_output=True,
                              timeout=timeout, input=input)


def gs_render_check(path, timeout=300):
    """Runs the document through Ghostscript; returns (ok, pages, stderr)."""
    r = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                        "-sDEVICE=bbox", path],
                       capture_output=True, timeout=timeout)
    err = r.stderr.decode("latin-1")
    pages = err.count("%%HiResBoundingBox")
    ok = r.returncode == 0 and "Error" not in err
    return ok, pages, err


def pdf_of(ps_path, pdf_path, timeout=300):
    r = subprocess.run(["ps2pdf", ps_path, pdf_path], capture_output=True, timeout=timeout)
    if r.returncode != 0:
        raise AssertionError("ps2pdf failed: " + r.stderr.decode("latin-1", "replace"))
    return pdf_path


def pdf_page_count(pdf_path):
    r = subprocess.run(["pdfinfo", pdf_path], capture_output=True, text=True, check=True)
    for line in r.stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def pdf_page_text(pdf_path, page):
    r = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-layout",
                        pdf_path, "-"], capture_output=True, check=True)
    return r.stdout.decode("utf-8", "replace")


def render_png(ps_path, png_pattern, resolution=50, first=None, last=None, timeout=300):
    args = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m",
            "-r%d" % resolution, "-sOutputFile=" + png_pattern]
    if first:
        args.append("-dFirstPage=%d" % first)
    if last:
        args.append("-dLastPage=%d" % last)
    r = subprocess.run(args + [ps_path], capture_output=True, timeout=timeout)
    return r.returncode == 0, r.stderr.decode("latin-1")
