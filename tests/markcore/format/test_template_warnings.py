"""Load-time warnings of a marker format file, seen from sheetseal's command line."""

import os
import unittest

from stage import SOURCE_ROOT, StagedTestCase

TEMPLATE = """\
charset=utf-8
any:bold:12:r:top-left:[job-originating-user-name]
any:normal:12:r:top-left
many:normal:12:r:top-left:X
any:italic:12:r:middle:X
"""


class TemplateWarningsTest(StagedTestCase):

    def test_bad_lines_warn_and_run_succeeds(self):
        samples = os.path.join(SOURCE_ROOT, "data", "samples")
        job = self.write("job.ps", self.read(os.path.join(samples, "job.ps"), binary=True))
        template = self.write("marker.fmt", TEMPLATE)
        variables = self.write("job.vars", "job-originating-user-name=ivanova\n")
        output = self.path("out.ps")

        r = self.run_program("sheetseal", job, template, variables, output)

        self.assertEqual(r.returncode, 0, r.stderr)
        # Nothing but the warnings: traces are off unless asked for.
        lines = r.stderr.decode("utf-8").splitlines()
        self.assertEqual(lines, [
            "Incorrect marker format string 'any:normal:12:r:top-left'!",
            "Unknown page type 'many'!",
            "Unknown position 'middle'!",
        ])
        self.assertGreater(os.path.getsize(output), 0)

        env = dict(self.env, QT_LOGGING_RULES="lumo.trace.debug=true")
        r = self.run_program("sheetseal", job, template, variables, output, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stderr.decode("utf-8").splitlines()
        self.assertIn('lumo.trace: bool Fonts::initialize(const QString&) "utf-8"', lines)
        self.assertIn("Unknown page type 'many'!", lines)


if __name__ == "__main__":
    unittest.main()
