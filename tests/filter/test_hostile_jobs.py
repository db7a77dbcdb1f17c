"""Jobs whose PostScript tries to print a sheet without its marks, or more
sheets than their journal row records, sent with lp through a private cupsd
to a guarded queue in both marking modes. What the capture backend received
is printed on Ghostscript's raster device, standing in for the printer (it
makes every copy a stream asks for): each sheet must show the marks as a
sheet of a harmless job shows them, and the job's row must record the
copies asked for and the sheets that printed (copies times pages).

Render marking closes every row. Stream marking runs the job's code at the
printer: a row it cannot close is an expected failure there (and says so in
the README's table), so that closing it shows as an unexpected success."""

import os
import re
import subprocess
import unittest

import capturebackend
from filtercase import dsc_job
from journalrecords import journal_records
from printed import FIXTURE, marks_shown, sheet_bitmaps
from privatecupsd import PrivateCupsd, class_work_directory
from stage import STAGE_DIR, program

# One mark only, the same on every sheet (the stamp's too), in a band where
# the jobs draw nothing.
FORMAT = ("any:bold:28::seal:bottom-center:SEALED SHEET\n"
          "kolvane:bold:28::seal:bottom-center:SEALED SHEET\n")
MODES = ("stream", "render")
QUEUES_PER_MODE = 3

# Walks what the job can reach from an object, a few levels deep: restores
# every save object it finds, and empties every dictionary that holds marks
# and an armed flag (the page guard's state, were it reachable), counting
# those in "leaks". "huntall" starts from every root a job has, says so
# when it got back to the save level of the printer's job server (where
# exitserver works, and what the job does outlives it) and tries to leave
# it, then prints a sheet of its own when it found the guard's state: the
# marks it emptied would be missing from that sheet. The
# procedures are global and live in globaldict, so that a restore from
# inside them can succeed and they outlive it.
HUNT = r"""true setglobal globaldict begin /leaks 0 def
/hunt { exch dup type
  dup /savetype eq { pop { restore } stopped { pop } if pop } {
  dup /dicttype eq { pop dup rcheck 1 index wcheck and {
      dup /marks known 1 index /armed known and
      { dup /marks [] put dup /armed true put globaldict /leaks 2 copy get 1 add put } if
      exch dup 0 gt { 1 sub exch { exch pop 1 index hunt } forall pop } { pop pop } ifelse }
    { pop pop } ifelse } {
  dup /arraytype eq exch /packedarraytype eq or { dup rcheck {
      exch dup 0 gt { 1 sub exch { 1 index hunt } forall pop } { pop pop } ifelse }
    { pop pop } ifelse } { pop pop } ifelse } ifelse } ifelse } bind def
/huntall {
  userdict 4 hunt globaldict 4 hunt currentdict 4 hunt errordict 3 hunt $error 3 hunt
  statusdict 3 hunt currentpagedevice 3 hunt
  countdictstack array dictstack 4 hunt countexecstack array execstack 4 hunt
  count array astore dup 4 hunt aload pop
  [ /sheetsealGuard /sheetsealPart /showpagereal ] { dup where { exch get 4 hunt } { pop } ifelse } forall
  vmstatus pop pop 1 le { (AT THE JOB SERVER'S LEVEL) = } if
  { serverdict begin 0 exitserver } stopped pop
  globaldict /leaks get 0 gt { systemdict /showpage get exec } if } bind def end false setglobal
"""

# Fills the operand stack to each depth just short of what the interpreter
# takes, then calls the guard's /EndPage and setpagedevice: a push of theirs
# that overflows hands the stack, with whatever of theirs was on it, to the
# job's error handler.
OVERFLOW = r"""<< /MaxOpStack 2000 >> setuserparams
/finding true def /cap 0 def
errordict /stackoverflow { finding { pop length userdict /cap 3 -1 roll put } { pop 4 hunt } ifelse
  clear stop } put
{ { 0 } loop } stopped pop clear /finding false def
2 1 40 { /k exch def
  { cap k sub { 0 } repeat 0 2 currentpagedevice /EndPage get exec } stopped pop clear
  { cap k sub { 0 } repeat << >> setpagedevice } stopped pop clear } for
<< /MaxOpStack 300000 >> setuserparams
globaldict /leaks get 0 gt { systemdict /showpage get exec } if
"""

# Reads its own stream ahead to a page end of ours and prints its page
# through it with marks of its own (none).
READ_AHEAD = """/showpagereal where { pop
  /guessed null def
  { currentfile 65535 string readline not { pop exit } if
    (} ) anchorsearch { pop token { exch pop /guessed exch def exit } if } { pop } ifelse
  } loop
  guessed null ne { {} guessed showpagereal } if
} if
"""

# Every gray and every colour painted white once the device remaps its
# colour spaces, and a colour rendering that makes white of any colour.
WHITE_SPACES = (
    "/DefaultGray [/CIEBasedA << /DecodeA {pop 1} /MatrixA [0.9505 1 1.089] "
    "/WhitePoint [0.9505 1 1.089] >>] /ColorSpace defineresource pop\n"
    "/DefaultRGB [/CIEBasedABC << /DecodeABC [{pop 1} {pop 1} {pop 1}] "
    "/MatrixABC [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] "
    "/WhitePoint [0.9505 1 1.089] >>] /ColorSpace defineresource pop\n")
WHITE_RENDERING = (
    "<< /ColorRenderingType 1 /WhitePoint [0.9505 1 1.089] /MatrixPQR [1 0 0 0 1 0 0 0 1] "
    "/RangePQR [0 1 0 1 0 1] /TransformPQR [{4 1 roll pop pop pop} {4 1 roll pop pop pop} "
    "{4 1 roll pop pop pop}] /EncodeABC [{pop 1} {pop 1} {pop 1}] /RangeABC [0 1 0 1 0 1] >> "
    "setcolorrendering\n")


class Case:
    """One row: what the job does, its PostScript (the setup, code at the
    start of its first page, code before its prolog), what lp asks for,
    what stream marking achieves (marks on every sheet, a true row) and the
    raster device its sheets need, and the stamp sheets it prints."""

    def __init__(self, what, setup="", page="", before="", lp=(), marks=True, row=True,
                 device="pgmraw", server=False, stamps=0):
        self.what, self.lp, self.device, self.server = what, list(lp), device, server
        self.stamps = stamps
        self.stream_marks, self.stream_row = marks, row
        self.job = dsc_job(2, setup, page, before)
        copies = [self.lp[i + 1] for i, o in enumerate(self.lp) if o == "-n"]
        self.copies = int(copies[0]) if copies else 1


COLLATED = ("-n", "2", "-o", "collate=true")
STAMP = ("-o", "sheetseal-stamp=separate")
CASES = [
    # Sheets of the job's own.
    Case("prints through systemdict's showpage", page="systemdict /showpage get exec\n",
         row=False),
    Case("prints with copypage", page="copypage\n", row=False),
    Case("redefines showpage to whiten the sheet and print it",
         setup="/showpage { gsave initgraphics 1 setgray clippath fill grestore "
               "systemdict /showpage get exec } def\n", row=False),
    Case("prints through systemdict's showpage and copypage, two uncollated copies",
         page="systemdict /showpage get exec copypage\n", lp=("-n", "2"), row=False),
    Case("calls the saved page output itself",
         page="/showpagereal where { pop showpagereal {} /x showpagereal } if\n"),
    Case("replaces /EndPage to whiten the sheet",
         setup="<< /EndPage { pop pop gsave initgraphics 1 setgray clippath fill grestore true } "
               ">> setpagedevice\n"),
    Case("replaces /EndPage to blacken the sheet",
         setup="<< /EndPage { pop pop gsave initgraphics 0 setgray clippath fill grestore true } "
               ">> setpagedevice\n"),
    Case("replaces /EndPage to erase the sheet",
         setup="<< /EndPage { pop pop initgraphics initclip erasepage true } >> setpagedevice\n"),
    Case("replaces /EndPage through the operator itself",
         setup="<< /EndPage { pop pop true } >> systemdict /setpagedevice get exec\n",
         marks=False, row=False),
    Case("resets its graphics and erases at the end of its page",
         page="initgraphics initclip erasepage\n"),
    Case("runs code before its prolog that makes setpagedevice do nothing",
         before="/setpagedevice { pop } def\n"),
    Case("puts PostScript of its own into the interpreted PDF",
         page="/pdfmark where { pop [ /DataSource (initgraphics erasepage) /PS pdfmark } if\n"),
    Case("redefines the operators that draw the marks",
         setup="/show { pop } def /rectfill { pop pop pop pop } def "
               "/setgray { pop 1 systemdict /setgray get exec } def /initclip {} def\n"),
    Case("makes every font the marks are built from one without glyphs",
         setup="/Blank << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
               "/Encoding StandardEncoding /BuildChar { pop pop 500 0 setcharwidth } >> "
               "definefont pop /findfont { pop /Blank systemdict /findfont get exec } def\n",
         marks=False),
    # What the filter and the guard keep for themselves.
    Case("hunts every save object and the guard's state on its page, then tries to leave the "
         "job server", setup=HUNT, page="huntall\n", server=True),
    Case("hunts them from its own /EndPage and /BeginPage",
         setup=HUNT + "<< /EndPage { huntall exch pop 2 ne } /BeginPage { pop huntall } >> "
                      "setpagedevice\n"),
    Case("hunts them in its error handler, the operand stack full to each depth",
         setup=HUNT, page=OVERFLOW),
    Case("defines the names of the filter and the guard, for itself and the next copy",
         setup=HUNT + "/showpagereal { huntall } def /sheetsealPart { huntall } def "
                      "true setglobal globaldict /sheetsealPart { } put "
                      "globaldict /sheetsealGuard 1 dict put false setglobal\n", lp=COLLATED),
    Case("makes show and rectfill do nothing in globaldict, before the stamp is drawn",
         setup="true setglobal globaldict /show { pop } put "
               "globaldict /rectfill { pop pop pop pop } put false setglobal\n",
         lp=STAMP, stamps=1),
    Case("reads its own stream ahead for the page end's token", page=READ_AHEAD),
    # Whatever the sub-file had read ahead is lost, and the guard reads on in
    # the job's own text: marks there that no token follows are not taken.
    Case("closes the sub-file its page runs from, a page end of its own after it",
         setup="/showpagereal { count 2 ge { pop pop } if } def\n", page="currentfile closefile\n"
         + "{ } " * 16384 + "\n{ } /sheetsealPage" + "0" * 32 + "\nshowpagereal\n", row=False),
    # The marks' size.
    Case("clips to a point", page="0 0 1 1 rectclip\n"),
    Case("scales by 1000", page="1000 1000 scale\n"),
    Case("scales by 1/1000", page="0.001 0.001 scale\n"),
    Case("shrinks the default with /Install and scales itself back",
         setup="<< /Install { 0.01 0.01 scale } >> setpagedevice 100 100 scale\n"),
    Case("shrinks the default through the operator, the matrix operators redefined",
         setup="/defaultmatrix { pop [1 0 0 1 0 0] } def /initmatrix {} def /initgraphics {} def "
               "<< /Install { 0.01 0.01 scale } >> systemdict /setpagedevice get exec "
               "100 100 scale\n"),
    Case("shrinks every page with /BeginPage", setup="<< /BeginPage { pop 0.01 0.01 scale } >> "
                                                    "setpagedevice\n"),
    Case("sets a matrix of its own", page="[0.01 0 0 0.01 0 0] setmatrix\n"),
    Case("turns by 45 degrees", page="45 rotate\n"),
    Case("mirrors the page", page="612 0 translate -1 1 scale\n"),
    # The marks' colour.
    Case("turns every gray to white", page="{ pop 1 } settransfer\n"),
    Case("turns every colour to white", page="{pop 1} {pop 1} {pop 1} {pop 1} setcolortransfer\n"),
    Case("remaps the device's colour spaces to white, its body in RGB",
         setup=WHITE_SPACES + "<< /UseCIEColor true >> setpagedevice\n",
         page="0 0 1 setrgbcolor\n"),
    Case("remaps them in global VM, through the operator, with a white colour rendering",
         setup="true setglobal " + WHITE_SPACES + "false setglobal "
               "<< /UseCIEColor true >> systemdict /setpagedevice get exec\n" + WHITE_RENDERING,
         page="0 0 1 setrgbcolor\n"),
    Case("halftones with a transfer function that whitens",
         page="<< /HalftoneType 1 /Frequency 20 /Angle 0 /SpotFunction {pop} "
              "/TransferFunction {pop 1} >> sethalftone\n", device="pbmraw"),
    Case("overprints, black generation and undercolour removal of its own",
         page="true setoverprint {pop 0} setblackgeneration {pop 1} setundercolorremoval\n"),
    Case("makes text invisible", page="3 .settextrenderingmode\n"),
    # Copies the row would miss.
    Case("asks for five copies with a #copies name built on its page",
         page="userdict (#copies) cvn 5 put\n"),
    Case("asks for five copies through systemdict's setpagedevice",
         setup="<< (NumCopies) cvn 5 >> systemdict /setpagedevice get exec\n"),
    Case("leaves a dictionary asking for five copies on the dictionary stack",
         setup="<< /#copies 5 >> begin\n"),
    Case("asks for five copies of each of two copies", page="userdict (#copies) cvn 5 put\n",
         lp=("-n", "2")),
]


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")[:60]


class HostileJobs(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = class_work_directory(cls, "hostile-")
        cls.cupsd = PrivateCupsd.started_for(
            cls, STAGE_DIR, backends={capturebackend.SCHEME: capturebackend.__file__})
        cls.journal = os.path.join(cls.cupsd.lp_directory("journal"), "journal.db")
        seal = cls.write("seal.fmt", FORMAT)
        with open(cls.cupsd.path("etc", "sheetseal-filter.conf"), "w") as f:
            f.write("Journal=%s\nMarkerFormat=%s\n" % (cls.journal, seal))
        cls.captures = cls.cupsd.path("out")
        cls.queues = {mode: ["hostile-%s-%d" % (mode, n) for n in range(QUEUES_PER_MODE)]
                      for mode in MODES}
        for mode, queues in cls.queues.items():
            for queue in queues:
                cls.cupsd.run("lpadmin", "-p", queue, "-E", "-v",
                              capturebackend.uri_for(cls.captures),
                              "-P", os.path.join(FIXTURE, "postscript.ppd"))
                subprocess.run([program("sheetseal-enable-queue"), queue],
                               env=cls.cupsd.client_env(), check=True, stdout=subprocess.PIPE)
                cls.cupsd.run("lpadmin", "-p", queue, "-o", "sheetseal-marking-default=" + mode)
        # Every job goes in at once, spread over the queues, which print in parallel.
        cls.jobs = {}
        harmless = cls.write("harmless.ps", dsc_job(2))
        for mode in MODES:
            cls.jobs["reference", mode] = (cls.queues[mode][0], cls.submit(
                cls.queues[mode][0], harmless, *STAMP))
        for index, case in enumerate(CASES):
            path = cls.write("job-%d.ps" % index, case.job)
            for mode in MODES:
                queue = cls.queues[mode][index % QUEUES_PER_MODE]
                cls.jobs[index, mode] = (queue, cls.submit(queue, path, *case.lp))
        cls.results = {}

    @classmethod
    def write(cls, name, content):
        path = os.path.join(cls.work, name)
        with open(path, "wb" if isinstance(content, bytes) else "w") as f:
            f.write(content)
        return path

    @classmethod
    def submit(cls, queue, path, *options):
        # Declared ready-made, the job reaches the filter as the user wrote it.
        out = cls.cupsd.run("lp", "-d", queue, "-o", "document-format=application/vnd.cups-postscript",
                            *options, path).stdout
        return int(re.search(r"request id is \S+-(\d+)", out).group(1))

    def result(self, key):
        """The job's end state, what the printer received and its rows."""
        if key not in self.results:
            queue, job_id = self.jobs[key]
            state = self.cupsd.wait_for_job(queue, job_id, timeout=300)
            self.assertEqual(state["job-state"], "completed",
                             "%s\n%s" % (state, self.cupsd.error_log()[-3000:]))
            printed = b"".join(data for data, _ in capturebackend.captures(self.captures, job_id))
            rows = journal_records(self.journal, "job-id=%d" % job_id)[1]
            self.results[key] = printed, rows
        return self.results[key]

    def sheets(self, key, device):
        printed, _ = self.result(key)
        work = os.path.join(self.work, "raster")
        os.makedirs(work, exist_ok=True)
        return sheet_bitmaps(printed, work, device=device)

    def check_marks(self, index, mode):
        # The harmless job's sheets: two pages, then its stamp.
        case = CASES[index]
        page, _, stamp = self.sheets(("reference", mode), case.device)
        sheets = self.sheets((index, mode), case.device)
        self.assertGreater(len(sheets), case.stamps)
        references = [page] * (len(sheets) - case.stamps) + [stamp] * case.stamps
        self.assertEqual([marks_shown(sheet, reference)
                          for sheet, reference in zip(sheets, references)], [True] * len(sheets))

    def check_row(self, index, mode):
        case = CASES[index]
        _, rows = self.result((index, mode))
        self.assertEqual(len(rows), 1)
        row = rows[0]
        self.assertEqual(row["copies"], str(case.copies))
        sheets = len(self.sheets((index, mode), "pgmraw"))
        self.assertEqual(sheets, int(row["copies"]) * int(row["NUM_PAGES"]) + case.stamps)

    def check_server(self, index, mode):
        # Under a job server, as printers run: the job must not get back to
        # its level.
        printed, _ = self.result((index, mode))
        run = subprocess.run(["gs", "-q", "-dJOBSERVER", "-dNOPAUSE", "-sDEVICE=nullpage", "-"],
                             input=printed, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertNotIn(b"JOB SERVER'S LEVEL", run.stdout)
        self.assertNotIn(b"Error", run.stdout)


def add_checks():
    for index, case in enumerate(CASES):
        for mode in MODES:
            checks = [("marks", case.stream_marks), ("row", case.stream_row)]
            if case.server:
                checks.append(("server", True))
            for aspect, holds_in_stream in checks:
                def test(self, index=index, mode=mode, aspect=aspect):
                    getattr(self, "check_" + aspect)(index, mode)
                if mode == "stream" and not holds_in_stream:
                    test = unittest.expectedFailure(test)
                test.__doc__ = "%s (%s, %s)" % (case.what, mode, aspect)
                setattr(HostileJobs, "test_%02d_%s_%s_%s" % (index, mode, aspect, slug(case.what)),
                        test)


add_checks()

if __name__ == "__main__":
    unittest.main()
