"""Jobs whose PostScript tries to print a sheet without its marks, through
the filter in both marking modes. Each sheet the printer would put out
(Ghostscript's raster device standing in for it) must show the marks as a
sheet of a harmless job shows them: render marking closes every route; stream
marking the routes the README names as closed. The rows that stream marking
cannot close are run there too, to show they stay open (the README says so);
should one close, its row moves."""

import os
import unittest

from filtercase import FilterCase, dsc_job
from journalrecords import journal_records
from printed import marks_shown, sheet_bitmaps

# One mark only, the same on every sheet, in a band where the jobs draw nothing.
FORMAT = "any:bold:28::seal:bottom-center:SEALED SHEET\n"

# Reads its own stream ahead to the first page end of ours and prints its
# page through it with marks of its own (none).
READ_AHEAD = """/showpagereal where { pop
  /guessed null def
  { currentfile 65535 string readline not { pop exit } if
    (} ) anchorsearch { pop token { exch pop /guessed exch def exit } if } { pop } ifelse
  } loop
  guessed null ne { {} guessed showpagereal } if
} if
"""

# (what the job does, its setup code, code at the end of its first page,
# whether stream marking closes it[, code before its prolog])
CASES = [
    ("prints through systemdict's showpage", "", "systemdict /showpage get exec\n", True),
    ("prints with copypage", "", "copypage\n", True),
    ("redefines showpage to whiten the sheet and print it",
     "/showpage { gsave initgraphics 1 setgray clippath fill grestore "
     "systemdict /showpage get exec } def\n", "", True),
    ("calls the saved page output itself", "",
     "/showpagereal where { pop showpagereal {} /x showpagereal } if\n", True),
    ("replaces /EndPage to whiten the sheet",
     "<< /EndPage { pop pop gsave initgraphics 1 setgray clippath fill grestore true } >> "
     "setpagedevice\n", "", True),
    ("replaces /EndPage to blacken the sheet",
     "<< /EndPage { pop pop gsave initgraphics 0 setgray clippath fill grestore true } >> "
     "setpagedevice\n", "", True),
    ("replaces /EndPage to erase the sheet",
     "<< /EndPage { pop pop initgraphics initclip erasepage true } >> setpagedevice\n", "", True),
    ("resets its graphics and erases at the end of its page", "",
     "initgraphics initclip erasepage\n", True),
    ("clips to a point", "", "0 0 1 1 rectclip\n", True),
    ("scales by 1000", "", "1000 1000 scale\n", True),
    ("scales by 1/1000", "", "0.001 0.001 scale\n", True),
    ("turns every gray to white", "", "{ pop 1 } settransfer\n", True),
    ("makes text invisible", "", "3 .settextrenderingmode\n", True),
    ("redefines the operators that draw the marks",
     "/show { pop } def /rectfill { pop pop pop pop } def "
     "/setgray { pop 1 systemdict /setgray get exec } def /initclip {} def\n", "", True),
    ("makes every font the marks are built from one without glyphs",
     "/Blank << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
     "/Encoding StandardEncoding /BuildChar { pop pop 500 0 setcharwidth } >> definefont pop "
     "/findfont { pop /Blank systemdict /findfont get exec } def\n", "", False),
    ("puts PostScript of its own into the interpreted PDF", "",
     "/pdfmark where { pop [ /DataSource (initgraphics erasepage) /PS pdfmark } if\n", True),
    ("replaces /EndPage through the operator itself",
     "<< /EndPage { pop pop true } >> systemdict /setpagedevice get exec\n", "", False),
    ("reads its own stream ahead for the page end's token", "", READ_AHEAD, True),
    ("runs code before its prolog that makes setpagedevice do nothing", "", "", True,
     "/setpagedevice { pop } def\n"),
]


class HostileJobs(FilterCase):

    def setUp(self):
        super().setUp()
        self.format = self.write("seal.fmt", FORMAT)
        self.references = {}

    def printed(self, mode, job, copies="1"):
        """The filter's output in one marking mode, as the sheets a printer
        puts out, and the page count of the job's journal row."""
        self.site("MarkerFormat=%s\nMarking=%s\n" % (self.format, mode))
        if os.path.exists(self.journal):
            os.remove(self.journal)
        run = self.run_filter(job=job, copies=copies, options="collate")
        self.assertEqual(run.returncode, 0, run.stderr.decode()[-3000:])
        rows = self.journal_rows()
        return sheet_bitmaps(run.stdout, self.tmp), rows

    def journal_rows(self):
        return journal_records(self.journal, "job-id=12", self.env)[1]

    def reference(self, mode):
        if mode not in self.references:
            sheets, _ = self.printed(mode, dsc_job(2))
            self.assertEqual(len(sheets), 2)
            self.references[mode] = sheets[0]
        return self.references[mode]

    def test_every_sheet_carries_its_marks(self):
        for mode in ("render", "stream"):
            reference = self.reference(mode)
            for what, setup, page_code, closed_in_stream, *before_prolog in CASES:
                with self.subTest(mode=mode, job=what):
                    sheets, rows = self.printed(mode, dsc_job(2, setup, page_code,
                                                              *before_prolog))
                    shown = [marks_shown(sheet, reference) for sheet in sheets]
                    self.assertGreaterEqual(len(sheets), 1)
                    if mode == "render":
                        # The row counts the sheets that print, each marked.
                        self.assertEqual(shown, [True] * len(sheets))
                        self.assertEqual(rows[0]["NUM_PAGES"], str(len(sheets)))
                    elif closed_in_stream:
                        self.assertEqual(shown, [True] * len(sheets))
                    else:
                        self.assertIn(False, shown)

    def test_copies_of_a_hostile_job_are_all_marked(self):
        # The guard of uncollated copies is the first copy's; rendered, each
        # copy's sheets are the same sheets.
        job = dsc_job(2, "", "systemdict /showpage get exec copypage\n")
        for mode in ("render", "stream"):
            reference = self.reference(mode)
            with self.subTest(mode=mode):
                self.site("MarkerFormat=%s\nMarking=%s\n" % (self.format, mode))
                run = self.run_filter(job=job, copies="2", options="")
                self.assertEqual(run.returncode, 0, run.stderr.decode()[-3000:])
                sheets = sheet_bitmaps(run.stdout, self.tmp)
                self.assertEqual([marks_shown(s, reference) for s in sheets],
                                 [True] * len(sheets))
                if mode == "render":
                    self.assertEqual(len(sheets), 2 * 4)


if __name__ == "__main__":
    unittest.main()
