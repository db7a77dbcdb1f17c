import os
import unittest

from kolvanetest import KolvaneCase
from stage import PROJECT_VERSION


class CommandLine(KolvaneCase):
    def test_wrong_number_of_arguments_prints_help(self):
        for args in ([self.fmt, self.vars, self.out],
                     [self.fmt, self.vars, self.out, "1", "extra"]):
            with self.subTest(count=len(args)):
                r = self.kolvane(*args)
                self.assertEqual(r.returncode, 1)
                err = r.stderr.decode()
                self.assertIn("PostScript file kolvane generator", err)
                self.assertIn("<copies>", err)
                self.assertIn("--embed <path>", err)
                self.assertFalse(os.path.exists(self.out))

    def test_help_and_version(self):
        r = self.kolvane("--version")
        self.assertEqual((r.returncode, r.stdout.decode()), (0, "kolvane %s\n" % PROJECT_VERSION))
        r = self.kolvane("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Embed kolvane after last page", r.stdout.decode())

    def test_parser_errors(self):
        for args in (["--embed"], ["--bogus", self.fmt, self.vars, self.out, "1"]):
            with self.subTest(args=args):
                r = self.kolvane(*args)
                self.assertEqual(r.returncode, 1)
                self.assertFalse(os.path.exists(self.out))

    def test_option_anywhere(self):
        doc = self.write("job.ps", "%!PS\n%%Page: 1 1\nshowpagereal\n%%EOF\n")
        r = self.kolvane(self.fmt, "--embed", doc, self.vars, self.out, "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"%%Page: 2 2\n", self.read(self.out, binary=True))

    def test_empty_embed_value_writes_standalone_stamp(self):
        r = self.kolvane("--embed=", self.fmt, self.vars, self.out, "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(self.read(self.out, binary=True).endswith(b"%%EOF\n\x04"))

    def test_checks_in_order(self):
        missing = self.path("missing")
        directory = self.path("adir")
        os.makedirs(directory)
        cases = [
            # copies is checked before anything exists
            ([missing, missing, self.out, "2x"], "Uncorrect copies value"),
            ([missing, missing, self.out, ""], "Uncorrect copies value"),
            ([missing, missing, self.out, "1", "--embed", missing],
             "Marker template file %s doesn't exist" % missing),
            ([self.fmt, missing, self.out, "1", "--embed", missing],
             "Variables file %s doesn't exist" % missing),
            # the embed input is checked before the variables file is opened
            ([self.fmt, directory, self.out, "1", "--embed", missing],
             'PostScript file "%s" doesn\'t exist' % missing),
            ([self.fmt, directory, self.out, "1"],
             "Can not read marker variables file %s" % directory),
        ]
        for args, message in cases:
            with self.subTest(message=message):
                self.assertFails(self.kolvane(*args), message)
                self.assertFalse(os.path.exists(self.out))

    def test_definition_file_search(self):
        empty = self.path("emptydata")
        os.makedirs(empty)
        env = dict(self.env, CUPS_DATADIR=empty)
        r = self.kolvane(self.fmt, self.vars, self.out, "1", env=env)
        self.assertFails(r, "Can not find marker definition file %s/kolvane/kolvane.defs" % empty)

        # The server root's file is used whenever it exists, readable or not.
        first = os.path.join(self.serverroot, "kolvane.defs")
        os.makedirs(first)
        self.assertFails(self.kolvane(self.fmt, self.vars, self.out, "1"),
                         "Can not read marker definition file %s" % first)
        os.rmdir(first)
        self.write(first, "DATE=server\n")
        r, data = self.stamp()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"%%CreationDate: server ", data)

    def test_definition_file_wins_over_variables(self):
        self.write("job.vars", "DATE=fromjob\nTIME=fromjob\nA4:P:KolvaneTopShift=999\n")
        r, data = self.stamp()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"%%CreationDate: 01.02.2029 10:20:30\n", data)
        self.assertIn(b"/markerTopShift 50 def\n", data)

    def test_output_and_template_cannot_be_opened(self):
        out = self.path("nodir", "out.ps")
        self.assertFails(self.kolvane(self.fmt, self.vars, out, "1"),
                         "Can not open output file %s for writing" % out)
        template = self.path("tdir")
        os.makedirs(template)
        self.assertFails(self.kolvane(template, self.vars, self.out, "1"),
                         "Can not open template file %s" % template)
        self.assertEqual(self.read(self.out, binary=True), b"")

    def test_output_may_not_be_template_or_variables(self):
        for path in (self.fmt, self.vars):
            with self.subTest(path=path):
                before = self.read(path, binary=True)
                self.assertFails(self.kolvane(self.fmt, self.vars, path, "1"),
                                 "Output file %s is the same file as %s" % (path, path))
                self.assertEqual(self.read(path, binary=True), before)

    def test_write_error_is_reported(self):
        r = self.kolvane(self.fmt, self.vars, "/dev/full", "1")
        self.assertEqual(r.returncode, 1)
        self.assertIn("Can not write output file /dev/full", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
