"""What a printer makes of a stream, read back through Ghostscript: the
text of each page, the number of sides a printer puts out, and the
direction the text of each page runs in."""

import math
import os
import re
import subprocess

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture")


def page_texts(postscript, workdir):
    """The text of every page, blanks folded (pages without text are empty);
    fails on any interpreter error."""
    path = os.path.join(workdir, "out.ps")
    with open(path, "wb") as f:
        f.write(postscript)
    pdf = os.path.join(workdir, "out.pdf")
    run = subprocess.run(["ps2pdf", path, pdf], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace")
    if run.returncode != 0 or "Error" in run.stdout:
        raise AssertionError("interpreter error:\n" + run.stdout[-2000:])
    return pdf_page_texts(pdf)


def pdf_page_texts(pdf):
    """The text of every page of the PDF file, blanks folded."""
    info = subprocess.run(["pdfinfo", pdf], check=True, stdout=subprocess.PIPE, text=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    return [" ".join(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"],
                                    check=True, stdout=subprocess.PIPE, text=True).stdout.split())
            for n in range(1, count + 1)]


def page_words(postscript, workdir, page=1):
    """The size of a page in points and its words as (xMin, yMin, xMax,
    yMax, text), y counted from the top."""
    path = os.path.join(workdir, "words.ps")
    with open(path, "wb") as f:
        f.write(postscript)
    pdf = os.path.join(workdir, "words.pdf")
    subprocess.run(["ps2pdf", path, pdf], check=True, stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT)
    return pdf_page_words(pdf, page, page)[0]


def pdf_page_words(pdf, first=1, last=None):
    """Per page of the PDF file (from first to last, else to its end): its
    size in points and its words as (xMin, yMin, xMax, yMax, text), y
    counted from the top."""
    pages = ["-f", str(first)] + (["-l", str(last)] if last else [])
    html = subprocess.run(["pdftotext", *pages, "-bbox", pdf, "-"], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    found = []
    for match in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', html,
                             re.S):
        words = [tuple(float(v) for v in m.groups()[:4]) + (m.group(5),) for m in re.finditer(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)'
            r'</word>', match.group(3))]
        found.append(((round(float(match.group(1))), round(float(match.group(2)))), words))
    return found


def interpret(postscript, workdir, *arguments):
    """Runs Ghostscript on the stream; fails on any interpreter error."""
    path = os.path.join(workdir, "interpreted.ps")
    with open(path, "wb") as f:
        f.write(postscript)
    run = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"] + list(arguments)
                         + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0 or "Error" in run.stdout:
        raise AssertionError("interpreter error:\n" + run.stdout[-2000:])
    return run.stdout


def printed_sides(postscript, workdir):
    """Sides a printer puts out: a raster device makes the copies a stream
    asks for with NumCopies or #copies, as a printer does."""
    pattern = os.path.join(workdir, "side-%d.pgm")
    interpret(postscript, workdir, "-sDEVICE=pgmraw", "-r4", "-sOutputFile=" + pattern)
    sides = [n for n in os.listdir(workdir) if n.startswith("side-")]
    for name in sides:
        os.remove(os.path.join(workdir, name))
    return len(sides)


def text_directions(postscript, workdir):
    """Per page: the directions (degrees, counter-clockwise from left to
    right on the sheet) of the job's own text and of the marks, told apart
    by the marks' composite fonts, which the text device names with an
    empty name. The device reads what reaches the page, however the stream
    draws it (the marks are drawn with operators no job can replace)."""
    out = interpret(postscript, workdir, "-sDEVICE=txtwrite", "-dTextFormat=0",
                    "-sOutputFile=-")
    pages = []
    for page in re.findall(r"<page>(.*?)</page>", out, re.S):
        text, marks = set(), set()
        for x0, y0, x1, y1, font in re.findall(
                r'<span bbox="(-?\d+) (-?\d+) (-?\d+) (-?\d+)" font="([^"]*)"', page):
            dx, dy = int(x1) - int(x0), int(y0) - int(y1)  # the device's y runs down
            if dx == 0 and dy == 0:
                continue
            angle = round(math.degrees(math.atan2(dy, dx)) / 90) * 90 % 360
            (marks if font == "" else text).add(angle)
        pages.append((text, marks))
    return pages


def sheet_bitmaps(postscript, workdir, dpi=36, device="pgmraw"):
    """Every sheet a printer puts out, as (width, height, gray bytes) from
    Ghostscript's raster device; fails on any interpreter error. A bitmap
    device ("pbmraw") halftones, as most printers do; its bits come back as
    gray bytes, 0 black and 255 white."""
    pattern = os.path.join(workdir, "sheet-%03d.pnm")
    interpret(postscript, workdir, "-sDEVICE=" + device, "-r%d" % dpi, "-sOutputFile=" + pattern)
    sheets = []
    for name in sorted(n for n in os.listdir(workdir) if n.startswith("sheet-")):
        path = os.path.join(workdir, name)
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        fields = []
        at = 0
        while len(fields) < (3 if data.startswith(b"P4") else 4):
            # magic, width, height, maximum (none in a bitmap); comments between
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        width, height = int(fields[1]), int(fields[2])
        raw = data[at + 1:]
        if fields[0] == b"P4":
            row = (width + 7) // 8
            raw = bytes(0 if raw[y * row + x // 8] >> (7 - x % 8) & 1 else 255
                        for y in range(height) for x in range(width))
        sheets.append((width, height, raw[:width * height]))
    return sheets


def marks_shown(sheet, reference, band=0.1):
    """Whether the marks in the bottom band of the reference sheet (one whose
    job draws nothing there) show the same on sheet: the pixels dark there
    dark, and the light ones between them (the marks' own background)
    light, so that neither a white nor a black cover passes."""
    width, height, pixels = reference
    if sheet[:2] != (width, height):
        return False
    shown = sheet[2]
    top = int(height * (1 - band))
    dark = [y * width + x for y in range(top, height) for x in range(width)
            if pixels[y * width + x] < 128]
    if not dark:
        raise AssertionError("the reference sheet shows no marks")
    rows = [i // width for i in dark]
    columns = [i % width for i in dark]
    # Inside the marks' box, clear of its edge, which may round a pixel either way.
    light = [y * width + x for y in range(min(rows) + 2, max(rows) - 1)
             for x in range(min(columns) + 2, max(columns) - 1) if pixels[y * width + x] >= 128]
    dark_kept = sum(1 for i in dark if shown[i] < 128) / len(dark)
    light_kept = sum(1 for i in light if shown[i] >= 128) / max(1, len(light))
    return dark_kept > 0.95 and light_kept > 0.95
