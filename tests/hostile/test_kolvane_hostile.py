"""Hostile input to the installed kolvane, standalone and embedded: values
from the job stay in their comment lines and hex strings, memory and time
stay bounded, bad input gets its message and status 1."""

import os
import unittest

from hostile import PAYLOAD, HostileTestCase
from stage import gs_render_check

STAMP = ("kolvane:bold:12::r:top-left:[job-name]\n"
         "kolvane:normal:10::r:top-left:{PRINT_USER_NAME}\n"
         "kolvane:normal:10::r:top-left:{DATE} {TIME}\n")


def count_lines(data, prefix):
    return sum(1 for line in data.split(b"\n") if line.startswith(prefix))


class KolvaneHostileTest(HostileTestCase):

    def setUp(self):
        super().setUp()
        self.format = self.write("stamp.fmt", STAMP)
        self.output = self.path("stamp.ps")

    def variables(self, content):
        self.vars_content = content if isinstance(content, bytes) else content.encode()
        self.vars_path = self.write("job.vars", self.vars_content)
        return self.vars_path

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

    def test_device_size_holding_postscript(self):
        self.variables("PAGE_FORMAT=A4\nDEVICEWIDTH=595 ] >> setpagedevice " + PAYLOAD
                       + "\nDEVICEHEIGHT=842\n")
        run = self.stamp()
        self.assertIn("No page size line written: DEVICEWIDTH=", run.err())
        out = self.read(self.output, binary=True)
        self.assertNotIn(b"setpagedevice", out)
        self.assert_not_injected(out)

    def test_variables_file_of_1_mb_values(self):
        self.variables(b"job-name=" + b"n" * (1 << 20) + b"\nPRINT_USER_NAME="
                       + (PAYLOAD.encode() * 30000)[:1 << 20] + b"\n")
        run = self.stamp()
        self.assertLess(run.seconds, 30)
        out = self.read(self.output, binary=True)
        self.assert_not_injected(out)
        self.assert_one_page_document(out)

    def test_charset_name_climbing_out_of_the_data_directory(self):
        datadir = self.private_datadir()
        etc = os.path.join(os.path.dirname(datadir), "etc")
        os.makedirs(etc)
        with open(os.path.join(etc, "passwd"), "w") as f:
            f.write("charset utf8\n0000 00FF ltor single OutsideFont\n")
        with open(os.path.join(datadir, "fonts", "OutsideFont"), "w") as f:
            f.write("/OutsideFont /Helvetica findfont definefont pop\n")
        self.variables("mac-marker-font=../../etc/passwd\njob-name=x\n")
        run = self.stamp()
        self.assertIn("Can not open ../../etc/passwd charset file!", run.err())
        out = self.read(self.output, binary=True)
        self.assertNotIn(b"OutsideFont", out)
        self.assertIn(b"%%BeginResource: font NimbusSans-Bold\n", out)

    def test_option_like_user_never_reaches_ipa(self):
        self.stand_ins(kinit="exit 0", ipa="echo 'mail: someone@example.org'")
        self.format = self.write("ipa.fmt", "kolvane:normal:9::r:top-left:{FREEIPA: mail}\n")
        for user in ["--help", "-v", "x y"]:
            with self.subTest(user=user):
                self.variables("job-originating-user-name={}\n".format(user))
                self.stamp()
        self.assertEqual((self.ran("kinit"), self.ran("ipa")), ([], []))

    def test_commands_cannot_block_past_their_limit(self):
        self.stand_ins(sleeper="trap '' TERM; exec sleep 30",
                       flooder="exec yes '{}'".format(PAYLOAD),
                       kinit="trap '' TERM; exec sleep 30",
                       ipa="echo 'mail: anna@example.org'; exec yes 'x: y'")
        self.variables("job-originating-user-name=anna\n")
        cases = [("[]{SCRIPT: sleeper}", 1), ("{SCRIPT: flooder}", 1),
                 ("{FREEIPA: mail}", 2)]
        for text, commands in cases:
            with self.subTest(text=text):
                self.format = self.write("slow.fmt", "kolvane:normal:9::r:top-left:" + text + "\n")
                run = self.stamp()
                self.assertLess(run.seconds, commands * 4 + 3)
                self.assert_not_injected(self.read(self.output, binary=True))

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
        self.assertTrue(out.endswith(b"%%Trailer\n%%Pages: 2\n%%EOF\n"))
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
