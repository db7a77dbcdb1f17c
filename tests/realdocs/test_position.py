"""Where the marks land: a blank job marked with a top-left, a bottom-right
and an absolute string is rendered at one pixel per PostScript unit, and
each string's ink must sit where the shifts put it, with nothing elsewhere."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from realdocs import MarkingTestCase, render

WIDTH, HEIGHT = 595, 842
TOP, BOTTOM, LEFT, RIGHT = 50, 60, 80, 100

BLANK_JOB = ("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
             "%%BeginSetup\n<< /PageSize [ 595 842 ] >> setpagedevice\n%%EndSetup\n"
             "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Trailer\n%%EOF\n")

FORMAT = ("any:normal:20::r:top-left:TL mark {CURRENT_PAGE}\n"
          "any:bold:20::r:bottom-right:BR mark {CURRENT_PAGE}\n"
          "any:normal:12::r:{200;400}:Absolute\n")


class PositionTest(MarkingTestCase):

    def test_marks_sit_at_their_shifts(self):
        self.write(os.path.join("serverroot", "marker.defs"),
                   "MarkerTopShift={}\nMarkerBottomShift={}\nMarkerLeftShift={}\n"
                   "MarkerRightShift={}\n".format(TOP, BOTTOM, LEFT, RIGHT))
        job = self.write("blank.ps", BLANK_JOB)
        output = self.mark(job, self.path("marked.ps"), self.write("pos.format", FORMAT))
        page = render(output, 72)[0]
        self.assertEqual((page.width, page.height), (WIDTH, HEIGHT))

        # (left, top, right, bottom) of the ink, in units from the top left.
        left, top, right, bottom = page.ink_box(0, 0, WIDTH // 2, 150)
        self.assertTrue(LEFT <= left <= LEFT + 4 and TOP - 1 <= top <= TOP + 1,
                        (left, top))
        self.assertTrue(bottom - top < 20 and right - left < 150, (left, top, right, bottom))

        # The string's advance, not its last glyph's ink, ends at the shift.
        left, top, right, bottom = page.ink_box(WIDTH // 2, HEIGHT - 150, WIDTH, HEIGHT)
        self.assertTrue(WIDTH - RIGHT - 6 <= right <= WIDTH - RIGHT and
                        HEIGHT - BOTTOM - 2 <= bottom <= HEIGHT - BOTTOM, (right, bottom))
        self.assertTrue(bottom - top < 20 and right - left < 150, (left, top, right, bottom))

        left, top, right, bottom = page.ink_box(150, 350, 450, 450)
        self.assertTrue(200 <= left <= 203 and 399 <= top <= 401, (left, top))

        for empty in [(WIDTH // 2, 0, WIDTH, 150), (0, 150, WIDTH, 350),
                      (0, 350, 150, 450), (450, 350, WIDTH, 450), (0, 450, WIDTH, HEIGHT - 150),
                      (0, HEIGHT - 150, WIDTH // 2, HEIGHT)]:
            self.assertIsNone(page.ink_box(*empty), empty)


if __name__ == "__main__":
    unittest.main()
