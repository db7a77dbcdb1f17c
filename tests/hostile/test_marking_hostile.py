"""Hostile input that sheetseal and kolvane read through the same markcore
code, run against both installed programs: page sizes holding PostScript,
1 MB values, charset names climbing out of the data directory, option-like
user names and commands that hang or flood."""

import os
import unittest

from hostile import PAYLOAD, HostileTestCase, count_lines, dsc_job


class Program:
    """How a program is given a marker format and a variables file."""

    def __init__(self, name, selector, arguments, rewrites_variables):
        self.name = name
        self.selector = selector  # the page selector of its marker lines
        self.arguments = arguments  # (test, format, variables, output) -> argv
        self.rewrites_variables = rewrites_variables


PROGRAMS = [
    Program("sheetseal", "any", lambda t, fmt, variables, out: [t.job, fmt, variables, out], True),
    Program("kolvane", "kolvane", lambda t, fmt, variables, out: [fmt, variables, out, 1], False),
]


class MarkingHostileTest(HostileTestCase):

    def setUp(self):
        super().setUp()
        self.job = self.write("job.ps", dsc_job(1))
        self.output = self.path("out.ps")

    def mark(self, program, lines, variables, head=""):
        """Runs `program` on a format of (style, position, text) lines; checks
        the status 0, the bounds, a whole one-page document and, for a program
        that only reads it, the variables file untouched."""
        fmt = self.write("marks.fmt", (head + "".join(
            "{}:{}:9::r:{}:{}\n".format(program.selector, style, position, text)
            for style, position, text in lines)).encode("utf-8"))
        run = self.measured(program.name, *program.arguments(self, fmt, self.variables(variables),
                                                              self.output))
        self.assertEqual(run.returncode, 0, run.err())
        self.assert_bounded(run)
        out = self.read(self.output, binary=True)
        self.assertEqual((count_lines(out, b"%%Page:"), count_lines(out, b"%%Trailer")), (1, 1))
        if not program.rewrites_variables:
            self.assertEqual(self.read(self.vars_path, binary=True), self.vars_content)
        return run, out

    def test_device_size_holding_postscript(self):
        sizes = [("595 ] /PageSize [ 1 1 " + PAYLOAD, "842"),
                 ("595", "842\r%%EndProlog\r" + PAYLOAD),
                 ("595 ] >> setpagedevice " + PAYLOAD, "842"),
                 ("1e3", "842"), ("-595", "842"), ("", "842")]
        for program in PROGRAMS:
            for width, height in sizes:
                with self.subTest(program=program.name, width=width, height=height):
                    run, out = self.mark(program, [("normal", "top-left", "x")],
                                         "PAGE_FORMAT=A3\nDEVICEWIDTH={}\nDEVICEHEIGHT={}\n"
                                         .format(width, height))
                    self.assertIn("No page size line written: DEVICE", run.err())
                    self.assertEqual(len(run.err().strip().splitlines()), 1, run.err())
                    self.assertNotIn(b"setpagedevice", out)
                    self.assert_not_injected(out)
                    self.assertEqual(self.variables_after()[b"DEVICEHEIGHT"], height.encode())

    def test_variables_file_of_1_mb_values(self):
        big = {b"job-name": b"j" * (1 << 20), b"BIG": (b"\xd0\x96" * (1 << 19)),
               b"note": (PAYLOAD.encode() * 30000)[:1 << 20]}
        content = b"".join(k + b"=" + v + b"\n" for k, v in big.items())
        # Drawn as hex strings of a million codes each; rendering them would
        # only time the interpreter.
        lines = [("normal", "top-left", "[note]"), ("normal", "top-right", "{BIG}"),
                 ("bold", "bottom-left", "[job-name]")]
        for program in PROGRAMS:
            with self.subTest(program=program.name):
                run, out = self.mark(program, lines, content)
                self.assertLess(run.seconds, 30)
                self.assert_not_injected(out)
                after = self.variables_after()
                for key, value in big.items():
                    self.assertEqual(after[key], value, key)

    def test_charset_name_climbing_out_of_the_data_directory(self):
        datadir = self.private_datadir()
        # What ../../etc/passwd names from the charset directory: a charset
        # that would embed a font of its own.
        etc = os.path.join(os.path.dirname(datadir), "etc")
        os.makedirs(etc)
        with open(os.path.join(etc, "passwd"), "w") as f:
            f.write("charset utf8\n0000 00FF ltor single OutsideFont\n")
        with open(os.path.join(datadir, "fonts", "OutsideFont"), "w") as f:
            f.write("/OutsideFont /Helvetica findfont definefont pop\n")
        name = "../../etc/passwd"
        lines = [("bold", "top-left", "[job-name]"), ("normal", "top-right", "x")]
        cases = [("mac-marker-font={}\njob-name=x\n".format(name), ""),
                 ("job-name=x\n", "charset={}\n".format(name))]
        for program in PROGRAMS:
            for variables, head in cases:
                with self.subTest(program=program.name, variables=variables, head=head):
                    run, out = self.mark(program, lines, variables, head)
                    self.assertIn("Can not open {} charset file!".format(name), run.err())
                    self.assertNotIn(b"OutsideFont", out)
                    self.assertIn(b"%%BeginResource: font NimbusSans-Bold\n", out)

    def test_option_like_user_never_reaches_ipa(self):
        lines = [("normal", "top-left", "{FREEIPA: mail}"),
                 ("normal", "top-right", "{FREEIPA: uid} []")]
        for program in PROGRAMS:
            self.stand_ins(kinit="exit 0", ipa="echo 'mail: someone@example.org'")
            for user in ["--help", "-h", "-v", "--all", "a b", "tab\tuser", "cr\ruser@REALM"]:
                with self.subTest(program=program.name, user=user):
                    self.mark(program, lines, "job-originating-user-name={}\n".format(user))
                    self.assertEqual((self.ran("kinit"), self.ran("ipa")), ([], []))
            # A plain name still asks, with the realm cut off.
            with self.subTest(program=program.name, user="ivanova@EXAMPLE.ORG"):
                self.mark(program, lines, "job-originating-user-name=ivanova@EXAMPLE.ORG\n")
                self.assertEqual(self.ran("ipa"), ["user-show ivanova --raw --all"])

    def test_commands_cannot_block_past_their_limit(self):
        # Each stand-in would block for half a minute or flood without end;
        # the limit is 4 s per command, the kill follows at once.
        cases = [("{SCRIPT: sleeper} []", 1), ("[]{SCRIPT: flooder}", 1),
                 ("{FREEIPA: mail} []", 2)]
        for program in PROGRAMS:
            self.stand_ins(
                sleeper="trap '' TERM; exec sleep 30",
                flooder="exec yes '{}'".format(PAYLOAD),
                kinit="trap '' TERM; exec sleep 30",
                ipa="echo 'mail: ivanova@example.org'; exec yes 'title: flood'")
            for text, commands in cases:
                with self.subTest(program=program.name, text=text):
                    run, out = self.mark(program, [("normal", "top-left", text)],
                                         "job-originating-user-name=ivanova\n")
                    self.assertLess(run.seconds, commands * 4 + 3)
                    self.assert_not_injected(out)
            with self.subTest(program=program.name):
                self.assertEqual(len(self.ran("kinit")), 1)
                self.assertEqual(self.ran("ipa"), ["user-show ivanova --raw --all"])


if __name__ == "__main__":
    unittest.main()
