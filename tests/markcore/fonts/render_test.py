"""Shows marker texts with the shipped fonts, glyph list and charset through
Ghostscript: the job must run, the text must read back unchanged and the
underline must sit just under the underlined string."""

import os
import re
import struct
import subprocess
import unittest
import zlib

from stage import StagedTestCase, gs_render_check, pdf_of

HELPER = os.path.join(os.environ.get("BUILD_DIR", ""), "tests", "markcore", "fonts", "fonts_sample_doc")

TEXTS = [
    "Grüße Привет Ωμέγα €№ “ok”",
    "Жирный Bold ΑΒΓ ‰ Ţ",
    "Курсив Italic λ ≤ ≠ – «ё»",
    "Ёлка Șț − ∞ © Ґ",
]
SIZE = 24
BASELINES = [700, 640, 580, 520]
LEFT = 72
DPI = 144
SCALE = DPI / 72.0
PAGE_HEIGHT = 842


def read_gray_png(path):
    """(width, height, rows) of an 8-bit grayscale PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color == 0, "expected 8-bit gray"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for x in range(width):
            a = cur[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                cur[x] = (cur[x] + a) & 0xFF
            elif kind == 2:
                cur[x] = (cur[x] + b) & 0xFF
            elif kind == 3:
                cur[x] = (cur[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[x] = (cur[x] + pred) & 0xFF
        rows.append(cur)
        prev = cur
    return width, height, rows


def longest_dark_run(row):
    best = cur = 0
    start = best_start = 0
    for x, v in enumerate(row):
        if v < 128:
            if cur == 0:
                start = x
            cur += 1
            if cur > best:
                best, best_start = cur, start
        else:
            cur = 0
    return best, best_start


class FontRenderingTest(StagedTestCase):
    def write_document(self):
        ps = self.path("sample.ps")
        r = subprocess.run([HELPER, ps] + TEXTS, env=self.env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"Can not", r.stderr)
        return ps

    def test_document_runs_and_reads_back(self):
        ps = self.write_document()
        ok, pages, err = gs_render_check(ps)
        self.assertTrue(ok, err)
        self.assertEqual(pages, 1)
        pdf = pdf_of(ps, self.path("sample.pdf"))
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True,
                              check=True).stdout.decode("utf-8")
        lines = [" ".join(line.split()) for line in text.splitlines() if line.strip()]
        self.assertEqual(lines, TEXTS)

    def test_underline_values_follow_each_font(self):
        ps = self.write_document()
        r = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                            ps], capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        values = {int(m.group(1)): (float(m.group(2)), float(m.group(3)))
                  for m in re.finditer(r"UL (\d) (\S+) (\S+)", r.stdout.decode())}
        fonts = ["NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic",
                 "NimbusSans-BoldItalic"]
        for style, font in enumerate(fonts):
            program = self.read(os.path.join(self.datadir, "fonts", font))
            pos = float(re.search(r"/UnderlinePosition (\S+) def", program).group(1))
            thick = float(re.search(r"/UnderlineThickness (\S+) def", program).group(1))
            self.assertAlmostEqual(values[style][0], SIZE * pos / 1000, places=3)
            self.assertAlmostEqual(values[style][1], SIZE * thick / 1000, places=3)

    def test_underline_is_a_thin_line_just_below_the_baseline(self):
        ps = self.write_document()
        png = self.path("sample.png")
        r = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray",
                            "-r%d" % DPI, "-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=595",
                            "-dDEVICEHEIGHTPOINTS=%d" % PAGE_HEIGHT, "-sOutputFile=" + png, ps],
                           capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        _, _, rows = read_gray_png(png)

        def line_rows(baseline):
            """Rows (in points below the baseline) crossed by a long dark run."""
            top = int((PAGE_HEIGHT - baseline - SIZE) * SCALE)
            bottom = int((PAGE_HEIGHT - baseline + SIZE / 2) * SCALE)
            found = []
            for y in range(top, bottom):
                run, start = longest_dark_run(rows[y])
                # No glyph of these texts has a horizontal stroke 100 points long.
                if run > 100 * SCALE:
                    found.append((y / SCALE - (PAGE_HEIGHT - baseline), run, start))
            return found

        underline = line_rows(BASELINES[0])
        self.assertTrue(underline, "no underline found")
        below = [d for d, _, _ in underline]
        # Expected: about 3.6 points below the baseline, 1.2 points thick.
        self.assertGreater(min(below), 1.5, "underline touches the text")
        self.assertLess(max(below), 6.0, "underline too far below the text")
        self.assertLessEqual(max(below) - min(below), 2.5, "underline too thick")
        self.assertLessEqual(abs(underline[0][2] / SCALE - LEFT), 1.5)
        for baseline in BASELINES[1:]:
            self.assertEqual(line_rows(baseline), [], "line under a string not underlined")

    def test_fallback_without_underline_entries(self):
        procs = self.path("procs.ps")
        r = subprocess.run([HELPER, "--procs", procs, "0", "10"], env=self.env,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = self.path("fallback.ps")
        with open(doc, "w") as f:
            # A composite font like the marker fonts, but with an empty FontInfo.
            f.write("%!PS\n8 dict begin /FontInfo 0 dict def /FontType 0 def\n"
                    "/FontMatrix [1 0 0 1 0 0] def /FMapType 2 def /Encoding [0] def\n"
                    "/FDepVector [/NimbusSans-Regular findfont] def currentdict end\n"
                    "/Marker-Normal exch definefont pop\n")
            f.write(self.read(procs))
            f.write("font-underline-pos = font-underline-thickness =\n")
        r = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                            doc], capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        pos, thick = [float(v) for v in r.stdout.split()]
        self.assertAlmostEqual(pos, 2.0, places=4)
        self.assertAlmostEqual(thick, 1.0, places=4)


if __name__ == "__main__":
    unittest.main()
