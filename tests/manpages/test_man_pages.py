"""The manual pages format without a warning, every installed program has
one, and the marker format example they show marks a job that renders."""

import glob
import os
import re
import subprocess
import unittest

from stage import (STAGE_DIR, SOURCE_ROOT, StagedTestCase, gs_render_check, pdf_of,
                   pdf_page_text)

MAN_DIR = os.path.join(SOURCE_ROOT, "man")
PAGES = sorted(glob.glob(os.path.join(MAN_DIR, "*.[1-8]"))
               + glob.glob(os.path.join(MAN_DIR, "ru", "*.[1-8]")))


def page_example(path):
    """The lines between the example markers, as the reader sees them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r'^\.\\" example-begin\n(.*?)^\.\\" example-end$', text, re.S | re.M)
    lines = [l for l in block.group(1).splitlines() if not l.startswith(".")]
    plain = "\n".join(lines).replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'")
    return plain + "\n"


class ManPages(StagedTestCase):
    def test_pages_format_without_warnings(self):
        self.assertTrue(PAGES)
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                # Cyrillic needs the input recoded and a device that has it.
                groff = ["groff", "-k", "-Tutf8"] if "/ru/" in page else ["groff"]
                for command in (groff + ["-man", "-ww", "-z", page],
                                ["man", "--warnings", "-E", "UTF-8", "-l", page]):
                    r = subprocess.run(command, capture_output=True,
                                       env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
                    self.assertEqual((r.returncode, r.stderr.decode()), (0, ""), command[0])

    def test_every_installed_program_has_a_page(self):
        cups = os.path.join(STAGE_DIR, "usr", "lib", "cups")
        # Backends, run by the print server alone, are the administrator's: section 8.
        programs = [(p, "1") for p in glob.glob(os.path.join(STAGE_DIR, "usr", "bin", "*"))
                    + glob.glob(os.path.join(cups, "filter", "*"))] \
            + [(p, "8") for p in glob.glob(os.path.join(cups, "backend", "*"))]
        self.assertTrue(programs)
        for program, section in programs:
            name = os.path.basename(program)
            with self.subTest(program=name, section=section):
                self.assertTrue(os.path.exists(os.path.join(
                    STAGE_DIR, "usr", "share", "man", "man" + section, name + "." + section)))

    def test_marker_format_examples_mark_a_job(self):
        # Texts read back from page 1; the Russian page's own texts share low
        # bytes with digits in the PDF font, so only its label is read back.
        cases = [("marker.fmt.5", ["FOR OFFICIAL USE", "Job 7 - report", "Page 1 of %(pages)d"]),
                 ("ru/marker.fmt.5", ["FOR OFFICIAL USE"])]
        job = os.path.join(SOURCE_ROOT, "data", "samples", "job.ps")
        for page, texts in cases:
            with self.subTest(page=page):
                fmt = self.write("marker.fmt", page_example(os.path.join(MAN_DIR, page)))
                variables = self.write("job.vars", "job-id=7\njob-name=report\ncopies=2\n"
                                       "CURRENT_COPY=1\njob-originating-user-name=ivanova\n"
                                       "mac-job-mac-level-name=FOR_OFFICIAL_USE\n")
                marked = self.path("marked.ps")
                r = self.run_program("sheetseal", job, fmt, variables, marked)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotRegex(r.stderr, rb"Incorrect|Unknown")
                ok, pages, err = gs_render_check(marked)
                self.assertTrue(ok, err)
                self.assertGreater(pages, 1)
                first = pdf_page_text(pdf_of(marked, self.path("marked.pdf")), 1)
                for text in texts:
                    self.assertIn(text % {"pages": pages}, first)
                stamp = self.path("stamp.ps")
                for copies in ("2", "6"):
                    r = self.run_program("kolvane", fmt, variables, stamp, copies)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertNotRegex(r.stderr, rb"Incorrect|Unknown")
                    self.assertTrue(gs_render_check(stamp)[0])


if __name__ == "__main__":
    unittest.main()
