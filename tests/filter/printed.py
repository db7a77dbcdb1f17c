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
    info = subprocess.run(["pdfinfo", pdf], check=True, stdout=subprocess.PIPE, text=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    return [" ".join(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"],
                                    check=True, stdout=subprocess.PIPE, text=True).stdout.split())
            for n in range(1, count + 1)]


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
