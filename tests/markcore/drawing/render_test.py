"""Puts drawn marker pages through Ghostscript with the shipped fonts: the
job must run, and every page must read back with all its marker strings,
the page-dependent ones with that page's number, portrait and landscape."""

import os
import subprocess
import unittest

from stage import StagedTestCase, gs_render_check, pdf_of, pdf_page_text

HELPER = os.path.join(os.environ.get("BUILD_DIR", ""), "tests", "markcore", "drawing", "drawing_sample_doc")
FORMAT = os.path.join(os.environ.get("TEST_SOURCE_DIR", ""), "sample.format")


class DrawingRenderTest(StagedTestCase):
    def test_marked_pages_render_and_read_back(self):
        ps = self.path("sample.ps")
        r = subprocess.run([HELPER, ps, FORMAT, "3", "NUM_PAGES=3", "LANDSCAPE=0,1",
                            "MarkerTopShift=20", "MarkerLeftShift=30", "MarkerRightShift=30",
                            "MarkerBottomShift=20", "MarkerStringInterval=3"],
                           env=self.env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"Can not", r.stderr)
        self.assertNotIn(b"Unknown", r.stderr)

        ok, pages, err = gs_render_check(ps)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 3)
        pdf = pdf_of(ps, self.path("sample.pdf"))
        for page in (1, 2, 3):
            text = " ".join(pdf_page_text(pdf, page).split())
            for marker in ["Top left %d" % page, "Second line", "Top center",
                           "Top right underlined", "Bottom left",
                           "Страница %d из 3" % page, "Bottom right underlined",
                           "Absolute mm", "Absolute points"]:
                self.assertIn(marker, text, "page %d" % page)


if __name__ == "__main__":
    unittest.main()
