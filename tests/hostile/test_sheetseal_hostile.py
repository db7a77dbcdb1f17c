"""Hostile input to the installed sheetseal: a clear message and the
documented exit status, bounded memory and time, nothing from the job
written as PostScript code, the variables file intact."""

import os
import re
import unittest

from hostile import PAYLOAD, HostileTestCase, count_lines, dsc_job
from stage import gs_render_check

FORMAT = ("any:bold:10::r:top-left:[job-name]\n"
          "any:normal:9::r:top-right:{job-originating-user-name}\n"
          "any:normal:9::r:bottom-center:{CURRENT_PAGE} / {NUM_PAGES}\n")


class SheetsealHostileTest(HostileTestCase):

    def setUp(self):
        super().setUp()
        self.input = self.write("job.ps", dsc_job())
        self.format = self.write("marker.fmt", FORMAT)
        self.output = self.path("out.ps")

    def mark(self, *options, job=None, expect=0):
        run = self.measured("sheetseal", *options, job or self.input, self.format,
                            self.vars_path, self.output)
        self.assertEqual(run.returncode, expect, run.err())
        self.assert_bounded(run)
        return run

    def test_job_name_and_user_with_line_ends_and_dsc_lines(self):
        name = "report\r%%Page: 99 99\r%%Trailer\r" + PAYLOAD
        user = "ivanova\r\r%%EOF\r" + PAYLOAD + "\v\f"
        self.variables("job-name={}\njob-originating-user-name={}\n".format(name, user))
        self.mark()
        out = self.read(self.output, binary=True)
        self.assert_not_injected(out)
        self.assertEqual(count_lines(out, b"%%Page:"), 2)
        self.assertEqual(count_lines(out, b"%%Trailer"), 1)
        self.assertEqual(count_lines(out, b"%%EOF"), 1)
        after = self.variables_after()
        self.assertEqual(after[b"job-name"], name.encode())
        # Trailing white space is trimmed by the reader, as for any value.
        self.assertEqual(after[b"job-originating-user-name"], user.strip().encode())
        ok, pages, err = gs_render_check(self.output)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 2)

    def test_template_with_every_bmp_code_point(self):
        # All of U+0001..U+FFFF but the line end, the field separator, the
        # brackets (which would make placeholders of the text) and the
        # surrogates, which are no characters of their own.
        skip = set(map(ord, "\n:[]{}")) | set(range(0xD800, 0xE000))
        chars = [chr(c) for c in range(1, 0x10000) if c not in skip]
        lines = ["any:normal:6::r:{{20;{}}}:{}".format(10 + row * 12, "".join(chars[i:i + 2048]))
                 for row, i in enumerate(range(0, len(chars), 2048))]
        lines.append("any:normal:6::r:bottom-left:" + PAYLOAD)
        self.format = self.write("bmp.fmt", ("\n".join(lines) + "\n").encode("utf-8"))
        self.variables("job-name=x\n")
        run = self.mark()
        self.assertNotIn("Incorrect marker format", run.err())
        out = self.read(self.output, binary=True)
        self.assert_not_injected(out)
        # Each row is drawn on both pages and in the guard's marks for a
        # sheet printed past our page ends, as two-byte codes.
        self.assertEqual(len(re.findall(rb"<(?:[0-9a-f]{4})+>", out)), 3 * len(lines))
        ok, pages, err = gs_render_check(self.output)
        self.assertTrue(ok, err[-2000:])
        self.assertEqual(pages, 2)

    def test_job_that_is_one_200_mb_line(self):
        # Written and read as a stream; the line never has to fit anywhere.
        size = 200 * 1024 * 1024
        job = self.path("long.ps")
        with open(job, "wb") as f:
            f.write(b"%!PS-Adobe-3.0\n%%Page: 1 1\n%")
            block = b"x" * (1 << 20)
            for _ in range(size >> 20):
                f.write(block)
            f.write(b"\nshowpage\n%%Trailer\n%%EOF\n")
        self.variables("job-name=long\n")
        try:
            run = self.mark(job=job)
            self.assertLess(run.seconds, 60)
            self.assertGreater(os.path.getsize(self.output), size)
            with open(self.output, "rb") as f:
                f.seek(-4000, os.SEEK_END)
                tail = f.read()
            # A one-page job's markers go before its trailer, like any last page's.
            self.assertRegex(tail, rb"showpagereal\n%%Trailer\n%sheetsealPage[0-9a-f]{32}\n"
                                   rb"/DocumentEnd\n%%EOF\n$")
            self.assertRegex(tail, rb"\nshowpage\n%sheetsealPage[0-9a-f]{32}\n\{\ngsave\n")
            # The same line as the whole job: no "%!" first, refused at once.
            with open(job, "r+b") as f:
                f.seek(0)
                f.write(b"%%Page: 1 1 ")
                f.truncate(size)
            self.variables("job-name=long\n")
            run = self.mark(job=job, expect=1)
            self.assertEqual(run.err().splitlines()[-1],
                             "Input file {} is not a PostScript document".format(job))
            self.assertEqual(self.read(self.vars_path, binary=True), self.vars_content)
        finally:
            for path in (job, self.output):
                if os.path.exists(path):
                    os.remove(path)

    def test_job_truncated_inside_a_font_resource(self):
        font_name = "NimbusSans-Regular"
        with open(os.path.join(self.datadir, "fonts", font_name), "rb") as f:
            font = f.read()
        job = self.write("cut.ps", b"%!PS-Adobe-3.0\n%%BeginProlog\n%%Page: 1 1\n"
                         b"%%BeginResource: font " + font_name.encode() + b"\n"
                         + font[:len(font) // 2])
        self.variables("job-name=cut\n")
        run = self.mark(job=job, expect=1)
        self.assertEqual(run.err().splitlines()[-1],
                         "No pages was found in file {}".format(job))
        self.assertEqual(self.read(self.vars_path, binary=True), self.vars_content)

        # With its trailer the job is marked, and the cut copy of the font is
        # no reason to trust it: ours is embedded under another name.
        with open(job, "ab") as f:
            f.write(b"\n%%Trailer\n%%EOF\n")
        self.mark(job=job)
        out = self.read(self.output, binary=True)
        self.assertRegex(out, rb"%%BeginResource: font " + font_name.encode() + rb"\d+\n")

    def test_job_with_100000_empty_pages(self):
        pages = 100000
        with open(self.path("many.ps"), "wb") as f:
            f.write(b"%!PS-Adobe-3.0\n%%Pages: 100000\n%%BeginProlog\n%%EndProlog\n")
            f.write(b"".join(b"%%%%Page: %d %d\n" % (i, i) for i in range(1, pages + 1)))
            f.write(b"%%Trailer\n%%EOF\n")
        self.variables("job-name=many\ncopies=2\n")
        run = self.mark(job=self.path("many.ps"))
        self.assertLess(run.seconds, 60)
        out = self.read(self.output, binary=True)
        self.assertEqual(out.count(b"\nshowpagereal\n"), pages)
        after = self.variables_after()
        self.assertEqual((after[b"NUM_PAGES"], after[b"NUM_PAGES_CONTINUOUS"]),
                         (b"100000", b"200000"))
        os.remove(self.output)

    def test_value_of_half_a_million_carets(self):
        # A text in square brackets makes one line per "^" piece, values
        # included; a job name must not make half a million lines per page.
        self.variables(b"job-name=" + b"a^" * (1 << 19) + b"\n")
        self.format = self.write("caret.fmt", "any:normal:9::r:top-left:[job-name]\n")
        run = self.mark()
        self.assertIn("Marker text '[job-name]' makes more than 256 lines; the rest is dropped",
                      run.err())
        # The page's marks and the guard's: 256 lines each.
        self.assertLess(os.path.getsize(self.output), 3 * 256 * 1024)


if __name__ == "__main__":
    unittest.main()
