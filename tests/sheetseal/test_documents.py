"""Jobs from real DSC producers, marked and rendered in Ghostscript."""

import os
import subprocess
import unittest

from stage import SOURCE_ROOT, StagedTestCase, gs_render_check

TEXT = "\n".join(
    "Line {:03d}: the quarterly inspection covered pumps, valves and the roof drains.".format(n)
    for n in range(1, 181)) + "\n"


class RealDocumentsTest(StagedTestCase):

    def setUp(self):
        super().setUp()
        self.text = self.write("report.txt", TEXT)
        self.format = os.path.join(SOURCE_ROOT, "data", "samples", "marker.fmt")

    def produce(self, producer):
        out = self.path(producer + ".ps")
        if producer == "groff":
            with open(self.text) as src, open(out, "wb") as dst:
                subprocess.run(["groff", "-Tps"], stdin=src, stdout=dst, check=True, timeout=60)
        else:
            subprocess.run(["enscript", "-q", "-p", out, self.text], check=True, timeout=60)
        return out

    def test_marked_documents_render(self):
        for producer in ("groff", "enscript"):
            job = self.produce(producer)
            ok, pages, err = gs_render_check(job)
            self.assertTrue(ok and pages >= 2, (producer, pages, err))
            for duplex, factor in ((False, 1), (True, 2)):
                with self.subTest(producer=producer, duplex=duplex):
                    variables = self.write("job.vars", "job-name=report\ncopies=2\nCURRENT_COPY=1\n")
                    output = self.path("{}-{}.ps".format(producer, duplex))
                    args = (["--duplex"] if duplex else []) + [job, self.format, variables, output]
                    r = self.run_program("sheetseal", *args)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    ok, marked, err = gs_render_check(output)
                    self.assertTrue(ok, err)
                    self.assertEqual(marked, pages * factor)
                    self.assertIn("NUM_PAGES={}\n".format(pages), self.read(variables))


if __name__ == "__main__":
    unittest.main()
