"""sheetseal as the print system runs it, against the staged server tree."""

import os
import re
import stat
import subprocess
import unittest

from stage import (PROJECT_VERSION, SOURCE_ROOT, StagedTestCase, gs_render_check, pdf_of,
                   pdf_page_text, program)


def dsc_job(pages=3, page_trailers=False, line_end="\n"):
    """A small DSC job with real text on every page."""
    lines = ["%!PS-Adobe-3.0", "%%Pages: {}".format(pages), "%%EndComments",
             "%%BeginProlog", "/T { /Times-Roman findfont 14 scalefont setfont } bind def",
             "%%EndProlog"]
    for i in range(1, pages + 1):
        lines += ["%%Page: {0} {0}".format(i), "%%PageBoundingBox: 0 0 595 842",
                  "T 72 700 moveto (Page {} of the test job) show".format(i), "showpage"]
        if page_trailers:
            lines.append("%%PageTrailer")
    lines += ["%%Trailer", "%%Pages: {}".format(pages), "%%EOF"]
    return (line_end.join(lines) + line_end).encode("ascii")


VARIABLES = ("job-originating-user-name=ivanova\njob-name=report\n"
             "mac-job-mac-level-name=CONFIDENTIAL\ncopies=1\n")


class SheetsealTest(StagedTestCase):

    def setUp(self):
        super().setUp()
        self.input = self.write("job.ps", dsc_job())
        self.format = self.write("marker.fmt", self.read(
            os.path.join(SOURCE_ROOT, "data", "samples", "marker.fmt")))
        self.variables = self.write("job.vars", VARIABLES)
        self.output = self.path("out.ps")

    def sheetseal(self, *args, env=None):
        return self.run_program("sheetseal", *args, env=env)

    def mark(self, *options, expect=0):
        r = self.sheetseal(*options, self.input, self.format, self.variables, self.output)
        self.assertEqual(r.returncode, expect, r.stderr.decode("utf-8", "replace"))
        return r

    def variables_file(self):
        pairs = {}
        for line in self.read(self.variables).splitlines():
            key, _, value = line.partition("=")
            pairs[key] = value
        return pairs

    def assert_fatal(self, result, message):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.decode("utf-8").splitlines()[-1:], [message])

    def test_wrong_argument_count_prints_help(self):
        for args in ([self.input, self.format, self.variables],
                     [self.input, self.format, self.variables, self.output, self.output]):
            r = self.sheetseal(*args)
            self.assertEqual(r.returncode, 1)
            err = r.stderr.decode()
            self.assertTrue(err.startswith("Usage: "), err)
            self.assertIn("--duplex", err)
            self.assertIn("<variables>", err)
            self.assertFalse(os.path.exists(self.output))
        self.assertEqual(self.read(self.variables), VARIABLES)

    def test_help_version_and_parser_errors(self):
        self.assertEqual(self.sheetseal("--help").returncode, 0)
        r = self.sheetseal("--version")
        self.assertEqual((r.returncode, r.stdout), (0, b"sheetseal %s\n" % PROJECT_VERSION.encode()))
        r = self.sheetseal("--duplex=yes", self.input, self.format, self.variables, self.output)
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(self.output))

    def test_fatal_errors(self):
        missing = self.path("missing")
        directory = self.path("a-directory")
        os.makedirs(directory)
        empty_datadir = self.path("empty-datadir")
        os.makedirs(empty_datadir)
        no_pages = self.write("no-pages.ps", b"%!PS\n%%Page: 1 1\nshowpage\n%%Page: 2 2\n")
        not_postscript = self.write("notes.txt", b"plain text\n")
        i, f, v, o = self.input, self.format, self.variables, self.output
        cases = [
            ([missing, f, v, o], "Input file {} doesn't exist".format(missing)),
            ([i, missing, v, o], "Marker template file {} doesn't exist".format(missing)),
            ([i, missing, missing, o], "Marker template file {} doesn't exist".format(missing)),
            ([i, f, missing, o], "Variables file {} doesn't exist".format(missing)),
            ([i, f, directory, o], "Can not read marker variables file {}".format(directory)),
            ([i, directory, v, o], "Can not read marker format file {}".format(directory)),
            ([directory, f, v, o], "Can not open input file {}".format(directory)),
            ([i, f, v, self.path("no", "such", "dir.ps")],
             "Can not open output file {} for writing".format(self.path("no", "such", "dir.ps"))),
            ([no_pages, f, v, o], "No pages was found in file {}".format(no_pages)),
            ([not_postscript, f, v, o],
             "Input file {} is not a PostScript document".format(not_postscript)),
        ]
        # A refused job leaves an existing output as it was.
        self.write(os.path.basename(o), b"earlier output\n")
        for args, message in cases:
            with self.subTest(message):
                self.assert_fatal(self.sheetseal(*args), message)
                self.assertEqual(self.read(v), VARIABLES)
                self.assertEqual(self.read(o, binary=True), b"earlier output\n")

        env = dict(self.env, CUPS_DATADIR=empty_datadir)
        self.assert_fatal(self.sheetseal(i, f, v, o, env=env),
                          "Can not find marker definition file {}/sheetseal/marker.defs"
                          .format(empty_datadir))
        # The server root's file is taken once it exists, readable or not.
        os.makedirs(os.path.join(self.serverroot, "marker.defs"))
        self.assert_fatal(self.sheetseal(i, f, v, o),
                          "Can not read marker definition file {}/marker.defs"
                          .format(self.serverroot))

    def test_marker_fonts_that_cannot_be_built_stop_the_run(self):
        datadir = self.private_datadir()
        cases = [("data/psglyphs", "Can not open glyph list {}/data/psglyphs"),
                 ("charsets/utf-8", "Can not open charset file {}/charsets/utf-8")]
        for name, message in cases:
            with self.subTest(name):
                path = os.path.join(datadir, name)
                os.rename(path, path + ".away")
                try:
                    for options in ([], ["--duplex"]):
                        r = self.sheetseal(*options, self.input, self.format, self.variables,
                                           self.output)
                        self.assertEqual(r.returncode, 1)
                        self.assertEqual(r.stderr.decode().splitlines(),
                                         [message.format(datadir)])
                        self.assertEqual(self.read(self.variables), VARIABLES)
                finally:
                    os.rename(path + ".away", path)

    def test_unwritable_variables_file(self):
        if os.geteuid() != 0:
            path = self.write("readonly.vars", VARIABLES)
            os.chmod(path, 0o444)
        elif os.path.exists("/sys/kernel/uevent_seqnum"):
            path = "/sys/kernel/uevent_seqnum"  # readable, refused for writing even to root
        else:
            self.skipTest("no file here that cannot be opened for writing")
        self.assert_fatal(self.sheetseal(self.input, self.format, path, self.output),
                          "Can not open variables file {}".format(path))

    def test_output_naming_an_input_is_refused(self):
        original = self.read(self.input, binary=True)
        symlink = self.path("link.ps")
        os.symlink(self.input, symlink)
        hardlink = self.path("hard.ps")
        os.link(self.input, hardlink)
        vars_link = self.path("vars-link")
        os.symlink(self.variables, vars_link)
        cases = [(self.input, self.input), (symlink, self.input), (hardlink, self.input),
                 (self.format, self.format), (vars_link, self.variables)]
        for output, other in cases:
            with self.subTest(output):
                r = self.sheetseal(self.input, self.format, self.variables, output)
                self.assert_fatal(r, "Output file {} is the same file as {}".format(output, other))
                self.assertEqual(self.read(self.input, binary=True), original)
                self.assertEqual(self.read(self.variables), VARIABLES)
                self.assertGreater(os.path.getsize(self.format), 0)

    def test_full_disk_is_an_error(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        r = self.sheetseal(self.input, self.format, self.variables, "/dev/full")
        self.assert_fatal(r, "Can not write output file /dev/full")

    def test_marks_every_page(self):
        self.mark()
        out = self.read(self.output, binary=True).decode("ascii").split("\n")
        # The page guard right after the prolog line, the job's showpage
        # voided, then the line that hands the rest to the guard's reader.
        self.assertTrue(out[4].startswith("/sheetsealGuard "), out[4])
        guard_end = out.index("/showpage {} def")
        self.assertEqual(out[guard_end + 1], "exec")
        self.assertLess(guard_end, out.index("%%Page: 1 1"))
        # After each page's last line: the marker line with the run's token,
        # markers kept in their own graphics state as a procedure, the token
        # again, "showpagereal", then the next line. The guard holds the
        # marks of a sheet without page end.
        marks = [n for n, line in enumerate(out) if line == "% Common variables:"]
        self.assertLess(marks[0], guard_end)
        self.assertEqual([[out[n - 4]] + out[n - 2:n] for n in marks[1:]],
                         [["showpage", "{", "gsave"]] * 3)
        self.assertEqual(len({out[n - 3] for n in marks[1:]}), 1)
        self.assertRegex(out[marks[1] - 3], r"^%sheetsealPage[0-9a-f]{32}$")
        real = [n for n, line in enumerate(out) if line == "showpagereal"]
        self.assertEqual([out[n - 2] for n in real], ["grestore"] * 3)
        self.assertEqual({out[n - 1] for n in real}, {"} /" + out[marks[1] - 3][1:]})
        self.assertEqual([out[n + 1] for n in real], ["%%Page: 2 2", "%%Page: 3 3", "%%Trailer"])
        self.assertEqual(gs_render_check(self.output)[:2], (True, 3))

    def test_job_without_page_comments_is_marked_on_every_sheet(self):
        job = ["%!PS", "/T { /Times-Roman findfont 14 scalefont setfont } bind def"]
        job += ["T 72 700 moveto (Page {} of the test job) show showpage".format(i)
                for i in range(1, 4)]
        self.write("job.ps", "\n".join(job + ["%%EOF"]) + "\n")
        for options in ([], ["--duplex"]):
            with self.subTest(options=options):
                self.mark(*options)
                pdf = pdf_of(self.output, self.path("out.pdf"))
                self.assertEqual(gs_render_check(self.output)[:2], (True, 3))
                for page in range(1, 4):
                    text = pdf_page_text(pdf, page)
                    self.assertIn("Page {} of the test job".format(page), text)
                    self.assertIn("ivanova", text)
                pairs = self.variables_file()
                self.assertEqual((pairs["NUM_PAGES"], pairs["NUM_PAGES_CONTINUOUS"]), ("", ""))

    def test_duplex_inserts_numbered_marker_pages(self):
        self.mark("--duplex")
        out = self.read(self.output)
        pages = re.findall(r"^%%Page: (\S+) (\S+)$", out, re.M)
        self.assertEqual(pages, [(str(n), str(n)) for n in range(1, 7)])
        self.assertEqual(re.findall(r"^%%Pages: .*$", out, re.M), ["%%Pages: 6", "%%Pages: 6"])
        self.assertEqual(gs_render_check(self.output)[:2], (True, 6))

    def test_duplex_marks_follow_their_page_whatever_it_does(self):
        # Each page of marks ends with the output saved before the job could
        # change it, after all of its page's code, before the next page.
        prolog_showpage = (b"%%BeginProlog\n", b"%%BeginProlog\n/realshow /showpage load def\n"
                           b"/showpage {} def\n/endpage { realshow } def\n")
        cases = [
            ("the job's prolog makes showpage do nothing", [prolog_showpage,
                                                           (b"\nshowpage\n", b"\nendpage\n")]),
            ("the page closes after its page trailer",
             [(b"%%PageBoundingBox", b"/pagesave save def\n%%PageBoundingBox"),
              (b"\nshowpage\n", b"\n%%PageTrailer\npagesave restore\nshowpage\n")]),
            ("a line between the page trailer and the next page",
             [(b"\nshowpage\n", b"\nshowpage\n%%PageTrailer\n%%EndPage: x\n")]),
        ]
        for what, replacements in cases:
            with self.subTest(what):
                job = dsc_job()
                for old, new in replacements:
                    job = job.replace(old, new)
                self.write("job.ps", job)
                self.mark("--duplex")
                out = self.read(self.output)
                self.assertEqual(re.findall(r"^%%Page: \S+ (\S+)$", out, re.M),
                                 [str(n) for n in range(1, 7)])
                pdf = pdf_of(self.output, self.path("out.pdf"))
                self.assertEqual(gs_render_check(self.output)[:2], (True, 6))
                for page in range(1, 4):
                    front = pdf_page_text(pdf, 2 * page - 1)
                    back = pdf_page_text(pdf, 2 * page)
                    self.assertIn("Page {} of the test job".format(page), front)
                    self.assertNotIn("ivanova", front)
                    self.assertIn("ivanova", back)
                    self.assertRegex(back, r"\b{} of 3\b".format(page))
                    self.assertNotIn("test job", back)

    def test_duplex_marks_after_cups_n_up_preparation(self):
        # CUPS's preparation for number-up makes showpage do nothing and
        # prints its sheets through a saved one.
        prepared = subprocess.run(["/usr/lib/cups/filter/pstops", "1", "ivanova", "report", "1",
                                   "number-up=2", self.input], env=dict(self.env, PPD=""),
                                  capture_output=True, check=True).stdout
        self.write("job.ps", prepared)
        self.mark("--duplex")
        pdf = pdf_of(self.output, self.path("out.pdf"))
        self.assertEqual(gs_render_check(self.output)[:2], (True, 4))
        self.assertIn("Page 2 of the test job", pdf_page_text(pdf, 1))
        self.assertRegex(pdf_page_text(pdf, 2), r"\b1 of 2\b")
        self.assertIn("Page 3 of the test job", pdf_page_text(pdf, 3))
        self.assertRegex(pdf_page_text(pdf, 4), r"\b2 of 2\b")

    def test_duplex_option_may_come_last(self):
        r = self.sheetseal(self.input, self.format, self.variables, self.output, "--duplex")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("%%Page: 6 6\n", self.read(self.output))

    def test_crlf_input(self):
        self.write("job.ps", dsc_job(page_trailers=True, line_end="\r\n")
                   .replace(b"(Page 1", b"(Page\r1"))
        self.mark()
        out = self.read(self.output, binary=True)
        # The job's own lines keep their ends; only ours end in "\n" alone.
        for line in self.read("job.ps", binary=True).splitlines(keepends=True):
            self.assertIn(line, out)
        self.assertIn(b"(Page\r1", out)
        self.assertEqual(gs_render_check(self.output)[:2], (True, 3))

    def test_page_counts_and_copies(self):
        # An unreadable copy count counts as one copy.
        for copies, expected in [("copies=3\n", "9"), ("copies=abc\n", "3"), ("copies=0\n", "3"),
                                 ("", "3")]:
            with self.subTest(copies):
                self.write("job.vars", "job-name=report\n" + copies)
                self.mark()
                pairs = self.variables_file()
                self.assertEqual((pairs["NUM_PAGES"], pairs["NUM_PAGES_CONTINUOUS"]),
                                 ("3", expected))

    def test_page_format(self):
        line = "<< /PageSize [ 842 1191 ] /ImagingBBox null >> setpagedevice"
        cases = [
            ("PAGE_FORMAT=A4\nDEVICEWIDTH=842\nDEVICEHEIGHT=1191\n", None, ""),
            ("PAGE_FORMAT=\nDEVICEWIDTH=842\nDEVICEHEIGHT=1191\n", None, ""),
            ("DEVICEWIDTH=842\nDEVICEHEIGHT=1191\n", None, ""),
            ("PAGE_FORMAT=a4\nDEVICEWIDTH=842\nDEVICEHEIGHT=1191\n", line, ""),
            ("PAGE_FORMAT=A3\nDEVICEWIDTH=842\nDEVICEHEIGHT=1191\n", line, ""),
            ("PAGE_FORMAT=A3\nDEVICEWIDTH=842 ] >> setpagedevice (x\nDEVICEHEIGHT=1191\n", None,
             'No page size line written: DEVICEWIDTH="842 ] >> setpagedevice (x" '
             "is not a plain decimal number"),
            ("PAGE_FORMAT=A3\n", None,
             'No page size line written: DEVICEWIDTH="", DEVICEHEIGHT="" '
             "are not plain decimal numbers"),
        ]
        for variables, expected_line, warning in cases:
            with self.subTest(variables):
                self.write("job.vars", variables)
                r = self.mark()
                out = self.read(self.output).split("\n")
                self.assertEqual(out[3], "%%BeginProlog")
                self.assertTrue(out[4].startswith("/sheetsealGuard "), out[4])
                # Right after the guard, and nowhere else out of it.
                after = out.index("/showpage {} def") + 2
                if expected_line:
                    self.assertEqual(out[after], expected_line)
                    after += 1
                self.assertNotIn("setpagedevice", "\n".join(out[:4] + out[after:]))
                notes = [line for line in r.stderr.decode().splitlines()
                         if line.startswith("No page size line")]
                self.assertEqual(notes, [warning] if warning else [])

    def test_variables_file_is_replaced_whole(self):
        os.chmod(self.variables, 0o640)
        link = self.path("vars-link")
        os.symlink(self.variables, link)
        self.write("job.vars", "b=2\nCURRENT_PAGE=7\nDATE=01.01.1970\na=1\n")
        r = self.sheetseal(self.input, self.format, link, self.output)
        self.assertEqual(r.returncode, 0, r.stderr)
        content = self.read(self.variables)
        names = [line.split("=")[0] for line in content.splitlines()]
        self.assertEqual(names, sorted(names))
        pairs = self.variables_file()
        self.assertEqual(pairs["NUM_PAGES"], "3")
        self.assertEqual(pairs["CURRENT_PAGE"], "7")  # only what the file already had
        self.assertRegex(pairs["DATE"], r"^\d\d\.\d\d\.\d{4}$")
        self.assertNotEqual(pairs["DATE"], "01.01.1970")
        self.assertIn("MarkerTopShift", pairs)  # from the shipped definition file
        self.assertTrue(os.path.islink(link))
        self.assertEqual(stat.S_IMODE(os.stat(self.variables).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.tmp)),
                         sorted(["job.ps", "job.vars", "marker.fmt", "out.ps", "serverroot",
                                 "vars-link"]))

    def test_a_run_killed_while_replacing_the_variables_file_leaves_the_old_table(self):
        # Large enough that the new table takes a while to write and sync.
        old = ("".join("key%06d=%s\n" % (n, "v" * 40) for n in range(200000)) + VARIABLES).encode()
        for attempt in range(5):
            self.write("job.vars", old)
            process = subprocess.Popen([program("sheetseal"), self.input, self.format,
                                        self.variables, self.output], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seen = False
            while process.poll() is None and not seen:
                seen = any(n.startswith("job.vars.") for n in os.listdir(self.tmp))
            if seen:
                process.kill()
            process.wait()
            if seen:
                break
        self.assertTrue(seen, "every run replaced the file before it was seen")
        self.assertEqual(process.returncode, -9)
        self.assertEqual(self.read(self.variables, binary=True), old)

    def test_definition_file_wins(self):
        self.write("job.vars", "MarkerTopShift=1\nsite=job\nTIME=99:99:99\n")
        self.write("serverroot/marker.defs", "MarkerTopShift=7\n")
        self.mark()
        pairs = self.variables_file()
        self.assertEqual((pairs["MarkerTopShift"], pairs["site"]), ("7", "job"))
        self.assertNotIn("MarkerBottomShift", pairs)  # the shipped file was not read
        self.assertRegex(pairs["TIME"], r"^\d\d:\d\d:\d\d$")
        self.assertNotEqual(pairs["TIME"], "99:99:99")


if __name__ == "__main__":
    unittest.main()
