"""Hostile input to the installed kolvane, standalone and embedded: values
from the job stay in their comment lines and hex strings, memory and time
stay bounded, bad input gets its message and status 1."""

import os
import unittest

from hostile import PAYLOAD, HostileTestCase, count_lines
from stage import gs_render_check

STAMP = ("kolvane:bold:12::r:top-left:[job-name]\n"
         "kolvane:normal:10::r:top-left:{PRINT_USER_NAME}\n"
         "kolvane:normal:10::r:top-left:{DATE} {TIME}\n")


class KolvaneHostileTest(HostileTestCase):

    def setUp(self):
        super().setUp()
        self.format = self.write("stamp.fmt", STAMP)
        self.output = self.path("stamp.ps")

    def stamp(self, *options, copies=1, expect=0):
        run = self.measured("kolvane", *options, self.format, self.vars_path, self.output, copies)
        self.assertEqual(run.returncode, expect, run.err())
        self.assert_bounded(run)
        # kolvane only reads the variables file.
        self.assertEqual(self.read(self.vars_path, binary=True), self.vars_content)
        return run

    def assert_one_page_document(self, out):
        self.assertEqual(count_lines(out, b"%%EndComments"), 1)
        self.assertEqual(count_lines(out, b"%%Page:"), 1)
        self.assertEqual(count_lines(out, b"%%Trailer"), 1)
        self.assertTrue(out.endswith(b"%%EOF\n\x04"))

    def test_values_in_header_comments_stay_comments(self):
        # A definition file may set DATE and TIME as well; both come from
        # outside the program.
        with open(os.path.join(self.serverroot, "kolvane.defs"), "w") as f:
            f.write("DATE=01.01.2030\r%%EndComments\r" + PAYLOAD + "\n"
                    "TIME=12:00:00\x0b(INJECTED) print\n")
        self.variables("job-name=report\r%%Pages: 7\r%%EndComments\r" + PAYLOAD + "\n"
                       "PRINT_USER_NAME=anna)\r\r%%EOF\r" + PAYLOAD + "\x7f\n")
        self.stamp()
        out = self.read(self.output, binary=True)
        self.assert_not_injected(out)
        self.assert_one_page_document(out)
        header = out.split(b"%%EndComments\n")[0].split(b"\n")
        self.assertIn(b"%%Title: (kolvane for report %%Pages: 7 %%EndComments " + PAYLOAD.encode()
                      + b")", header)
        ok, pages, err = gs_render_check(self.output)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 1)

    def test_embed_after_100000_pages(self):
        # A job of 100,000 empty pages, marked by sheetseal, then stamped.
        pages = 100000
        job = self.path("many.ps")
        with open(job, "wb") as f:
            f.write(b"%!PS-Adobe-3.0\n%%Pages: 100000\n%%BeginProlog\n%%EndProlog\n")
            f.write(b"".join(b"%%%%Page: %d %d\n" % (i, i) for i in range(1, pages + 1)))
            f.write(b"%%Trailer\n%%Pages: 100000\n%%EOF\n")
        marker_format = self.write("marker.fmt", "any:bold:9::r:top-left:{CURRENT_PAGE}\n")
        marked = self.path("marked.ps")
        self.variables("job-name=many\n")
        run = self.measured("sheetseal", job, marker_format, self.vars_path, marked)
        self.assertEqual(run.returncode, 0, run.err())
        os.remove(job)
        self.vars_content = self.read(self.vars_path, binary=True)

        run = self.stamp("--embed", marked)
        self.assertLess(run.seconds, 30)
        os.remove(marked)
        out = self.read(self.output, binary=True)
        self.assertEqual(count_lines(out, b"%%Page:"), 2)
        self.assertIn(b"%%Page: 1 1\n", out)
        self.assertRegex(out, rb"%%Trailer\n%sheetsealPage[0-9a-f]{32}\n/DocumentEnd\n"
                              rb"%%Pages: 2\n%%EOF\n$")
        ok, printed, err = gs_render_check(self.output)
        self.assertTrue(ok, err)
        self.assertEqual(printed, 2)

    def test_embed_of_a_cut_or_unmarked_document(self):
        marked = self.write("cut.ps", b"%!PS-Adobe-3.0\n%%Page: 1 1\nshowpagereal\n"
                                      b"%%Page: 2 2\n/x 1 def\n")
        unmarked = self.write("plain.ps", b"%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%EOF\n")
        nothing = self.write("nothing.ps", b"\0" * 4096)
        self.variables("job-name=x\n")
        for path, message in [
                (marked, "Page 2 of file {} has no showpagereal line: not a page-marked document"),
                (unmarked, "Page 1 of file {} has no showpagereal line: not a page-marked document"),
                (nothing, "No pages was found in file {}")]:
            with self.subTest(path=path):
                run = self.stamp("--embed", path, expect=1)
                self.assertEqual(run.err().splitlines()[-1], message.format(path))
                self.assertEqual(os.path.getsize(self.output), 0)


if __name__ == "__main__":
    unittest.main()
